/*
 * Reads integers and byte runs off one cursor: every read goes through take(), which checks the
 * count against the block, then hands back a pointer and moves on.
 */
#include "tags/formats2/ByteReader.h"

#include "tags/formats1/Bounds.h"

// A count that does not fit raises before pos_ moves, so the cursor still stands where the failed
// read began.
const uint8_t *TByteReader::take(uint64_t count)
{
    if (!FitsWithin(pos_, count, bytes_.size()))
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
    return GetU16LE(take(2));
}

uint16_t TByteReader::U16BE()
{
    return GetU16BE(take(2));
}

uint32_t TByteReader::U32LE()
{
    return GetU32LE(take(4));
}

uint32_t TByteReader::U32BE()
{
    return GetU32BE(take(4));
}

uint64_t TByteReader::U64LE()
{
    return GetU64LE(take(8));
}

uint64_t TByteReader::U64BE()
{
    return GetU64BE(take(8));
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
