#pragma once
// Where the header packets of the first logical stream of an Ogg file lie, found by walking
// every page by its own lacing values: the pages that carry the comment header (and the setup
// header that follows it), the packets themselves whole, and where the pages end. A writer
// replaces exactly those pages, renumbers the stream's later pages and copies every page of
// the other streams (multiplexed beside it, as Theora video with Vorbis sound, or chained after
// it) unchanged; a layout that would make that unsafe (a header sharing its last page with
// audio, header pages that do not continue their packets) is refused.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct TOggStreamLayout {
    uint32_t Serial = 0;
    // Position of the page on which the first packet after the identification begins, and
    // the position after the page on which the last header packet ends.
    int64_t HeaderStart = 0;
    int64_t HeaderEnd = 0;
    // The page number stored in the first header page, and how many pages the headers take.
    uint32_t FirstHeaderPageNumber = 0;
    int HeaderPageCount = 0;
    // The last header page closes the logical stream (a stream without audio).
    bool HeadersEndStream = false;
    // The header packets after the identification, whole, in stream order.
    std::vector<QByteArray> Packets;
    // Where whole pages end: the bytes from here on (trailing data, a truncated page) are
    // not pages and are kept as they are.
    int64_t PagesEnd = 0;
    // Pages of other logical streams stand among the pages, and where the stream's own pages
    // end (after its end-of-stream page; PagesEnd when it has none).
    bool OtherStreams = false;
    int64_t StreamEnd = 0;
    // No page of another stream stands between the header pages.
    bool HeaderPagesContiguous = true;
};

// Walks the pages from oggStart up to the end of the header packets. headerPackets: how many
// packets after the identification packet are headers (1 for Opus, 2 for Vorbis and Theora).
// Fills everything but PagesEnd and StreamEnd (OtherStreams only as far as it walked): enough
// to write header pages of the same size in place without reading the audio. False with a
// reason in English when the stream cannot be rewritten safely.
bool ReadOggHeaderLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason);
// Walks the rest of the pages after the headers that ReadOggHeaderLayout found: where the
// pages end and whether other streams stand among them, as a rebuild needs to know.
bool ReadOggPagesAfterHeaders(TStream &stream, TOggStreamLayout &layout, QString &reason);
// Both walks, one after the other.
bool ReadOggStreamLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason);

// Appends the pages from layout.HeaderEnd to layout.PagesEnd to destination: the stream's own
// pages (up to its end) with their numbers moved by shift, every other page as it is; the
// stream's header pages among them (those before HeaderEnd) are left out.
void CopyPagesAfterHeaders(TStream &source, const TOggStreamLayout &layout, int64_t shift, TStream &destination);

// Appends the whole pages of source between from and to to destination, numbered from
// firstPageNumber. A page whose checksum was wrong keeps a wrong one (off by the same bits),
// so that renumbering never makes a damaged page look sound.
void CopyPagesRenumbered(TStream &source, int64_t from, int64_t to, uint32_t firstPageNumber, TStream &destination);
