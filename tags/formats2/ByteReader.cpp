#include "tags/formats2/ByteReader.h"

const uint8_t *TByteReader::take(uint64_t count)
{
    if (count > uint64_t(Remaining()))
        throw ETagFormatError(QStringLiteral("Length %1 runs past the end of its block").arg(count));
    const auto *p = reinterpret_cast<const uint8_t *>(bytes_.constData()) + pos_;
    pos_ += qsizetype(count);
    return p;
}

uint8_t TByteReader::U8()
{
    return *take(1);
}

uint16_t TByteReader::U16LE()
{
    return GetLE16(take(2));
}

uint16_t TByteReader::U16BE()
{
    const uint8_t *p = take(2);
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t TByteReader::U32LE()
{
    return GetLE32(take(4));
}

uint32_t TByteReader::U32BE()
{
    return GetBE32(take(4));
}

uint64_t TByteReader::U64LE()
{
    const uint64_t low = U32LE();
    return low | uint64_t(U32LE()) << 32;
}

uint64_t TByteReader::U64BE()
{
    const uint64_t high = U32BE();
    return high << 32 | U32BE();
}

QByteArray TByteReader::Bytes(uint64_t count)
{
    const uint8_t *p = take(count);
    return QByteArray(reinterpret_cast<const char *>(p), qsizetype(count));
}

void TByteReader::Skip(uint64_t count)
{
    take(count);
}
