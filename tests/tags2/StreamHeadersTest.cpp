/*
 * Checks what the header readers of WavPack, Musepack and Monkey's Audio report, on encoded files
 * and on byte strings built here. The builders lay out a header field by field with filler behind
 * it; the tests hand the bytes to LoadFromStream, or a path to LoadFromFile, and then compare the
 * reader's fields. Expected bitrates are worked out from the file size, so they follow when a
 * builder's filler changes length.
 */
#include "platform/files/FileStream.h"
#include "tags/formats2/Monkey.h"
#include "tags/formats2/Musepack.h"
#include "tags/formats2/WAVPackFile.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// A WavPack 4 block header with the given flags and total samples, and a configuration
// sub-block holding mode when mode is not negative.
QByteArray wavpack4(uint32_t flags, uint32_t samples, int mode = -1)
{
    // The header is 32 bytes long, with the total samples at byte 12 and the flags at byte 24.
    QByteArray h = "wvpk" + le32(1000) + le16(0x0410) + QByteArray(2, '\0') + le32(samples) + le32(0) + le32(4096)
                   + le32(flags) + le32(0);
    QByteArray body(200, '\x11');
    // The sub-block lies 40 bytes into the filler, at byte 72 of the file. Three bytes replace
    // three, so the length stays 232 with or without a mode.
    if (mode >= 0)
        body.replace(40, 3, QByteArray("\x65\x02") + char(mode));
    return h + body;
}

// A Musepack version 7 header: frames, profile nibble, encoder byte.
QByteArray musepack7(uint32_t frames, int profile, uint8_t encoder)
{
    // Signature, version and frames take 8 bytes and the zeros fill the header up to 32, so the
    // indexes below count from the start of the file. Profile 10 becomes 0xA0 in byte 10.
    QByteArray h = "MP+" + QByteArray(1, '\x07') + le32(frames) + QByteArray(24, '\0');
    h[10] = char(profile << 4); // 44.1 kHz
    h[11] = char(0x40);         // joint stereo
    h[27] = char(encoder);
    return h + QByteArray(10000, 'x');
}

// The descriptor states its own length, 52, and that of the header behind it, 24; a field added to
// either must keep these numbers true.
QByteArray monkeyNew(uint16_t level, uint32_t blocksPerFrame, uint32_t finalBlocks, uint32_t frames)
{
    QByteArray d = "MAC " + le16(3990) + le16(0) + le32(52) + le32(24) + QByteArray(52 - 16, '\0');
    QByteArray h = le16(level) + le16(0) + le32(blocksPerFrame) + le32(finalBlocks) + le32(frames) + le16(16) + le16(2)
                   + le32(44100);
    return d + h + QByteArray(5000, 'a');
}

// The older layout has no field for blocks per frame or sample size. The first must follow from
// version and level, the second from the flags: in the cases below 8 gives 24 bits, 1 gives 8 and
// 0 gives 16.
QByteArray monkeyOld(uint16_t version, uint16_t level, uint16_t flags, uint32_t frames, uint32_t finalBlocks)
{
    return "MAC " + le16(version) + le16(level) + le16(flags) + le16(2) + le32(44100) + le32(0) + le32(0) + le32(frames)
           + le32(finalBlocks) + le32(0) + QByteArray(5000, 'a');
}

} // namespace

TEST(StreamHeaders, WavPackFilesOfTheEncoder)
{
    struct {
        const char *name;
        int channels, bits;
        const char *channelMode, *encoder;
    } cases[] = {
        {"wavpack.wv", 2, 16, "Stereo", "lossless (normal)"},
        {"wavpack_mono.wv", 1, 16, "Mono", "lossless (normal)"},
        {"wavpack_24_192k.wv", 2, 24, "Stereo", "lossless (high)"},
        {"wavpack_hybrid.wv", 2, 16, "Stereo", "hybrid lossy"},
    };
    for (const auto &c : cases) {
        const QString path = qvtest::fixture(c.name);
        TWAVPackfile w;
        ASSERT_TRUE(w.LoadFromFile(path, 0)) << c.name;
        const TProbe probe = ffprobe(path);
        EXPECT_TRUE(w.Valid);
        EXPECT_EQ(w.Version, 4);
        EXPECT_EQ(w.SampleRate, probe.sampleRate) << c.name;
        EXPECT_EQ(w.Channels, c.channels) << c.name;
        EXPECT_EQ(w.Bits, c.bits) << c.name;
        EXPECT_EQ(w.ChannelMode(), QLatin1String(c.channelMode));
        EXPECT_EQ(w.Encoder, QLatin1String(c.encoder)) << c.name;
        EXPECT_NEAR(w.Duration, probe.duration, 1e-6) << c.name;
        // The load was given a tag size of 0, so the whole file counts, unrounded.
        EXPECT_DOUBLE_EQ(w.Bitrate, QFileInfo(path).size() * 8.0 / w.Duration / 1000.0);
    }
}

TEST(StreamHeaders, WavPackCraftedHeaders)
{
    // In the flags the lowest two bits are the bytes per sample less one, 4 means mono, 8 means
    // hybrid, and the rate index starts at bit 23. So 9 << 23 | 8 | 2 is 44,100 Hz, hybrid, 24
    // bits. Index 15 names no rate, and 44,100 is expected for it.
    struct {
        const char *what;
        QByteArray file;
        int rate, channels, bits;
        const char *encoder;
    } cases[] = {
        {"rate index 15", wavpack4(15u << 23 | 1, 44100), 44100, 2, 16, "lossless"},
        {"rate index 13, mono 8 bit", wavpack4(13u << 23 | 4, 96000, 0x02), 96000, 1, 8, "lossless (fast)"},
        {"hybrid without configuration", wavpack4(9u << 23 | 8 | 2, 44100), 44100, 2, 24, "hybrid lossy"},
        {"very fast", wavpack4(9u << 23 | 1, 44100, 0x06), 44100, 2, 16, "lossless (very fast)"},
    };
    for (const auto &c : cases) {
        TMemoryStream s(c.file);
        TWAVPackfile w;
        ASSERT_TRUE(w.LoadFromStream(s, 100)) << c.what;
        EXPECT_EQ(w.SampleRate, c.rate) << c.what;
        EXPECT_EQ(w.Channels, c.channels) << c.what;
        EXPECT_EQ(w.Bits, c.bits) << c.what;
        EXPECT_EQ(w.Encoder, QLatin1String(c.encoder)) << c.what;
        // The 100 given to the load comes off the file size: 232 - 100 = 132 bytes over one second
        // make 1.056 kbit/s.
        EXPECT_DOUBLE_EQ(w.Bitrate, (c.file.size() - 100) * 8.0 / w.Duration / 1000.0) << c.what;
    }
    // A RIFF WAVE file with a valid format chunk is accepted without WavPack data.
    TWAVPackfile wav;
    EXPECT_TRUE(wav.LoadFromFile(qvtest::fixture("wav_16.wav"), 0));
    EXPECT_EQ(wav.SampleRate, 44100);
    EXPECT_EQ(wav.Duration, 0);
    TMemoryStream other(QByteArray("fLaC") + QByteArray(100, '\0'));
    EXPECT_FALSE(TWAVPackfile().LoadFromStream(other, 0));
    // A missing file makes this reader throw, while TMonkey answers false for one.
    EXPECT_THROW(TWAVPackfile().LoadFromFile(qvtest::scratchRoot() + "/missing.wv", 0), EStreamError);
}

// Version 3 files: a RIFF WAVE whose "data" chunk begins with the block header. The chunk
// sizes come from the file: one of 0, one short of the format, or one running past the end
// stops the walk without reading beyond it.
TEST(StreamHeaders, WavPackVersion3ChunkWalk)
{
    // The stated size is apart from the data, so that a case can give one that does not match.
    auto chunk = [](const char *id, const QByteArray &data, uint32_t size) {
        return QByteArray(id, 4) + le32(size) + data;
    };
    auto riff = [](const QByteArray &chunks) { return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; };
    const QByteArray fmt = le16(1) + le16(2) + le32(22050) + le32(88200) + le16(4) + le16(16);
    // Lossless, high mode, 2 channels (flags bit 0 clear), 220500 samples.
    const QByteArray block =
        "wvpk" + le32(1000) + le16(3) + le16(0) + le16(0x8010) + le16(0) + le32(220500) + QByteArray(16, '\0');
    const QByteArray data = chunk("data", block + QByteArray(64, 'x'), uint32_t(block.size() + 64));
    // The format chunk alone decides whether the load succeeds; the data chunk behind it adds
    // version and encoder. With a size of 0xFFFFFFFF the 16 format bytes are still there to read,
    // but no next chunk can be reached, hence true with version 0.
    struct {
        const char *what;
        QByteArray file;
        bool valid;
        int version;
        const char *encoder;
    } cases[] = {
        {"format then WavPack data", riff(chunk("fmt ", fmt, 16) + data), true, 3, "lossless (high mode)"},
        // An odd format size: the next chunk follows at the exact size, without a pad byte.
        {"odd format size", riff(chunk("fmt ", fmt + 'p', 17) + data), true, 3, "lossless (high mode)"},
        {"format chunk of size 0", riff(chunk("fmt ", fmt, 0) + data), false, 0, ""},
        {"format chunk too short", riff(chunk("fmt ", fmt, 15) + data), false, 0, ""},
        {"format size past the file", riff(chunk("fmt ", fmt, 0xFFFFFFFF) + data), true, 0, ""},
        {"data before the format", riff(data + chunk("fmt ", fmt, 16)), false, 0, ""},
    };
    for (const auto &c : cases) {
        TMemoryStream s(c.file);
        TWAVPackfile w;
        EXPECT_EQ(w.LoadFromStream(s, 0), c.valid) << c.what;
        EXPECT_EQ(w.Version, c.version) << c.what;
        EXPECT_EQ(w.Encoder, QLatin1String(c.encoder)) << c.what;
        if (c.version) {
            EXPECT_EQ(w.SampleRate, 22050) << c.what;
            EXPECT_DOUBLE_EQ(w.Duration, 10.0) << c.what;
            EXPECT_DOUBLE_EQ(w.Bitrate, (c.file.size() - 1000) * 8.0 / 10000.0) << c.what;
        }
    }
}

TEST(StreamHeaders, MusepackVersion8OfTheEncoder)
{
    const QString path = qvtest::fixture("musepack.mpc");
    TMPEGplus m;
    ASSERT_TRUE(m.LoadFromFile(path, 0, 0));
    EXPECT_TRUE(m.Valid);
    EXPECT_TRUE(m.SV8);
    EXPECT_EQ(m.StreamVersion, 8);
    EXPECT_EQ(m.SampleRate, 44100);
    EXPECT_EQ(m.ChannelCount, 2);
    EXPECT_EQ(m.SampleCount, 30 * 44100);
    EXPECT_DOUBLE_EQ(m.Duration(), 30.0);
    EXPECT_EQ(m.BitRate(), uint16_t(std::nearbyint(QFileInfo(path).size() / (30.0 * 125) + 0.5)));
    EXPECT_EQ(m.ChannelMode(), QString());

    // Sample-rate indexes 4 to 7 name no rate.
    QByteArray bad = qvtest::readAll(path).left(64);
    const int rateByte = 6 + 1 + 4 + 1 + 3 + 1; // key, size, CRC, version, 3-byte count, silence
    // The rate index is the top three bits of this byte, so setting 0x80 turns index 0 into 4. The
    // CRC is left as it was, so the load must not depend on it.
    bad[rateByte] = char(uint8_t(bad[rateByte]) | 0x80);
    TMemoryStream s(bad);
    TMPEGplus odd;
    EXPECT_TRUE(odd.LoadFromStream(s, 0, 0));
    EXPECT_EQ(odd.SampleRate, 0);
    // Without a rate, duration and bitrate must come out as 0 and not as a division by zero.
    EXPECT_EQ(odd.Duration(), 0);
    EXPECT_EQ(odd.BitRate(), 0);
}

TEST(StreamHeaders, MusepackVersion7Headers)
{
    struct {
        int profile;
        uint8_t encoder;
        const char *profileName, *encoderText;
        bool valid;
    } cases[] = {
        {10, 116, "Standard", "1.16 Beta", true},
        {11, 110, "Xtreme", "1.1 Release", true},
        {1, 115, "Experimental", "1.15 --Alpha--", true},
        {0, 0, "Unknown", "", false},
    };
    for (const auto &c : cases) {
        const QByteArray file = musepack7(1000, c.profile, c.encoder);
        TMemoryStream s(file);
        TMPEGplus m;
        // True even for the last row, whose Valid is false, so the result of the load alone does
        // not tell that the header is usable.
        EXPECT_TRUE(m.LoadFromStream(s, 0, 128));
        EXPECT_EQ(m.Valid, c.valid) << c.profile;
        EXPECT_EQ(m.StreamVersion, 7);
        EXPECT_EQ(m.Profile(), QLatin1String(c.profileName));
        EXPECT_EQ(m.Encoder, QLatin1String(c.encoderText));
        EXPECT_EQ(m.ChannelMode(), QLatin1String("Joint Stereo"));
        EXPECT_EQ(m.StreamStreamVersionString(), QLatin1String("7.0"));
        EXPECT_DOUBLE_EQ(m.Duration(), 1000 * 1152 / 44100.0);
        // The 128 given to the load comes off the size: (10,032 - 128) bytes in 1,000 frames of
        // 1,152 samples make 3.03 kbit/s, rounded to 3.
        EXPECT_EQ(m.BitRate(), uint16_t(std::nearbyint((file.size() - 128) * 8.0 * 44.1 / 1000 / 1152)));
    }
    // These 14 bytes have the right signature but cannot hold the 32-byte header.
    TMemoryStream shortStream(QByteArray("MP+\x07", 4) + QByteArray(10, '\0'));
    EXPECT_FALSE(TMPEGplus().LoadFromStream(shortStream, 0, 0));
}

TEST(StreamHeaders, MonkeysAudioHeaders)
{
    // The last frame is counted by its own blocks: 3 frames of 73,728 with 1,000 in the last give
    // 2 * 73,728 + 1,000 = 148,456 samples. A level without a name is shown as its number, and a
    // file of no frames fails the load with bits and level already filled in.
    struct {
        const char *what;
        QByteArray file;
        bool valid;
        int64_t samples;
        int bits;
        const char *level;
    } cases[] = {
        {"3.99 with descriptor", monkeyNew(2000, 73728, 1000, 3), true, 73728 * 2 + 1000, 16, "Normal"},
        {"3.97 (old header)", monkeyOld(3970, 4000, 0, 3, 500), true, 294912 * 2 + 500, 16, "Extra High"},
        {"3.90", monkeyOld(3900, 1000, 8, 2, 10), true, 73728 + 10, 24, "Fast"},
        {"3.85 at level 4000", monkeyOld(3850, 4000, 0, 2, 10), true, 73728 + 10, 16, "Extra High"},
        {"3.80 at level 2500", monkeyOld(3800, 2500, 1, 2, 10), true, 9216 + 10, 8, "2500"},
        {"no frames", monkeyNew(3000, 73728, 1000, 0), false, 0, 16, "High"},
    };
    for (const auto &c : cases) {
        TMemoryStream s(c.file);
        TMonkey m;
        EXPECT_EQ(m.LoadFromStream(s, 0, 0), c.valid) << c.what;
        EXPECT_EQ(m.TotalSamples, c.samples) << c.what;
        EXPECT_EQ(m.Bits, c.bits) << c.what;
        EXPECT_EQ(m.CompressionModeStr, QLatin1String(c.level)) << c.what;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(m.Duration, double(c.samples) / 44100) << c.what;
            // Adding 0.5 before rounding to the nearest in effect rounds up: 5,076 bytes over
            // 3.366 seconds are 12.06 kbit/s, and 13 is expected.
            EXPECT_DOUBLE_EQ(m.Bitrate, std::nearbyint(c.file.size() / (m.Duration * 125) + 0.5)) << c.what;
        }
    }
    TMonkey v;
    TMemoryStream versioned(monkeyNew(2000, 73728, 1000, 3));
    v.LoadFromStream(versioned, 0, 0);
    EXPECT_EQ(v.VersionStr, QLatin1String("3.99"));

    // 60 bytes hold the whole descriptor but only 8 of the 24 header bytes.
    TMemoryStream truncated(monkeyNew(2000, 73728, 1000, 3).left(60));
    EXPECT_FALSE(TMonkey().LoadFromStream(truncated, 0, 0));
    EXPECT_FALSE(TMonkey().LoadFromFile(qvtest::scratchRoot() + "/missing.ape", 0, 0));
}
