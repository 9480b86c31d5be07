#include "tags/formats2/Musepack.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/ByteReader.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kOldHeaderSize = 32;
constexpr int kSamplesPerFrame = 1152;
// A variable-length number of more bytes would exceed 64 bits.
constexpr int kMaxVarIntBytes = 9;
constexpr int32_t kSampleRates[] = {44100, 48000, 37800, 32000};
constexpr uint8_t kVersion71 = 71;
// Profile numbers by the top 4 bits of byte 10 of a version 7 header.
constexpr uint8_t kProfiles[16] = {0, 12, 0, 0, 0, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8};
const char *const kProfileNames[] = {"Unknown",     "Thumb",     "Radio",       "Standard",     "Xtreme",
                                     "Insane",      "BrainDead", "--quality 9", "--quality 10", "--quality 0",
                                     "--quality 1", "Telephone", "Experimental"};

// A header of versions 4 to 6 is a little-endian word: the bit rate in bits 23-31, intensity
// stereo in bit 22, mid-side stereo in bit 21, the stream version in bits 11-20, the highest
// band in bits 6-10 and the block size in bits 0-5, which these versions always set to 1.
constexpr uint32_t kMidSideBit = 1u << 21;
constexpr uint32_t kIntensityStereoBit = 1u << 22;

// The stream version of such a header, or 0 when the word is none: these versions hold no
// signature, so the version field, the block size and the unused intensity stereo must all fit.
uint8_t oldStreamVersion(uint32_t w0)
{
    const uint32_t version = (w0 >> 11) & 0x3FF;
    const bool fits = version >= 4 && version <= 6 && (w0 & 0x3F) == 1 && !(w0 & kIntensityStereoBit);
    return fits ? uint8_t(version) : 0;
}

uint8_t readByte(TStream &s)
{
    uint8_t b = 0;
    ReadZeroFilled(s, &b, 1);
    return b;
}

// 7 bits per byte, most significant group first, while the top bit is set.
uint64_t readVarInt(TStream &s)
{
    uint64_t v = 0;
    for (int i = 0; i < kMaxVarIntBytes; ++i) {
        const uint8_t b = readByte(s);
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return v;
}

} // namespace

void TMPEGplus::reset()
{
    *this = TMPEGplus();
}

bool TMPEGplus::LoadFromFile(const QString &fileName, int32_t id3v2Size, int32_t restTagsSize)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    return LoadFromStream(file, id3v2Size, restTagsSize);
}

bool TMPEGplus::LoadFromStream(TStream &stream, int32_t id3v2Size, int32_t restTagsSize)
{
    reset();
    TagsSize = id3v2Size + restTagsSize;
    stream.SetPosition(id3v2Size);
    char signature[6];
    ReadZeroFilled(stream, signature, 6);
    if (std::memcmp(signature, "MPCKSH", 6) == 0)
        return readSV8(stream);
    stream.SetPosition(id3v2Size);
    return readOld(stream);
}

bool TMPEGplus::readSV8(TStream &s)
{
    SV8 = true;
    readVarInt(s);                     // packet size
    s.Seek(4, TSeekOrigin::soCurrent); // CRC
    StreamVersion = readByte(s);
    SampleCount = int64_t(readVarInt(s));
    readVarInt(s); // beginning silence
    const uint8_t rateIndex = readByte(s) >> 5;
    SampleRate = rateIndex < std::size(kSampleRates) ? kSampleRates[rateIndex] : 0;
    ChannelCount = uint8_t((readByte(s) >> 4) + 1);
    FileSize = s.Size();
    Valid = true;
    return true;
}

bool TMPEGplus::readOld(TStream &s)
{
    uint8_t h[kOldHeaderSize];
    try {
        if (ReadZeroFilled(s, h, kOldHeaderSize) < kOldHeaderSize)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    FileSize = s.Size();
    const uint32_t w0 = GetU32LE(h);
    const uint32_t w1 = GetU32LE(h + 4);
    if (std::memcmp(h, "MP+", 3) == 0 && h[3] == 0x07)
        StreamVersion = 7;
    else if (std::memcmp(h, "MP+", 3) == 0 && h[3] == 0x17)
        StreamVersion = kVersion71;
    else
        StreamVersion = oldStreamVersion(w0);
    const bool v7 = StreamVersion == 7 || StreamVersion == kVersion71;
    SampleRate = kSampleRates[h[10] & 3];
    if (v7)
        ChannelModeID = (h[11] & 0x40) ? 2 : 1;
    else
        ChannelModeID = (w0 & kMidSideBit) ? 2 : 1;
    if (StreamVersion == 4)
        FrameCount = int32_t(w1 >> 16);
    else if (StreamVersion >= 5)
        FrameCount = int32_t(w1);
    // Headers of versions 4 to 6 carry no encoder byte: a stream without frames is no stream.
    Valid = FileSize > 0 && StreamVersion != 0 && (v7 || FrameCount > 0);
    HeaderBitRate = (StreamVersion == 4 || StreamVersion == 5) ? uint16_t(w0 >> 23) : 0;
    ProfileID = v7 ? kProfiles[h[10] >> 4] : 0;
    const uint8_t e = v7 ? h[27] : 0;
    if (e == 0)
        Encoder.clear();
    else if (e % 10 == 0)
        Encoder = QString::asprintf("%u.%u Release", e / 100, (e / 10) % 10);
    else if (e % 2 == 0)
        Encoder = QString::asprintf("%u.%.2u Beta", e / 100, e % 100);
    else
        Encoder = QString::asprintf("%u.%.2u --Alpha--", e / 100, e % 100);
    if (v7 && ProfileID == 0 && Encoder.isEmpty())
        Valid = false;
    return true;
}

double TMPEGplus::Duration() const
{
    if (SV8)
        return SampleRate == 0 ? 0 : double(SampleCount) / SampleRate;
    return SampleRate <= 0 ? 0 : double(FrameCount) * kSamplesPerFrame / SampleRate;
}

uint16_t TMPEGplus::BitRate() const
{
    if (SV8) {
        const double d = Duration();
        return d == 0 ? 0 : uint16_t(std::nearbyint(double(FileSize - TagsSize) / (d * 125.0) + 0.5));
    }
    if (HeaderBitRate != 0)
        return HeaderBitRate;
    if (FrameCount > 0)
        return uint16_t(
            std::nearbyint(double(FileSize - TagsSize) * 8.0 * (SampleRate / 1000.0) / FrameCount / kSamplesPerFrame));
    return 0;
}

QString TMPEGplus::ChannelMode() const
{
    if (SV8)
        return {};
    static const char *const names[] = {"Unknown", "Stereo", "Joint Stereo"};
    return QString::fromLatin1(names[ChannelModeID < 3 ? ChannelModeID : 0]);
}

QString TMPEGplus::Profile() const
{
    if (SV8)
        return {};
    return QString::fromLatin1(kProfileNames[ProfileID < std::size(kProfileNames) ? ProfileID : 0]);
}

QString TMPEGplus::StreamStreamVersionString() const
{
    if (SV8)
        return QString::number(StreamVersion);
    switch (StreamVersion) {
    case 4:
    case 5:
    case 6:
    case 7: return QString::number(StreamVersion) + QStringLiteral(".0");
    case kVersion71: return QStringLiteral("7.1");
    default: return QString::number(StreamVersion);
    }
}

bool TMPEGplus::Corrupted() const
{
    if (SV8 || !Valid)
        return false;
    return BitRate() < 3 || BitRate() > 480;
}

double TMPEGplus::Ratio() const
{
    if (SV8 || !Valid || (ChannelModeID != 1 && ChannelModeID != 2))
        return 0;
    return double(FileSize) / (double(FrameCount) * kSamplesPerFrame * 4 + 44) * 100.0;
}
