// The tag front on arbitrary files by name, as the grid and the tag commands use it: load,
// set the artist and set or delete the title (and, for some inputs, add a picture large enough
// to make the tags grow), save with the automatic format choice, and load the file again. A save
// that reports failure must leave the file byte for byte as it was. One that reports success
// must give a file that reads back what was set and nothing of what was deleted, from any of
// its formats; that keeps its audio (a chunked container's unchanged), every MP4 chunk offset
// leading to the bytes it led to, a chunk list that strict readers walk as before, and no more
// bytes behind an Ogg stream or an ASF file's data than before, and every Ogg page whose checksum
// was wrong still wrong. The first byte is no part of the
// file: its bits 0-3 pick the extension, bit 4 the picture, bit 5 deletes the title, bits 6-7
// give the title's length.
#include "AudioBytes.h"
#include "ChunkWalk.h"
#include "FuzzFile.h"
#include "MP4ChunkOffsets.h"
#include "OggChecksums.h"
#include "tags/formats2/TagsLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char *const kExtensions[] = {"mp3", "flac", "oga", "ogg", "opus", "m4a", "wav", "aif",
                                   "wma", "ape",  "mpc", "wv",  "dsf",  "dff", "spx", "mp4"};

// What a successful save must have kept of the file.
bool keepsTheFile(const QByteArray &before, const QByteArray &after)
{
    // A chunked container's audio is one chunk, which no tag writer touches.
    const bool chunked = fuzz::walkChunks(before).container;
    const bool audioKept =
        chunked ? fuzz::audioBetweenTags(before) == fuzz::audioBetweenTags(after) : fuzz::keepsAudio(before, after);
    return audioKept && fuzz::keepsChunkOffsets(before, after) && fuzz::keepsChunkWalk(before, after)
           && fuzz::keepsWhatFollowsTheStream(before, after) && fuzz::keepsDamagedOggPages(before, after);
}

// Whether the reloaded title is that of an ID3v1 block which the first load refused (a damaged
// Lyrics3 block in front of it, which the format's own structure overlaps) and which the save
// left as it was. Such a block is no tag the save writes: when the save rewrites the bytes where
// that Lyrics3 block began (an Opus packet's padding, which the writer may drop), the block reads
// again and its title shows through a deleted one. Mutagen and FFmpeg read no ID3v1 there, and
// the program never showed it.
bool showsARefusedID3v1Title(bool refusedBefore, const QByteArray &before, const QByteArray &after,
                             const TTags &reloaded)
{
    constexpr qsizetype kID3v1Size = 128;
    return refusedBefore && before.size() >= kID3v1Size && before.endsWith(after.right(kID3v1Size))
           && before.right(kID3v1Size).startsWith("TAG") && reloaded.ID3v1Tag.Loaded
           && reloaded.GetTag(QStringLiteral("TITLE")) == reloaded.ID3v1Tag.Title;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    static_assert(std::size(kExtensions) == 16);
    const QString path = fuzz::scratchFile(QString::fromLatin1(kExtensions[choice & 0x0F]));
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::writeFile(path, input);

    TTags tags;
    try {
        tags.LoadFromFile(path);
    } catch (const std::exception &) {
        // The stream-header readers may raise to the caller; everything else is guarded.
        return 0;
    }
    // Short ASCII values, which every format (ID3v1's 30 characters too) stores unchanged.
    const QString artist = QStringLiteral("fuzz artist");
    const bool deleteTitle = choice & 0x20;
    const QString title = deleteTitle ? QString() : QString(qsizetype(1 + (choice >> 6) * 9), u't');
    tags.SetTag(QStringLiteral("ARTIST"), artist);
    if (deleteTitle)
        tags.Clear(QStringLiteral("TITLE"));
    else
        tags.SetTag(QStringLiteral("TITLE"), title);
    if (choice & 0x10) {
        TMemoryStream picture(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20000, 'p'));
        tags.AddCoverArt(QStringLiteral("big"), picture, QStringLiteral("image/jpeg"))->CoverType = 3;
    }
    const bool id3v1Refused = !tags.ID3v1Tag.Loaded;
    if (tags.SaveToFile(path, TTagType::ttAutomatic) != 0) {
        if (fuzz::readFile(path) != input)
            std::abort();
        return 0;
    }
    const QByteArray saved = fuzz::readFile(path);
    if (!keepsTheFile(input, saved))
        std::abort();
    TTags reloaded;
    try {
        reloaded.LoadFromFile(path);
    } catch (const std::exception &) {
        std::abort();
    }
    if (reloaded.GetTag(QStringLiteral("ARTIST")) != artist)
        std::abort();
    if (reloaded.GetTag(QStringLiteral("TITLE")) != title
        && !(deleteTitle && showsARefusedID3v1Title(id3v1Refused, input, saved, reloaded)))
        std::abort();
    return 0;
}
