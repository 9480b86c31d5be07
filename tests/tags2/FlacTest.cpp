/*
 * Checks what TFlacTag reads from FLAC data, both from fixture files and from byte arrays built
 * block by block. TLoaded loads its source on construction, so each test first looks at the load
 * result and then at the fields of the tag. Fixture files are compared with what mutagen and
 * ffprobe report for them, while crafted bytes are compared with offsets and sizes worked out from
 * the block layout. The last test feeds damaged lengths and other formats and expects a defined
 * result code for each.
 */
#include "platform/files/FileStream.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// Adds the comments as NAME=text lines in stored order, the shape mutagenComments() returns, so
// the two lists compare directly. The text goes through escaped() so that a comment with line
// breaks still makes one entry.
struct TLoaded : TLoadedTag<TFlacTag> {
    using TLoadedTag::TLoadedTag;
    QStringList texts()
    {
        QStringList out;
        for (const auto &c : tag.Tags)
            out.append(c->Name + u'=' + escaped(c->GetAsText()));
        return out;
    }
};

} // namespace

TEST(FlacRead, EncoderAndMutagenFilesReadAsMutagenAndFfprobeReadThem)
{
    struct {
        const char *name;
        TFlacStreamType type;
        int bits;
        int pictures;
    } cases[] = {
        {"tagged.flac", TFlacStreamType::fstNativeFlac, 16, 2},
        {"flac_24.flac", TFlacStreamType::fstNativeFlac, 24, 0},
        {"six_channels.flac", TFlacStreamType::fstNativeFlac, 24, 0},
        {"oggflac.oga", TFlacStreamType::fstOggFlac, 16, 1},
    };
    for (const auto &c : cases) {
        const QString path = qvtest::fixture(c.name);
        TLoaded f(path);
        ASSERT_EQ(f.result, FLAC_RESULT_OK) << c.name;
        EXPECT_TRUE(f.tag.Loaded);
        EXPECT_EQ(f.tag.StreamType, c.type) << c.name;
        EXPECT_EQ(f.texts(), mutagenComments(path)) << c.name;
        EXPECT_FALSE(f.tag.VendorString.isEmpty());

        const TProbe probe = ffprobe(path);
        EXPECT_EQ(int(f.tag.SampleRate), probe.sampleRate) << c.name;
        EXPECT_EQ(f.tag.Channels, probe.channels) << c.name;
        EXPECT_EQ(f.tag.BitsPerSample, c.bits) << c.name;
        EXPECT_NEAR(f.tag.Playtime(), probe.duration, 0.001) << c.name;
        const int64_t size = QFileInfo(path).size();
        EXPECT_EQ(f.tag.FileSize, size);
        EXPECT_EQ(f.tag.AudioSize, size - f.tag.AudioOffset);
        // Kilobits per second over the bytes from AudioOffset to the end of the file, so large
        // pictures or padding do not raise it. For example 1000000 such bytes over 10 seconds give
        // 1000 * 8 / 10 = 800.
        EXPECT_EQ(f.tag.Bitrate, int(std::nearbyint((size - f.tag.AudioOffset) / 1000.0 * 8 / f.tag.Playtime())));

        QStringList pictures;
        for (int i = 0; i < f.tag.CoverArtCount(); ++i) {
            TMemoryStream picture;
            TFlacTagCoverArtInfo info;
            ASSERT_TRUE(f.tag.GetCoverArt(i, picture, info));
            pictures.append(pictureLine(info, picture.Bytes()));
        }
        EXPECT_EQ(pictures.size(), c.pictures) << c.name;
        if (c.type == TFlacStreamType::fstNativeFlac) {
            EXPECT_EQ(pictures, mutagenPictures(path)) << c.name;
            // The first audio frame starts right at AudioOffset.
            TFileStream file(path, TFileMode::fmOpenRead);
            file.SetPosition(f.tag.AudioOffset);
            const QByteArray sync = file.ReadBytes(2);
            EXPECT_EQ(uint8_t(sync[0]), 0xFF);
            // A frame starts with a 14-bit sync code and a zero bit. The last bit of the second
            // byte tells fixed from variable block size, so it is masked out and both 0xF8 and
            // 0xF9 pass.
            EXPECT_EQ(uint8_t(sync[1]) & 0xFE, 0xF8);
        } else {
            // value(0) gives an empty string when no picture was read, so the check fails without
            // indexing into an empty list.
            EXPECT_TRUE(pictures.value(0).endsWith(md5(qvtest::readAll(qvtest::fixture("cover.jpg")))));
        }
    }
}

TEST(FlacRead, LayoutFactsOfTheBlocks)
{
    const QByteArray comments = block(4, vorbisComments("vendor", {"artist=X", "novalue", "=empty", "Title=T"}));
    const QByteArray app = block(2, "APPLxyz");
    const QByteArray picture = block(6, pictureBody(3, "image/png", "d", "PIC"));
    const QByteArray secondPadding = block(1, QByteArray(7, '\0'), true);
    const QByteArray file = nativeFlac(app + comments + block(1, QByteArray(100, '\0')) + picture + secondPadding);
    TLoaded f(file);
    ASSERT_EQ(f.result, FLAC_RESULT_OK);
    EXPECT_TRUE(f.tag.Loaded);
    // The entry without an equals sign is dropped, the one with an empty name is kept, and names
    // come back in upper case.
    EXPECT_EQ(f.texts(), QStringList({"ARTIST=X", "=empty", "TITLE=T"}));
    EXPECT_TRUE(f.tag.Exists);
    // Indexes count STREAMINFO as block 0, which makes the application block 1, the comments 2 and
    // the first padding 3.
    EXPECT_EQ(f.tag.FVorbisIndex, 2);
    // VCOffset points at the body of the comment block, behind its 4-byte header. The mark "fLaC"
    // (4), the STREAMINFO header (4) and its body (34) make 42; the application block adds 4 + 7,
    // so the body starts at 42 + 11 + 4 = 57.
    EXPECT_EQ(f.tag.VCOffset, 42 + app.size() + 4);
    EXPECT_EQ(f.tag.FTagSize, comments.size() - 4);
    EXPECT_EQ(f.tag.FPadding, 100u);
    EXPECT_EQ(f.tag.FPaddingIndex, 3);
    EXPECT_FALSE(f.tag.FPaddingLast);
    EXPECT_TRUE(f.tag.FPaddingFragments);
    ASSERT_EQ(f.tag.aMetaBlockOther.size(), 2u); // the application block and the second padding
    EXPECT_EQ(f.tag.aMetaBlockOther[1]->BlockType, 1);
    // Every block but the comments and the first padding, headers included.
    EXPECT_EQ(f.tag.FMetaBlocksSize, uint32_t(app.size() + picture.size() + secondPadding.size()));
    EXPECT_EQ(f.tag.AudioOffset, file.size() - kAudio.size());

    TMemoryStream bytes;
    TFlacTagCoverArtInfo info;
    ASSERT_TRUE(f.tag.GetCoverArt(0, bytes, info));
    EXPECT_EQ(bytes.Bytes(), QByteArray("PIC"));
    EXPECT_EQ(info.MIMEType, QLatin1String("image/png"));
    // The indexes just outside the one picture. Width is set beforehand to show that a failed call
    // clears info instead of leaving old values in it.
    for (int bad : {-1, 1}) {
        info.Width = 99;
        EXPECT_FALSE(f.tag.GetCoverArt(bad, bytes, info));
        EXPECT_EQ(info.Width, 0u);
    }
}

TEST(FlacRead, StreamInfoFacts)
{
    // 2^32 + 5 samples: the count needs all 36 bits.
    const uint64_t longTotal = (uint64_t(1) << 32) + 5;
    TLoaded longFile("fLaC" + block(0, streamInfo(192000, 2, 24, longTotal), true) + kAudio);
    EXPECT_EQ(longFile.result, FLAC_RESULT_ONLY_STREAMINFO);
    // A count cut to 32 bits would come out as 5 here, and the playing time would be almost zero
    // instead of about 22369.62 seconds.
    EXPECT_EQ(longFile.tag.SampleCount, int64_t(longTotal));
    EXPECT_EQ(longFile.tag.SampleRate, 192000u);
    EXPECT_EQ(longFile.tag.BitsPerSample, 24);
    EXPECT_DOUBLE_EQ(longFile.tag.Playtime(), double(longTotal) / 192000);
    // STREAMINFO as the only block still gives the audio offset and bit rate.
    EXPECT_EQ(longFile.tag.AudioOffset, 42);
    // Spread over more than six hours, the audio bytes can round down to 0 kbit/s, so only
    // negative values are ruled out.
    EXPECT_GT(longFile.tag.Bitrate, -1);
    EXPECT_TRUE(longFile.tag.Tags.empty());

    // Behind an ID3v2 tag: read from the tag's end.
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + QByteArray(20, '\0');
    TLoaded tagged(id3 + nativeFlac(block(4, vorbisComments("v", {"A=1"}), true)));
    EXPECT_EQ(tagged.result, FLAC_RESULT_OK);
    EXPECT_EQ(tagged.texts(), QStringList({"A=1"}));
    EXPECT_EQ(tagged.tag.ChannelMode(), QLatin1String("Stereo"));

    // A block type of 7 and above ends the scan without Loaded.
    TLoaded unknown(nativeFlac(block(9, "x", true)));
    // The result alone does not say that the metadata was read to its end: it is OK here as well,
    // and only Loaded tells the difference.
    EXPECT_EQ(unknown.result, FLAC_RESULT_OK);
    EXPECT_FALSE(unknown.tag.Loaded);
    EXPECT_EQ(unknown.tag.SampleCount, 0);
}

TEST(FlacRead, DamagedLengthsAndOtherFormats)
{
    struct {
        const char *what;
        QByteArray file;
        // A bad length inside a comment block costs only comments and still loads as OK. A block
        // or header cut off by the end of the file is an exception, and data without a FLAC start
        // is not FLAC. The 0x7F 0x7F size of the ID3v2 case means 127 * 128 + 127 = 16383 bytes.
        int result;
        QStringList texts;
    } cases[] = {
        {"vendor length beyond its block",
         nativeFlac(block(4, le32(0xFFFFFF) + "v" + le32(0), true)),
         FLAC_RESULT_OK,
         {}},
        {"comment length beyond its block",
         nativeFlac(
             block(4, vorbisComments("v", {"A=1"}).left(18) + le32(2) + le32(3) + "A=1" + le32(0x7FFFFFFF), true)),
         FLAC_RESULT_OK,
         {"A=1"}},
        {"block length beyond the file",
         "fLaC" + block(0, streamInfo(44100, 2, 16, 1)) + QByteArray("\x84\xFF\xFF\xFF", 4) + "abc",
         FLAC_RESULT_EXCEPTION,
         {}},
        {"metadata ending inside a block header",
         "fLaC" + block(0, streamInfo(44100, 2, 16, 1)) + "\x01",
         FLAC_RESULT_EXCEPTION,
         {}},
        {"ID3v2 size beyond the file",
         QByteArray("ID3\x03\x00\x00\x00\x00\x7F\x7F", 10) + nativeFlac({}),
         FLAC_RESULT_NOT_FLAC,
         {}},
        {"a WAVE file",
         QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16) + QByteArray(40, '\0'),
         FLAC_RESULT_NOT_FLAC,
         {}},
        {"an empty stream", QByteArray(), FLAC_RESULT_OPEN, {}},
    };
    for (const auto &c : cases) {
        TLoaded f(c.file);
        EXPECT_EQ(f.result, c.result) << c.what;
        EXPECT_EQ(f.texts(), c.texts) << c.what;
    }

    // A picture whose MIME length runs past its block is kept as a block but gives no picture.
    TLoaded picture(nativeFlac(block(6, be32(3) + be32(1000) + "image/png", true)));
    // The count is of blocks, not of readable pictures. The MIME length claims 1000 bytes where 9
    // follow, so a caller has to look at what GetCoverArt returns.
    ASSERT_EQ(picture.tag.CoverArtCount(), 1);
    TMemoryStream bytes;
    TFlacTagCoverArtInfo info;
    EXPECT_FALSE(picture.tag.GetCoverArt(0, bytes, info));
    EXPECT_FALSE(picture.tag.MetaBlocksCoverArts[0]->CoverArtValid);

    TLoaded vorbis(qvtest::fixture("vorbis.ogg"));
    // An Ogg file with another codec gets its own result, distinct from data that is neither
    // native FLAC nor Ogg.
    EXPECT_EQ(vorbis.result, FLAC_RESULT_OTHER_OGG);
    TLoaded missing(qvtest::scratchRoot() + "/no such file.flac");
    EXPECT_EQ(missing.result, FLAC_RESULT_OPEN);
}
