// The ID3v1 and Lyrics3 v2 reader on arbitrary file tails, then a save into memory whose
// 128-byte block must read back (the bytes before it may still hold a malformed Lyrics3
// block, which makes a whole-stream load fail by design).
#include "platform/files/CodePages.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kFieldWidth = 30;

// What the block holds of a title or artist: its first 30 bytes in the block's code page. A
// Lyrics3 field may have extended the value past them.
QString heldByBlock(const QString &value)
{
    QByteArray bytes = StringToWindows1252(value).left(kFieldWidth);
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return TrimControls(Windows1252ToString(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TID3v1Tag tag;
    if (tag.LoadFromStream(stream) != 0)
        return 0;
    const bool lyrics = !tag.LyricsFrames.empty();
    if (tag.SaveToStream(stream, lyrics) != 0)
        std::abort();
    const QByteArray block = stream.Bytes().right(kID3v1TagSize);
    TID3v1Tag again;
    if (block.size() != kID3v1TagSize || again.LoadFromMemory(block.constData()) != 0
        || again.Title != heldByBlock(tag.Title) || again.Artist != heldByBlock(tag.Artist))
        std::abort();
    return 0;
}
