// The ID3v1 and Lyrics3 v2 reader on arbitrary file tails, then a save into memory whose
// 128-byte block must read back (the bytes before it may still hold a malformed Lyrics3
// block, which makes a whole-stream load fail by design).
#include "tags/formats1/ID3v1Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TID3v1Tag tag;
    if (tag.LoadFromStream(stream) != 0)
        return 0;
    const bool lyrics = !tag.LyricsFrames.empty();
    if (tag.SaveToStream(stream, lyrics) != 0)
        std::abort();
    const QByteArray block = stream.Bytes().right(128);
    TID3v1Tag again;
    if (block.size() != 128 || again.LoadFromMemory(block.constData()) != 0 || again.Title != tag.Title
        || again.Artist != tag.Artist)
        std::abort();
    return 0;
}
