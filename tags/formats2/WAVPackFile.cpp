/*
 * Reads the stream facts of a WavPack file into the fields of one object without decoding audio. A
 * load clears the object, stores the file and tag sizes, then looks at the first four bytes:
 * "wvpk" leads to the block header reader, "RIFF" to the chunk walk, anything else fails. Both
 * readers derive duration from samples and rate, and then bitrate from the sizes stored
 * beforehand, so those must be set first. Channel mode and ratio are worked out on request from
 * the loaded fields.
 */
#include "tags/formats2/WAVPackFile.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/ChunkWalker.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/ByteReader.h"

#include <QByteArray>
#include <cstring>

namespace {

constexpr int kV4HeaderSize = 32;
constexpr int kV3HeaderSize = 36;
// Bytes after the block header searched for the configuration sub-block.
constexpr int kConfigSearch = 4096;
constexpr uint8_t kConfigSubBlockID = 0x65;
constexpr uint8_t kConfigSubBlockWords = 0x02;
constexpr int kSampleRates[] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                32000, 44100, 48000, 64000, 88200, 96000, 192000};
constexpr int kDefaultRate = 44100;

} // namespace

// Assigning a default-built object clears every field, so a reused object keeps nothing from the
// file loaded before.
void TWAVPackfile::reset()
{
    *this = TWAVPackfile();
}

QString TWAVPackfile::ChannelMode() const
{
    if (Channels == 1)
        return QStringLiteral("Mono");
    if (Channels == 2)
        return QStringLiteral("Stereo");
    return QStringLiteral("Surround");
}

// File size as a percentage of the same audio as plain PCM plus a 44-byte WAV header. 44100
// samples in 16-bit stereo make 176444 bytes, so a file of 88222 bytes gives 50. The 44 also keeps
// the divisor above zero when there are no samples.
double TWAVPackfile::Ratio() const
{
    if (!Valid)
        return 0;
    return double(FileSize) / (double(Samples) * (double(Channels) * Bits / 8.0) + 44.0) * 100.0;
}

bool TWAVPackfile::LoadFromFile(const QString &fileName, int32_t tagSize)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    return LoadFromStream(file, tagSize);
}

bool TWAVPackfile::LoadFromStream(TStream &stream, int32_t tagSize)
{
    reset();
    TagSize = tagSize;
    FileSize = stream.Size();
    char marker[4];
    stream.SetPosition(0);
    ReadZeroFilled(stream, marker, 4);
    // Both readers start from the marker itself, so the four bytes just read must be given back.
    stream.SetPosition(0);
    if (std::memcmp(marker, "RIFF", 4) == 0)
        return _ReadV3(stream);
    if (std::memcmp(marker, "wvpk", 4) == 0)
        return _ReadV4(stream);
    return false;
}

bool TWAVPackfile::_ReadV4(TStream &stream)
{
    uint8_t h[kV4HeaderSize];
    ReadZeroFilled(stream, h, kV4HeaderSize);
    if (std::memcmp(h, "wvpk", 4) != 0)
        return false;
    // The high byte is the major version: 0x0410 gives 4.
    Version = GetU16LE(h + 8) >> 8;
    Samples = GetU32LE(h + 12);
    BSamples = GetU32LE(h + 20);
    const uint32_t flags = GetU32LE(h + 24);
    // The two low bits hold bytes per sample less one, so 1 means 16 bits and 3 means 32.
    Bits = int32_t((flags & 3) + 1) * 8;
    Channels = (flags & 4) ? 1 : 2;
    Encoder = (flags & 8) ? QStringLiteral("hybrid lossy") : QStringLiteral("lossless");
    const uint32_t rateIndex = (flags >> 23) & 0x1F;
    // The five-bit index can reach 31 but the table has 15 entries, so 15 and above fall back to
    // 44100.
    SampleRate = rateIndex < std::size(kSampleRates) ? kSampleRates[rateIndex] : kDefaultRate;
    Valid = true;
    Duration = double(Samples) / SampleRate;
    // Kilobits per second over the file without its tags: 1000000 bytes lasting 10 seconds give
    // 800. With no samples the bitrate stays 0.
    if (Duration > 0)
        Bitrate = double(FileSize - TagSize) * 8.0 / Duration / 1000.0;

    QByteArray block(kConfigSearch, '\0');
    ReadZeroFilled(stream, block.data(), kConfigSearch);
    // Searches byte by byte for the ID and size pair, not by sub-block lengths. The bound keeps
    // the byte after the pair inside the buffer.
    for (int i = 0; i + 2 < kConfigSearch; ++i) {
        if (uint8_t(block[i]) != kConfigSubBlockID || uint8_t(block[i + 1]) != kConfigSubBlockWords)
            continue;
        switch (uint8_t(block[i + 2])) {
        case 0x08: Encoder += QStringLiteral(" (high)"); break;
        case 0x00: Encoder += QStringLiteral(" (normal)"); break;
        case 0x02: Encoder += QStringLiteral(" (fast)"); break;
        case 0x06: Encoder += QStringLiteral(" (very fast)"); break;
        default: break;
        }
        // Only the first match counts, even when its mode byte added nothing to the encoder text.
        break;
    }
    return true;
}

// Succeeds once a usable fmt chunk is read. A WavPack header in the data chunk then refines those
// values, and without one they stand as they are.
bool TWAVPackfile::_ReadV3(TStream &stream)
{
    auto walker = TChunkWalker::Open(stream, stream.Position());
    if (!walker || walker->Kind() != TContainerKind::ckRIFF)
        return false;
    // Version 3 files are walked to the end of the stream, chunk by chunk at exact sizes.
    walker->BoundByStreamOnly();
    walker->StepByExactSizes();
    bool result = false;
    bool haveFormat = false;
    TChunk chunk;
    while (walker->Next(chunk)) {
        if (chunk.sizeField == 0)
            break;
        if (chunk.id == "fmt ") {
            if (chunk.sizeField < 16)
                break;
            uint8_t f[16];
            ReadZeroFilled(stream, f, 16);
            FormatTag = GetU16LE(f);
            Channels = GetU16LE(f + 2);
            SampleRate = int32_t(GetU32LE(f + 4));
            // The field is bytes per second, and 125 bytes are one kilobit: 176400 gives 1411.2.
            Bitrate = GetU32LE(f + 8) / 125.0;
            Bits = GetU16LE(f + 14);
            Valid = result = haveFormat = true;
        } else if (chunk.id == "data" && haveFormat) {
            uint8_t h[kV3HeaderSize];
            ReadZeroFilled(stream, h, kV3HeaderSize);
            if (std::memcmp(h, "wvpk", 4) == 0) {
                const uint32_t blockSize = GetU32LE(h + 4);
                Version = GetU16LE(h + 8);
                const uint16_t bits = GetU16LE(h + 10);
                const uint16_t flags = GetU16LE(h + 12);
                // The WavPack header overrides the channel count from fmt: a set low bit means
                // mono.
                Channels = 2 - (flags & 1);
                Samples = GetU32LE(h + 16);
                // A nonzero bits value marks the hybrid and lossy modes, and zero the lossless
                // ones. Without the hybrid flag the text shows the value plus 3, so 1 reads "4-bit
                // lossy".
                if (bits != 0) {
                    if (flags & 0x400) {
                        Encoder = QStringLiteral("hybrid")
                                  + ((flags & 0x80) ? QStringLiteral(" lossless") : QStringLiteral(" lossy"))
                                  + ((flags & 0x8000) ? QStringLiteral(" (high)") : QString());
                    } else {
                        Encoder = QString::number(bits + 3) + QStringLiteral("-bit lossy");
                        if (flags & 0x12)
                            Encoder += (flags & 0x10) ? QStringLiteral(" high") : QStringLiteral(" fast");
                    }
                } else if (!(flags & 0x10)) {
                    Encoder = QStringLiteral("lossless (fast mode)");
                } else if (flags & 0x8000) {
                    Encoder = QStringLiteral("lossless (high mode)");
                } else {
                    Encoder = QStringLiteral("lossless");
                }
                // The rate divides the sample count next. A field above the signed 32-bit range
                // arrives here negative and is replaced too.
                if (SampleRate < 1)
                    SampleRate = kDefaultRate;
                Duration = double(Samples) / SampleRate;
                if (Duration > 0)
                    Bitrate = double(FileSize - TagSize - blockSize) * 8.0 / (Duration * 1000.0);
            }
            break;
        } else {
            // Any other chunk, or data ahead of fmt, ends the walk with the result reached so far.
            break;
        }
    }
    return result;
}
