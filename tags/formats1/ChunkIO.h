#pragma once
// Byte-order readers of streams for the chunked audio containers (RIFF, RF64, AIFF, DSF,
// DSDIFF), over ByteOrder.h. Reads go through ReadZeroFilled: bytes past the end of the stream
// read as zero.

#include "platform/files/Stream.h"
#include "tags/formats1/ByteOrder.h"

#include <QByteArray>
#include <cstdint>

// Block size for streaming audio bytes from one file into another.
constexpr int64_t kChunkCopyBlockSize = 1048576;

// Four bytes as a chunk identifier (a short read leaves zeros).
QByteArray ReadChunkID(TStream &stream);
bool ReadsChunkID(TStream &stream, const char *id);

uint16_t ReadU16LE(TStream &stream);
uint32_t ReadU32LE(TStream &stream);
uint64_t ReadU64LE(TStream &stream);
uint16_t ReadU16BE(TStream &stream);
uint32_t ReadU32BE(TStream &stream);
uint64_t ReadU64BE(TStream &stream);

// The largest size stays as it is rather than wrap to 0: it fits no file either way.
constexpr uint64_t RoundUpToEven(uint64_t size)
{
    return size == UINT64_MAX ? size : size + (size & 1);
}

// Restores a stream's position when the scope ends.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TStream &stream) : stream_(stream), position_(stream.Position()) {}
    ~TPositionKeeper() { stream_.SetPosition(position_); }
    TPositionKeeper(const TPositionKeeper &) = delete;
    TPositionKeeper &operator=(const TPositionKeeper &) = delete;

private:
    TStream &stream_;
    int64_t position_;
};

// Copies count bytes from source's position to target in blocks; raises EReadError when the
// source ends first, so a short copy is never mistaken for a complete one.
void CopyExactly(TStream &source, TStream &target, uint64_t count);
