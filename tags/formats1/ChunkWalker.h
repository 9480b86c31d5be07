#pragma once
// Walks the chunk list of a RIFF WAVE, RF64, AIFF/AIFC or DSDIFF file: the header, RF64's
// "ds64" sizes, then one chunk header at a time. Every size comes from the file, so the walk is
// bounded by the container's own size and by the stream; an odd size is followed by a pad
// byte (unless the walk steps by exact sizes); an RF64 "data" chunk whose size field is
// 0xFFFFFFFF takes ds64's dataSize. DSDIFF chunk headers carry a 64-bit big-endian size.

#include "platform/files/Stream.h"
#include "tags/formats1/Bounds.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

enum class TContainerKind { ckRIFF, ckRF64, ckAIFF, ckDSDIFF };

constexpr int kChunkHeaderSize = 8;
constexpr int kContainerHeaderSize = 12;
// DSDIFF: an ID and a 64-bit size; the container header adds the form type.
constexpr int kDSDIFFChunkHeaderSize = 12;
constexpr int kDSDIFFContainerHeaderSize = 16;
constexpr uint32_t kRF64SizeMarker = 0xFFFFFFFF;
// ds64: riffSize, dataSize, sampleCount (64-bit each) and tableLength (32-bit).
constexpr int kDS64FixedSize = 28;
// File offsets of the ds64 fields in an RF64 file whose first chunk is ds64.
constexpr int64_t kRF64RiffSizeOffset = 20;
constexpr int64_t kRF64DataSizeOffset = 28;
constexpr int64_t kRF64SampleCountOffset = 36;

struct TDS64 {
    bool present = false;
    uint32_t chunkSize = 0;
    uint64_t riffSize = 0;
    uint64_t dataSize = 0;
    uint64_t sampleCount = 0;
};

struct TChunk {
    QByteArray id;
    int64_t headerPosition = 0; // offset of the chunk ID
    int headerSize = kChunkHeaderSize;
    uint64_t sizeField = 0;   // as stored (AIFF, DSDIFF: big-endian decoded; 64 bits in DSDIFF)
    uint64_t size = 0;        // data bytes (an RF64 0xFFFFFFFF "data" chunk: ds64's dataSize)
    uint64_t wholeLength = 0; // header + data + pad byte
    int64_t DataPosition() const { return headerPosition + headerSize; }
    int64_t End() const { return headerPosition + int64_t(wholeLength); }
    // Whether the whole chunk, pad byte included, ends at or before limit.
    bool EndsWithin(int64_t limit) const { return FitsWithin(headerPosition, wholeLength, limit); }
    // The same, or an odd chunk that ends at limit without its pad byte: many writers leave the
    // pad of the file's last chunk out.
    bool EndsWithinButItsPad(int64_t limit) const { return EndsWithin(limit) || (size % 2 && End() == limit + 1); }
};

// A chunk holding an ID3v2 tag, in any container: "id3 " and "ID32" as in RIFF, "ID3 " as in
// AIFF (which several taggers write into WAV files too).
bool IsID3ChunkID(const QByteArray &id);

// Whether a chunk's data begins with an ID3v2 header. A chunk of the tag's name that holds
// anything else, or nothing, is passed over by readers and writers alike: were it found first,
// a tag written into a chunk of its own behind it could never be read back.
bool HoldsID3Tag(TStream &stream, const TChunk &chunk);

// A WAVE "data" or AIFF "SSND" chunk that states no bytes while a chunk header's worth or more
// follows it: readers that play such a chunk to the end of the file (FFmpeg does) take whatever
// lies behind it for audio. Its true end is unknown, so a writer can neither add a chunk behind
// it nor drop one there without changing what is played.
bool AudioRunsToTheEnd(const TChunk &chunk, TContainerKind kind, int64_t streamSize);
// A WAVE "data" or AIFF "SSND" chunk that states no bytes: readers that play it to the end of the
// file would play a chunk added behind it, however few bytes follow it now.
bool AudioStatesNoLength(const TChunk &chunk, TContainerKind kind);

// Where the audio chunk ("data", "SSND", DSDIFF's "DSD ") of the container at start ends as its
// size states, cut at the stream's end; -1 where the stream holds no such container there, or
// its chunk list no audio chunk. The position is restored.
int64_t ContainerAudioEnd(TStream &stream, int64_t start);

class TChunkWalker {
public:
    // Reads the container header at start ("RIFF"/"RF64" + "WAVE", "FORM" + "AIFF"/"AIFC",
    // "FRM8" + "DSD ").
    // Nothing when the stream holds none of them there.
    static std::optional<TChunkWalker> Open(TStream &stream, int64_t start);

    TContainerKind Kind() const { return kind_; }
    QByteArray FormType() const { return formType_; }
    int64_t Start() const { return start_; }
    uint64_t SizeField() const { return sizeField_; }
    // The container's size as its header states it (RF64: ds64's riffSize); where the stated
    // size says nothing (StatesNoSize), the size of the chunks that fit the stream.
    uint64_t ContainerSize() const;
    // A RIFF, RF64 or AIFF size of 0 or all ones is what a writer leaves that could not go back
    // to fill it in (a stream), and one too small for the container's own header is no size
    // either: such a container runs as far as its chunks do, and a save writes their true size.
    bool StatesNoSize() const { return sizeUnknown_; }
    const TDS64 &DS64() const { return ds64_; }
    // Offset of the first chunk after the header (after ds64 in RF64).
    int64_t FirstChunkPosition() const { return first_; }
    // Where the walk stands / ends: the end of the container data or of the stream.
    int64_t Position() const { return position_; }
    int64_t Limit() const { return limit_; }
    int64_t StreamSize() const { return streamSize_; }

    // The next chunk header; false when no complete header is left before the limit.
    // The stream position is left at the chunk's data.
    bool Next(TChunk &chunk);
    // Continues the walk inside a chunk, skip bytes after its data start (a LIST's type).
    void Enter(const TChunk &chunk, int skip) { position_ = chunk.DataPosition() + skip; }
    // A walk of the chunks nested in chunk, skip bytes after its data start, that ends with the
    // chunk and its pad byte where this walk steps over one (or earlier, where this walk ends).
    TChunkWalker Inside(const TChunk &chunk, int skip) const;
    // Continues the walk from an absolute position.
    void MoveTo(int64_t position) { position_ = position; }
    // The walk is to end at the stream, whatever the container size says.
    void BoundByStreamOnly() { limit_ = streamSize_; }
    // The walk steps over each chunk by its size alone, without a pad byte after an odd one.
    void StepByExactSizes() { padded_ = false; }

private:
    explicit TChunkWalker(TStream &stream) : stream_(&stream) {}
    TStream *stream_;
    TContainerKind kind_ = TContainerKind::ckRIFF;
    QByteArray formType_;
    int64_t start_ = 0;
    int chunkHeaderSize_ = kChunkHeaderSize;
    bool padded_ = true;
    uint64_t sizeField_ = 0;
    TDS64 ds64_;
    bool sizeUnknown_ = false;
    // With sizeUnknown_: the container size the chunks that fit the stream add up to.
    uint64_t walkedSize_ = 0;
    bool statedSizeSaysNothing() const;
    uint64_t sizeOfChunksThatFit() const;
    int64_t first_ = 0;
    int64_t position_ = 0;
    int64_t limit_ = 0;
    int64_t streamSize_ = 0;
};
