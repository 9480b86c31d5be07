#include "tags/formats2/Base64Stream.h"

#include <algorithm>
#include <cstdint>

namespace {

// Source bytes encoded per step: a multiple of 3, so that only the last chunk has padding.
constexpr int kBase64Chunk = 510;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character, -1 outside the alphabet.
struct TBase64Values {
    int8_t of[256];
    constexpr TBase64Values() : of()
    {
        for (int8_t &value : of)
            value = -1;
        for (int i = 0; i < 64; ++i)
            of[uint8_t(kBase64Alphabet[i])] = int8_t(i);
    }
};
constexpr TBase64Values kBase64Values;

} // namespace

void EncodeBase64Stream(TStream &source, TStream &destination)
{
    for (;;) {
        const QByteArray chunk = source.ReadBytes(kBase64Chunk);
        if (chunk.isEmpty())
            return;
        QByteArray text;
        for (qsizetype i = 0; i < chunk.size(); i += 3) {
            const int n = int(std::min<qsizetype>(3, chunk.size() - i));
            uint32_t v = uint32_t(uint8_t(chunk[i])) << 16;
            if (n > 1)
                v |= uint32_t(uint8_t(chunk[i + 1])) << 8;
            if (n > 2)
                v |= uint8_t(chunk[i + 2]);
            text += kBase64Alphabet[(v >> 18) & 63];
            text += kBase64Alphabet[(v >> 12) & 63];
            text += n > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
            text += n > 2 ? kBase64Alphabet[v & 63] : '=';
        }
        destination.WriteBytes(text);
    }
}

void DecodeBase64Stream(TStream &source, TStream &destination)
{
    const QByteArray text = source.ReadBytes(source.Size() - source.Position());
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *end = out.data();
    uint32_t group = 0;
    int count = 0;
    auto flush = [&](int chars) {
        // chars sextets give chars - 1 bytes
        const uint32_t v = group << (6 * (4 - chars));
        for (int i = 0; i < chars - 1; ++i)
            *end++ = char(v >> (16 - 8 * i));
        group = 0;
        count = 0;
    };
    for (char c : text) {
        if (c == '=') {
            if (count >= 2)
                flush(count);
            continue;
        }
        const int v = kBase64Values.of[uint8_t(c)];
        if (v < 0)
            continue;
        group = group << 6 | uint32_t(v);
        if (++count == 4)
            flush(4);
    }
    if (count >= 2)
        flush(count);
    out.truncate(end - out.constData());
    destination.WriteBytes(out);
}
