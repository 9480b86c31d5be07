// Saving MP4 tags on a large file. A tag that fits the old "moov" is written in place (one
// write); one that does not makes the writer write the whole file anew, streaming the media data.
//
//   bench_mp4_save [--megabytes=256] [benchmark options]
//
// Each save is reported as a ratio to copying the same file through the replace helper (the
// least any rewrite costs), timed in the same process on the same file, so the figure does not
// depend on the machine. process_peak_MB is the process's peak resident memory so far: it stays
// far below the file's size, since the media data is never held in memory.
//
// The file is made once in a temporary folder (removed at the end): "ftyp", a "moov" with one
// track whose chunk-offset table has an entry per 64 KiB of media, and the media data.

#include "platform/files/FileReplace.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats2/MP4TagLibrary.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> scratch;
int64_t megabytes = 256;
double copySeconds = 0;

QByteArray atom(const char *type, const QByteArray &payload)
{
    QByteArray out;
    PutU32BE(out, uint32_t(payload.size() + 8));
    return out + QByteArray(type, 4) + payload;
}

QString makeFile()
{
    const QString path = scratch->filePath(QStringLiteral("large.m4a"));
    const int64_t media = megabytes * 1024 * 1024;
    const int64_t chunk = 64 * 1024;
    QByteArray offsets;
    PutU32BE(offsets, 0);
    PutU32BE(offsets, uint32_t(media / chunk));
    const QByteArray ftyp = atom("ftyp", QByteArray("M4A ") + QByteArray(4, '\0') + "M4A isom");
    // The moov's own size is known before its offsets: they point past it.
    const int64_t tableSize = 16 + 4 * (media / chunk);
    const int64_t moovSize = 8 + 108 + 8 + 8 + 8 + 8 + tableSize;
    for (int64_t at = 0; at < media; at += chunk)
        PutU32BE(offsets, uint32_t(ftyp.size() + moovSize + 8 + at));
    const QByteArray moov = atom("moov", atom("mvhd", QByteArray(100, '\0'))
                                             + atom("trak", atom("mdia", atom("minf", atom("stbl", atom("stco", offsets))))));
    TFileStream out(path, TFileMode::fmCreate);
    out.WriteBytes(ftyp + moov);
    QByteArray header;
    PutU32BE(header, uint32_t(media + 8));
    out.WriteBytes(header + "mdat");
    const QByteArray block(1024 * 1024, 'm');
    for (int64_t written = 0; written < media; written += block.size())
        out.WriteBytes(block);
    return path;
}

const QString &largeFile()
{
    static const QString path = makeFile();
    return path;
}

double peakResidentMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void BM_CopyThroughReplaceHelper(benchmark::State &state)
{
    const QString path = largeFile();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TFileStream in(path, TFileMode::fmOpenRead);
        ReplaceFileWith(path, [&](TFileStream &out) { CopyExactly(in, out, uint64_t(in.Size())); });
        copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// keepPadding false rebuilds on every save; true writes in place once the padding is there.
void BM_SaveTag(benchmark::State &state, bool keepPadding)
{
    const QString path = largeFile();
    TMP4Tag tag;
    tag.LoadFromFile(path);
    tag.SetText("\xA9nam", QStringLiteral("A title"));
    tag.SetText("\xA9""ART", QStringLiteral("An artist"));
    tag.SaveToFile(path, false);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (tag.SaveToFile(path, keepPadding) != MP4_RESULT_OK)
            state.SkipWithError("save failed");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (copySeconds > 0)
        state.counters["ratio_to_copy"] = seconds / copySeconds;
    state.counters["process_peak_MB"] = peakResidentMegabytes();
}

} // namespace

BENCHMARK(BM_CopyThroughReplaceHelper)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveTag, rebuild, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveTag, in_place, true)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--megabytes="))
            megabytes = QByteArray(argv[i]).mid(12).toLongLong();
    scratch = std::make_unique<QTemporaryDir>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scratch.reset();
    return 0;
}
