// RIFF WAVE tag items, bext/cart/EVNT chunks, loading, saving and header repair, on files made
// by ffmpeg and on crafted chunk lists; saved files are checked with ffprobe and ffmpeg.
#include "platform/files/FileStream.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/WAVTagLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/QStringPrinter.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray out(id, 4);
    PutU32LE(out, uint32_t(data.size()));
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray pcmFmt(uint16_t channels, uint32_t rate, uint16_t blockAlign)
{
    QByteArray f;
    PutU16LE(f, 1);
    PutU16LE(f, channels);
    PutU32LE(f, rate);
    PutU32LE(f, rate * blockAlign);
    PutU16LE(f, blockAlign);
    PutU16LE(f, 16);
    return f;
}

QByteArray riff(const QByteArray &chunks)
{
    QByteArray out("RIFF");
    PutU32LE(out, uint32_t(chunks.size() + 4));
    return out + "WAVE" + chunks;
}

// The chunk IDs of a RIFF file in order.
QStringList chunkIDs(const QByteArray &file)
{
    QStringList ids;
    TMemoryStream m(file);
    for (int64_t p = 12; p + 8 <= file.size();) {
        m.SetPosition(p);
        ids << QString::fromLatin1(ReadChunkID(m));
        const uint32_t size = ReadU32LE(m);
        p += 8 + RoundUpToEven(size);
    }
    return ids;
}

uint32_t riffSize(const QByteArray &file)
{
    TMemoryStream m(file.mid(4, 4));
    return ReadU32LE(m);
}

QJsonObject ffprobeTags(const QString &path)
{
    return QJsonDocument::fromJson(
               qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", path}))
        .object()["format"]
        .toObject()["tags"]
        .toObject();
}

} // namespace

TEST(WAVTagFrame, TextAndListEncodings)
{
    TWAVTag tag;
    TWAVTagFrame *f = tag.AddFrame("INAM");
    f->SetAsText(QStringLiteral("Café"));
    EXPECT_EQ(f->Stream.Bytes(), QByteArray("Caf\xE9\0", 5)); // ANSI when lossless
    EXPECT_EQ(f->GetAsText(), QStringLiteral("Café"));
    f->SetAsText(QStringLiteral("Кино ✓"));
    EXPECT_EQ(f->Stream.Bytes(), QStringLiteral("Кино ✓").toUtf8() + '\0'); // else UTF-8, not shortened
    EXPECT_EQ(f->GetAsText(), QStringLiteral("Кино ✓"));
    EXPECT_EQ(f->Index(), 0);

    ASSERT_TRUE(f->SetAsList({"a=1", "b=2"}));
    EXPECT_EQ(f->Stream.Bytes(), QByteArray("a\r\n1\r\nb\r\n2\r\n\0", 13));
    QStringList list;
    ASSERT_TRUE(f->GetAsList(list));
    EXPECT_EQ(list, QStringList({"a=1", "b=2"}));
    f->Stream.Clear();
    f->Stream.WriteBytes(QByteArray("x\ry\r\nz\0", 7)); // a lone CR is dropped; a pair ends at the last byte
    ASSERT_TRUE(f->GetAsList(list));
    EXPECT_EQ(list, QStringList({"xy=z"}));

    EXPECT_EQ(DecodeFixedText("\xC3\xA9t\xC3\xA9"), QStringLiteral("été"));
    EXPECT_EQ(DecodeFixedText("\xE9t\xE9"), QStringLiteral("été")); // not UTF-8: ANSI
    // Shortened by whole characters (a surrogate pair counts as one) until it fits.
    EXPECT_EQ(EncodeFixedText(QStringLiteral("ab😀c"), 5), QByteArray("ab"));
    EXPECT_EQ(EncodeFixedText(QString(300, 'x'), 256).size(), 300); // the ANSI form is never shortened here
}

TEST(WAVChunks, BextAndCartFields)
{
    TBEXT bext;
    bext.SetDescription(QString(300, 'd'));
    EXPECT_EQ(bext.Description(), QString(256, 'd'));
    bext.SetOriginator(QStringLiteral("Ωmega studio — 2024 ✓✓✓✓✓✓✓✓✓✓"));
    EXPECT_LE(bext.Originator().toUtf8().size(), 32);
    EXPECT_TRUE(QStringLiteral("Ωmega studio — 2024 ✓✓✓✓✓✓✓✓✓✓").startsWith(bext.Originator()));
    bext.SetUMID("0A 1B");
    EXPECT_TRUE(bext.UMID().isEmpty()); // version 0
    bext.SetVersion(1);
    EXPECT_EQ(bext.UMID(), QStringLiteral("0A 1B") + QString(" 00").repeated(62));
    bext.SetTimeReference(0x0102030405060708ULL);
    EXPECT_EQ(bext.TimeReference(), 0x0102030405060708ULL);
    EXPECT_EQ(uint8_t(bext.BEXTChunk[338]), 0x08);

    TCART cart;
    TCART_TIMER timer{QStringLiteral("MRK12x"), 77};
    EXPECT_FALSE(cart.SetPostTimer(8, timer));
    EXPECT_EQ(cart.CARTChunk.count('\0'), TCART::kFixedSize);
    ASSERT_TRUE(cart.SetPostTimer(2, timer));
    TCART_TIMER back;
    ASSERT_TRUE(cart.GetPostTimer(2, back));
    EXPECT_EQ(back.Usage, QStringLiteral("MRK1"));
    EXPECT_EQ(back.Value, 77u);
    cart.ClearPostTimer(2);
    EXPECT_EQ(cart.PostTimer(), QByteArray(64, '\0'));

    // A 10-byte history without its 0: 602 + 10 + 1, rounded to 614.
    TWAVTag tag;
    tag.BEXT.CodingHistoryBytes = "A=PCM,F=48";
    EXPECT_TRUE(tag.HaveBEXT());
    EXPECT_EQ(tag.CalculateBEXTSize(), 614u);
    EXPECT_FALSE(tag.HaveCART());
    TMemoryStream out;
    tag.CreateTagChunks(out);
    const QByteArray bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), 8 + 614);
    EXPECT_EQ(bytes.left(4), "bext");
    EXPECT_EQ(bytes[8 + 346], char(1)); // version 0 is written as 1
    EXPECT_EQ(bytes.right(4), QByteArray("48\0\0", 4));
    tag.BEXT.SetCodingHistory({});
    EXPECT_FALSE(tag.HaveBEXT());
}

TEST(WAVTag, LoadsAnFfmpegFileWithInfoAndBext)
{
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(qvtest::fixture("wav_info_bext.wav")), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("Info Title"));
    EXPECT_EQ(tag.ReadFrameByNameAsText("IART").left(11), QStringLiteral("Info Artist"));
    EXPECT_TRUE(tag.BEXT.Loaded);
    EXPECT_EQ(tag.BEXT.Description(), QStringLiteral("Bext description"));
    EXPECT_EQ(tag.BEXT.Originator(), QStringLiteral("Quarvelstone tests"));
    EXPECT_EQ(tag.BEXT.OriginationDate(), QStringLiteral("2024-01-02"));
    EXPECT_EQ(tag.BEXT.TimeReference(), 44100u);
    EXPECT_TRUE(tag.BEXT.CodingHistory().startsWith(QStringLiteral("A=PCM,F=44100,W=16,M=stereo")));
    EXPECT_FALSE(tag.CART.Loaded);
    EXPECT_EQ(tag.Codec(), QStringLiteral("Windows PCM"));
    EXPECT_EQ(tag.Attributes.Channels, 2);
    EXPECT_EQ(tag.SampleCount, 44100u);
    EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);
    EXPECT_EQ(tag.BitRate, 1411);
    EXPECT_EQ(tag.SampleDataSize, 176400u);

    TWAVTag rf64;
    ASSERT_EQ(rf64.LoadFromFile(qvtest::fixture("rf64.wav")), 0);
    EXPECT_EQ(rf64.SampleCount, 44100u);
    EXPECT_EQ(rf64.SampleDataSize, 176400u);

    qvtest::ScratchDir dir;
    EXPECT_EQ(tag.LoadFromFile(dir.file("missing.wav")), 4);
    EXPECT_EQ(tag.LoadFromFile(qvtest::fixture("aiff.aiff")), 9);
}

TEST(WAVTag, LoadsCraftedChunksWithinTheirBounds)
{
    // A leading 1034-byte ID3v2 tag; LIST adtl before LIST INFO; cart; EVNT with a bookmark;
    // a fact chunk; a data chunk claiming more than the file holds.
    QByteArray id3("ID3\x03\0\0\0\0\x08\x00", 10);
    id3 += QByteArray(1024, '\0');
    QByteArray info = "INFO" + chunk("INAM", QByteArray("ABCD\0", 5)) + chunk("ICMT", QByteArray("x"));
    QByteArray cart(TCART::kFixedSize, '\0');
    cart.replace(0, 4, "0101");
    cart.replace(4, 5, "Title");
    QByteArray evnt;
    PutU16LE(evnt, 4);
    PutU16LE(evnt, 0);
    PutU32LE(evnt, 0);
    PutU64LE(evnt, 12345);
    PutU32LE(evnt, 6);
    PutU32LE(evnt, 0);
    evnt += "mark01";
    evnt += QByteArray(2, '\0'); // aligned to 4 after the bookmark, then 2 bytes more
    QByteArray fact;
    PutU32LE(fact, 1000);
    QByteArray data("data");
    PutU32LE(data, 1000000);
    data += QByteArray(4000, 0);
    QByteArray file =
        id3
        + riff(chunk("fmt ", pcmFmt(2, 1000, 4)) + chunk("LIST", "adtl" + chunk("labl", "L1")) + chunk("LIST", info)
               + chunk("cart", cart + "tag text") + chunk("EVNT", evnt) + chunk("fact", fact) + data);
    TMemoryStream m(file);
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromStream(m), 0);
    ASSERT_EQ(tag.Count(), 2);
    EXPECT_EQ(tag.Frames[0]->Stream.Bytes(), QByteArray("ABCD\0", 5)); // the pad byte is no part of it
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("ABCD"));
    EXPECT_EQ(tag.CART.Version(), QStringLiteral("0101"));
    EXPECT_EQ(tag.CART.Title(), QStringLiteral("Title"));
    EXPECT_EQ(tag.CART.TagText(), QStringLiteral("tag text"));
    ASSERT_EQ(tag.EVNT.SPEVENTS.size(), 1u);
    EXPECT_EQ(tag.EVNT.SPEVENTS[0].BOOKMARK, "mark01");
    EXPECT_EQ(tag.EVNT.SPEVENTS[0].AudioStreamOffset, 12345u);
    EXPECT_EQ(tag.SampleDataSize, 4000u); // cut to the bytes present
    EXPECT_EQ(tag.SampleCount, 1000u);
    EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);
    EXPECT_EQ(tag.SampleDataStartPosition, uint64_t(file.size() - 4000));

    // Lengths from the file never reach past their chunk: an INFO item and an EVNT bookmark
    // claiming a gigabyte.
    QByteArray badInfo = "INFO" + chunk("INAM", "ok") + QByteArray("IART\0\0\0\x40", 8);
    QByteArray badEvnt = evnt.left(24);
    PatchU32LE(badEvnt, 16, 0x40000000);
    TMemoryStream damaged(riff(chunk("fmt ", pcmFmt(2, 1000, 4)) + chunk("LIST", badInfo)
                               + chunk("EVNT", badEvnt + "bm") + chunk("data", QByteArray(8, 0))));
    ASSERT_EQ(tag.LoadFromStream(damaged), 0);
    EXPECT_EQ(tag.Count(), 1);
    ASSERT_EQ(tag.EVNT.SPEVENTS.size(), 1u);
    EXPECT_EQ(tag.EVNT.SPEVENTS[0].BOOKMARK, "bm");

    // An INFO item reaching past its LIST into the next chunk is left out; an odd LIST whose
    // last item is unpadded inside it ends with its own pad byte, which that item's pad may use.
    const QByteArray fmt = chunk("fmt ", pcmFmt(2, 1000, 4));
    const QByteArray audio = chunk("data", QByteArray(16, 0));
    TMemoryStream spilling(
        riff(fmt + chunk("LIST", "INFO" + chunk("INAM", "ok") + QByteArray("IART\x0c\0\0\0", 8)) + audio));
    ASSERT_EQ(tag.LoadFromStream(spilling), 0);
    EXPECT_EQ(tag.Count(), 1);
    TMemoryStream oddList(riff(fmt + chunk("LIST", "INFO" + QByteArray("INAM\x03\0\0\0abc", 11)) + audio));
    ASSERT_EQ(tag.LoadFromStream(oddList), 0);
    ASSERT_EQ(tag.Count(), 1);
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("abc"));

    // A block alignment of 0 leaves the stream facts zero, not SIGFPE; the items still load, as
    // the writer puts them into such a file.
    TMemoryStream zero(riff(chunk("fmt ", pcmFmt(2, 1000, 0)) + chunk("LIST", "INFO" + chunk("INAM", "ok"))
                            + chunk("data", QByteArray(8, 0))));
    EXPECT_EQ(tag.LoadFromStream(zero), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("ok"));
    EXPECT_EQ(tag.PlayTime, 0);
}

TEST(WAVTag, SavedFilesKeepTheirAudioAndAreReadByFfprobe)
{
    qvtest::ScratchDir dir;
    for (const char *name : {"wav_info_bext.wav", "rf64.wav"}) {
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QString md5 = qvtest::decodedAudioDigest(path);
        TWAVTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0) << name;
        tag.SetTextFrameText("INAM", QStringLiteral("Nuevo título ✓"));
        tag.SetTextFrameText("IART", QStringLiteral("Artist"));
        tag.BEXT.SetDescription(QStringLiteral("New description"));
        tag.BEXT.SetOriginator(QStringLiteral("Us"));
        tag.CART.SetTitle(QStringLiteral("Cart title"));
        tag.CART.SetTagText(QStringLiteral("cart text"));
        ASSERT_EQ(tag.SaveToFile(path), 0) << name;

        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5) << name;
        const QJsonObject tags = ffprobeTags(path);
        EXPECT_EQ(tags["title"].toString(), QStringLiteral("Nuevo título ✓")) << name;
        EXPECT_EQ(tags["artist"].toString(), QStringLiteral("Artist")) << name;
        EXPECT_EQ(tags["comment"].toString(), QStringLiteral("New description")) << name;

        const QByteArray bytes = qvtest::readAll(path);
        const QStringList ids = chunkIDs(bytes);
        if (QByteArray(name) == "rf64.wav") {
            EXPECT_EQ(ids.mid(0, 4), QStringList({"ds64", "LIST", "bext", "cart"}));
            TMemoryStream m(bytes.mid(20, 8));
            EXPECT_EQ(ReadU64LE(m), uint64_t(bytes.size() - 8));
        } else {
            EXPECT_EQ(ids, QStringList({"LIST", "bext", "cart", "fmt ", "data"}));
            EXPECT_EQ(riffSize(bytes), uint32_t(bytes.size() - 8));
        }
        TWAVTag back;
        ASSERT_EQ(back.LoadFromFile(path), 0);
        EXPECT_EQ(back.CART.Version(), QStringLiteral("0101")); // an empty version is written as 0101
        EXPECT_EQ(back.CART.TagText(), QStringLiteral("cart text"));
        EXPECT_EQ(back.BEXT.Version(), 1);

        // A tag without items and with empty bext and cart removes the old chunks.
        back.DeleteAllFrames();
        back.BEXT.Clear();
        back.CART.Clear();
        ASSERT_EQ(back.SaveToFile(path), 0);
        EXPECT_FALSE(chunkIDs(qvtest::readAll(path)).contains("bext")) << name;
        EXPECT_FALSE(chunkIDs(qvtest::readAll(path)).contains("LIST")) << name;
        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5) << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no spill files left
}

// An ID3v2.4 tag in front of the RIFF header with a footer: the RIFF header stands behind the
// footer, where FFmpeg and the ID3v2 reader find it, and a save keeps the tag and the audio.
TEST(WAVTag, WaveBehindAnID3v24TagWithFooterLoadsAndSaves)
{
    qvtest::ScratchDir dir;
    const QByteArray body(20, '\0');
    const QByteArray id3 =
        QByteArray("ID3\x04\x00\x10\0\0\0\x14", 10) + body + QByteArray("3DI\x04\x00\x10\0\0\0\x14", 10);
    QByteArray samples;
    for (int i = 0; i < 800; ++i)
        PutU16LE(samples, uint16_t((i * 613) % 20000));
    const QString path = dir.file("wave_behind_id3v24_footer.wav");
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBytes(id3
                     + riff(chunk("fmt ", pcmFmt(1, 8000, 2)) + chunk("LIST", "INFO" + chunk("INAM", "Old"))
                            + chunk("data", samples)));
    }
    const QString md5 = qvtest::decodedAudioDigest(path);
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("Old"));
    tag.SetTextFrameText("INAM", QStringLiteral("New"));
    ASSERT_EQ(tag.SaveToFile(path), 0);
    EXPECT_TRUE(qvtest::readAll(path).startsWith(id3));
    EXPECT_EQ(ffprobeTags(path)["title"].toString(), QStringLiteral("New"));
    EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);
}

// ffmpeg ends an odd-length INFO text with its terminator and a pad byte: neither is part of
// the text, and a save of the unchanged item keeps its size.
TEST(WAVTag, OddLengthInfoTextReadsCleanAndSavesUnchanged)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wav_info_odd.wav"));
    const QByteArray before = qvtest::readAll(path);
    const QByteArray list = before.mid(before.indexOf("LIST"), 8 + 72);
    ASSERT_TRUE(list.contains(QByteArray("INAM\x07\0\0\0Title1\0\0", 16)));
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText("INAM"), QStringLiteral("Title1"));
    EXPECT_EQ(tag.ReadFrameByNameAsText("IART"), QStringLiteral("Odd Artist"));
    ASSERT_EQ(tag.SaveToFile(path), 0);
    // The save puts the list first; its bytes and the file's size stay.
    const QByteArray after = qvtest::readAll(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.mid(after.indexOf("LIST"), list.size()), list);
}

TEST(WAVTag, SaveRewritesTheChunkListAndRefusesDamage)
{
    qvtest::ScratchDir dir;
    // Two bext chunks and an odd-sized chunk: both bext go, the odd chunk keeps its pad byte,
    // bytes after the RIFF data follow, and the RIFF size accounts for it all.
    QByteArray bext(TBEXT::kFixedSize, '\0');
    bext[0] = 'x';
    const QByteArray trailer("TAGtrailing");
    const QByteArray original = riff(chunk("bext", bext) + chunk("fmt ", pcmFmt(1, 8000, 2)) + chunk("junk", "odd")
                                     + chunk("bext", bext) + chunk("data", QByteArray(16, 7)))
                                + trailer;
    const QString path = dir.file("two_bext.wav");
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBytes(original);
    }
    TWAVTag tag;
    tag.SetTextFrameText("INAM", "T");
    ASSERT_EQ(tag.SaveToFile(path), 0);
    QByteArray saved = qvtest::readAll(path);
    EXPECT_EQ(chunkIDs(saved.chopped(trailer.size())), QStringList({"LIST", "fmt ", "junk", "data"}));
    EXPECT_TRUE(saved.endsWith(trailer));
    EXPECT_EQ(riffSize(saved), uint32_t(saved.size() - trailer.size() - 8));

    // Saving into a missing file creates a header with the tag chunks; so does an empty stream.
    const QString fresh = dir.file("new.wav");
    ASSERT_EQ(tag.SaveToFile(fresh), 0);
    EXPECT_EQ(qvtest::readAll(fresh), riff(chunk("LIST", "INFO" + chunk("INAM", QByteArray("T\0", 2)))));
    TMemoryStream empty;
    ASSERT_EQ(tag.SaveToStream(empty), 0);
    EXPECT_EQ(empty.Bytes(), qvtest::readAll(fresh));
    EXPECT_EQ(empty.Position(), 0);

    // Damage is refused before anything is written.
    const struct {
        const char *name;
        QByteArray bytes;
        int result;
    } refused[] = {
        {"data chunk past the end", riff(chunk("fmt ", pcmFmt(1, 8000, 2)) + QByteArray("data\x13\0\0\0abc", 11)), 7},
        {"not RIFF",
         QByteArray("FORM\0\0\0\x04"
                    "AIFF",
                    12),
         9},
    };
    for (const auto &c : refused) {
        const QString p = dir.file("refused.wav");
        QFile::remove(p);
        {
            TFileStream f(p, TFileMode::fmCreate);
            f.WriteBytes(c.bytes);
        }
        EXPECT_EQ(tag.SaveToFile(p), c.result) << c.name;
        EXPECT_EQ(qvtest::readAll(p), c.bytes) << c.name;
    }
}

TEST(WAVTag, SaveFailingMidwayLeavesTheOriginal)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wav_info_bext.wav"));
    const QByteArray before = qvtest::readAll(path);
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText("INAM", QStringLiteral("Won't fit"));
    int result;
    {
        tagtest::FileSizeLimit limit(64 * 1024); // the audio is 172 KB
        result = tag.SaveToFile(path);
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(qvtest::readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"wav_info_bext.wav"}));
}

TEST(WAVTag, FixWaveHeaderRepairsSizes)
{
    // Data claiming more than present, block alignment 4, 1001 bytes present: the data is
    // padded to whole blocks (1004) and both sizes are written.
    QByteArray data("data");
    PutU32LE(data, 50000);
    data += QByteArray(1001, 5);
    const QByteArray body = chunk("fmt ", pcmFmt(2, 8000, 4)) + data;
    QByteArray file("RIFF");
    PutU32LE(file, 999999);
    file += "WAVE" + body;
    TMemoryStream m(file);
    EXPECT_EQ(FixWAVEHeader(m), TFixWAVEResult::fwrTrue);
    const QByteArray fixed = m.Bytes();
    ASSERT_EQ(fixed.size(), file.size() + 3);
    EXPECT_EQ(riffSize(fixed), uint32_t(fixed.size() - 8));
    TMemoryStream d(fixed.mid(12 + 24 + 4, 4));
    EXPECT_EQ(ReadU32LE(d), 1004u);
    EXPECT_EQ(fixed.right(3), QByteArray(3, '\0'));
    EXPECT_EQ(FixWAVEHeader(m), TFixWAVEResult::fwrFalse); // nothing left to repair

    // A RIFF size too small (an interrupted recording) is counted from the chunks present, with
    // a trailing tag of another format left outside; a non-zero pad byte is not repaired.
    QByteArray wrongSize = riff(chunk("fmt ", pcmFmt(1, 8000, 2)) + chunk("data", QByteArray(10, 1)));
    const int riffEnd = int(wrongSize.size());
    PatchU32LE(wrongSize, 4, 12);
    wrongSize += "TAG" + QByteArray(125, 'v');
    TMemoryStream w(wrongSize);
    EXPECT_EQ(FixWAVEHeader(w), TFixWAVEResult::fwrTrue);
    EXPECT_EQ(riffSize(w.Bytes()), uint32_t(riffEnd - 8));
    QByteArray badPad = riff(chunk("fmt ", pcmFmt(1, 8000, 2)) + chunk("junk", "abc"));
    badPad[badPad.size() - 1] = 'X';
    PatchU32LE(badPad, 4, 8);
    TMemoryStream b(badPad);
    EXPECT_EQ(FixWAVEHeader(b), TFixWAVEResult::fwrUnsupported);
    EXPECT_EQ(b.Bytes(), badPad);

    // Through SaveToStream with AutomaticallyFix.
    TWAVTag tag;
    tag.AutomaticallyFix = true;
    TMemoryStream s(file);
    ASSERT_EQ(tag.SaveToStream(s), 0);
    EXPECT_EQ(tag.FixedOnSave, TFixWAVEResult::fwrTrue);
    EXPECT_EQ(s.Bytes(), fixed);
}

TEST(WAVTag, DamagedFilesFoundByFuzzingAreRefused)
{
    // An RF64 whose ds64 chunk runs past the end of the file; one whose ds64 states a size beyond
    // any file's, which the new list would wrap around.
    const QByteArray pastEnd = qvtest::readAll(qvtest::sourceFile("tests/tags1/data/rf64_ds64_past_end.wav"));
    ASSERT_FALSE(pastEnd.isEmpty());
    QByteArray beyondAnyFile = qvtest::readAll(qvtest::fixture("rf64.wav"));
    ASSERT_FALSE(beyondAnyFile.isEmpty());
    PatchU64LE(beyondAnyFile, 20, 0xFFFFFFFFFFFFFFFBull);
    for (const QByteArray &bytes : {pastEnd, beyondAnyFile}) {
        TMemoryStream s(bytes);
        TWAVTag tag;
        tag.LoadFromStream(s);
        tag.SetTextFrameText("INAM", "x");
        EXPECT_EQ(tag.SaveToStream(s), 7);
        EXPECT_EQ(s.Bytes(), bytes);
    }
}

// A container size that says nothing (0 or all ones, as streaming writers leave it, or less than
// the container's own header) was carried into the save, grown by the new list: an RF64 whose
// ds64 stated 10 bytes came out stating a container that ended inside its format chunk. The save
// now states the size of the chunks, and the bytes behind them that are no chunk stay outside.
TEST(WAVTag, AContainerSizeThatSaysNothingIsSavedAsTheChunksTrueSize)
{
    const QByteArray rf64 =
        qvtest::readAll(qvtest::sourceFile("tests/tags1/data/rf64_container_smaller_than_its_header.wav"));
    ASSERT_EQ(rf64.size(), 126);
    const QByteArray wave = riff(chunk("fmt ", pcmFmt(1, 8000, 2)) + chunk("data", QByteArray(16, 7)));
    const auto withSize = [&](uint32_t size) {
        QByteArray file = wave;
        file.replace(4, 4, QByteArray::fromRawData(reinterpret_cast<const char *>(&size), 4));
        return file;
    };
    const struct {
        const char *name;
        QByteArray bytes;
        qsizetype notAChunk; // bytes at the end that no chunk holds
    } cases[] = {
        {"ds64 smaller than its header, no data chunk", rf64, 6},
        {"RIFF size 0", withSize(0), 0},
        {"RIFF size 0xFFFFFFFF", withSize(0xFFFFFFFF), 0},
        {"RIFF size smaller than WAVE", withSize(3), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s(c.bytes);
        TWAVTag tag;
        ASSERT_EQ(tag.LoadFromStream(s), 0);
        const int items = tag.Count();
        tag.SetTextFrameText("INAM", "x");
        ASSERT_EQ(tag.SaveToStream(s), 0);
        const QByteArray saved = s.Bytes();
        TMemoryStream m(saved);
        m.SetPosition(c.bytes.startsWith("RF64") ? 20 : 4);
        const uint64_t stated = c.bytes.startsWith("RF64") ? ReadU64LE(m) : ReadU32LE(m);
        EXPECT_EQ(stated, uint64_t(saved.size() - c.notAChunk - 8));
        EXPECT_EQ(chunkIDs(saved).mid(c.bytes.startsWith("RF64") ? 1 : 0, 2), QStringList({"LIST", "fmt "}));
        TWAVTag back;
        ASSERT_EQ(back.LoadFromStream(s), 0);
        EXPECT_EQ(back.Count(), items + 1);
        EXPECT_EQ(back.ReadFrameByNameAsText("INAM"), "x");
    }
}
