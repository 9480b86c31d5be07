#include "tags/formats2/OggStreamLayout.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/OggPageStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The largest page: a full lacing table of 255-byte segments.
constexpr int64_t kOggMaxPageSize = kOggFullHeaderSize + int64_t(kOggMaxSegments) * 255;
// Pages are renumbered a block at a time, so that a long file costs few reads and writes.
constexpr int64_t kCopyBlock = 1 << 20;

struct TPageAt {
    TOggHeader Header;
    int64_t Size = 0;
};

// The whole page at the stream's position; false when the bytes there are not a page that
// ends inside the stream. The position is left after the header and lacing values.
bool readPageHeader(TStream &stream, int64_t size, TPageAt &page)
{
    const int64_t start = stream.Position();
    uint8_t bytes[kOggFullHeaderSize];
    if (stream.Read(bytes, kOggHeaderSize) != kOggHeaderSize || std::memcmp(bytes, "OggS", 4) != 0)
        return false;
    const int segments = bytes[26];
    if (stream.Read(bytes + kOggHeaderSize, segments) != segments)
        return false;
    page.Header.Decode(bytes, kOggHeaderSize + segments);
    page.Size = page.Header.HeaderSize() + page.Header.DataSize();
    return FitsWithin(start, page.Size, size);
}

// Size of the whole page at the start of p, 0 when no complete page begins there.
qsizetype wholePageAt(const uint8_t *p, qsizetype left)
{
    if (left < kOggHeaderSize || std::memcmp(p, "OggS", 4) != 0 || left < kOggHeaderSize + p[26])
        return 0;
    qsizetype size = kOggHeaderSize + p[26];
    for (int i = 0; i < p[26]; ++i)
        size += p[kOggHeaderSize + i];
    return size <= left ? size : 0;
}

} // namespace

bool ReadOggHeaderLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason, TOggPacketBytes packetBytes)
{
    layout = TOggStreamLayout();
    const int64_t size = stream.Size();
    int64_t position = oggStart;
    int pageIndex = 0;
    // Packets completed so far, the identification packet being number 0.
    int packetsEnded = 0;
    QByteArray packet;
    while (position < size && packetsEnded <= headerPackets) {
        stream.SetPosition(position);
        TPageAt page;
        if (!readPageHeader(stream, size, page))
            break;
        const TOggHeader &h = page.Header;
        if (pageIndex == 0) {
            if (!(h.TypeFlag & kOggFlagFirst)) {
                reason = QStringLiteral("The first page does not begin a logical stream");
                return false;
            }
            layout.Serial = h.Serial;
        } else if (h.Serial != layout.Serial) {
            // Another stream beside this one.
            layout.OtherStreams = true;
            if (packetsEnded > 0)
                layout.HeaderPagesContiguous = false;
            position += page.Size;
            continue;
        } else if (h.TypeFlag & kOggFlagFirst) {
            reason = QStringLiteral("A page in the middle of the stream begins it again");
            return false;
        }
        const bool endsStream = h.TypeFlag & kOggFlagLast;

        const bool continued = h.TypeFlag & kOggFlagContinued;
        if (continued != !packet.isEmpty() && packetsEnded > 0) {
            reason = QStringLiteral("The header pages do not continue their packets consistently");
            return false;
        }
        if (pageIndex == 1) {
            layout.HeaderStart = position;
            layout.FirstHeaderPageNumber = h.PageNumber;
        }
        // Read only when some of it is kept: the stream stands at the page's data until then.
        QByteArray data;
        qsizetype at = 0;
        for (int i = 0; i < h.Segments; ++i) {
            const int lacing = h.LacingValues[size_t(i)];
            if (packetsEnded > headerPackets) {
                reason = QStringLiteral("The last header page also carries audio");
                return false;
            }
            if (packetsEnded > 0) {
                const bool whole =
                    packetBytes == TOggPacketBytes::All
                    || (packetBytes == TOggPacketBytes::StartsButLastWhole && packetsEnded == headerPackets);
                const qsizetype room = std::max<qsizetype>(0, kOggPacketStartKept - packet.size());
                const qsizetype kept = whole ? lacing : std::min<qsizetype>(lacing, room);
                if (kept > 0 && data.isNull())
                    data = stream.ReadBytes(h.DataSize());
                packet.append(data.constData() + at, kept);
            }
            at += lacing;
            if (lacing < 255) {
                if (packetsEnded > 0)
                    layout.Packets.push_back(std::exchange(packet, QByteArray()));
                ++packetsEnded;
            }
        }
        // The identification packet fills the first page alone.
        if (pageIndex == 0 && (packetsEnded != 1 || h.Segments == 0 || h.LacingValues[h.Segments - 1u] == 255)) {
            reason = QStringLiteral("The identification header does not fill the first page");
            return false;
        }
        if (pageIndex > 0)
            ++layout.HeaderPageCount;
        if (packetsEnded > headerPackets) {
            layout.HeaderEnd = position + page.Size;
            layout.HeadersEndStream = endsStream;
        } else if (endsStream) {
            reason = QStringLiteral("The pages end inside the header packets");
            return false;
        }
        position += page.Size;
        ++pageIndex;
    }
    if (pageIndex == 0) {
        reason = QStringLiteral("No Ogg page found");
        return false;
    }
    if (packetsEnded <= headerPackets) {
        reason = QStringLiteral("The pages end inside the header packets");
        return false;
    }
    return true;
}

namespace {

// The new number of each of the stream's own pages after its headers.
class TPageNumbering {
public:
    TPageNumbering(const TOggStreamLayout &layout, int newHeaderPageCount, bool keepGaps)
        : next_(layout.FirstHeaderPageNumber + uint32_t(newHeaderPageCount)),
          shift_(uint32_t(newHeaderPageCount - layout.HeaderPageCount)), keepGaps_(keepGaps)
    {
    }

    uint32_t numberFor(uint32_t old)
    {
        const uint32_t shifted = old + shift_;
        if (keepGaps_)
            return shifted;
        closedGap_ = closedGap_ || next_ != shifted;
        return next_++;
    }

    // Pages of another stream turned up: from now on gaps are kept. False when gaps were closed
    // already, so that the pages numbered so far differ from what keeping them would give.
    bool keepGapsFromHere()
    {
        keepGaps_ = true;
        return !closedGap_;
    }

private:
    uint32_t next_;
    uint32_t shift_;
    bool keepGaps_;
    bool closedGap_ = false;
};

// One pass of the copy; false when it has to be made again keeping gaps (see keepGapsFromHere).
bool copyPagesOnce(TStream &source, const TOggStreamLayout &layout, TPageNumbering numbering, TStream &destination)
{
    // Where no other stream's page stands among the old header pages, the copy begins behind
    // them: they would all be left out.
    int64_t position = layout.HeaderPagesContiguous ? layout.HeaderEnd : layout.HeaderStart;
    QByteArray buffer(qsizetype(kCopyBlock + kOggMaxPageSize), Qt::Uninitialized);
    auto *bytes = reinterpret_cast<uint8_t *>(buffer.data());
    // The file position of bytes[0] is position; filled: how many bytes from there it holds.
    qsizetype filled = 0;
    bool endOfStreamSeen = layout.HeadersEndStream;
    bool pagesGoOn = true;
    source.SetPosition(position);
    while (true) {
        filled += qsizetype(source.Read(bytes + filled, buffer.size() - filled));
        if (filled == 0)
            return true;
        // Pages from bytes[0] to bytes[at]; those from keptFrom on go to destination as they now are.
        qsizetype at = 0, keptFrom = 0;
        while (pagesGoOn) {
            uint8_t *page = bytes + at;
            const qsizetype size = wholePageAt(page, filled - at);
            if (size == 0)
                break;
            const bool own = GetU32LE(page + 14) == layout.Serial;
            if (own && position + at < layout.HeaderEnd) {
                // An old header page.
                destination.WriteBuffer(bytes + keptFrom, at - keptFrom);
                keptFrom = at + size;
            } else if (!own || endOfStreamSeen) {
                if (!numbering.keepGapsFromHere())
                    return false;
            } else {
                const uint8_t flags = page[5];
                if (flags & kOggFlagFirst)
                    throw EOggStreamError("A page in the middle of the stream begins it again");
                endOfStreamSeen = flags & kOggFlagLast;
                RenumberPage(page, size, numbering.numberFor(GetU32LE(page + kOggPageNumberOffset)));
            }
            at += size;
        }
        // Not a page: what is left is kept as it is.
        if (at == 0) {
            pagesGoOn = false;
            at = filled;
        }
        destination.WriteBuffer(bytes + keptFrom, at - keptFrom);
        std::memmove(bytes, bytes + at, size_t(filled - at));
        filled -= at;
        position += at;
    }
}

} // namespace

void CopyPagesAfterHeaders(TStream &source, const TOggStreamLayout &layout, int newHeaderPageCount,
                           TStream &destination)
{
    const int64_t start = destination.Position();
    if (copyPagesOnce(source, layout, TPageNumbering(layout, newHeaderPageCount, layout.OtherStreams), destination))
        return;
    destination.SetSize(start);
    destination.SetPosition(start);
    copyPagesOnce(source, layout, TPageNumbering(layout, newHeaderPageCount, true), destination);
}
