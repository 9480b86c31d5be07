/*
 * Appends fixed-width unsigned numbers to a QByteArray, or overwrites them in place, in either
 * byte order. The public functions only fix the width and order of two templates, which leave the
 * splitting into bytes to the setters in the header.
 */
#include "tags/formats1/ByteOrder.h"

namespace {

template <int Width, bool BigEndian>
void put(QByteArray &out, uint64_t value)
{
    char bytes[Width];
    // For 0x01020304 at width 4, big-endian gives the bytes 01 02 03 04 and little-endian 04 03 02
    // 01.
    if constexpr (BigEndian)
        byteorder::setBE<Width>(bytes, value);
    else
        byteorder::setLE<Width>(bytes, value);
    out.append(bytes, Width);
}

// Leaves the length of out as it is, so offset + Width must not exceed out.size(). The non-const
// data() detaches a shared array first, so other copies of it keep their old bytes.
template <int Width, bool BigEndian>
void patch(QByteArray &out, int64_t offset, uint64_t value)
{
    char *at = out.data() + offset;
    if constexpr (BigEndian)
        byteorder::setBE<Width>(at, value);
    else
        byteorder::setLE<Width>(at, value);
}

} // namespace

void PutU16LE(QByteArray &out, uint16_t value)
{
    put<2, false>(out, value);
}
void PutU16BE(QByteArray &out, uint16_t value)
{
    put<2, true>(out, value);
}
void PutU32LE(QByteArray &out, uint32_t value)
{
    put<4, false>(out, value);
}
void PutU32BE(QByteArray &out, uint32_t value)
{
    put<4, true>(out, value);
}
void PutU64LE(QByteArray &out, uint64_t value)
{
    put<8, false>(out, value);
}
void PutU64BE(QByteArray &out, uint64_t value)
{
    put<8, true>(out, value);
}

QByteArray U32LEBytes(uint32_t value)
{
    QByteArray out;
    PutU32LE(out, value);
    return out;
}

QByteArray U32BEBytes(uint32_t value)
{
    QByteArray out;
    PutU32BE(out, value);
    return out;
}

void PatchU32LE(QByteArray &out, int64_t offset, uint32_t value)
{
    patch<4, false>(out, offset, value);
}
void PatchU32BE(QByteArray &out, int64_t offset, uint32_t value)
{
    patch<4, true>(out, offset, value);
}
void PatchU64LE(QByteArray &out, int64_t offset, uint64_t value)
{
    patch<8, false>(out, offset, value);
}
void PatchU64BE(QByteArray &out, int64_t offset, uint64_t value)
{
    patch<8, true>(out, offset, value);
}
