// Saving MP4 tags on a large file, each save timed against a reference of the same work in the
// same process, as the ratio of their medians:
// - a tag that does not fit the old "moov" makes the writer write the whole file anew,
//   streaming the media data: against copying the same file through the replace helper (copy,
//   flush, rename), the least any rewrite costs;
// - a tag that fits the padding is written in place: against writing the "moov" bytes alone at
//   their place (open, write, flush).
// The peak resident memory of the process is printed at the end: it stays far below the file's
// size, since the media data is never held in memory.
//
//   bench_mp4_save [--megabytes=256] [ROUNDS]     (7 rounds by default)
//
// The file is made once in a temporary folder (removed at the end): "ftyp", a "moov" with one
// track whose chunk-offset table has an entry per 64 KiB of media, and the media data.

#include "platform/files/FileReplace.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats2/MP4TagLibrary.h"

#include "MedianRatio.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> scratch;
int64_t megabytes = 256;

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
    const QByteArray moov =
        atom("moov", atom("mvhd", QByteArray(100, '\0'))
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

double peakResidentMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The top-level "moov" atom's bytes as the file holds them, and where it lies.
QByteArray moovAtom(const QString &path, int64_t &offset)
{
    TFileStream in(path, TFileMode::fmOpenRead);
    for (int64_t at = 0; at + 8 <= in.Size();) {
        in.SetPosition(at);
        const QByteArray header = in.ReadBytes(8);
        const int64_t size = GetU32BE(reinterpret_cast<const uint8_t *>(header.constData()));
        if (size < 8)
            break;
        if (header.mid(4) == "moov") {
            offset = at;
            in.SetPosition(at);
            return in.ReadBytes(size);
        }
        at += size;
    }
    return {};
}

// Saves the tag, keeping the padding or not; leaves the process on a failure.
void save(TMP4Tag &tag, const QString &path, bool keepPadding)
{
    if (tag.SaveToFile(path, keepPadding) != MP4_RESULT_OK) {
        std::fprintf(stderr, "bench_mp4_save: the save failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--megabytes="))
            megabytes = QByteArray(argv[i]).mid(12).toLongLong();
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    scratch = std::make_unique<QTemporaryDir>();
    const QString path = makeFile();
    TMP4Tag tag;
    tag.LoadFromFile(path);
    tag.SetText("\xA9nam", QStringLiteral("A title"));
    tag.SetText("\xA9"
                "ART",
                QStringLiteral("An artist"));

    bench::printRatioHeader(qPrintable(QStringLiteral("MP4 save, %1 MB file").arg(megabytes)));
    bench::printRatio("tag saved by rebuilding the file",
                      bench::medianRatio(
                          rounds, [&] { save(tag, path, false); },
                          [&] {
                              TFileStream in(path, TFileMode::fmOpenRead);
                              ReplaceFileWith(path,
                                              [&](TFileStream &out) { CopyExactly(in, out, uint64_t(in.Size())); });
                          }),
                      "copying the file through the replace helper");
    // One save that leaves padding, so that the next ones fit in place.
    save(tag, path, true);
    int64_t offset = 0;
    const QByteArray moov = moovAtom(path, offset);
    bench::printRatio("tag saved in place",
                      bench::medianRatio(
                          rounds, [&] { save(tag, path, true); },
                          [&] {
                              TFileStream file(path, TFileMode::fmOpenReadWrite);
                              file.SetPosition(offset);
                              file.WriteBytes(moov);
                              file.FlushToDisk();
                          }),
                      "writing the moov atom alone");
    std::printf("process peak resident memory: %.0f MB\n", peakResidentMegabytes());
    scratch.reset();
    return 0;
}
