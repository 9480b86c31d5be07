#pragma once
// The tag formats' one set of byte-order helpers: unsigned numbers of fixed width read from
// bytes in memory, written into a buffer, appended to or patched into a QByteArray, big- or
// little-endian. Any one-byte type serves as the byte (char, uint8_t).

#include <QByteArray>
#include <concepts>
#include <cstdint>

template <typename Byte>
concept TOneByte = std::integral<Byte> && sizeof(Byte) == 1;

namespace byteorder {

template <int Width, TOneByte Byte>
constexpr uint64_t getBE(const Byte *p)
{
    uint64_t v = 0;
    for (int i = 0; i < Width; ++i)
        v = v << 8 | uint8_t(p[i]);
    return v;
}

template <int Width, TOneByte Byte>
constexpr uint64_t getLE(const Byte *p)
{
    uint64_t v = 0;
    for (int i = Width - 1; i >= 0; --i)
        v = v << 8 | uint8_t(p[i]);
    return v;
}

template <int Width, TOneByte Byte>
constexpr void setBE(Byte *p, uint64_t v)
{
    for (int i = Width - 1; i >= 0; --i, v >>= 8)
        p[i] = Byte(v & 0xFF);
}

template <int Width, TOneByte Byte>
constexpr void setLE(Byte *p, uint64_t v)
{
    for (int i = 0; i < Width; ++i, v >>= 8)
        p[i] = Byte(v & 0xFF);
}

} // namespace byteorder

// ---- reading at p ----
template <TOneByte Byte>
constexpr uint16_t GetU16LE(const Byte *p)
{
    return uint16_t(byteorder::getLE<2>(p));
}
template <TOneByte Byte>
constexpr uint16_t GetU16BE(const Byte *p)
{
    return uint16_t(byteorder::getBE<2>(p));
}
template <TOneByte Byte>
constexpr uint32_t GetU24BE(const Byte *p)
{
    return uint32_t(byteorder::getBE<3>(p));
}
template <TOneByte Byte>
constexpr uint32_t GetU32LE(const Byte *p)
{
    return uint32_t(byteorder::getLE<4>(p));
}
template <TOneByte Byte>
constexpr uint32_t GetU32BE(const Byte *p)
{
    return uint32_t(byteorder::getBE<4>(p));
}
template <TOneByte Byte>
constexpr uint64_t GetU64LE(const Byte *p)
{
    return byteorder::getLE<8>(p);
}
template <TOneByte Byte>
constexpr uint64_t GetU64BE(const Byte *p)
{
    return byteorder::getBE<8>(p);
}

// ---- writing at p ----
template <TOneByte Byte>
constexpr void SetU16LE(Byte *p, uint16_t v)
{
    byteorder::setLE<2>(p, v);
}
template <TOneByte Byte>
constexpr void SetU16BE(Byte *p, uint16_t v)
{
    byteorder::setBE<2>(p, v);
}
template <TOneByte Byte>
constexpr void SetU32LE(Byte *p, uint32_t v)
{
    byteorder::setLE<4>(p, v);
}
template <TOneByte Byte>
constexpr void SetU32BE(Byte *p, uint32_t v)
{
    byteorder::setBE<4>(p, v);
}
template <TOneByte Byte>
constexpr void SetU64LE(Byte *p, uint64_t v)
{
    byteorder::setLE<8>(p, v);
}
template <TOneByte Byte>
constexpr void SetU64BE(Byte *p, uint64_t v)
{
    byteorder::setBE<8>(p, v);
}

// ---- appending to out ----
void PutU16LE(QByteArray &out, uint16_t value);
void PutU16BE(QByteArray &out, uint16_t value);
void PutU32LE(QByteArray &out, uint32_t value);
void PutU32BE(QByteArray &out, uint32_t value);
void PutU64LE(QByteArray &out, uint64_t value);
void PutU64BE(QByteArray &out, uint64_t value);

// ---- the four bytes alone ----
QByteArray U32LEBytes(uint32_t value);
QByteArray U32BEBytes(uint32_t value);

// ---- overwriting out at offset (which must leave room for the number) ----
void PatchU32LE(QByteArray &out, int64_t offset, uint32_t value);
void PatchU32BE(QByteArray &out, int64_t offset, uint32_t value);
void PatchU64LE(QByteArray &out, int64_t offset, uint64_t value);
void PatchU64BE(QByteArray &out, int64_t offset, uint64_t value);
