// The container side of ID3v2 saving and removal on arbitrary files, by name: a refused write
// leaves the file byte-identical; an accepted one leaves a container that still walks when it
// walked before, in which the readers find the tag that was written (or, after a removal, no
// tag at all).
#include "ContainerCheck.h"
#include "FuzzFile.h"
#include "tags/formats1/ID3v2ChunkWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzz::scratchFile(QStringLiteral("bin"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::writeFile(path, bytes);
    const fuzz::TContainerState before = fuzz::containerState(bytes);

    // The first byte chooses the tag size and the padding; its top bit a removal instead.
    const uint32_t frames = size ? data[0] & 0x7F : 0;
    const bool removal = size && (data[0] & 0x80);
    int result = 0;
    QByteArray tag;
    if (removal) {
        result = RemoveID3v2FromContainer(path, false);
    } else {
        TID3v2ChunkSave save;
        save.newSize = 10 + frames;
        save.paddingToWrite = frames * 3;
        save.render = [&](uint32_t padding) {
            tag = QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(int(frames), 'F') + QByteArray(int(padding), '\0');
            return tag;
        };
        result = WriteID3v2IntoContainer(path, save);
    }
    const QByteArray after = fuzz::readFile(path);
    if (result != kID3ChunkResultOK) {
        if (after != bytes)
            std::abort();
        return 0;
    }
    const fuzz::TContainerState state = fuzz::containerState(after);
    if (state.kind != before.kind || (before.walks && !state.walks))
        std::abort();
    // Readers pass over a chunk of the tag's name that holds no tag, so what was written is
    // what they find.
    if (removal ? state.id3.startsWith("ID3") && before.id3.startsWith("ID3") : !state.id3.startsWith(tag))
        std::abort();
    return 0;
}
