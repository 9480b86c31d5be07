// The tag front's save on arbitrary bytes: a load, an edit of a common tag and the pictures,
// an automatic save into the same bytes in memory and a reload of what it wrote. Whatever the
// save answers, the audio bytes of the input are all still in the stream after it; a save that
// reports failure leaves the stream byte for byte as it was, and one that reports success gives
// bytes that read back the artist that was set, keep every MP4 chunk offset leading to the bytes
// it led to (behind a leading ID3v2 tag too) and a chunk list that strict readers walk as before,
// put no more bytes behind an Ogg stream than there were, and leave every Ogg page whose checksum
// was wrong wrong.
#include "AudioBytes.h"
#include "ChunkWalk.h"
#include "MP4ChunkOffsets.h"
#include "OggChecksums.h"
#include "tags/formats2/TagsLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TTags tags;
    try {
        tags.LoadFromMemory(data, int64_t(size));
    } catch (const std::exception &) {
        // The stream-header readers may raise to the caller; everything else is guarded.
        return 0;
    }
    const QString artist = QStringLiteral("fuzz");
    tags.SetTag(QStringLiteral("ARTIST"), artist);
    tags.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10"));
    TMemoryStream picture(QByteArray("\x89PNG\r\n\x1A\n", 8));
    tags.AddCoverArt(QStringLiteral("p"), picture, QStringLiteral("image/png"))->CoverType = 4;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream target(input);
    const int result = tags.SaveToStream(target, false, TTagType::ttAutomatic);
    const QByteArray &after = target.Bytes();
    if (!fuzz::keepsAudio(input, after))
        std::abort();
    if (result != 0) {
        if (after != input)
            std::abort();
        return 0;
    }
    if (!fuzz::keepsChunkOffsets(input, after) || !fuzz::keepsChunkWalk(input, after)
        || !fuzz::keepsWhatFollowsTheStream(input, after) || !fuzz::keepsDamagedOggPages(input, after))
        std::abort();
    TTags reloaded;
    try {
        target.SetPosition(0);
        reloaded.LoadFromStream(target, false);
    } catch (const std::exception &) {
        // As on loading the input, a stream-header reader may raise.
        return 0;
    }
    if (reloaded.GetTag(QStringLiteral("ARTIST")) != artist)
        std::abort();
    return 0;
}
