/*
 * Recognises RIFF, RF64 and AIFF containers, checks their chunk lists, finds the ID3v2 chunk and
 * derives play time and bit rate. Apart from the marker tests and ReadFmtChunk, the stream
 * functions rest on a TChunkWalker opened at the container marker, whose Next hands out one chunk
 * after another. The checks and the two fact readers restore the position, while the marker tests
 * and the ID3 searches move it on purpose: a successful marker test leaves the stream where the
 * matching search expects it.
 */
#include "tags/formats1/RIFFContainers.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ChunkWalker.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/uTExtendedX87.h"

#include <algorithm>

namespace {

bool readsMarker(TStream &stream, const char *marker)
{
    try {
        uint8_t b[4];
        if (stream.Read(b, 4) != 4)
            return false;
        return std::equal(b, b + 4, reinterpret_cast<const uint8_t *>(marker));
    } catch (const std::exception &) {
        return false;
    }
}

// Every chunk the walk meets ends within the stream, the last one perhaps without its pad byte.
bool chunksFitTheStream(TChunkWalker &walker)
{
    TChunk chunk;
    while (walker.Next(chunk))
        if (!chunk.EndsWithinButItsPad(walker.StreamSize()))
            return false;
    // A list without chunks also ends here and counts as intact.
    return true;
}

bool checkStructure(TStream &stream, TContainerKind kind)
{
    try {
        TPositionKeeper keep(stream);
        auto walker = TChunkWalker::Open(stream, stream.Position());
        if (!walker || walker->Kind() != kind)
            return false;
        if (kind == TContainerKind::ckRF64) {
            // The 32-bit size of an RF64 file is a mere placeholder, the real sizes being in ds64.
            // It must hold that marker value, and cannot serve as the limit of the walk.
            if (walker->SizeField() != kRF64SizeMarker)
                return false;
            walker->BoundByStreamOnly();
        }
        return chunksFitTheStream(*walker);
    } catch (const std::exception &) {
        return false;
    }
}

// Steps back over the 4-byte marker already read, because the walker opens at the marker. The
// position is part of the result, so no keeper is used, and after a return of 0 it is not put
// back.
uint64_t findID3Chunk(TStream &stream, TContainerKind kind)
{
    try {
        const int64_t start = stream.Position() - 4;
        auto walker = TChunkWalker::Open(stream, start);
        if (!walker || walker->Kind() != kind)
            return 0;
        walker->BoundByStreamOnly();
        TChunk chunk;
        while (walker->Next(chunk)) {
            // The chunk name alone is not enough: one without a tag inside is passed over and the
            // walk goes on.
            if (IsID3ChunkID(chunk.id) && HoldsID3Tag(stream, chunk)) {
                stream.SetPosition(chunk.DataPosition());
                // Chunks are padded to an even length, so a size of 2001 is reported as 2002.
                return RoundUpToEven(chunk.size);
            }
        }
        return 0;
    } catch (const std::exception &) {
        return 0;
    }
}

} // namespace

bool IsRIFFMarker(TStream &stream)
{
    return readsMarker(stream, "RIFF");
}
bool IsRF64Marker(TStream &stream)
{
    return readsMarker(stream, "RF64");
}
bool IsFORMMarker(TStream &stream)
{
    return readsMarker(stream, "FORM");
}

bool CheckRIFFStructure(TStream &stream)
{
    // Two keepers nest here: the one in checkStructure returns to 0, this one to the caller's
    // position.
    TPositionKeeper keep(stream);
    stream.SetPosition(0);
    return CheckRIFFChunks(stream);
}

bool CheckRF64Structure(TStream &stream)
{
    TPositionKeeper keep(stream);
    stream.SetPosition(0);
    return CheckRF64Chunks(stream);
}

bool CheckRIFFChunks(TStream &stream)
{
    return checkStructure(stream, TContainerKind::ckRIFF);
}
bool CheckRF64Chunks(TStream &stream)
{
    return checkStructure(stream, TContainerKind::ckRF64);
}

TWaveFmt ReadFmtChunk(TStream &stream, uint32_t sizeField, bool extensionNeedsFullSize)
{
    TWaveFmt fmt;
    fmt.fmtSize = sizeField;
    // Only the chunk's own bytes: fields it does not hold stay zero.
    uint8_t b[kWaveFmtRecordSize - 4] = {};
    ReadZeroFilled(stream, b, std::min<int64_t>(sizeof b, sizeField));
    // The fields are parsed from a 40-byte copy. A 16-byte chunk fills just the six basic fields
    // (2 + 2 + 4 + 4 + 2 + 2 bytes), and later reads meet zeros instead of the next chunk.
    TMemoryStream m(QByteArray(reinterpret_cast<const char *>(b), sizeof b));
    fmt.FormatTag = ReadU16LE(m);
    fmt.Channels = ReadU16LE(m);
    fmt.SamplesPerSec = ReadU32LE(m);
    fmt.AvgBytesPerSec = ReadU32LE(m);
    fmt.BlockAlign = ReadU16LE(m);
    fmt.BitsPerSample = ReadU16LE(m);
    if (fmt.FormatTag == kWaveFormatExtensible && (!extensionNeedsFullSize || sizeField == kWaveFmtRecordSize - 4)) {
        fmt.cbSize = ReadU16LE(m);
        fmt.ValidBitsPerSample = ReadU16LE(m);
        fmt.ChannelMask = ReadU32LE(m);
        ReadZeroFilled(m, fmt.SubFormat.data(), 16);
    }
    return fmt;
}

uint64_t FindRIFFID3Chunk(TStream &stream)
{
    return findID3Chunk(stream, TContainerKind::ckRIFF);
}
uint64_t FindRF64ID3Chunk(TStream &stream)
{
    return findID3Chunk(stream, TContainerKind::ckRF64);
}
uint64_t FindAIFFID3Chunk(TStream &stream)
{
    return findID3Chunk(stream, TContainerKind::ckAIFF);
}

int32_t ClampToInt32(double value)
{
    // The negated comparison also catches NaN, which value <= INT32_MIN would let through to the
    // cast. 3e9 gives 2147483647 and -2.7 gives -2.
    if (!(value > INT32_MIN))
        return value < 0 ? INT32_MIN : 0; // NaN gives 0
    return value >= double(INT32_MAX) ? INT32_MAX : int32_t(value);
}

double PlayTimeOf(uint64_t sampleCount, double rate)
{
    // The test also turns away a negative or NaN rate, which the 80-bit AIFF field can hold.
    return rate > 0 ? double(sampleCount) / rate : 0.0;
}

// For an AIFF or unrecognised stream the result is all zero and facts is left untouched, unlike in
// ReadAIFFInformation, which clears play time and bit rate first.
TWaveFmt ReadWaveFmt(TStream &stream, TContainerFacts &facts)
{
    TPositionKeeper keep(stream);
    TWaveFmt fmt;
    auto walker = TChunkWalker::Open(stream, 0);
    if (!walker || walker->Kind() == TContainerKind::ckAIFF)
        return fmt;
    walker->BoundByStreamOnly();
    const bool rf64 = walker->Kind() == TContainerKind::ckRF64;
    bool haveFmt = false, haveData = false;
    uint64_t dataSize = 0;
    TChunk chunk;
    while ((!haveFmt || !haveData) && walker->Next(chunk)) {
        if (!haveFmt && chunk.id == "fmt ") {
            haveFmt = true;
            // Read at once, while the stream stands at this chunk's data.
            fmt = ReadFmtChunk(stream, chunk.sizeField, false);
        } else if (haveFmt && chunk.id == "data") {
            haveData = true;
            dataSize = chunk.size;
        }
    }
    if (rf64) {
        facts.SampleCount = int64_t(walker->DS64().sampleCount);
    } else {
        // A missing "fmt " chunk ends here too, as BlockAlign is then still 0.
        if (fmt.BlockAlign == 0)
            throw EContainerError(QStringLiteral("The wave format has a block alignment of 0"));
        // 1764000 data bytes in blocks of 4 make 441000 samples, which is 10 seconds at 44100 Hz.
        facts.SampleCount = int64_t(dataSize / fmt.BlockAlign);
    }
    facts.PlayTime = PlayTimeOf(uint64_t(facts.SampleCount), fmt.SamplesPerSec);
    // Bytes per second * 8 / 1000 is a division by 125: 176400 gives 1411 kbit/s.
    facts.BitRate = int32_t(fmt.AvgBytesPerSec / 125);
    return fmt;
}

TAIFFInformation ReadAIFFInformation(TStream &stream, TContainerFacts &facts)
{
    TPositionKeeper keep(stream);
    TAIFFInformation info;
    facts.PlayTime = 0;
    facts.BitRate = 0;
    auto walker = TChunkWalker::Open(stream, 0);
    if (!walker || walker->Kind() != TContainerKind::ckAIFF)
        return info;
    const bool aifc = walker->FormType() == "AIFC";
    uint64_t soundSize = 0;
    bool haveComm = false, haveSound = false;
    TChunk chunk;
    // COMM and SSND may come in either order, since the facts are computed after the loop.
    while ((!haveComm || !haveSound) && walker->Next(chunk)) {
        if (!haveComm && chunk.id == "COMM") {
            haveComm = true;
            info.Channels = ReadU16BE(stream);
            info.SampleFrames = ReadU32BE(stream);
            info.SampleSize = ReadU16BE(stream);
            uint8_t rate[10];
            ReadZeroFilled(stream, rate, 10);
            TExtendedX87 x{};
            // The file stores the 80-bit rate big-endian and the x87 layout is little-endian,
            // hence the reversal.
            std::reverse_copy(rate, rate + 10, x.begin());
            info.SampleRate = Extended80ToDouble(x);
            if (aifc) {
                info.CompressionID = Latin1ToString(ReadChunkID(stream));
                // The compression name is a length byte followed by that many characters, at most
                // 255.
                uint8_t length = 0;
                ReadZeroFilled(stream, &length, 1);
                QByteArray name(length, '\0');
                ReadZeroFilled(stream, name.data(), length);
                info.Compression = Windows1252ToString(name);
            }
        } else if (!haveSound && chunk.id == "SSND") {
            haveSound = true;
            soundSize = RoundUpToEven(chunk.size);
        }
    }
    facts.PlayTime = PlayTimeOf(info.SampleFrames, info.SampleRate);
    // Without a play time the bit rate stays 0 and nothing is divided by zero. Adding 0.5 makes
    // the truncation round to nearest.
    if (facts.PlayTime > 0)
        facts.BitRate = ClampToInt32(double(soundSize) / (facts.PlayTime * 125) + 0.5);
    return info;
}
