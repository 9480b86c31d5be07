#pragma once
// Where the header packets of the first logical stream of an Ogg file lie, found by walking
// every page by its own lacing values: the pages that carry the comment header (and the setup
// header that follows it) and the packets themselves whole. A writer
// replaces exactly those pages, renumbers the stream's later pages and copies every page of
// the other streams (multiplexed beside it, as Theora video with Vorbis sound, or chained after
// it) unchanged; a layout that would make that unsafe (a header sharing its last page with
// audio, header pages that do not continue their packets) is refused.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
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
    // The header packets after the identification, in stream order (see TOggPacketBytes).
    std::vector<QByteArray> Packets;
    // Pages of other logical streams stand among the pages walked.
    bool OtherStreams = false;
    // No page of another stream stands between the header pages.
    bool HeaderPagesContiguous = true;
};

// What Packets holds: every header packet whole; or of each only its first kOggPacketStartKept
// bytes (enough to tell what it is), the last one whole or not.
enum class TOggPacketBytes { All, Starts, StartsButLastWhole };
constexpr qsizetype kOggPacketStartKept = 16;

// Walks the pages from oggStart up to the end of the header packets. headerPackets: how many
// packets after the identification packet are headers (1 for Opus, 2 for Vorbis and Theora).
// Enough to write header pages of the same size in place without reading the audio. False
// with a reason in English when the stream cannot be rewritten safely.
bool ReadOggHeaderLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason, TOggPacketBytes packetBytes = TOggPacketBytes::All);

// A stream that turns out, while its pages are copied, not to be safe to rewrite.
class EOggStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends to destination what follows the header pages in a file rebuilt with
// newHeaderPageCount new header pages, reading source once to its end in large blocks, from
// behind the old header pages (from layout.HeaderStart where other streams' pages stand among
// them): the stream's own later pages renumbered, the pages of other streams (beside it, or
// chained after its end) as they are, the old header pages left out, and whatever
// follows the last whole page (trailing data, a truncated page) as it is. In a file of one
// stream the pages are numbered on one by one after the new headers; where other streams
// stand among them, each page's number moves by the change in the header page count, so that
// a gap stays a gap. A page whose checksum was wrong keeps a wrong one (off by the same bits),
// so that renumbering never makes a damaged page look sound. Raises EOggStreamError when a
// later page begins the stream again; destination is then to be thrown away.
void CopyPagesAfterHeaders(TStream &source, const TOggStreamLayout &layout, int newHeaderPageCount,
                           TStream &destination);
