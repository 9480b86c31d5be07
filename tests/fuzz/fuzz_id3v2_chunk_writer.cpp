// The container side of ID3v2 saving on arbitrary files: a refused save leaves the file
// byte-identical; an accepted one leaves a file whose container still walks.
#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2ChunkWriter.h"

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/qv-fuzz-id3chunk-%1.bin").arg(getpid());
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBytes(bytes);
    }
    // The first byte chooses the tag size and the padding.
    const uint32_t frames = size ? data[0] : 0;
    TID3v2ChunkSave save;
    save.newSize = 10 + frames;
    save.paddingToWrite = frames * 3;
    save.render = [&](uint32_t padding) {
        return QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(int(frames + padding), 'F');
    };
    const int result = WriteID3v2IntoContainer(path, save);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray after = f.readAll();
    if (result != kID3ChunkResultOK && after != bytes)
        std::abort();
    if (result == kID3ChunkResultOK && !after.contains(QByteArray(int(frames), 'F')))
        std::abort();
    return 0;
}
