#include "tags/formats1/ChunkIO.h"

#include "tags/formats1/ID3v2Helpers.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t readNumber(TStream &stream, int bytes, bool bigEndian)
{
    uint8_t b[8];
    ReadZeroFilled(stream, b, bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(b[i]) << (8 * (bigEndian ? bytes - 1 - i : i));
    return v;
}

void putNumber(QByteArray &out, uint64_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

void patchNumber(QByteArray &out, int64_t offset, uint64_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        out[qsizetype(offset + i)] = char(value >> (8 * (bigEndian ? bytes - 1 - i : i)));
}

} // namespace

QByteArray ReadChunkID(TStream &stream)
{
    QByteArray id(4, '\0');
    ReadZeroFilled(stream, id.data(), 4);
    return id;
}

bool ReadsChunkID(TStream &stream, const char *id)
{
    return ReadChunkID(stream) == QByteArray(id, 4);
}

uint16_t ReadU16LE(TStream &stream) { return uint16_t(readNumber(stream, 2, false)); }
uint32_t ReadU32LE(TStream &stream) { return uint32_t(readNumber(stream, 4, false)); }
uint64_t ReadU64LE(TStream &stream) { return readNumber(stream, 8, false); }
uint16_t ReadU16BE(TStream &stream) { return uint16_t(readNumber(stream, 2, true)); }
uint32_t ReadU32BE(TStream &stream) { return uint32_t(readNumber(stream, 4, true)); }
uint64_t ReadU64BE(TStream &stream) { return readNumber(stream, 8, true); }

void PutU16LE(QByteArray &out, uint16_t value) { putNumber(out, value, 2, false); }
void PutU32LE(QByteArray &out, uint32_t value) { putNumber(out, value, 4, false); }
void PutU64LE(QByteArray &out, uint64_t value) { putNumber(out, value, 8, false); }
void PutU32BE(QByteArray &out, uint32_t value) { putNumber(out, value, 4, true); }
void PutU64BE(QByteArray &out, uint64_t value) { putNumber(out, value, 8, true); }
void PatchU32LE(QByteArray &out, int64_t offset, uint32_t value) { patchNumber(out, offset, value, 4, false); }
void PatchU64LE(QByteArray &out, int64_t offset, uint64_t value) { patchNumber(out, offset, value, 8, false); }
void PatchU32BE(QByteArray &out, int64_t offset, uint32_t value) { patchNumber(out, offset, value, 4, true); }
void PatchU64BE(QByteArray &out, int64_t offset, uint64_t value) { patchNumber(out, offset, value, 8, true); }

void CopyExactly(TStream &source, TStream &target, uint64_t count)
{
    QByteArray block(int(std::min<uint64_t>(count, kChunkCopyBlockSize)), '\0');
    while (count > 0) {
        const int64_t want = int64_t(std::min<uint64_t>(count, kChunkCopyBlockSize));
        const int64_t got = source.Read(block.data(), want);
        if (got <= 0)
            throw EReadError(QStringLiteral("The source ended before all its bytes were copied"));
        target.WriteBuffer(block.constData(), got);
        count -= uint64_t(got);
    }
}
