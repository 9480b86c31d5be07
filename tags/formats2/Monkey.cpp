/*
 * Reads the header of a Monkey's Audio file and derives its length, bit rate and compression
 * ratio. Both loaders start from a reset object or end with one, turn exceptions into false and
 * leave the parsing to read(). That checks the signature, lets the version choose between two
 * layouts, and then computes the derived values from the fields both layouts fill. Order matters
 * there: the bit rate needs the duration, which needs the sample count and rate.
 */
#include "tags/formats2/Monkey.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/ByteReader.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr int32_t kDescriptorVersion = 3980;
constexpr int kDescriptorSize = 52;
// Fields of the header that follows the descriptor; a larger stated size is not read further.
constexpr int kHeaderSize = 24;
constexpr int kOldHeaderRest = 30;
constexpr int kMaxStandardLevel = 6000;
const char *const kLevelNames[] = {"Unknown", "Fast", "Normal", "High", "Extra High", "Insane", "BrainDead"};

} // namespace

double TMonkey::Ratio() const
{
    if (!Valid)
        return 0;
    // Compares the file, tags included, with the raw PCM size plus 44 bytes: 2,000,000 bytes for
    // 1,000,000 stereo 16-bit samples gives about 50.
    return double(FileSize) / (double(TotalSamples) * (double(Channels) * Bits / 8.0) + 44.0) * 100.0;
}

bool TMonkey::LoadFromFile(const QString &fileName, int32_t id3v2Size, int32_t restTagsSize)
{
    try {
        // If opening throws, LoadFromStream never runs, so the handler must clear the results of
        // an earlier load itself.
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return LoadFromStream(file, id3v2Size, restTagsSize);
    } catch (const std::exception &) {
        *this = TMonkey();
        return false;
    }
}

bool TMonkey::LoadFromStream(TStream &stream, int32_t id3v2Size, int32_t restTagsSize)
{
    *this = TMonkey();
    try {
        return read(stream, id3v2Size, restTagsSize);
    } catch (const std::exception &) {
        Valid = false;
        return false;
    }
}

bool TMonkey::read(TStream &s, int32_t id3v2Size, int32_t restTagsSize)
{
    const int64_t tagsSize = int64_t(id3v2Size) + restTagsSize;
    FileSize = s.Size();
    s.SetPosition(id3v2Size);
    uint8_t start[6];
    ReadZeroFilled(s, start, 6);
    if (std::memcmp(start, "MAC ", 4) != 0)
        return false;
    Version = GetU16LE(start + 4);
    VersionStr = QString::asprintf("%4.2f", Version / 1000.0);

    int64_t blocksPerFrame = 0, finalFrameBlocks = 0, totalFrames = 0;
    if (Version >= kDescriptorVersion) {
        uint8_t d[kDescriptorSize];
        // Puts the 6 bytes already read back in front, so the offsets below count from the
        // descriptor's start.
        std::memcpy(d, start, 6);
        if (ReadZeroFilled(s, d + 6, kDescriptorSize - 6) < kDescriptorSize - 6)
            return false;
        const uint32_t descriptorSize = GetU32LE(d + 8);
        // The cap keeps the read inside h; a smaller stated size leaves the remaining fields zero.
        const uint32_t headerSize = std::min<uint32_t>(GetU32LE(d + 12), kHeaderSize);
        // Skips the extra bytes of a longer descriptor; the test also keeps the unsigned
        // subtraction from wrapping.
        if (descriptorSize > uint32_t(kDescriptorSize))
            s.Seek(descriptorSize - kDescriptorSize, TSeekOrigin::soCurrent);
        uint8_t h[kHeaderSize] = {};
        if (s.Read(h, headerSize) < int64_t(headerSize))
            return false;
        CompressionMode = GetU16LE(h);
        FormatFlags = GetU16LE(h + 2);
        blocksPerFrame = GetU32LE(h + 4);
        finalFrameBlocks = GetU32LE(h + 8);
        totalFrames = GetU32LE(h + 12);
        Bits = GetU16LE(h + 16);
        Channels = GetU16LE(h + 18);
        SampleRate = int32_t(GetU32LE(h + 20));
    } else {
        uint8_t h[kOldHeaderRest];
        if (ReadZeroFilled(s, h, kOldHeaderRest) < kOldHeaderRest)
            return false;
        CompressionMode = GetU16LE(h);
        FormatFlags = GetU16LE(h + 2);
        Channels = GetU16LE(h + 4);
        SampleRate = int32_t(GetU32LE(h + 6));
        totalFrames = GetU32LE(h + 18);
        finalFrameBlocks = GetU32LE(h + 22);
        Bits = (FormatFlags & 8) ? 24 : (FormatFlags & 1) ? 8 : 16;
        // This layout's frame length is not read from the header but follows from version and
        // level.
        if (Version >= 3950)
            blocksPerFrame = 294912;
        else if (Version >= 3900 || (Version >= 3800 && CompressionMode == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
    }
    // Only the last frame may be shorter: 10 frames of 73728 with 1000 in the last give 664552.
    if (totalFrames > 0)
        TotalSamples = blocksPerFrame * (totalFrames - 1) + finalFrameBlocks;

    // Level 2000 gives "Normal", while 2500 is shown as a number; the upper limit keeps the index
    // inside kLevelNames.
    if (CompressionMode % 1000 == 0 && CompressionMode <= kMaxStandardLevel)
        CompressionModeStr = QString::fromLatin1(kLevelNames[CompressionMode / 1000]);
    else
        CompressionModeStr = QString::number(CompressionMode);
    if (SampleRate > 0)
        Duration = double(TotalSamples) / SampleRate;
    // 125 bytes per second are 1 kbit/s; tag bytes are left out.
    if (Duration > 0)
        Bitrate = std::nearbyint(double(FileSize - tagsSize) / (Duration * 125.0) + 0.5);
    Valid = Bits > 0 && SampleRate > 0 && TotalSamples > 0 && Channels > 0;
    return Valid;
}
