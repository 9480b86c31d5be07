/*
 * Reads the audio properties of DSF and DSDIFF streams and locates their ID3v2 tags. DSDIFF is
 * walked chunk by chunk with TChunkWalker, while DSF is read at fixed offsets and through the
 * pointer in its header. The functions share nothing but the stream's position: the structure
 * checks and ReadDSFFormat restore it, the marker tests and tag finders leave it moved. The
 * structure checks and tag finders turn a standard exception into false or 0, whereas the property
 * loaders let it through.
 */
#include "tags/formats1/DSDContainers.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/RIFFContainers.h"

#include <cmath>

namespace {

// Counted chunk IDs of one DSDIFF walk: a file of nothing but unknown chunks stops early.
constexpr int kMaxDFFChunks = 8;
// Bounds the local chunks read from one PROP chunk, known or not.
constexpr int kMaxDFFLocalChunks = 5;

uint32_t roundHalfEven(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0. The upper
    // bound below matters because converting an out-of-range double to an integer is undefined.
    if (!(value > 0))
        return 0;
    if (value >= double(UINT32_MAX))
        return UINT32_MAX;
    return uint32_t(std::nearbyint(value)); // the default rounding mode: ties to even
}

// Leaves the stream just behind the four bytes, which lets callers go on reading the fields that
// follow the marker.
bool markerAt(TStream &stream, int64_t position, const char *marker)
{
    stream.SetPosition(position);
    return ReadsChunkID(stream, marker);
}

// Reads the PROP chunk's "SND " local chunks.
void readProperties(TStream &stream, const TChunkWalker &walker, const TChunk &prop, TDFFInfo &info)
{
    stream.SetPosition(prop.DataPosition());
    if (!ReadsChunkID(stream, "SND "))
        return;
    // The 4 skips the "SND " type. The inner walk inherits the outer one's exact-size stepping and
    // ends with the PROP chunk or the outer limit, whichever comes first.
    TChunkWalker local = walker.Inside(prop, 4);
    TChunk chunk;
    for (int i = 0; i < kMaxDFFLocalChunks && local.Next(chunk); ++i) {
        // A chunk that overruns its parent ends the reading before its value is taken; properties
        // already read stay.
        if (!FitsWithin(chunk.DataPosition(), chunk.sizeField, local.Limit()))
            return;
        if (chunk.id == "FS  ") {
            info.SampleRate = ReadU32BE(stream);
        } else if (chunk.id == "CHNL") {
            info.ChannelNumber = ReadU16BE(stream);
        } else if (chunk.id == "CMPR") {
            const QByteArray type = ReadChunkID(stream);
            info.CompressionName = type == "DSD "   ? QStringLiteral("Not Compressed")
                                   : type == "DST " ? QStringLiteral("DST Encoded")
                                                    : QString();
        } else if (chunk.id != "ABSS" && chunk.id != "LSCO") {
            return;
        }
    }
}

} // namespace

int32_t TDSFInfo::BitRate() const
{
    if (PlayTime <= 0)
        return 0;
    // Two channels of 1-bit samples at 2822400 per second make 705600 bytes a second; dividing by
    // 125 gives 5644.8, rounded to 5645 kbit/s.
    const double bytes = double(ChannelNumber) * double(SampleCount) * double(BitsPerSample) / 8;
    return int32_t(std::min<uint32_t>(roundHalfEven(bytes / PlayTime / 125), INT32_MAX));
}

void TDFFInfo::ResetData()
{
    FormatVersion.clear();
    CompressionName.clear();
    SampleRate = 0;
    ChannelNumber = 0;
    SampleCount = 0;
    PlayTime = 0;
    BitRate = 0;
    SoundDataLength = 0;
    DSTFramesCount = 0;
    DSTFramesRate = 0;
    Ratio = 0;
}

// Returns true once a DSDIFF container is recognised, even if few or no properties were found. The
// object is reset first, so a failed load leaves no values of an earlier file.
bool TDFFInfo::LoadFromStream(TStream &stream)
{
    ResetData();
    stream.SetPosition(0);
    // The container is expected right behind a leading ID3v2 tag, or at 0 when the size is 0.
    const int64_t start = ReadID3v2TagSize(stream);
    auto walker = TChunkWalker::Open(stream, start);
    if (!walker || walker->Kind() != TContainerKind::ckDSDIFF)
        return false;
    // These properties are read wherever the file ends, whatever the form's size says, and
    // chunk by chunk at their exact sizes.
    walker->BoundByStreamOnly();
    walker->StepByExactSizes();
    TChunk chunk;
    for (int i = 0; i < kMaxDFFChunks && walker->Next(chunk); ++i) {
        const QByteArray &id = chunk.id;
        const uint64_t chunkSize = chunk.sizeField;
        const bool fits = FitsWithin(chunk.DataPosition(), chunkSize, walker->StreamSize());
        if (id == "FVER") {
            uint8_t v[4];
            ReadZeroFilled(stream, v, 4);
            static const char *const versions[] = {"1.0", nullptr, nullptr, "1.3", "1.4", "1.5"};
            // Bytes 1 and 5 give "1.5"; 1 and 1 hit a null entry and give an empty string. The
            // range test must come before the table is indexed.
            FormatVersion = v[0] == 1 && v[1] <= 5 && versions[v[1]] ? QString::fromLatin1(versions[v[1]]) : QString();
        } else if (id == "PROP") {
            if (!fits)
                throw EContainerError(QStringLiteral("DSDIFF property chunk larger than the file"));
            // The audio branches below use the channel count and sample rate set here, so an audio
            // chunk met before PROP yields no play time from "DSD " and no bit rate from either
            // kind.
            readProperties(stream, *walker, chunk, *this);
        } else if (id == "DSD ") {
            SoundDataLength = chunkSize;
            // In 128 bits: a length near 2^64 must not wrap when turned into bits; a count
            // beyond 64 bits is damage and leaves the length unknown.
            using Wide = unsigned __int128;
            // Integer division keeps whole seconds only: 1058400 bytes in 2 channels at 2822400 Hz
            // last 1.5 s and give 1, hence 2822400 samples. A missing channel count or rate gives
            // 0 rather than a division by zero.
            const Wide seconds =
                ChannelNumber && SampleRate ? Wide(SoundDataLength) * 8 / ChannelNumber / SampleRate : 0;
            if (seconds && seconds * SampleRate <= UINT64_MAX) {
                SampleCount = uint64_t(seconds * SampleRate);
                PlayTime = double(seconds);
                BitRate = roundHalfEven(double(SampleCount) * ChannelNumber / 8 / PlayTime / 125);
            }
            Ratio = 1;
        } else if (id == "DST ") {
            SoundDataLength = chunkSize;
            // The frame information must be the first chunk nested in the audio chunk. Its 64-bit
            // size is read only to step over it.
            if (ReadsChunkID(stream, "FRTE")) {
                ReadU64BE(stream);
                DSTFramesCount = ReadU32BE(stream);
                DSTFramesRate = ReadU16BE(stream);
                if (DSTFramesRate) {
                    PlayTime = double(DSTFramesCount) / DSTFramesRate;
                    // 750 frames at 75 per second make 10 s, which at 2822400 Hz is 28224000
                    // samples.
                    SampleCount = uint64_t(std::nearbyint(PlayTime * SampleRate));
                }
                if (PlayTime > 0 && SampleCount && ChannelNumber) {
                    BitRate = roundHalfEven(double(SampleCount) * ChannelNumber / 8 / PlayTime / 125);
                    // Stored bytes over the size of the same samples at one bit each: 3528000
                    // stored bytes against 7056000 give 0.5.
                    Ratio = double(SoundDataLength) / (double(ChannelNumber) / 8 * double(SampleCount));
                }
            }
        } else if (id != "DSTI" && id != "COMT" && id != "DIIN" && id != "MANF" && id != "ID3 ") {
            break;
        }
        // Tested after the branches, so an audio chunk cut off by the end of the file still
        // supplies its stated length before the walk stops.
        if (!fits)
            break;
    }
    return true;
}

bool TDFFInfo::LoadFromFile(const QString &fileName)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    return LoadFromStream(file);
}

bool IsDSFMarker(TStream &stream)
{
    return ReadsChunkID(stream, "DSD ");
}

bool IsDSDIFFMarker(TStream &stream)
{
    const int64_t at = stream.Position();
    // The form type lies 12 bytes on, behind the 4-byte ID and the 64-bit size. The test is
    // relative to the current position, so it also works behind a leading tag.
    return ReadsChunkID(stream, "FRM8") && markerAt(stream, at + 12, "DSD ");
}

bool CheckDSFStructure(TStream &stream)
{
    try {
        TPositionKeeper keep(stream);
        if (!markerAt(stream, 0, "DSD "))
            return false;
        stream.SetPosition(kDSFTotalSizeOffset);
        // Bytes behind the stated total are accepted; only a total larger than the stream fails.
        return ReadU64LE(stream) <= uint64_t(stream.Size());
    } catch (const std::exception &) {
        return false;
    }
}

bool CheckDSDIFFStructure(TStream &stream)
{
    try {
        TPositionKeeper keep(stream);
        if (!markerAt(stream, 0, "FRM8"))
            return false;
        const uint64_t size = ReadU64BE(stream);
        // The size counts from the end of the 12-byte header, so a 1000-byte stream allows at most
        // 988.
        return FitsWithin(kDSDIFFChunkHeaderSize, size, stream.Size());
    } catch (const std::exception &) {
        return false;
    }
}

// Returns the size of the tag the header points to, or 0 when the pointer is 0, lies at or past
// the end of the stream, or a read raises.
uint64_t FindDSFID3Tag(TStream &stream)
{
    try {
        stream.SetPosition(kDSFMetadataPointerOffset);
        const uint64_t pointer = ReadU64LE(stream);
        if (pointer == 0 || pointer >= uint64_t(stream.Size()))
            return 0;
        stream.SetPosition(int64_t(pointer));
        return ReadID3v2TagSize(stream);
    } catch (const std::exception &) {
        return 0;
    }
}

// Returns the tag chunk's data size rounded up to even, with the stream at that chunk's data. When
// there is none, it returns 0 with the stream where the chunk list ends.
uint64_t FindDSDIFFID3Chunk(TStream &stream)
{
    try {
        auto walker = TChunkWalker::Open(stream, 0);
        if (!walker || walker->Kind() != TContainerKind::ckDSDIFF)
            return 0;
        TChunk chunk;
        // Where the walk ends: before a chunk larger than the file, else after the last one.
        int64_t end = walker->Position();
        while (walker->Next(chunk)) {
            const uint64_t chunkSize = RoundUpToEven(chunk.sizeField);
            if (chunk.id == "ID3 " && HoldsID3Tag(stream, chunk))
                return chunkSize;
            // Leaving before end is updated keeps it at this chunk's header.
            if (chunkSize > uint64_t(walker->StreamSize()))
                break;
            end = walker->Position();
        }
        // A last chunk, or its pad byte, may reach past the container, hence the cut at the walk's
        // limit.
        stream.SetPosition(std::min(end, walker->Limit()));
        return 0;
    } catch (const std::exception &) {
        return 0;
    }
}

bool ReadDSFFormat(TStream &stream, TDSFInfo &info, TContainerFacts &facts)
{
    TPositionKeeper keep(stream);
    stream.SetPosition(kDSFHeaderSizeOffset);
    const uint64_t headerSize = RoundUpToEven(ReadU64LE(stream));
    if (headerSize > uint64_t(stream.Size()))
        return false;
    if (!markerAt(stream, int64_t(headerSize), "fmt "))
        return false;
    // Steps over the chunk's 64-bit size; the reads that follow depend on the field order of the
    // file.
    ReadU64LE(stream);
    info.FormatVersion = ReadU32LE(stream);
    info.FormatID = ReadU32LE(stream);
    const uint32_t channelType = ReadU32LE(stream);
    info.ChannelType =
        channelType >= 1 && channelType <= 7 ? TDSFChannelType(channelType) : TDSFChannelType::dsfctUnknown;
    info.ChannelNumber = ReadU32LE(stream);
    info.SamplingFrequency = ReadU32LE(stream);
    info.BitsPerSample = ReadU32LE(stream);
    info.SampleCount = ReadU64LE(stream);
    info.BlockSizePerChannel = ReadU32LE(stream);
    // Must be set before BitRate() is called below, which divides by it and returns 0 while it is
    // not positive.
    info.PlayTime = PlayTimeOf(info.SampleCount, info.SamplingFrequency);
    facts.PlayTime = info.PlayTime;
    facts.SampleCount = int64_t(info.SampleCount);
    facts.BitRate = info.BitRate();
    return true;
}
