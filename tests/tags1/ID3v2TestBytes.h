#pragma once
// Builders of crafted ID3v2 bytes shared by the ID3v2 tests.

#include "tags/formats1/ID3v2Helpers.h"
#include "tests/tags1/TagTestBytes.h"

#include <QByteArray>
#include <QString>

namespace id3test {

using namespace tagtest;

inline QByteArray syncSafe(uint32_t v)
{
    uint8_t b[4];
    EncodeSyncSafeInteger(v, b);
    return QByteArray(reinterpret_cast<const char *>(b), 4);
}

inline QByteArray be(uint32_t v, int n)
{
    QByteArray out;
    for (int i = n - 1; i >= 0; --i)
        out.append(char(v >> (8 * i)));
    return out;
}

// A frame with its header in the layout of the version (2: 3-byte ID and size).
inline QByteArray frame(int version, const char *id, const QByteArray &payload, uint16_t flags = 0)
{
    if (version == 2)
        return QByteArray(id, 3) + be(uint32_t(payload.size()), 3) + payload;
    return QByteArray(id, 4) + (version == 4 ? syncSafe(uint32_t(payload.size())) : be(uint32_t(payload.size()), 4))
           + be(flags, 2) + payload;
}

inline QByteArray tag(int version, const QByteArray &frames, int padding = 0, uint8_t flags = 0)
{
    return QByteArray("ID3") + char(version) + char(0) + char(flags) + syncSafe(uint32_t(frames.size() + padding))
           + frames + QByteArray(padding, '\0');
}

} // namespace id3test
