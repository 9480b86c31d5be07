#include "platform/files/Stream.h"
#include "tags/formats1/ID3v2Library.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags1/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace id3test;

namespace {

const QByteArray kTitle = QByteArray(1, '\0') + "Title";
const QByteArray kArtist = QByteArray(1, '\0') + "Artist";

int load(TID3v2Tag &tag, const QByteArray &bytes)
{
    TMemoryStream s(bytes);
    return tag.LoadFromStream(s, true);
}

} // namespace

TEST(ID3v2Reading, HeaderSizeVersionsAndTheEndOfTheFrameList)
{
    TID3v2Tag tag;
    EXPECT_EQ(load(tag, hex("49443303000000000201") + QByteArray(257, '\0')), 0);
    EXPECT_EQ(tag.Size, 267u);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.FrameCount(), 0);

    EXPECT_EQ(load(tag, id3test::tag(5, frame(3, "TIT2", kTitle))), 8);
    EXPECT_EQ(tag.FrameCount(), 0);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(load(tag, QByteArray("ID3\x03")), 0xFFFF);
    EXPECT_EQ(load(tag, QByteArray(300, 'x')), 1);

    // Padding ends the list; so does an identifier with lower-case letters.
    for (const QByteArray &after : {QByteArray(20, '\0'), frame(3, "tit2", kTitle)}) {
        ASSERT_EQ(load(tag, id3test::tag(3, frame(3, "TIT2", kTitle) + after + frame(3, "TPE1", kArtist))), 0);
        EXPECT_EQ(tag.FrameCount(), 1);
        EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Title"));
    }
}

TEST(ID3v2Reading, ExtendedHeadersAreSteppedOver)
{
    const QByteArray frames = frame(3, "TIT2", kTitle) + frame(3, "TPE1", kArtist);
    const QByteArray frames4 = frame(4, "TIT2", kTitle) + frame(4, "TPE1", kArtist);
    const struct {
        int version;
        QByteArray body;
        bool extendedHeaderKept;
    } cases[] = {
        {3, frames, false}, // flag set, but a frame follows
        {3,
         hex("00000006"
             "0000"
             "00000000")
             + frames,
         true}, // padding size only
        {3,
         hex("0000000a"
             "8000"
             "00000000"
             "12345678")
             + frames,
         true}, // with CRC
        {4,
         hex("00000006"
             "01"
             "00")
             + frames4,
         true},
        {4,
         hex("0000000c"
             "01"
             "20"
             "05"
             "0102030405")
             + frames4,
         true}, // CRC data
        {4,
         hex("7f7f7f7f"
             "01"
             "40"
             "00")
             + frames4,
         true}, // size beyond the tag: flag data by length bytes
    };
    for (const auto &c : cases) {
        TID3v2Tag tag;
        ASSERT_EQ(load(tag, id3test::tag(c.version, c.body, 0, 0x40)), 0);
        EXPECT_EQ(tag.ExtendedHeader, c.extendedHeaderKept) << c.body.left(12).toHex().constData();
        ASSERT_EQ(tag.FrameCount(), 2) << c.body.left(12).toHex().constData();
        EXPECT_EQ(tag.GetUnicodeText("TPE1"), QStringLiteral("Artist"));
    }
}

TEST(ID3v2Reading, BadFrameSizesAreBoundedAndTolerated)
{
    TID3v2Tag tag;
    // A frame larger than the whole tag: flagged, kept empty, the list ends, the load succeeds.
    ASSERT_EQ(load(tag, id3test::tag(3, frame(3, "TIT2", kTitle) + QByteArray("TPE1") + be(5000, 4) + hex("0000")
                                            + kArtist + frame(3, "TALB", kTitle))),
              0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_TRUE(tag.Error());
    ASSERT_EQ(tag.FrameCount(), 2);
    EXPECT_TRUE(tag.Frames[1]->Payload().isEmpty());

    // A frame that runs past the end of the tag into the audio is still read in full.
    const QByteArray payload = QByteArray(1, '\0') + QByteArray(24, 'a');
    QByteArray bytes = QByteArray("ID3\x03\x00\x00", 6) + syncSafe(20) + frame(3, "TIT2", payload);
    ASSERT_EQ(load(tag, bytes), 0);
    EXPECT_FALSE(tag.Error());
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), QString(24, u'a'));

    // A size within the tag's claim but beyond the stream: nothing is allocated for it and
    // no further frame is read.
    bytes = QByteArray("ID3\x04\x00\x00", 6) + syncSafe(0x0FFFFFFF) + QByteArray("TIT2") + syncSafe(200000000)
            + hex("0000") + kTitle + frame(4, "TPE1", kArtist);
    ASSERT_EQ(load(tag, bytes), 0);
    ASSERT_EQ(tag.FrameCount(), 1);
    EXPECT_TRUE(tag.Frames[0]->Payload().isEmpty());

    // Flags that announce more bytes than the frame has: stepped over, the next frame is read.
    ASSERT_EQ(load(tag, id3test::tag(4, frame(4, "TIT2", hex("000102"), 0x0001) + frame(4, "TPE1", kArtist))), 0);
    ASSERT_EQ(tag.FrameCount(), 2);
    EXPECT_TRUE(tag.Frames[0]->Payload().isEmpty());
    EXPECT_EQ(tag.GetUnicodeText("TPE1"), QStringLiteral("Artist"));
}

TEST(ID3v2Reading, FrameFlagsCompressionAndUnsynchronisation)
{
    const QByteArray text = QByteArray(1, '\0') + QByteArray(300, 'z');
    // 2.3: compressed (4 length bytes) and grouped (1 byte) before the zlib data.
    const QByteArray compressed3 = syncSafe(uint32_t(text.size())) + char(7) + zlibOf(text);
    // 2.4: group byte, then the data length, the frame unsynchronised on its own.
    const QByteArray unsync4 = char(9) + syncSafe(4) + hex("00ff00e0");
    TID3v2Tag tag;
    ASSERT_EQ(load(tag, id3test::tag(3, frame(3, "TIT2", compressed3, 0x00A0))), 0);
    ASSERT_EQ(tag.FrameCount(), 1);
    EXPECT_EQ(tag.Frames[0]->GroupIdentifier, 7);
    EXPECT_TRUE(tag.Frames[0]->DataLengthIndicator);
    EXPECT_TRUE(tag.DeCompressAllFrames());
    EXPECT_EQ(tag.Frames[0]->Payload(), text);

    ASSERT_EQ(load(tag, id3test::tag(4, frame(4, "PRIV", unsync4, 0x0043))), 0);
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("00ffe0")); // removed right after loading
    EXPECT_TRUE(tag.Frames[0]->WasUnsynchronised());

    // A whole 2.3 tag flagged unsynchronised.
    ASSERT_EQ(load(tag, id3test::tag(3, frame(3, "PRIV", hex("41ff00e042")), 0, 0x80)), 0);
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("41ffe042"));
    EXPECT_TRUE(tag.WasUnsynchronised());
    EXPECT_FALSE(tag.Unsynchronised);
}

TEST(ID3v2Reading, Version22FramesAreConverted)
{
    const QByteArray picture = hex("ffd8ffe0");
    const QByteArray pic = QByteArray(1, '\0') + "jpg" + char(3) + "cover" + char(0) + picture;
    const QByteArray frames = frame(2, "TT2", kTitle) + frame(2, "PIC", pic) + frame(2, "XYZ", "abc");
    TID3v2Tag tag;
    ASSERT_EQ(load(tag, id3test::tag(2, frames, 16)), 0);
    EXPECT_EQ(tag.MajorVersion, 2);
    ASSERT_EQ(tag.FrameCount(), 3);
    EXPECT_EQ(FrameIDToString(tag.Frames[0]->ID), QStringLiteral("TIT2"));
    EXPECT_EQ(tag.GetUnicodeText(0), QStringLiteral("Title"));
    EXPECT_EQ(FrameIDToString(tag.Frames[2]->ID), QStringLiteral("XYZ"));
    TMemoryStream out;
    QString mime, description;
    int type = -1;
    ASSERT_TRUE(tag.GetUnicodeCoverPictureStream("APIC", out, mime, description, type));
    EXPECT_EQ(mime, QStringLiteral("image/jpeg"));
    EXPECT_EQ(description, QStringLiteral("cover"));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(out.Bytes(), picture);

    // Without cover arts the picture frames stay, empty; the frames after them are read.
    tag.ParseCoverArts = false;
    ASSERT_EQ(load(tag, id3test::tag(2, frames)), 0);
    ASSERT_EQ(tag.FrameCount(), 3);
    EXPECT_TRUE(tag.Frames[1]->Payload().isEmpty());
    ASSERT_EQ(load(tag, id3test::tag(3, frame(3, "APIC", pic) + frame(3, "TIT2", kTitle))), 0);
    EXPECT_TRUE(tag.Frames[0]->Payload().isEmpty());
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Title"));
}

TEST(ID3v2Reading, MPEGFilesWithAndWithoutTag)
{
    qvtest::ScratchDir dir;
    const QByteArray audio = qvtest::readAll(qvtest::fixture("mp3_128.mp3"));
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromFile(dir.file("missing.mp3")), 4);
    const QString plain = writeFile(dir.file("plain.mp3"), audio);
    EXPECT_EQ(tag.LoadFromFile(plain), 1);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(tag.SourceFileType(), TSourceFileType::sftMPEG);
    EXPECT_EQ(tag.BitRate(), 128);
    EXPECT_EQ(tag.MPEGInfo.SampleRate, 44100u);
    EXPECT_EQ(tag.SourceFileName, plain);

    // A tag found by the search: the audio is looked for after the tag, not at its offset.
    const QByteArray tagged = QByteArray(100, 'j') + id3test::tag(3, frame(3, "TIT2", kTitle), 64) + audio;
    const QString searched = writeFile(dir.file("searched.mp3"), tagged);
    EXPECT_EQ(tag.LoadFromFile(searched), 1);
    tag.BeginningSearchLength = 200;
    ASSERT_EQ(tag.LoadFromFile(searched), 0);
    EXPECT_EQ(tag.Position(), 100);
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Title"));
    EXPECT_EQ(tag.MPEGInfo.Position, 100 + tag.Size);

    // VBR: the bit rate is the audio's bytes over the play time, rounded half up.
    TID3v2Tag vbr;
    const QString v0 = dir.copyIn(qvtest::fixture("mp3_v0.mp3"));
    ASSERT_EQ(vbr.LoadFromFile(v0), 1);
    ASSERT_TRUE(vbr.MPEGInfo.VBR);
    const double seconds = vbr.PlayTime();
    EXPECT_NEAR(seconds, 30.0, 0.1);
    EXPECT_EQ(vbr.BitRate(), int((vbr.FileSize() - vbr.MPEGInfo.Position) / (seconds * 125) + 0.5));
}

TEST(ID3v2Reading, MemoryBlocksAreNeverReadBeyondTheirLength)
{
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromMemory(nullptr, 100), 1);
    const QByteArray noTag(64, 'x');
    EXPECT_EQ(tag.LoadFromMemory(noTag.constData(), noTag.size()), 1);
    const QByteArray bytes = id3test::tag(3, frame(3, "TIT2", kTitle) + frame(3, "TPE1", kArtist));
    ASSERT_EQ(tag.LoadFromMemory(bytes.constData(), bytes.size()), 0);
    EXPECT_EQ(tag.FrameCount(), 2);
    // The header claims more than the block holds: the block's end ends the frames.
    const QByteArray cut = bytes.left(bytes.size() - 4);
    ASSERT_EQ(tag.LoadFromMemory(cut.constData(), cut.size()), 0);
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Title"));
}
