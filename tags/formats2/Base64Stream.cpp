#include "tags/formats2/Base64Stream.h"

#include <algorithm>
#include <cstdint>

namespace {

// Source bytes encoded per step: a multiple of 3, so that only the last chunk has padding.
constexpr int kBase64Chunk = 510;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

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
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    auto flush = [&](int chars) {
        // chars sextets give chars - 1 bytes
        const uint32_t v = group << (6 * (4 - chars));
        for (int i = 0; i < chars - 1; ++i)
            out += char(v >> (16 - 8 * i));
        group = 0;
        count = 0;
    };
    for (char c : text) {
        if (c == '=') {
            if (count >= 2)
                flush(count);
            continue;
        }
        const int v = base64Value(c);
        if (v < 0)
            continue;
        group = group << 6 | uint32_t(v);
        if (++count == 4)
            flush(4);
    }
    if (count >= 2)
        flush(count);
    destination.WriteBytes(out);
}
