#pragma once
// Byte builders and file helpers shared by the tag tests of both tag folders.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <cstdint>
#include <zlib.h>

namespace tagtest {

// A memory stream that counts the bytes read from it: what a reader or a save takes of a file.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void *buffer, int64_t count) override
    {
        const int64_t n = TMemoryStream::Read(buffer, count);
        bytesRead += n;
        return n;
    }
    int64_t bytesRead = 0;
};

inline QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

inline QByteArray be32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

inline QByteArray le32(uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

inline QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// zlib's format at the best compression, as taggers compress frames.
inline QByteArray zlibOf(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace tagtest
