// Saving Ogg comments into a long file (about 40 MB of pages): a change that keeps the header
// pages' size (written in place), one that changes it (the file is rebuilt with every later
// page renumbered), and, as the reference, rewriting the same bytes unchanged through the
// same replace helper (copy, flush, rename). Compare the rebuild with the reference: the
// renumbering and checksums should cost little beyond the copy itself.
//
//   bench_ogg_save [benchmark options]

#include "platform/files/FileReplace.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kAudioPages = 10000;
constexpr int kPageData = 4080;

std::unique_ptr<QTemporaryDir> scratch;
QString longFile;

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

void makeLongFile()
{
    scratch = std::make_unique<QTemporaryDir>();
    longFile = scratch->filePath(QStringLiteral("long.opus"));
    TFileStream out(longFile, TFileMode::fmCreate);
    const QByteArray head = QByteArray("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\0", 19);
    out.WriteBytes(page(0, kOggFlagFirst, head));
    out.WriteBytes(page(1, 0, QByteArray("OpusTags\x06\0\0\0vendor\x01\0\0\0\x07\0\0\0TITLE=a", 33)));
    QByteArray data(kPageData - 1, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 131);
    for (int n = 0; n < kAudioPages; ++n)
        out.WriteBytes(page(uint32_t(2 + n), n + 1 == kAudioPages ? kOggFlagLast : 0, data));
}

void saveTitle(benchmark::State &state, const QString &first, const QString &second)
{
    bool toggle = false;
    for (auto _ : state) {
        TOpusTag tag;
        tag.LoadFromFile(longFile);
        tag.SetTextFrameText(QStringLiteral("TITLE"), (toggle = !toggle) ? first : second);
        if (tag.SaveToFile(longFile) != 0)
            state.SkipWithError("save failed");
    }
}

void BM_ReferenceRewriteUnchanged(benchmark::State &state)
{
    for (auto _ : state) {
        TFileStream source(longFile, TFileMode::fmOpenRead);
        ReplaceFileWith(longFile, [&](TFileStream &out) { out.CopyFrom(source, source.Size()); });
    }
}

void BM_SaveInPlace(benchmark::State &state)
{
    saveTitle(state, QStringLiteral("b"), QStringLiteral("c"));
}

void BM_SaveRebuildingTheFile(benchmark::State &state)
{
    saveTitle(state, QStringLiteral("a longer title"), QStringLiteral("x"));
}

BENCHMARK(BM_ReferenceRewriteUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRebuildingTheFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    makeLongFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scratch.reset();
    return 0;
}
