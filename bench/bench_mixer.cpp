// The playback mixer's cost against decoding the same streams alone, in one process:
// DecodeFourStreams is the reference; MixFourStreamsWithFade decodes the same four streams,
// converts them to the output (the Opus stream is resampled from 48 kHz), applies volume and
// pan, and keeps one of them in a volume slide. Each iteration is one mixing block; the
// "audio_s" counter is seconds of audio per second of CPU, so dividing the two benchmarks'
// times gives the mixer's share.
//
// Reads four fixtures of build/fixtures (tools/make-fixtures.sh).

#include "BenchmarkMain.h"
#include "platform/bass/BassPlaybackChannel.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int OutputRate = 44100;
constexpr int BlockFrames = 1024;
constexpr uint32_t FadeMs = 2500;
const char *const Files[] = {"flac_16.flac", "mp3_128.mp3", "vorbis.ogg", "opus.opus"};

QString fixture(const char *name)
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures" / name).string());
}

void countAudio(benchmark::State &state)
{
    state.counters["audio_s"] =
        benchmark::Counter(double(BlockFrames) / OutputRate, benchmark::Counter::kIsIterationInvariantRate);
}

void DecodeFourStreams(benchmark::State &state)
{
    std::vector<std::unique_ptr<qvbass::BassStream>> streams;
    for (const char *file : Files) {
        streams.push_back(qvbass::BassStream::createFile(fixture(file)));
        if (!streams.back()) {
            state.SkipWithError("cannot open a fixture");
            return;
        }
    }
    std::vector<float> buffer;
    for (auto _ : state) {
        for (auto &stream : streams) {
            const int chans = stream->info().chans;
            // The same stretch of time as the mixer's block, at the stream's own rate.
            const int frames = int(int64_t(BlockFrames) * stream->info().freq / OutputRate);
            buffer.resize(size_t(frames) * chans);
            if (stream->getData(buffer.data(), qvbass::BASS_DATA_FLOAT | uint32_t(buffer.size() * sizeof(float)))
                <= 0) {
                state.PauseTiming();
                stream->setPosition(0);
                state.ResumeTiming();
            }
        }
    }
    countAudio(state);
}

void MixFourStreamsWithFade(benchmark::State &state)
{
    std::vector<std::unique_ptr<qvbass::PlaybackChannel>> channels;
    for (const char *file : Files) {
        auto stream = qvbass::BassStream::createFile(fixture(file));
        if (!stream) {
            state.SkipWithError("cannot open a fixture");
            return;
        }
        channels.push_back(qvbass::PlaybackChannel::create(std::move(stream), 0, OutputRate));
        channels.back()->play(false);
        channels.back()->setAttribute(qvbass::BASS_ATTRIB_PAN, -0.3f);
    }
    std::vector<float> mix(size_t(BlockFrames) * 2);
    float target = 0;
    for (auto _ : state) {
        float volume = 0;
        if (channels.front()->attribute(qvbass::BASS_ATTRIB_VOL, volume) && volume == target) {
            target = 1 - target; // keep the first stream fading, in and out
            channels.front()->slideAttribute(qvbass::BASS_ATTRIB_VOL, target, FadeMs);
        }
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (auto &channel : channels) {
            channel->mixInto(mix.data(), BlockFrames);
            if (channel->active() != qvbass::BASS_ACTIVE_PLAYING) {
                state.PauseTiming();
                channel->play(true);
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(mix.data());
    }
    countAudio(state);
}

} // namespace

BENCHMARK(DecodeFourStreams);
BENCHMARK(MixFourStreamsWithFade);

int main(int argc, char **argv)
{
    return bench::runRegisteredBenchmarks(argc, argv);
}
