// Taking tags out of arbitrary files and writing Lyrics3, by name as the front does it. The
// first byte picks one of:
// - the removal of an emptied ID3v2 tag: from MPEG audio only the leading tag goes (the file
//   becomes a tail of itself); a WAVE, RF64, AIFF, DSF or DSDIFF container still walks to its
//   end when it did before, keeps its audio, and its readers find no tag;
// - the removal of an ID3v1 tag (with the Lyrics3 block before it): the file becomes a head of
//   itself;
// - an ID3v1 save with a Lyrics3 block: what was set reads back.
// Whatever fails leaves the file byte-identical.
#include "ContainerCheck.h"
#include "FuzzFile.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Removal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void removeID3v2(const QString &path, const QByteArray &input)
{
    const int result = RemoveID3v2TagFromFile(path, false);
    const QByteArray after = fuzz::readFile(path);
    if (result != 0) {
        if (after != input)
            std::abort();
        return;
    }
    const fuzz::TContainerState before = fuzz::containerState(input);
    if (before.kind == fuzz::TContainerState::None) {
        if (!input.endsWith(after))
            std::abort();
        return;
    }
    const fuzz::TContainerState state = fuzz::containerState(after);
    if (!fuzz::keepsContainer(input, before, after, state)
        || (before.id3.startsWith("ID3") && state.id3.startsWith("ID3") && state.id3 == before.id3))
        std::abort();
}

void removeID3v1(const QString &path, const QByteArray &input)
{
    const int result = RemoveID3v1TagFromFile(path, false);
    const QByteArray after = fuzz::readFile(path);
    if (result == 0 ? !input.startsWith(after) : after != input)
        std::abort();
}

void saveLyrics(const QString &path, const QByteArray &input, uint8_t choice)
{
    TID3v1Tag tag;
    tag.LoadFromFile(path);
    const QString title = QStringLiteral("fuzz title");
    const QString lyrics(qsizetype(1 + choice * 37), u'l');
    tag.Title = title;
    tag.SetLyricsFrame(QStringLiteral("LYR"), lyrics);
    if (tag.SaveToFile(path, true) != 0) {
        if (fuzz::readFile(path) != input)
            std::abort();
        return;
    }
    TID3v1Tag again;
    if (again.LoadFromFile(path) != 0 || again.Title != title)
        std::abort();
    const TID3LyricsFrame *frame = again.FindLyricsFrame(QStringLiteral("LYR"));
    if (!frame || frame->Data != lyrics)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const QString path = fuzz::scratchFile(QStringLiteral("mp3"));
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::writeFile(path, input);
    switch (choice % 3) {
    case 0: removeID3v2(path, input); break;
    case 1: removeID3v1(path, input); break;
    default: saveLyrics(path, input, choice); break;
    }
    return 0;
}
