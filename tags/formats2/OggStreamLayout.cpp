#include "tags/formats2/OggStreamLayout.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/OggPageStream.h"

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

// Size of the whole page at offset of bytes, 0 when no complete page begins there.
qsizetype wholePageAt(const QByteArray &bytes, qsizetype offset)
{
    const qsizetype left = bytes.size() - offset;
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + offset;
    if (left < kOggHeaderSize || std::memcmp(p, "OggS", 4) != 0 || left < kOggHeaderSize + p[26])
        return 0;
    qsizetype size = kOggHeaderSize + p[26];
    for (int i = 0; i < p[26]; ++i)
        size += p[kOggHeaderSize + i];
    return size <= left ? size : 0;
}

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A stored checksum that was wrong stays wrong by as much: the page's damage is kept.
void renumberPage(uint8_t *page, qsizetype size, uint32_t number)
{
    const uint32_t old = GetU32LE(page + kOggPageNumberOffset);
    if (old == number)
        return;
    putLe32(page + kOggPageNumberOffset, number);
    const uint32_t stored = GetU32LE(page + kOggChecksumOffset);
    putLe32(page + kOggChecksumOffset, OggCrcAfterChange(stored, size, kOggPageNumberOffset, old ^ number));
}

} // namespace

bool ReadOggHeaderLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason)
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
        if (endsStream)
            layout.StreamEnd = position + page.Size;

        const bool continued = h.TypeFlag & kOggFlagContinued;
        if (continued != !packet.isEmpty() && packetsEnded > 0) {
            reason = QStringLiteral("The header pages do not continue their packets consistently");
            return false;
        }
        if (pageIndex == 1) {
            layout.HeaderStart = position;
            layout.FirstHeaderPageNumber = h.PageNumber;
        }
        const QByteArray data = stream.ReadBytes(h.DataSize());
        qsizetype at = 0;
        for (int i = 0; i < h.Segments; ++i) {
            const int lacing = h.LacingValues[size_t(i)];
            if (packetsEnded > headerPackets) {
                reason = QStringLiteral("The last header page also carries audio");
                return false;
            }
            if (packetsEnded > 0)
                packet.append(data.constData() + at, lacing);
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

bool ReadOggPagesAfterHeaders(TStream &stream, TOggStreamLayout &layout, QString &reason)
{
    const int64_t size = stream.Size();
    int64_t position = layout.HeaderEnd;
    bool endOfStreamSeen = layout.HeadersEndStream;
    while (position < size) {
        stream.SetPosition(position);
        TPageAt page;
        if (!readPageHeader(stream, size, page))
            break;
        const TOggHeader &h = page.Header;
        if (h.Serial != layout.Serial || endOfStreamSeen) {
            // Another stream beside this one, or a stream chained after its end.
            layout.OtherStreams = true;
        } else if (h.TypeFlag & kOggFlagFirst) {
            reason = QStringLiteral("A page in the middle of the stream begins it again");
            return false;
        } else if (h.TypeFlag & kOggFlagLast) {
            endOfStreamSeen = true;
            layout.StreamEnd = position + page.Size;
        }
        position += page.Size;
    }
    layout.PagesEnd = position;
    if (!endOfStreamSeen)
        layout.StreamEnd = position;
    return true;
}

bool ReadOggStreamLayout(TStream &stream, int64_t oggStart, int headerPackets, TOggStreamLayout &layout,
                         QString &reason)
{
    return ReadOggHeaderLayout(stream, oggStart, headerPackets, layout, reason)
           && ReadOggPagesAfterHeaders(stream, layout, reason);
}

void CopyPagesAfterHeaders(TStream &source, const TOggStreamLayout &layout, int64_t shift, TStream &destination)
{
    const int64_t size = source.Size();
    int64_t position = layout.HeaderStart;
    while (position < layout.PagesEnd) {
        source.SetPosition(position);
        TPageAt page;
        if (!readPageHeader(source, size, page))
            throw EReadError(QStringLiteral("An Ogg page changed while the file was rewritten"));
        const bool own = page.Header.Serial == layout.Serial && position < layout.StreamEnd;
        if (!own || position >= layout.HeaderEnd) {
            source.SetPosition(position);
            QByteArray bytes = source.ReadBytes(page.Size);
            if (own)
                renumberPage(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size(),
                             uint32_t(page.Header.PageNumber + shift));
            destination.WriteBytes(bytes);
        }
        position += page.Size;
    }
}

void CopyPagesRenumbered(TStream &source, int64_t from, int64_t to, uint32_t firstPageNumber, TStream &destination)
{
    uint32_t number = firstPageNumber;
    int64_t position = from;
    while (position < to) {
        source.SetPosition(position);
        QByteArray block = source.ReadBytes(std::min(kCopyBlock + kOggMaxPageSize, to - position));
        if (block.isEmpty())
            return;
        qsizetype at = 0;
        while (at < kCopyBlock) {
            const qsizetype page = wholePageAt(block, at);
            if (page == 0)
                break;
            renumberPage(reinterpret_cast<uint8_t *>(block.data()) + at, page, number++);
            at += page;
        }
        if (at == 0) {
            // Not a page: what is left is kept as it is.
            destination.WriteBytes(block);
            if (const int64_t rest = to - position - block.size(); rest > 0)
                destination.CopyFrom(source, rest);
            return;
        }
        destination.WriteBuffer(block.constData(), at);
        position += at;
    }
}
