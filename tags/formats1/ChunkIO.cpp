/*
 * Reads chunk identifiers and fixed-width numbers from a stream's current position, and copies
 * long runs of bytes between streams. Each read advances the stream by its width, so callers read
 * consecutive fields by calling in file order.
 */
#include "tags/formats1/ChunkIO.h"

#include "tags/formats1/ID3v2Helpers.h"

#include <algorithm>
#include <cstring>

namespace {

template <int Width, bool BigEndian>
uint64_t readNumber(TStream &stream)
{
    uint8_t b[Width];
    ReadZeroFilled(stream, b, Width);
    return BigEndian ? byteorder::getBE<Width>(b) : byteorder::getLE<Width>(b);
}

} // namespace

QByteArray ReadChunkID(TStream &stream)
{
    QByteArray id(4, '\0');
    ReadZeroFilled(stream, id.data(), 4);
    return id;
}

// Consumes the four bytes whether or not they match; id must point to at least four characters.
bool ReadsChunkID(TStream &stream, const char *id)
{
    return ReadChunkID(stream) == QByteArray(id, 4);
}

uint16_t ReadU16LE(TStream &stream)
{
    return uint16_t(readNumber<2, false>(stream));
}
uint32_t ReadU32LE(TStream &stream)
{
    return uint32_t(readNumber<4, false>(stream));
}
uint64_t ReadU64LE(TStream &stream)
{
    return readNumber<8, false>(stream);
}
uint16_t ReadU16BE(TStream &stream)
{
    return uint16_t(readNumber<2, true>(stream));
}
uint32_t ReadU32BE(TStream &stream)
{
    return uint32_t(readNumber<4, true>(stream));
}
uint64_t ReadU64BE(TStream &stream)
{
    return readNumber<8, true>(stream);
}

// Works through one reused block of at most 1048576 bytes: a count of 2500000 asks for 1048576,
// 1048576 and then 402848 bytes. A count of 0 copies nothing.
void CopyExactly(TStream &source, TStream &target, uint64_t count)
{
    // Only the bytes read into it are written out.
    QByteArray block(int(std::min<uint64_t>(count, kChunkCopyBlockSize)), Qt::Uninitialized);
    while (count > 0) {
        const int64_t want = int64_t(std::min<uint64_t>(count, kChunkCopyBlockSize));
        const int64_t got = source.Read(block.data(), want);
        if (got <= 0)
            throw EReadError(QStringLiteral("The source ended before all its bytes were copied"));
        target.WriteBuffer(block.constData(), got);
        // A read may deliver less than asked for, so only what arrived is deducted and the loop
        // asks again for the rest.
        count -= uint64_t(got);
    }
}
