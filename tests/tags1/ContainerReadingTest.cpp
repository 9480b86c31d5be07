// Container reading of RIFF WAVE, RF64, AIFF/AIFC, DSF and DSDIFF: structure checks, ID3v2
// chunk lookups, stream facts, on files made by ffmpeg and sox and on crafted chunk lists.
#include "platform/files/FileStream.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/DSDContainers.h"
#include "tags/formats1/RIFFContainers.h"
#include "tags/formats1/uTExtendedX87.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/QStringPrinter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

QByteArray riffChunk(const char *id, const QByteArray &data, bool pad = true)
{
    QByteArray out(id, 4);
    PutU32LE(out, uint32_t(data.size()));
    out += data;
    if (pad && data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray pcmFmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign, int extraBytes = 0)
{
    QByteArray f;
    PutU16LE(f, 1);
    PutU16LE(f, channels);
    PutU32LE(f, rate);
    PutU32LE(f, rate * blockAlign);
    PutU16LE(f, blockAlign);
    PutU16LE(f, bits);
    if (extraBytes)
        f.append(QByteArray(extraBytes, '\0'));
    return f;
}

QByteArray riffFile(const QByteArray &chunks)
{
    QByteArray out("RIFF");
    PutU32LE(out, uint32_t(chunks.size() + 4));
    return out + "WAVE" + chunks;
}

// RF64 with ds64 first; the data chunk's size field is 0xFFFFFFFF.
QByteArray rf64File(const QByteArray &chunksAfterDs64, uint64_t dataSize, uint64_t sampleCount)
{
    QByteArray ds64;
    PutU64LE(ds64, uint64_t(chunksAfterDs64.size() + 4 + 36));
    PutU64LE(ds64, dataSize);
    PutU64LE(ds64, sampleCount);
    PutU32LE(ds64, 0);
    QByteArray out("RF64");
    PutU32LE(out, 0xFFFFFFFF);
    return out + "WAVE" + riffChunk("ds64", ds64) + chunksAfterDs64;
}

QByteArray dataChunkOfUnknownSize(const QByteArray &samples)
{
    QByteArray out("data");
    PutU32LE(out, 0xFFFFFFFF);
    return out + samples;
}

TExtendedX87 bigEndian80(std::initializer_list<uint8_t> bytes)
{
    TExtendedX87 x{};
    std::copy(std::rbegin(bytes), std::rend(bytes), x.begin());
    return x;
}

TExtendedX87 parts(bool negative, int exponent, uint64_t mantissa)
{
    TExtendedX87 x{};
    for (int i = 0; i < 8; ++i)
        x[size_t(i)] = uint8_t(mantissa >> (8 * i));
    const int top = exponent | (negative ? 0x8000 : 0);
    x[8] = uint8_t(top);
    x[9] = uint8_t(top >> 8);
    return x;
}

} // namespace

TEST(Extended80, ConvertsInSoftwareWithCorrectRounding)
{
    const int roundingBefore = std::fegetround();
    EXPECT_EQ(Extended80ToDouble(bigEndian80({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})), 44100.0);
    for (double d : {0.0, -0.0, 1.0, -1.5, 44100.0, 1e-310, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity()}) {
        const double back = Extended80ToDouble(DoubleToExtended80(d));
        EXPECT_EQ(back, d) << d;
        EXPECT_EQ(std::signbit(back), std::signbit(d)) << d;
    }
    EXPECT_TRUE(std::isnan(Extended80ToDouble(DoubleToExtended80(std::nan("")))));
    // 64 mantissa bits to 53: exactly half an ulp rounds to even, more rounds up.
    EXPECT_EQ(Extended80ToDouble(parts(false, 16383, 0x8000000000000400ULL)), 1.0);
    EXPECT_EQ(Extended80ToDouble(parts(false, 16383, 0x8000000000000C00ULL)), 1.0 + 2 * std::ldexp(1.0, -52));
    EXPECT_EQ(Extended80ToDouble(parts(false, 16383, 0x8000000000000401ULL)), 1.0 + std::ldexp(1.0, -52));
    // Beyond the double range.
    EXPECT_EQ(Extended80ToDouble(parts(false, 0x7FFE, 1ULL << 63)), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Extended80ToDouble(parts(true, 1, 1ULL << 63)), -0.0);

    const struct {
        double value;
        int64_t rounded;
        int64_t truncated;
    } integers[] = {{2.5, 2, 2},
                    {3.5, 4, 3},
                    {-2.5, -2, -2},
                    {-2.7, -3, -2},
                    {0.4999, 0, 0},
                    {44100.0, 44100, 44100},
                    {1e30, INT64_MAX, INT64_MAX},
                    {-1e30, INT64_MIN, INT64_MIN},
                    {std::nan(""), 0, 0}};
    for (const auto &c : integers) {
        EXPECT_EQ(RoundExtended80(DoubleToExtended80(c.value)), c.rounded) << c.value;
        EXPECT_EQ(TruncExtended80(DoubleToExtended80(c.value)), c.truncated) << c.value;
    }
    EXPECT_EQ(std::fegetround(), roundingBefore);
}

TEST(RIFFContainers, StructureChecksAndID3ChunkLookups)
{
    const QByteArray fmt = riffChunk("fmt ", pcmFmt(2, 44100, 16, 4));
    const QByteArray tag = QByteArray("ID3\x03\0\0\0\0\0\x02", 10) + "xy";
    const struct {
        const char *name;
        QByteArray file;
        bool structureOk;
        uint64_t id3Size;
        int64_t id3Data; // -1: no chunk
    } cases[] = {
        {"id3 chunk", riffFile(fmt + riffChunk("data", QByteArray(8, 1)) + riffChunk("id3 ", tag)), true, 12,
         12 + 24 + 16 + 8},
        {"ID32 chunk", riffFile(fmt + riffChunk("ID32", tag) + riffChunk("data", QByteArray(8, 1))), true, 12,
         12 + 24 + 8},
        // Many writers leave out the pad byte of the file's last chunk.
        {"odd last chunk without pad", riffFile(fmt + riffChunk("data", QByteArray(7, 1), false)), true, 0, -1},
        {"odd chunk with pad", riffFile(fmt + riffChunk("junk", QByteArray(3, 1)) + riffChunk("id3 ", "ID3xy")), true,
         6, 12 + 24 + 12 + 8},
        {"chunk past the end", riffFile(fmt + QByteArray("data\xff\0\0\0", 8)), false, 0, -1},
        {"not WAVE", QByteArray("RIFF\x10\0\0\0AVI ", 12) + riffChunk("id3 ", tag), false, 0, -1},
    };
    for (const auto &c : cases) {
        TMemoryStream s(c.file);
        EXPECT_EQ(CheckRIFFStructure(s), c.structureOk) << c.name;
        EXPECT_EQ(s.Position(), 0) << c.name;
        s.SetPosition(0);
        ASSERT_TRUE(IsRIFFMarker(s)) << c.name;
        EXPECT_EQ(FindRIFFID3Chunk(s), c.id3Size) << c.name;
        if (c.id3Data >= 0) {
            EXPECT_EQ(s.Position(), c.id3Data) << c.name;
        }
    }

    // RF64: the id3 chunk behind a 0xFFFFFFFF data chunk is reached through ds64's dataSize.
    const QByteArray samples(400, 2);
    const QByteArray rf64 = rf64File(fmt + dataChunkOfUnknownSize(samples) + riffChunk("id3 ", tag), 400, 100);
    TMemoryStream r(rf64);
    EXPECT_TRUE(CheckRF64Structure(r));
    r.SetPosition(0);
    ASSERT_TRUE(IsRF64Marker(r));
    EXPECT_EQ(FindRF64ID3Chunk(r), 12u);
    EXPECT_EQ(r.Bytes().mid(r.Position(), 3), "ID3");
    // ds64 claiming more audio than the file holds.
    TMemoryStream shortData(rf64File(fmt + dataChunkOfUnknownSize(samples), 4000, 1000));
    EXPECT_FALSE(CheckRF64Structure(shortData));
    TMemoryStream notRf64(riffFile(fmt));
    EXPECT_FALSE(CheckRF64Structure(notRf64));
    EXPECT_FALSE(IsRF64Marker(notRf64));
}

TEST(RIFFContainers, WaveStreamFacts)
{
    // ffmpeg's 16-bit stereo file: the sample count follows from the data size.
    TFileStream wav(qvtest::fixture("wav_16.wav"), TFileMode::fmOpenRead);
    TContainerFacts facts;
    TWaveFmt fmt = ReadWaveFmt(wav, facts);
    EXPECT_EQ(fmt.FormatTag, 1);
    EXPECT_EQ(fmt.Channels, 2);
    EXPECT_EQ(fmt.SamplesPerSec, 44100u);
    EXPECT_EQ(fmt.BitsPerSample, 16);
    EXPECT_EQ(facts.BitRate, 1411);
    EXPECT_NEAR(facts.PlayTime, 30.0, 0.01);
    EXPECT_EQ(wav.Position(), 0);

    // An 18-byte fmt chunk (cbSize 0): the data chunk is still found.
    TMemoryStream eighteen(
        riffFile(riffChunk("fmt ", pcmFmt(2, 8000, 16, 4, 2)) + riffChunk("data", QByteArray(4000, 0))));
    fmt = ReadWaveFmt(eighteen, facts);
    EXPECT_EQ(fmt.fmtSize, 18u);
    EXPECT_EQ(facts.SampleCount, 1000);
    EXPECT_DOUBLE_EQ(facts.PlayTime, 0.125);

    // RF64: the sample count is ds64's, whatever the data says.
    TFileStream rf64(qvtest::fixture("rf64.wav"), TFileMode::fmOpenRead);
    fmt = ReadWaveFmt(rf64, facts);
    EXPECT_EQ(fmt.SamplesPerSec, 44100u);
    EXPECT_EQ(facts.SampleCount, 44100);
    TMemoryStream crafted(
        rf64File(riffChunk("fmt ", pcmFmt(1, 1000, 16, 2)) + dataChunkOfUnknownSize(QByteArray(10, 0)), 10, 777));
    ReadWaveFmt(crafted, facts);
    EXPECT_EQ(facts.SampleCount, 777);

    // A block alignment of 0 ends the reading with an error, not a division by zero.
    TMemoryStream zeroAlign(riffFile(riffChunk("fmt ", pcmFmt(2, 44100, 16, 0)) + riffChunk("data", QByteArray(8, 0))));
    EXPECT_THROW(ReadWaveFmt(zeroAlign, facts), EContainerError);

    // Extension fields only for the extensible format, and only from the chunk's own bytes.
    QByteArray ext = pcmFmt(2, 48000, 24, 6);
    ext[0] = char(0xFE);
    ext[1] = char(0xFF);
    PutU16LE(ext, 22);
    PutU16LE(ext, 20);
    PutU32LE(ext, 3);
    ext += QByteArray(16, 'G');
    TMemoryStream extensible(riffFile(riffChunk("fmt ", ext) + riffChunk("data", QByteArray(12, 0))));
    fmt = ReadWaveFmt(extensible, facts);
    EXPECT_EQ(fmt.ValidBitsPerSample, 20);
    EXPECT_EQ(fmt.ChannelMask, 3u);
    EXPECT_EQ(fmt.SubFormat[15], 'G');
    TMemoryStream plainWithJunk(
        riffFile(riffChunk("fmt ", pcmFmt(2, 48000, 16, 4)) + riffChunk("data", QByteArray(40, 'J'))));
    fmt = ReadWaveFmt(plainWithJunk, facts);
    EXPECT_EQ(fmt.cbSize, 0);
    EXPECT_EQ(fmt.ChannelMask, 0u);
}

TEST(RIFFContainers, AiffStreamFacts)
{
    TContainerFacts facts;
    TFileStream aiff(qvtest::fixture("aiff.aiff"), TFileMode::fmOpenRead);
    TAIFFInformation info = ReadAIFFInformation(aiff, facts);
    EXPECT_EQ(info.SampleRate, 44100.0);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.SampleSize, 16);
    EXPECT_TRUE(info.CompressionID.isEmpty());
    EXPECT_TRUE(info.Compression.isEmpty());
    EXPECT_GT(facts.PlayTime, 1.0);
    EXPECT_NEAR(facts.BitRate, 1411, 1);

    TFileStream aifc(qvtest::fixture("aifc.aifc"), TFileMode::fmOpenRead);
    info = ReadAIFFInformation(aifc, facts);
    EXPECT_EQ(info.CompressionID, QStringLiteral("NONE"));
    EXPECT_FALSE(info.Compression.isEmpty());
    EXPECT_EQ(info.SampleFrames, 44100u);
    EXPECT_DOUBLE_EQ(facts.PlayTime, 1.0);
    EXPECT_EQ(aifc.Position(), 0);

    // An AIFF ID3 chunk is found; a zero sample rate gives no play time instead of a division.
    QByteArray comm;
    comm += QByteArray("\0\x02\0\0\0\x64\0\x10", 8) + QByteArray(10, '\0');
    QByteArray body = QByteArray("AIFF") + "COMM" + QByteArray("\0\0\0\x12", 4) + comm + "ID3 "
                      + QByteArray("\0\0\0\x03", 4) + "ID3" + '\0';
    QByteArray form = QByteArray("FORM");
    PutU32BE(form, uint32_t(body.size()));
    TMemoryStream crafted(form + body);
    info = ReadAIFFInformation(crafted, facts);
    EXPECT_EQ(facts.PlayTime, 0.0);
    EXPECT_EQ(facts.BitRate, 0);
    crafted.SetPosition(0);
    ASSERT_TRUE(IsFORMMarker(crafted));
    EXPECT_EQ(FindAIFFID3Chunk(crafted), 4u);
    EXPECT_EQ(crafted.Position(), 12 + 8 + 18 + 8);
}

TEST(DSDContainers, DsfFormatAndTag)
{
    TFileStream dsf(qvtest::fixture("dsd.dsf"), TFileMode::fmOpenRead);
    EXPECT_TRUE(IsDSFMarker(dsf));
    EXPECT_TRUE(CheckDSFStructure(dsf));
    TDSFInfo info;
    TContainerFacts facts;
    ASSERT_TRUE(ReadDSFFormat(dsf, info, facts));
    EXPECT_EQ(info.ChannelType, TDSFChannelType::dsfctStereo);
    EXPECT_EQ(info.ChannelNumber, 2u);
    EXPECT_EQ(info.SamplingFrequency, 2822400u);
    EXPECT_EQ(info.BitsPerSample, 1u);
    EXPECT_DOUBLE_EQ(info.PlayTime, 0.5);
    EXPECT_EQ(info.BitRate(), 5645);
    EXPECT_EQ(facts.SampleCount, 1411200);
    dsf.SetPosition(4);
    EXPECT_EQ(FindDSFID3Tag(dsf), 0u);

    const QString tagged = qvtest::fixture("dsd_tagged.dsf");
    TFileStream t(tagged, TFileMode::fmOpenRead);
    t.SetPosition(4);
    EXPECT_EQ(FindDSFID3Tag(t), 30u);
    EXPECT_EQ(t.Position(), QFileInfo(qvtest::fixture("dsd.dsf")).size());

    // Channel types map 1..7; others are unknown. A total size beyond the file fails the check.
    QByteArray bytes = qvtest::readAll(qvtest::fixture("dsd.dsf")).left(28 + 52);
    for (auto [type, expected] :
         {std::pair{7, TDSFChannelType::dsfct51Channels}, std::pair{9, TDSFChannelType::dsfctUnknown}}) {
        PatchU32LE(bytes, 28 + 20, uint32_t(type));
        TMemoryStream m(bytes);
        ASSERT_TRUE(ReadDSFFormat(m, info, facts));
        EXPECT_EQ(info.ChannelType, expected);
        EXPECT_FALSE(CheckDSFStructure(m));
    }
}

TEST(DSDContainers, DsdiffPropertiesAndTag)
{
    TDFFInfo info;
    ASSERT_TRUE(info.LoadFromFile(qvtest::fixture("dsd.dff")));
    EXPECT_EQ(info.FormatVersion, QStringLiteral("1.5"));
    EXPECT_EQ(info.SampleRate, 2822400u);
    EXPECT_EQ(info.ChannelNumber, 2);
    EXPECT_EQ(info.CompressionName, QStringLiteral("Not Compressed"));
    EXPECT_EQ(info.SoundDataLength, 352800u);

    // 10.5 s of 2 and of 6 channels at 64 x 44100 Hz: whole seconds count.
    auto dff = [](uint16_t channels, const QByteArray &before, const QByteArray &version) {
        auto chunk = [](const char *id, const QByteArray &data) {
            QByteArray c(id, 4);
            PutU64BE(c, uint64_t(data.size()));
            return c + data;
        };
        QByteArray fs, ch;
        PutU32BE(fs, 2822400);
        ch.append(char(0)).append(char(channels));
        const QByteArray prop = chunk("PROP", "SND " + chunk("FS  ", fs) + chunk("CHNL", ch) + chunk("CMPR", "DST x"));
        QByteArray sound("DSD ");
        PutU64BE(sound, uint64_t(2822400) / 8 * channels * 21 / 2);
        QByteArray body = "DSD " + chunk("FVER", version) + before + prop + sound;
        QByteArray out("FRM8");
        PutU64BE(out, uint64_t(body.size()));
        return out + body;
    };
    for (uint16_t channels : {2, 6}) {
        TMemoryStream m(dff(channels, {}, QByteArray("\x01\x02\0\0", 4)));
        ASSERT_TRUE(info.LoadFromStream(m));
        EXPECT_EQ(info.SampleCount, 10u * 2822400) << channels;
        EXPECT_DOUBLE_EQ(info.PlayTime, 10.0);
        EXPECT_EQ(info.BitRate, channels == 2 ? 5645u : 16934u);
        EXPECT_EQ(info.Ratio, 1.0);
        EXPECT_EQ(info.CompressionName, QStringLiteral("DST Encoded"));
        EXPECT_TRUE(info.FormatVersion.isEmpty());
    }
    QByteArray unknown("XXXX");
    PutU64BE(unknown, 0);
    TMemoryStream stopped(dff(2, unknown, QByteArray("\x01\x00\0\0", 4)));
    ASSERT_TRUE(info.LoadFromStream(stopped));
    EXPECT_EQ(info.FormatVersion, QStringLiteral("1.0"));
    EXPECT_EQ(info.SampleRate, 0u);
    EXPECT_EQ(info.SoundDataLength, 0u);
    // A sound data length near 2^64 leaves the length unknown rather than wrap to a wrong one.
    QByteArray wrapping = dff(2, {}, QByteArray("\x01\x05\0\0", 4));
    PatchU64BE(wrapping, wrapping.size() - 8, UINT64_MAX - 7);
    TMemoryStream wrapped(wrapping);
    ASSERT_TRUE(info.LoadFromStream(wrapped));
    EXPECT_EQ(info.SoundDataLength, UINT64_MAX - 7);
    EXPECT_EQ(info.SampleCount, 0u);
    EXPECT_EQ(info.PlayTime, 0.0);
    EXPECT_EQ(info.BitRate, 0u);
    // A PROP chunk larger than the file is an error, not an allocation.
    QByteArray hugeProp = dff(2, {}, QByteArray("\x01\x05\0\0", 4));
    PatchU64BE(hugeProp, 16 + 16 + 4, uint64_t(1) << 40); // PROP's size field
    TMemoryStream huge(hugeProp);
    EXPECT_THROW(info.LoadFromStream(huge), EContainerError);

    // The ID3 chunk at the end, before the sound data, or missing.
    const QString plain = qvtest::fixture("dsd.dff");
    for (const char *name : {"dsd_tagged.dff", "dsd_id3_first.dff", "dsd.dff"}) {
        TFileStream f(qvtest::fixture(name), TFileMode::fmOpenRead);
        EXPECT_TRUE(IsDSDIFFMarker(f)) << name;
        EXPECT_TRUE(CheckDSDIFFStructure(f)) << name;
        const uint64_t size = FindDSDIFFID3Chunk(f);
        if (QByteArray(name) == "dsd.dff") {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(f.Position(), QFileInfo(plain).size());
        } else {
            EXPECT_EQ(size, 30u) << name;
            EXPECT_EQ(f.ReadBytes(3), "ID3") << name;
        }
    }
}

// Crafted DSDIFF chunk lists whose sizes come from the file: a size that would wrap the walk
// back to an earlier chunk, one that runs past the form or the file, an odd one (a pad byte
// follows it), and a PROP local chunk reaching past its PROP.
TEST(DSDContainers, DsdiffWalksStopAtSizesBeyondTheirBounds)
{
    auto chunk = [](const char *id, const QByteArray &data, uint64_t size = UINT64_MAX) {
        QByteArray c(id, 4);
        PutU64BE(c, size == UINT64_MAX ? uint64_t(data.size()) : size);
        return c + data;
    };
    auto form = [](const QByteArray &chunks, uint64_t extra = 0) {
        QByteArray out("FRM8");
        PutU64BE(out, uint64_t(chunks.size() + 4) - extra);
        return out + "DSD " + chunks;
    };
    const QByteArray id3 = chunk("ID3 ", "ID3" + QByteArray(7, '\0'));
    const QByteArray fver = chunk("FVER", QByteArray("\x01\x05\0\0", 4));
    struct {
        const char *what;
        QByteArray file;
        uint64_t found;
        int64_t position; // after a miss: where the walk ended
    } cases[] = {
        {"ID3 after an ordinary chunk", form(fver + id3), 10, 16 + 16 + 12},
        {"an odd chunk is followed by its pad byte", form(chunk("COMT", "abc") + '\0' + id3), 10, 16 + 16 + 12},
        // 16 + 12 + size wraps to 16: without the bound the walk would meet the same chunk again.
        {"size wrapping the position", form(chunk("COMT", "ab", UINT64_MAX - 11) + id3), 0, 16},
        {"size past the file", form(chunk("COMT", "ab", 1000) + id3), 0, 16},
        // The form ends before the ID3 chunk: the bytes after it are not searched.
        {"ID3 behind the form's end", form(fver + id3, id3.size()), 0, 16 + 16},
        // An ID3 chunk that holds no tag is passed over, so a tag behind it is found.
        {"empty ID3 chunk before the tag", form(chunk("ID3 ", {}) + id3), 10, 16 + 12 + 12},
        {"ID3 chunk holding no tag", form(chunk("ID3 ", "not a tag!")), 0, 16 + 12 + 10},
    };
    for (const auto &c : cases) {
        TMemoryStream m(c.file);
        ASSERT_TRUE(CheckDSDIFFStructure(m)) << c.what;
        EXPECT_EQ(FindDSDIFFID3Chunk(m), c.found) << c.what;
        if (!c.found)
            EXPECT_EQ(m.Position(), c.position) << c.what;
        else
            EXPECT_EQ(m.ReadBytes(3), "ID3") << c.what;
    }

    // A local chunk larger than what is left of its PROP (though not of the file) ends the
    // properties there.
    QByteArray fs, ch;
    PutU32BE(fs, 2822400);
    ch.append(char(0)).append(char(2));
    TDFFInfo info;
    for (const uint64_t fsSize : {uint64_t(4), uint64_t(5 + 12 + 2), UINT64_MAX - 11}) {
        const QByteArray prop = chunk("PROP", "SND " + chunk("FS  ", fs, fsSize) + chunk("CHNL", ch));
        TMemoryStream m(form(fver + prop + chunk("DSD ", QByteArray(64, '\x55'))));
        ASSERT_TRUE(info.LoadFromStream(m)) << fsSize;
        EXPECT_EQ(info.SampleRate, fsSize == 4 ? 2822400u : 0u) << fsSize;
        EXPECT_EQ(info.ChannelNumber, fsSize == 4 ? 2 : 0) << fsSize;
        EXPECT_EQ(info.FormatVersion, QStringLiteral("1.5")) << fsSize;
    }
}
