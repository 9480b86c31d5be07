#pragma once
// Puts newly built header pages of a single-stream Ogg file in place of the old ones: in
// place, as one write, when they take exactly the old pages' bytes and number, so that no
// other page changes; otherwise the whole file is rebuilt (the bytes before the headers, the
// new pages, the following pages renumbered, anything after the pages as it was) and
// replaces the old one only once it is complete.

#include "platform/files/Stream.h"
#include "tags/formats2/OggStreamLayout.h"

#include <QByteArray>
#include <QString>

struct TOggHeaderPages {
    QByteArray Bytes;
    int PageCount = 0;
};

// True when the new pages can overwrite the old ones without touching any other page.
bool FitsInPlace(const TOggStreamLayout &layout, const TOggHeaderPages &pages);

// Writes into the file, whose content source reads (as laid out by layout). Raises
// EFOpenError when the file cannot be opened for writing, EFileReplaceError when the
// rebuilt file cannot be made beside it or put in place, EOggStreamError when a page met while
// rebuilding makes the stream unsafe to rewrite, other errors as they come; the file is
// unchanged then.
void ReplaceOggHeaderPages(const QString &fileName, TStream &source, const TOggStreamLayout &layout,
                           const TOggHeaderPages &pages, bool allowInPlace, bool keepModificationTime);
// The same for a stream holding the file, which is left at its start. A rebuilt stream is
// made whole in memory before the stream receives it.
void ReplaceOggHeaderPages(TStream &target, const TOggStreamLayout &layout, const TOggHeaderPages &pages,
                           bool allowInPlace);
