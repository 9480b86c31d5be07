/*
 * Checks how MPEG audio is found and described: frame search, header decoding, the Xing, Info and
 * VBRI headers, and the play time and bit rate worked out from them. Real fixtures of known length
 * give the end-to-end values, while crafted files built from 417-byte frames let each field be set
 * and traced. MpegFacts runs the steps in order, first finding a frame and then reading the facts
 * at that position, and the tests look at the tag it holds. Low-level functions are tried directly
 * on memory streams, including where they leave the position.
 */
#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/MPEGInfo.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// That is 1323000 samples, the count expected once encoder delay and padding are taken off.
constexpr int64_t kSourceSamples = 30 * 44100; // the fixtures' source: 30 s at 44.1 kHz

// Loads the MPEG facts the way the file loader does: first frame search, then the facts.
struct MpegFacts {
    TID3v2Tag tag;
    explicit MpegFacts(const QString &path)
    {
        TFileStream file(path, TFileMode::fmOpenRead);
        const int64_t frame = FindMPEGAudio(file, tag.MPEGSearchLength);
        // An ASSERT cannot be used in a constructor, so a failed search is recorded here and the
        // constructor goes on.
        EXPECT_GE(frame, 0);
        tag.SourceFileName = path;
        tag.ReadMPEGAttributes(file, frame);
    }
};

// An MPEG-1 Layer III frame of 128 kbit/s at 44.1 kHz (417 bytes) with the given header
// and an optional marker block at an offset.
QByteArray frame(const char *header = "\xFF\xFB\x90\x44", int at = 0, const QByteArray &body = {})
{
    // The length follows from 144 * 128000 / 44100 = 417.96, rounded down. Each replacement has
    // the length of what it replaces, so the frame keeps its size as long as the body ends within
    // it; otherwise the next frame would not be where the header says.
    QByteArray f(417, '\0');
    f.replace(0, 4, QByteArray(header, 4));
    if (!body.isEmpty())
        f.replace(at, body.size(), body);
    return f;
}

} // namespace

TEST(MPEGInfo, CbrInfoHeaderOfLame)
{
    MpegFacts facts(qvtest::fixture("mp3_128.mp3"));
    const TMPEGHeader &m = facts.tag.MPEGInfo;
    EXPECT_EQ(facts.tag.SourceFileType(), TSourceFileType::sftMPEG);
    EXPECT_EQ(m.Version, TMPEGVersion::tmpegv1);
    EXPECT_EQ(m.Layer, TMPEGLayer::tmpegl3);
    EXPECT_EQ(m.SampleRate, 44100u);
    EXPECT_EQ(m.ChannelMode, TMPEGChannelMode::tmpegcmJointStereo);
    // "Info" marks a constant bit rate and "Xing" a variable one, though both have the same
    // layout. Hence HasInfo is set and VBR is not.
    EXPECT_TRUE(m.HasInfo);
    EXPECT_FALSE(m.VBR);
    EXPECT_TRUE(m.EncoderShortVersionString.startsWith("LAME"));
    EXPECT_GT(m.EncoderDelay, 0);
    EXPECT_EQ(facts.tag.BitRate(), 128);
    EXPECT_EQ(facts.tag.SampleCount(), kSourceSamples); // gapless: delay and padding removed
    EXPECT_DOUBLE_EQ(facts.tag.PlayTime(), 30.0);
}

TEST(MPEGInfo, VbrXingHeaderOfLame)
{
    for (const char *name : {"mp3_v0.mp3", "mono.mp3"}) {
        MpegFacts facts(qvtest::fixture(name));
        const TMPEGHeader &m = facts.tag.MPEGInfo;
        const int64_t size = QFileInfo(qvtest::fixture(name)).size();
        EXPECT_EQ(facts.tag.SampleCount(), kSourceSamples) << name;
        EXPECT_DOUBLE_EQ(facts.tag.PlayTime(), 30.0) << name;
        if (QByteArray(name) == "mono.mp3") {
            EXPECT_EQ(m.ChannelMode, TMPEGChannelMode::tmpegcmMono); // side information of 17 bytes
            EXPECT_TRUE(m.HasInfo);
            continue;
        }
        EXPECT_TRUE(m.HasXing && m.VBR);
        EXPECT_GT(m.FrameCount, 1000);
        // The header's byte count and the file size need not agree exactly, so some room is left
        // for data outside the audio.
        EXPECT_NEAR(double(m.Bytes), double(size), 2000);
        // One kbit/s is 125 bytes per second, so the bytes from the first frame on are divided by
        // 30 s * 125; adding 0.5 rounds to the nearest number.
        EXPECT_EQ(facts.tag.BitRate(), int((size - m.Position) / (30.0 * 125) + 0.5));
        EXPECT_GT(m.LowpassFilterValue, 15000);
    }
}

TEST(MPEGInfo, CraftedXingAndVbriHeaders)
{
    qvtest::ScratchDir dir;
    // Xing with every flag: frames, bytes, table of contents, quality, then LAME fields.
    QByteArray xing = "Xing" + be32(0x0F) + be32(100) + be32(41700) + QByteArray(100, '\x01') + be32(80);
    // After the nine version letters, the high half of 0x10 is revision 1, and 0xC8 = 200 stands
    // for a lowpass of 200 * 100 = 20000 Hz. The last three bytes hold two 12-bit numbers: 0x240 =
    // 576 for the delay and 0x3E8 = 1000 for the padding.
    xing += QByteArray("LAME3.100") + "\x10" + "\xc8" + QByteArray(4, '\0') + QByteArray(4, '\0') + QByteArray(2, '\0')
            + QByteArray("\x24\x03\xe8", 3);
    // The block sits behind the 4 header bytes and the 32 bytes of side information of a stereo
    // MPEG-1 frame. With 99 plain frames after it, the file really has the 100 frames and 41700
    // bytes the block claims.
    QByteArray file = frame("\xFF\xFB\x90\x44", 4 + 32, xing);
    for (int i = 1; i < 100; ++i)
        file += frame();
    {
        MpegFacts facts(writeFile(dir.file("xing.mp3"), file));
        const TMPEGHeader &m = facts.tag.MPEGInfo;
        EXPECT_TRUE(m.HasXing && m.VBR);
        EXPECT_EQ(m.FrameCount, 100);
        EXPECT_EQ(m.Bytes, 41700);
        EXPECT_EQ(m.Quality, 80u);
        EXPECT_EQ(m.EncoderShortVersionString, QStringLiteral("LAME3.100"));
        EXPECT_EQ(m.InfoTagRevision, 1);
        EXPECT_EQ(m.LowpassFilterValue, 20000);
        EXPECT_EQ(m.EncoderDelay, 576);
        EXPECT_EQ(m.EncoderPadding, 1000);
        // 115200 samples less 576 and 1000 leave 113624, about 2.577 s. The bit rate comes out as
        // 129 and not 128, because the same bytes are spread over the shorter time.
        EXPECT_EQ(facts.tag.SampleCount(), 100 * 1152 - 1576);
        const double playTime = (100.0 * 1152 - 1576) / 44100;
        EXPECT_DOUBLE_EQ(facts.tag.PlayTime(), playTime);
        EXPECT_EQ(facts.tag.BitRate(), int(41700 / (playTime * 125) + 0.5));
    }
    // VBRI: version, delay, quality 75, bytes, frames at frame start + 36.
    QByteArray vbri = "VBRI" + QByteArray("\x00\x01\x00\x00", 4) + QByteArray("\x00\x4b", 2) + be32(41700) + be32(100);
    file = frame("\xFF\xFB\x90\x44", 36, vbri);
    for (int i = 1; i < 100; ++i)
        file += frame();
    {
        MpegFacts facts(writeFile(dir.file("vbri.mp3"), file));
        const TMPEGHeader &m = facts.tag.MPEGInfo;
        EXPECT_TRUE(m.HasVBRI && m.VBR);
        EXPECT_FALSE(m.HasXing || m.HasInfo);
        EXPECT_EQ(m.Quality, 75u);
        EXPECT_EQ(m.FrameCount, 100);
        EXPECT_EQ(m.Bytes, 41700);
        // No delay or padding is given in this header, so the full 115200 samples count.
        EXPECT_DOUBLE_EQ(facts.tag.PlayTime(), 100.0 * 1152 / 44100);
        EXPECT_EQ(facts.tag.BitRate(), 128); // 41700 bytes over 2.612 s, rounded half up
    }
}

TEST(MPEGInfo, PlayTimeWithoutVbrHeaderLeavesTrailingTagsOut)
{
    qvtest::ScratchDir dir;
    QByteArray audio;
    for (int i = 0; i < 100; ++i)
        audio += frame();
    // A footer alone, 32 bytes long: the name, version 2000, and the size 32, which here covers
    // nothing but the footer itself.
    const QByteArray ape =
        "APETAGEX" + QByteArray("\xd0\x07\0\0", 4) + QByteArray("\x20\0\0\0", 4) + QByteArray(16, '\0');
    QByteArray id3v1(128, '\0');
    id3v1.replace(0, 3, "TAG");
    // The six digits give the length of what precedes them: 11 letters of "LYRICSBEGIN" and 10 of
    // the LYR field make 21.
    const QByteArray lyrics = "LYRICSBEGINLYR00002ab000021LYRICS200";
    const struct {
        QByteArray tail;
        int apeSize;
    } cases[] = {{ape + id3v1, 32}, {lyrics + id3v1, 0}, {ape, 32}, {QByteArray(), 0}};
    int n = 0;
    for (const auto &c : cases) {
        // Ten bytes of junk in front move the first frame to position 10, so neither they nor the
        // tail may enter the play time.
        MpegFacts facts(writeFile(dir.file(QString::number(n++)), QByteArray(10, 'j') + audio + c.tail));
        EXPECT_EQ(facts.tag.MPEGInfo.Position, 10);
        EXPECT_EQ(facts.tag.APEv2TagSize, c.apeSize);
        EXPECT_FALSE(facts.tag.MPEGInfo.VBR);
        // Without a header that gives a frame count, the sample count stays 0 and the time comes
        // from the 41700 audio bytes at 128 kbit/s, 2.60625 s.
        EXPECT_EQ(facts.tag.SampleCount(), 0);
        EXPECT_DOUBLE_EQ(facts.tag.PlayTime(), 41700.0 / 128 * 8 / 1000) << n;
    }
}

TEST(MPEGInfo, HeaderTablesAndAcceptedHeaders)
{
    const struct {
        const char *bytes;
        TMPEGVersion version;
        uint32_t bitRate, sampleRate;
        int32_t frameSize; // GetMPEGFrameSize: 0 for refused headers
    } cases[] = {
        {"\xFF\xE3\x80\xC0", TMPEGVersion::tmpegv25, 64, 11025, 417}, // MPEG-2.5 layer III, 11025 Hz
        {"\xFF\xF3\xC0\xC0", TMPEGVersion::tmpegv2, 128, 22050, 417},
        {"\xFF\xFB\x92\x00", TMPEGVersion::tmpegv1, 128, 44100, 418}, // padding
        {"\xFF\xFD\xD4\x00", TMPEGVersion::tmpegv1, 320, 48000, 960}, // layer II
        {"\xFF\xFF\x90\x00", TMPEGVersion::tmpegv1, 288, 44100, 0},   // layer I refused
        {"\xFF\xFB\xF0\x00", TMPEGVersion::tmpegv1, 0, 44100, 0},     // bad bit-rate index
        {"\xFF\xFB\x9C\x00", TMPEGVersion::tmpegv1, 128, 0, 0},       // reserved sample rate
        {"\xFF\xFB\x00\x00", TMPEGVersion::tmpegv1, kMPEGFreeFormatBitRate, 44100, 213991},
        {"\xFF\xF9\x90\x00", TMPEGVersion::tmpegv1, 0, 44100, 0}, // reserved layer
        {"\xFE\xFB\x90\x00", TMPEGVersion::tmpegv1, 128, 44100, 0},
    };
    // Decoding fills in fields even for headers that are refused; it is the frame size that turns
    // 0. The last row shows this: its first byte breaks the sync pattern, yet version and rates
    // are still reported. Sizes are rounded down before padding is added, so 417.96 gives 417 and,
    // with padding, 418.
    for (const auto &c : cases) {
        TMemoryStream s(QByteArray(c.bytes, 4));
        const TMPEGHeader h = DecodeMPEGHeader(s);
        EXPECT_EQ(h.Version, c.version) << c.bitRate;
        EXPECT_EQ(h.BitRate, c.bitRate);
        EXPECT_EQ(h.SampleRate, c.sampleRate);
        EXPECT_EQ(GetMPEGFrameSize(s), c.frameSize) << c.bitRate << " " << c.sampleRate;
        // Both functions must put the stream back, or the second would have read past the header.
        EXPECT_EQ(s.Position(), 0);
    }
    TMemoryStream s(QByteArray("\xFF\xFB\x90\x64", 4));
    const TMPEGHeader h = DecodeMPEGHeader(s);
    EXPECT_EQ(h.ModeExtension, TMPEGModeExtension::tmpegmeMS);
    EXPECT_TRUE(h.CRC == false && h.Original);
    EXPECT_EQ(SamplesPerMPEGFrame(TMPEGVersion::tmpegv25, TMPEGLayer::tmpegl3), 576);
}

TEST(MPEGInfo, SearchesAndProbes)
{
    QByteArray data = QByteArray(300, 'x') + "ID3" + QByteArray(10, 'y');
    TMemoryStream s(data);
    // The marker at 300 is beyond the first limit. A failed search returns to the start, while a
    // successful one stops on the marker.
    EXPECT_FALSE(SearchID3v2Marker(s, 200));
    EXPECT_EQ(s.Position(), 0);
    EXPECT_TRUE(SearchID3v2Marker(s, 400));
    EXPECT_EQ(s.Position(), 300);

    // A lone header without a second frame behind it is no MPEG audio.
    TMemoryStream lone(QByteArray(5, '\0') + frame() + QByteArray(500, '\0'));
    EXPECT_EQ(FindMPEGAudio(lone, 4096), -1);
    // The header at 5 leads to 5 + 417 = 422, where a second header confirms it. In the stream
    // above, only zeros stand there. With a limit of 3 the search ends before reaching 5.
    TMemoryStream two(QByteArray(5, '\0') + frame() + frame());
    EXPECT_EQ(FindMPEGAudio(two, 4096), 5);
    EXPECT_EQ(FindMPEGAudio(two, 3), -1);

    // Eight bytes are less than the 32 of a footer, so the name alone must not count as a tag.
    TMemoryStream tiny(QByteArray("APETAGEX", 8));
    EXPECT_EQ(GetAPEv2TagSize(tiny), 0u);
}
