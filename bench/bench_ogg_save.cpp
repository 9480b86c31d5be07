// Saving Ogg comments into a long file (about 40 MB of pages), each save timed against a
// reference of the same work in the same process, as the ratio of their medians:
// - a change that keeps the header pages' size is written in place: against writing the
//   comment page's bytes alone at their place (open, write, flush), the least such a save costs;
// - a change that does not fit rebuilds the file with every later page renumbered: against
//   rewriting the same bytes unchanged through the same replace helper (copy, flush, rename),
//   the least any rewrite costs.
// Each save loads the tag from the file first, sets the title and saves, as the front does.
//
//   bench_ogg_save [ROUNDS]        (15 by default)

#include "MedianRatio.h"

#include "platform/files/FileReplace.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

constexpr int kAudioPages = 10000;
constexpr int kPageData = 4080;

QByteArray page(uint32_t number, uint8_t flags, const QByteArray &packet)
{
    QByteArray lacing(int(packet.size() / 255), char(255));
    lacing.append(char(packet.size() % 255));
    QByteArray bytes("OggS\0", 5);
    bytes += char(flags);
    bytes += QByteArray(8, '\0');
    const uint32_t fields[] = {0x5eed, number, 0};
    for (uint32_t v : fields)
        for (int i = 0; i < 4; ++i)
            bytes += char(v >> (8 * i));
    bytes += char(lacing.size());
    bytes += lacing + packet;
    UpdatePageChecksum(bytes);
    return bytes;
}

void makeLongFile(const QString &path)
{
    TFileStream out(path, TFileMode::fmCreate);
    const QByteArray head = QByteArray("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\0", 19);
    out.WriteBytes(page(0, kOggFlagFirst, head));
    out.WriteBytes(page(1, 0, QByteArray("OpusTags\x06\0\0\0vendor\x01\0\0\0\x07\0\0\0TITLE=a", 33)));
    QByteArray data(kPageData - 1, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 131);
    for (int n = 0; n < kAudioPages; ++n)
        out.WriteBytes(page(uint32_t(2 + n), n + 1 == kAudioPages ? kOggFlagLast : 0, data));
}

// Load, set the title, save: the first of the two titles on even calls, the second on odd.
auto titleSave(const QString &path, const QString &first, const QString &second)
{
    return [=, toggle = false]() mutable {
        TOpusTag tag;
        tag.LoadFromFile(path);
        tag.SetTextFrameText(QStringLiteral("TITLE"), (toggle = !toggle) ? first : second);
        if (tag.SaveToFile(path) != 0) {
            std::fprintf(stderr, "bench_ogg_save: the save failed\n");
            std::exit(1);
        }
    };
}

// The comment header's page (the file's second page) as the file holds it, and where it lies.
QByteArray commentPage(const QString &path, int64_t &offset)
{
    TFileStream in(path, TFileMode::fmOpenRead);
    QByteArray page;
    ReadWholePage(in, page);
    offset = in.Position();
    ReadWholePage(in, page);
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("long.opus"));
    makeLongFile(path);

    bench::printRatioHeader("Ogg save, 40 MB file");
    // Same size: "b" and "c" take the same pages.
    int64_t offset = 0;
    const QByteArray pages = commentPage(path, offset);
    bench::printRatio("title saved in place",
                      bench::medianRatio(rounds, titleSave(path, QStringLiteral("b"), QStringLiteral("c")),
                                         [&] {
                                             TFileStream file(path, TFileMode::fmOpenReadWrite);
                                             file.SetPosition(offset);
                                             file.WriteBytes(pages);
                                             file.FlushToDisk();
                                         }),
                      "writing the comment page alone");
    const auto copy = [&] {
        TFileStream source(path, TFileMode::fmOpenRead);
        ReplaceFileWith(path, [&](TFileStream &out) { out.CopyFrom(source, source.Size()); });
    };
    bench::printRatio(
        "title saved by rebuilding the file",
        bench::medianRatio(rounds, titleSave(path, QStringLiteral("a longer title"), QStringLiteral("x")), copy),
        "copying the file through the replace helper");
    return 0;
}
