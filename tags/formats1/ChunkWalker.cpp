#include "tags/formats1/ChunkWalker.h"

#include "tags/formats1/ChunkIO.h"

#include <algorithm>

namespace {
// Far beyond any file, small enough that positions plus sizes stay within 64 bits.
constexpr uint64_t kMaxChunkSize = uint64_t(1) << 56;
} // namespace

bool IsID3ChunkID(const QByteArray &id)
{
    return id == "id3 " || id == "ID3 " || id == "ID32";
}

bool HoldsID3Tag(TStream &stream, const TChunk &chunk)
{
    constexpr uint64_t kID3v2MarkerSize = 3;
    if (chunk.size < kID3v2MarkerSize)
        return false;
    TPositionKeeper keep(stream);
    stream.SetPosition(chunk.DataPosition());
    return ReadChunkID(stream).startsWith("ID3");
}

bool AudioStatesNoLength(const TChunk &chunk, TContainerKind kind)
{
    const bool audio =
        kind == TContainerKind::ckAIFF ? chunk.id == "SSND" : kind == TContainerKind::ckRIFF && chunk.id == "data";
    return audio && chunk.sizeField == 0;
}

bool AudioRunsToTheEnd(const TChunk &chunk, TContainerKind kind, int64_t streamSize)
{
    return AudioStatesNoLength(chunk, kind) && streamSize - chunk.End() >= kChunkHeaderSize;
}

int64_t ContainerAudioEnd(TStream &stream, int64_t start)
{
    TPositionKeeper keep(stream);
    std::optional<TChunkWalker> walker = TChunkWalker::Open(stream, start);
    if (!walker)
        return -1;
    const QByteArray audio = walker->Kind() == TContainerKind::ckAIFF     ? QByteArray("SSND")
                             : walker->Kind() == TContainerKind::ckDSDIFF ? QByteArray("DSD ")
                                                                          : QByteArray("data");
    TChunk chunk;
    while (walker->Next(chunk))
        if (chunk.id == audio)
            return std::min<int64_t>(chunk.DataPosition() + int64_t(chunk.size), walker->StreamSize());
    return -1;
}

std::optional<TChunkWalker> TChunkWalker::Open(TStream &stream, int64_t start)
{
    TChunkWalker w(stream);
    w.start_ = start;
    w.streamSize_ = stream.Size();
    if (!FitsWithin(start, kContainerHeaderSize, w.streamSize_))
        return std::nullopt;
    stream.SetPosition(start);
    const QByteArray marker = ReadChunkID(stream);
    int headerSize = kContainerHeaderSize;
    if (marker == "RIFF" || marker == "RF64") {
        w.kind_ = marker == "RIFF" ? TContainerKind::ckRIFF : TContainerKind::ckRF64;
        w.sizeField_ = ReadU32LE(stream);
        w.formType_ = ReadChunkID(stream);
        if (w.formType_ != "WAVE")
            return std::nullopt;
    } else if (marker == "FORM") {
        w.kind_ = TContainerKind::ckAIFF;
        w.sizeField_ = ReadU32BE(stream);
        w.formType_ = ReadChunkID(stream);
        if (w.formType_ != "AIFF" && w.formType_ != "AIFC")
            return std::nullopt;
    } else if (marker == "FRM8") {
        w.kind_ = TContainerKind::ckDSDIFF;
        w.chunkHeaderSize_ = kDSDIFFChunkHeaderSize;
        headerSize = kDSDIFFContainerHeaderSize;
        w.sizeField_ = ReadU64BE(stream);
        w.formType_ = ReadChunkID(stream);
        if (w.formType_ != "DSD " || !FitsWithin(start, headerSize, w.streamSize_))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    w.first_ = start + headerSize;
    if (w.kind_ == TContainerKind::ckRF64 && ReadsChunkID(stream, "ds64")) {
        w.ds64_.present = true;
        w.ds64_.chunkSize = ReadU32LE(stream);
        w.ds64_.riffSize = ReadU64LE(stream);
        w.ds64_.dataSize = ReadU64LE(stream);
        w.ds64_.sampleCount = ReadU64LE(stream);
        const int64_t ds64Data = w.first_ + kChunkHeaderSize;
        const uint64_t ds64Size = RoundUpToEven(w.ds64_.chunkSize);
        // A ds64 too short for its fields, or running past the stream, holds no sizes: the
        // walk then meets it as an ordinary (damaged) chunk.
        if (w.ds64_.chunkSize < kDS64FixedSize || !FitsWithin(ds64Data, ds64Size, w.streamSize_))
            w.ds64_ = TDS64();
        else
            w.first_ = ds64Data + int64_t(ds64Size);
    }
    w.position_ = w.first_;
    if (w.statedSizeSaysNothing()) {
        w.limit_ = w.streamSize_;
        w.walkedSize_ = w.sizeOfChunksThatFit();
        w.sizeUnknown_ = true;
        return w;
    }
    // The container's size counts from the end of its size field, as a chunk's does.
    const uint64_t size = std::min<uint64_t>(w.ContainerSize(), uint64_t(w.streamSize_));
    w.limit_ = int64_t(std::min<uint64_t>(uint64_t(start) + w.chunkHeaderSize_ + size, uint64_t(w.streamSize_)));
    return w;
}

bool TChunkWalker::statedSizeSaysNothing() const
{
    // DSDIFF's 64-bit sizes have no such custom; an RF64 without ds64 states no size anyway.
    if (kind_ == TContainerKind::ckDSDIFF || (kind_ == TContainerKind::ckRF64 && !ds64_.present))
        return false;
    const uint64_t stated = kind_ == TContainerKind::ckRF64 ? ds64_.riffSize : sizeField_;
    const uint64_t allOnes = kind_ == TContainerKind::ckRF64 ? UINT64_MAX : UINT32_MAX;
    const auto header = uint64_t(first_ - start_ - chunkHeaderSize_);
    return stated == 0 || stated == allOnes || stated < header;
}

uint64_t TChunkWalker::sizeOfChunksThatFit() const
{
    TChunkWalker walk = *this;
    int64_t end = first_;
    TChunk chunk;
    // An odd last chunk may lack its pad byte at the end of the stream.
    while (walk.Next(chunk) && chunk.EndsWithinButItsPad(streamSize_))
        end = std::min(chunk.End(), streamSize_);
    return uint64_t(end - start_ - chunkHeaderSize_);
}

uint64_t TChunkWalker::ContainerSize() const
{
    if (sizeUnknown_)
        return walkedSize_;
    if (kind_ == TContainerKind::ckRF64)
        return ds64_.present ? ds64_.riffSize : uint64_t(streamSize_ - start_ - kChunkHeaderSize);
    return sizeField_;
}

TChunkWalker TChunkWalker::Inside(const TChunk &chunk, int skip) const
{
    TChunkWalker inner = *this;
    inner.first_ = inner.position_ = chunk.DataPosition() + skip;
    inner.limit_ = std::min(limit_, chunk.End());
    // ds64's data size stands for the container's own "data" chunk, not for a nested one.
    inner.ds64_ = TDS64();
    return inner;
}

bool TChunkWalker::Next(TChunk &chunk)
{
    if (position_ < first_ || !FitsWithin(position_, chunkHeaderSize_, limit_))
        return false;
    stream_->SetPosition(position_);
    chunk.id = ReadChunkID(*stream_);
    chunk.headerPosition = position_;
    chunk.headerSize = chunkHeaderSize_;
    switch (kind_) {
    case TContainerKind::ckAIFF: chunk.sizeField = ReadU32BE(*stream_); break;
    case TContainerKind::ckDSDIFF: chunk.sizeField = ReadU64BE(*stream_); break;
    default: chunk.sizeField = ReadU32LE(*stream_); break;
    }
    chunk.size = chunk.sizeField;
    const bool fromDS64 =
        kind_ == TContainerKind::ckRF64 && chunk.id == "data" && chunk.sizeField == kRF64SizeMarker && ds64_.present;
    if (fromDS64)
        chunk.size = ds64_.dataSize;
    // A size reaching past any real file is cut to a bound that still ends the walk, so that
    // no position arithmetic can overflow.
    chunk.size = std::min<uint64_t>(chunk.size, kMaxChunkSize);
    // ds64's 64-bit size carries no pad byte; ordinary sizes are rounded up to even.
    const bool padded = padded_ && !fromDS64;
    chunk.wholeLength = chunkHeaderSize_ + (padded ? RoundUpToEven(chunk.size) : chunk.size);
    position_ += int64_t(chunk.wholeLength);
    return true;
}
