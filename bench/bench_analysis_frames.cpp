// Per-frame costs of the analysis against the plain decoding of the same samples, in one
// process: PlainDecode is the reference; FftFrame adds mixing, window, FFT and magnitudes;
// AnalysisSteps is what the decoding loop does with each spectrum. Divide by PlainDecode.
//
// Reads build/fixtures/long_source.wav (tools/make-fixtures.sh), or the file in QV_BENCH_FILE.

#include "BenchmarkMain.h"
#include "engine/uAnalysisFrames.h"
#include "platform/bass/BassStream.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t FftRequest = qvbass::BASS_DATA_FFT2048;
constexpr int Bins = 1024;
constexpr int FrameSamples = 2 * Bins;

QString benchFile()
{
    if (const char *file = std::getenv("QV_BENCH_FILE"))
        return QString::fromLocal8Bit(file);
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures" / "long_source.wav").string());
}

std::unique_ptr<qvbass::BassStream> openOrSkip(benchmark::State &state)
{
    auto stream = qvbass::BassStream::createFile(benchFile());
    if (!stream)
        state.SkipWithError("cannot open the benchmark file");
    return stream;
}

// Runs `read` once per iteration, starting the stream over at its end.
template <typename Read>
void loopOverStream(benchmark::State &state, Read read)
{
    auto stream = openOrSkip(state);
    if (!stream)
        return;
    for (auto _ : state) {
        if (read(*stream) <= 0) {
            state.PauseTiming();
            stream->setPosition(0);
            state.ResumeTiming();
        }
    }
}

void PlainDecode(benchmark::State &state)
{
    std::vector<float> buffer;
    loopOverStream(state, [&](qvbass::BassStream &s) {
        buffer.resize(size_t(FrameSamples) * size_t(s.info().chans));
        return s.getData(buffer.data(), qvbass::BASS_DATA_FLOAT | std::uint32_t(buffer.size() * sizeof(float)));
    });
}

void FftFrame(benchmark::State &state)
{
    std::vector<float> bins(Bins);
    loopOverStream(state, [&](qvbass::BassStream &s) { return s.getData(bins.data(), FftRequest); });
}

void AnalysisSteps(benchmark::State &state)
{
    auto stream = openOrSkip(state);
    if (!stream)
        return;
    std::vector<std::vector<float>> spectra;
    for (std::vector<float> bins(Bins); stream->getData(bins.data(), FftRequest) > 0;)
        spectra.push_back(bins);
    auto frames = std::make_unique<TAnalysisFrames>();
    frames->SampleRate = stream->info().freq;
    frames->NumberFFT = Bins;
    frames->ResetCounters();
    frames->ResetBandStats();
    frames->SetBandLimits();
    std::vector<float> frame(Bins);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<float> &spectrum = spectra[next++ % spectra.size()];
        std::copy(spectrum.begin(), spectrum.end(), frame.begin()); // the gate works in place
        frames->CountRawPresence(frame, 0);
        frames->AddBandAverages(frame, 0, true);
        frames->ApplyNoiseGate(frame, 0);
        frames->CountPresence(frame, 0);
        benchmark::DoNotOptimize(frames->GetFrameCutoff(frame, 0));
    }
}

} // namespace

BENCHMARK(PlainDecode);
BENCHMARK(FftFrame);
BENCHMARK(AnalysisSteps);

int main(int argc, char **argv)
{
    return bench::runRegisteredBenchmarks(argc, argv);
}
