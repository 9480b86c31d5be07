// The container side of ID3v2 saving and removal on arbitrary files, by name: a refused write
// leaves the file byte-identical; an accepted one leaves a container that still walks to its
// end when it did before (and gets no tag chunk where its walk stopped short), whose audio is
// as it was, and in which the readers find the tag that was written (or, after a removal, no
// tag at all). The first byte is no part of the file: its top bit asks for a removal, the
// other bits give the size of the tag and its padding.
#include "ContainerCheck.h"
#include "FuzzFile.h"
#include "tags/formats1/ID3v2ChunkWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A tag of the given frame bytes and padding whose header states its true size, as the
// readers require of a tag they find.
QByteArray madeUpTag(uint32_t frames, uint32_t padding)
{
    const uint32_t size = frames + padding;
    QByteArray tag("ID3\x03\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((size >> shift) & 0x7F));
    return tag + QByteArray(int(frames), 'F') + QByteArray(int(padding), '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString path = fuzz::scratchFile(QStringLiteral("bin"));
    const uint8_t choice = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::writeFile(path, bytes);
    const fuzz::TContainerState before = fuzz::containerState(bytes);

    const uint32_t frames = choice & 0x7F;
    const bool removal = choice & 0x80;
    int result = 0;
    QByteArray tag;
    if (removal) {
        result = RemoveID3v2FromContainer(path, false);
    } else {
        TID3v2ChunkSave save;
        save.newSize = 10 + frames;
        save.paddingToWrite = frames * 3;
        save.render = [&](uint32_t padding) {
            tag = madeUpTag(frames, padding);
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
    if (!fuzz::keepsContainer(bytes, before, after, state))
        std::abort();
    // Readers pass over a chunk of the tag's name that holds no tag, so what was written is
    // what they find.
    if (removal ? state.id3.startsWith("ID3") && before.id3.startsWith("ID3") : !state.id3.startsWith(tag))
        std::abort();
    return 0;
}
