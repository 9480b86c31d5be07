/*
 * Reads a SQLite database image directly from its bytes, without the SQLite library. The scan
 * visits pages in file order instead of descending from tree roots: its constructor takes the
 * header fields, settles the page size, then marks the free pages, and the passes over tables or
 * indexes rely on all three. In a pass, a page is checked, its cells are cut out, overflow chains
 * are joined, and the payload is parsed into a record that goes to the caller's sink. The
 * free-list check at the end works the other way: it walks the trees from page 1, marks what they
 * use, and then looks for clashes with the free list.
 */
#include "core/uSqlitePages.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// The length is given because the closing zero byte belongs to the 16 bytes compared.
constexpr QByteArrayView kMagic("SQLite format 3\0", 16);
constexpr int kHeaderSize = 100;
// Byte offsets in the header.
constexpr int kPageSizeAt = 16;
constexpr int kReservedAt = 20;
constexpr int kChangeCounterAt = 24;
constexpr int kPageCountAt = 28;
constexpr int kFreeTrunkAt = 32;
constexpr int kFreePagesAt = 36;
constexpr int kEncodingAt = 56;
constexpr int kValidForAt = 92;
// Page types.
constexpr std::uint8_t kInteriorIndex = 2;
constexpr std::uint8_t kInteriorTable = 5;
constexpr std::uint8_t kLeafIndex = 10;
constexpr std::uint8_t kLeafTable = 13;
// SQLite never makes a cell smaller than this, nor lets more bytes of a page lie in fragments.
constexpr int kMinCellSize = 4;
constexpr int kMaxFragmentedBytes = 60;
// The smallest usable page SQLite accepts.
constexpr int kMinUsableSize = 480;
// Pages looked at for each page size the file may have.
constexpr qint64 kPagesSampled = 256;
constexpr int kMaxVarintBytes = 9;

// Going through an unsigned byte matters: where char is signed, 0xFF would widen to -1 and spoil
// the shifts and ORs built on it. Bounds are the caller's concern.
std::uint8_t byteAt(QByteArrayView bytes, qsizetype at)
{
    return std::uint8_t(bytes[at]);
}

// Big-endian numbers; the caller has checked that the bytes are there.
std::uint32_t be16(QByteArrayView bytes, qsizetype at)
{
    return std::uint32_t(byteAt(bytes, at)) << 8 | byteAt(bytes, at + 1);
}

std::uint32_t be32(QByteArrayView bytes, qsizetype at)
{
    return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

// Compares by subtraction, so a huge at or size taken from the file cannot overflow a sum. An
// empty range at the very end fits.
bool fits(QByteArrayView bytes, qsizetype at, qsizetype size)
{
    return at >= 0 && size >= 0 && at <= bytes.size() && size <= bytes.size() - at;
}

// SQLite's variable-length integer: up to 8 bytes of 7 bits with a continuation bit, and a
// ninth byte of 8 bits. Moves at past it; false when it runs past the end.
bool readVarint(QByteArrayView bytes, qsizetype &at, std::uint64_t &value)
{
    value = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (at >= bytes.size())
            return false;
        const std::uint8_t b = byteAt(bytes, at++);
        // Eight bytes have given 56 bits by now, so the ninth supplies all of its 8 bits to make
        // 64.
        if (i == kMaxVarintBytes - 1) {
            value = value << 8 | b;
            return true;
        }
        // The bytes 0x81 0x00 give 1 first, then 1 << 7 | 0 = 128.
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return true;
}

bool isLeaf(std::uint8_t type)
{
    return type == kLeafIndex || type == kLeafTable;
}

bool isBtreePage(std::uint8_t type)
{
    return isLeaf(type) || type == kInteriorIndex || type == kInteriorTable;
}

// Interior pages need four more bytes for their right-most child, whose number is kept in the
// header at offset 8.
int pageHeaderSize(std::uint8_t type)
{
    return isLeaf(type) ? 8 : 12;
}

// How many bytes of a payload of this size lie in the cell itself; the rest is in overflow pages.
qint64 localPayload(std::uint8_t type, std::uint64_t payload, int usable)
{
    // With 4096 usable bytes, a table leaf keeps up to 4061 bytes in the cell, an index page up to
    // 4084 * 64 / 255 - 23 = 1002.
    const qint64 most = type == kLeafTable ? usable - 35 : (qint64(usable) - 12) * 64 / 255 - 23;
    if (payload <= std::uint64_t(most))
        return qint64(payload);
    const qint64 least = (qint64(usable) - 12) * 32 / 255 - 23;
    // Chosen so that the overflow pages come out full where possible. With 4096 usable bytes least
    // is 489, so a table payload of 5000 gives 489 + 4511 % 4092 = 908 local bytes, and the other
    // 4092 fill one overflow page exactly. An index payload of 3000 gives 3000, above the limit of
    // 1002, and falls back to 489.
    const qint64 spread = least + qint64((payload - std::uint64_t(least)) % std::uint64_t(usable - 4));
    return spread <= most ? spread : least;
}

bool isPageSize(int size)
{
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 4608 & 4607
    // is 4096.
    return size >= TSqlitePageScan::MinPageSize && size <= TSqlitePageScan::MaxPageSize && (size & (size - 1)) == 0;
}

// An integer of 1 to 8 bytes, big-endian, two's complement.
qint64 signedInteger(QByteArrayView bytes, qsizetype at, int size)
{
    // Seeding with ones extends the sign through the shifts: the single byte 0xFE becomes -2,
    // while 0x00 0x80 stays 128. With 8 bytes the seed is shifted out altogether. The first byte
    // is read before the loop, so size must be at least 1.
    std::uint64_t value = (byteAt(bytes, at) & 0x80) ? ~std::uint64_t(0) : 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | byteAt(bytes, at + i);
    return qint64(value);
}

} // namespace

// A page as page() hands it out: its b-tree header and cell pointer array are known to lie inside
// bytes. The cell offsets in that array are unchecked, and bytes can be shorter than usable on a
// cut last page, so cell reads need their own bounds check.
struct TSqlitePageScan::TPage {
    qint64 number = 0;
    QByteArrayView bytes; // from the page's start to its usable end or the end of the file
    int usable = 0;
    int header = 0; // where the b-tree header begins: 100 on page 1, else 0
    std::uint8_t type = 0;
    int cells = 0;
    int pointers = 0; // where the cell pointer array begins
};

// The payload is a view either into the page or into the buffer passed to recordCell, and in the
// second case it holds only until that buffer is filled again.
struct TSqlitePageScan::TCell {
    qint64 rowId = 0;
    QByteArrayView payload;
};

// Reads the column types from the record header first, then takes the values from the body in the
// same order. The bytes 03 01 17 2A followed by "hello" have a 3-byte header with types 1 and 23,
// so the values are the integer 42 and a text of (23 - 12) / 2 = 5 bytes. Nothing is returned for
// a record that breaks the format anywhere, which also weeds out chance bytes.
std::optional<TSqliteRecord> ParseSqliteRecord(QByteArrayView payload)
{
    qsizetype at = 0;
    std::uint64_t headerSize = 0;
    // The stated header size includes the varint that states it, so it cannot be less than what
    // was just read.
    if (!readVarint(payload, at, headerSize) || headerSize < std::uint64_t(at)
        || headerSize > std::uint64_t(payload.size()))
        return std::nullopt;
    const QByteArrayView header = payload.first(qsizetype(headerSize));
    std::vector<std::uint64_t> types;
    while (at < header.size()) {
        std::uint64_t type = 0;
        // The limit is tested before the type is stored, so a damaged header cannot grow the list
        // past MaxColumns.
        if (!readVarint(header, at, type) || types.size() >= std::size_t(TSqlitePageScan::MaxColumns))
            return std::nullopt;
        types.push_back(type);
    }
    TSqliteRecord record(types.size());
    qsizetype body = qsizetype(headerSize);
    for (std::size_t i = 0; i < types.size(); ++i) {
        TSqliteValue &value = record[i];
        const std::uint64_t type = types[i];
        // Indexed by the type: 5 means 6 bytes and 6 means 8. The entry for 0 only keeps the
        // positions aligned, as Null is handled before.
        static constexpr int intSizes[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
            value.kind = TSqliteValue::TKind::Null;
        } else if (type <= 6) {
            const int size = intSizes[type];
            if (!fits(payload, body, size))
                return std::nullopt;
            value.kind = TSqliteValue::TKind::Integer;
            value.integer = signedInteger(payload, body, size);
            body += size;
        } else if (type == 7) {
            if (!fits(payload, body, 8))
                return std::nullopt;
            // The number is first assembled as an integer from its big-endian bytes and then
            // copied bit for bit, so the host's byte order does not matter.
            const std::uint64_t bits = std::uint64_t(signedInteger(payload, body, 8));
            static_assert(sizeof(double) == sizeof(bits));
            std::memcpy(&value.real, &bits, sizeof bits);
            value.kind = TSqliteValue::TKind::Real;
            body += 8;
        } else if (type == 8 || type == 9) {
            value.kind = TSqliteValue::TKind::Integer;
            // These two types are the values 0 and 1 themselves and take no bytes from the body.
            value.integer = qint64(type - 8);
        } else if (type >= 12) {
            const std::uint64_t size = (type - 12) / 2;
            // The comparison with the payload size comes first because a huge 64-bit size could
            // turn negative when converted to qsizetype.
            if (size > std::uint64_t(payload.size()) || !fits(payload, body, qsizetype(size)))
                return std::nullopt;
            // Odd types are text and even ones blobs: 19 is a text of 3 bytes, 18 a blob of 3
            // bytes.
            value.kind = type % 2 ? TSqliteValue::TKind::Text : TSqliteValue::TKind::Blob;
            value.bytes = payload.sliced(body, qsizetype(size));
            body += qsizetype(size);
        } else {
            return std::nullopt; // 10 and 11 are reserved
        }
    }
    // A record is exactly its header and its values.
    if (body != payload.size())
        return std::nullopt;
    return record;
}

// The order matters: decidePageSize needs the header's page size and reserved bytes, and
// readFreeList needs the page size, the page count and a sized free_. If no page size can be
// settled, the page count and free list are not worked out.
TSqlitePageScan::TSqlitePageScan(QByteArrayView file) : file_(file)
{
    headerValid_ = fits(file_, 0, kHeaderSize) && file_.first(kMagic.size()) == kMagic;
    if (headerValid_) {
        const int size = int(be16(file_, kPageSizeAt));
        // The two-byte field cannot hold the largest page size, so the format writes 1 for it.
        headerPageSize_ = size == 1 ? MaxPageSize : size;
        reserved_ = byteAt(file_, kReservedAt);
        const std::uint32_t encoding = be32(file_, kEncodingAt);
        // Values other than 2 and 3 are read as UTF-8, so a damaged field does not stop the scan.
        encoding_ = encoding == 2 ? TEncoding::Utf16le : encoding == 3 ? TEncoding::Utf16be : TEncoding::Utf8;
    }
    pageSize_ = decidePageSize();
    if (pageSize_ == 0)
        return;
    headerPageSizeHeld_ = pageSize_ == headerPageSize_;
    // Rounds up so that a cut last page is still scanned: 10000 bytes at 4096 give 3 pages.
    pages_ = (file_.size() + pageSize_ - 1) / pageSize_;
    if (headerValid_) {
        // The header's page count holds only when it was written by the same change as the rest.
        const std::uint32_t stated = be32(file_, kPageCountAt);
        if (stated > 0 && be32(file_, kChangeCounterAt) == be32(file_, kValidForAt))
            cutShort_ = qint64(stated) * pageSize_ > file_.size();
    }
    // One entry more than there are pages, as page numbers start at 1 and index this directly.
    free_.assign(std::size_t(pages_ + 1), false);
    readFreeList();
}

// Gives 0 for a page size that cannot be used with the reserved bytes: 512 with 32 reserved leaves
// 480 and passes, with 33 it leaves 479 and yields 0.
int TSqlitePageScan::usableSize(int pageSize) const
{
    const int usable = pageSize - reserved_;
    return usable >= kMinUsableSize ? usable : 0;
}

// Checks just enough for the header and cell pointers to be read; the cells may still be damaged.
// This is looser than isWholeBtreePage on purpose of use: a cut or partly broken page can still
// yield cells here.
std::optional<TSqlitePageScan::TPage> TSqlitePageScan::page(qint64 number, int pageSize) const
{
    const int usable = usableSize(pageSize);
    const qint64 start = (number - 1) * pageSize;
    if (usable == 0 || number < 1 || start >= file_.size())
        return std::nullopt;
    TPage p;
    p.number = number;
    p.usable = usable;
    p.bytes = file_.sliced(start, std::min<qint64>(usable, file_.size() - start));
    p.header = number == 1 ? kHeaderSize : 0;
    // Eight bytes are the shorter, leaf form of the header; the longer form can only be asked for
    // once the type is known.
    if (!fits(p.bytes, p.header, 8))
        return std::nullopt;
    p.type = byteAt(p.bytes, p.header);
    if (!isBtreePage(p.type) || !fits(p.bytes, p.header, pageHeaderSize(p.type)))
        return std::nullopt;
    p.cells = int(be16(p.bytes, p.header + 3));
    p.pointers = p.header + pageHeaderSize(p.type);
    if (!fits(p.bytes, p.pointers, qsizetype(2) * p.cells))
        return std::nullopt;
    return p;
}

// The strict test by which decidePageSize tells a right page size from a wrong one. Every cell and
// freed block must lie within the content area, and together they must reach the page's end.
bool TSqlitePageScan::isWholeBtreePage(qint64 number, int pageSize) const
{
    if ((number - 1) * pageSize + pageSize > file_.size())
        return false;
    const std::optional<TPage> p = page(number, pageSize);
    if (!p)
        return false;
    const QByteArrayView bytes = p->bytes;
    const int pointerEnd = p->pointers + 2 * p->cells;
    // A content start of 0 stands for 65536, which the two bytes cannot hold. On a page with fewer
    // usable bytes the next check turns it down.
    const int contentStart = be16(bytes, p->header + 5) == 0 ? MaxPageSize : int(be16(bytes, p->header + 5));
    if (contentStart < pointerEnd || contentStart > p->usable || byteAt(bytes, p->header + 7) > kMaxFragmentedBytes)
        return false;
    // Starting here lets an empty page pass when its content area begins at the usable end.
    int extent = contentStart;
    for (int i = 0; i < p->cells; ++i) {
        qsizetype at = be16(bytes, p->pointers + 2 * i);
        const qsizetype cellStart = at;
        if (at < contentStart || at >= p->usable)
            return false;
        std::uint64_t payload = 0;
        std::uint64_t key = 0;
        if (p->type == kInteriorTable || p->type == kInteriorIndex)
            at += 4; // the child page
        if (p->type != kInteriorTable && !readVarint(bytes, at, payload))
            return false;
        if ((p->type == kInteriorTable || p->type == kLeafTable) && !readVarint(bytes, at, key))
            return false;
        if (p->type != kInteriorTable) {
            // Turned down before localPayload, since no payload can be larger than the file that
            // holds it.
            if (payload > std::uint64_t(file_.size()))
                return false;
            const qint64 local = localPayload(p->type, payload, p->usable);
            // The extra four bytes are the number of the first overflow page, present only when
            // part of the payload lies outside the cell.
            at += local + (std::uint64_t(local) < payload ? 4 : 0);
        }
        const qsizetype end = std::max<qsizetype>(at, cellStart + kMinCellSize);
        if (end > p->usable)
            return false;
        extent = std::max(extent, int(end));
    }
    // Freed blocks of the content area, in a chain of rising offsets.
    for (int block = int(be16(bytes, p->header + 1)), steps = 0; block != 0; ++steps) {
        // A block takes at least 4 bytes, so a chain with more steps than usable / 4 cannot be
        // real.
        if (block < pointerEnd || !fits(bytes, block, 4) || steps > p->usable / 4)
            return false;
        const int size = int(be16(bytes, block + 2));
        const int next = int(be16(bytes, block));
        // The next block must begin beyond this one's end with a gap: after a block at 100 of size
        // 20, it may start at 121 at the earliest. Rising offsets also rule out a loop.
        if (size < 4 || block + size > p->usable || (next != 0 && next <= block + size))
            return false;
        extent = std::max(extent, block + size);
        block = next;
    }
    // SQLite fills a page from its end: the cells of a page read with a wrong size never end
    // there. A freed remnant of up to three bytes may lie behind the last cell.
    return extent <= p->usable && extent >= p->usable - 3;
}

// Tries each power of two and counts the sampled pages that pass isWholeBtreePage. A size needs at
// least one such page to win, and on a tie the smaller size stays unless the other is the
// header's.
int TSqlitePageScan::decidePageSize()
{
    int best = 0;
    qint64 bestScore = 0;
    for (int size = MinPageSize; size <= MaxPageSize; size *= 2) {
        const qint64 whole = file_.size() / size;
        if (whole == 0 || usableSize(size) == 0)
            continue;
        // The division rounds down, so a long file has somewhat more pages looked at than the
        // constant says: 1000 pages give a stride of 3 and 334 pages tested.
        const qint64 stride = std::max<qint64>(1, whole / kPagesSampled);
        qint64 score = 0;
        for (qint64 number = 1; number <= whole; number += stride)
            score += isWholeBtreePage(number, size) ? 1 : 0;
        // The header's size wins a tie: it is what SQLite itself would read the file with.
        if (score > bestScore || (score == bestScore && score > 0 && size == headerPageSize_)) {
            best = size;
            bestScore = score;
        }
    }
    // Set before the fallback, so it stays false when the size rests on the header's word alone.
    pagesRecognised_ = best != 0;
    if (best == 0 && headerValid_ && isPageSize(headerPageSize_) && usableSize(headerPageSize_) > 0)
        return headerPageSize_;
    return best;
}

// Follows the trunk chain from the header and marks its pages in free_. The first inconsistency
// ends the walk, and the marks made so far are kept.
void TSqlitePageScan::readFreeList()
{
    if (!headerValid_)
        return;
    const int usable = usableSize(pageSize_);
    // A trunk page: the next trunk, the number of leaves, the leaves' numbers.
    const qint64 maxLeaves = usable / 4 - 2;
    qint64 left = be32(file_, kFreePagesAt);
    std::uint32_t trunk = be32(file_, kFreeTrunkAt);
    // Page 1 holds the header and cannot be free, so trunk numbers below 2 end the chain, as does
    // 0, its regular end. The header's count and the number of pages bound the walk as well.
    for (qint64 steps = 0; trunk >= 2 && trunk <= pages_ && left > 0 && steps < pages_; ++steps) {
        const qint64 start = qint64(trunk - 1) * pageSize_;
        // A trunk that is already marked means the chain has come back on itself or onto a listed
        // leaf.
        if (!fits(file_, start, 8) || free_[trunk])
            return;
        free_[trunk] = true;
        --left;
        const std::uint32_t next = be32(file_, start);
        const qint64 leaves = be32(file_, start + 4);
        // With 4096 usable bytes a trunk has room for 4096 / 4 - 2 = 1022 leaves. A count beyond
        // that, or beyond what the header still allows, makes the list unreliable, so none of this
        // trunk's leaves are marked.
        if (leaves > maxLeaves || leaves > left || !fits(file_, start + 8, leaves * 4))
            return;
        for (qint64 i = 0; i < leaves; ++i) {
            const std::uint32_t leaf = be32(file_, start + 8 + 4 * i);
            if (leaf >= 2 && leaf <= pages_)
                free_[leaf] = true;
        }
        left -= leaves;
        trunk = next;
    }
}

// Cuts one cell out of a page. A payload that fits is returned as a view into the page without
// copying; a longer one is put together in gathered from the local part and the overflow chain.
// Pages taken from a chain stay marked in overflowUsed even when the chain turns out broken.
std::optional<TSqlitePageScan::TCell> TSqlitePageScan::recordCell(const TPage &page, int pointer,
                                                                  std::vector<char> &gathered,
                                                                  std::vector<bool> &overflowUsed) const
{
    const QByteArrayView bytes = page.bytes;
    // An offset inside the header or pointer array would make those bytes look like a cell.
    if (pointer < page.pointers + 2 * page.cells || pointer >= page.usable)
        return std::nullopt;
    qsizetype at = pointer;
    if (page.type == kInteriorIndex)
        at += 4; // the child page: the entry itself is in the cell as on a leaf
    std::uint64_t payload = 0;
    std::uint64_t rowId = 0;
    // Limiting the payload to the file's size also limits how much gathered can grow.
    if (!readVarint(bytes, at, payload) || payload > std::uint64_t(file_.size()))
        return std::nullopt;
    if (page.type == kLeafTable && !readVarint(bytes, at, rowId))
        return std::nullopt;
    const qint64 local = localPayload(page.type, payload, page.usable);
    if (!fits(bytes, at, local))
        return std::nullopt;
    TCell cell;
    cell.rowId = qint64(rowId);
    if (std::uint64_t(local) == payload) {
        cell.payload = bytes.sliced(at, local);
        return cell;
    }
    if (!fits(bytes, at + local, 4))
        return std::nullopt;
    // This overwrites what the previous cell left, so a cell built in the same buffer must be
    // finished with by now.
    gathered.assign(bytes.data() + at, bytes.data() + at + local);
    const int perPage = page.usable - 4;
    std::uint64_t left = payload - std::uint64_t(local);
    std::uint32_t next = be32(bytes, at + local);
    // Each overflow page: the next one's number, then its share of the payload.
    // A page already taken (by this chain or another) ends the walk: each page is gathered
    // once per pass, whatever the payloads claim.
    for (std::uint64_t steps = left / std::uint64_t(perPage) + 1; left > 0; --steps) {
        // A chain that stops early has 0 as its next page, which fails here while bytes are still
        // missing.
        if (steps == 0 || next < 2 || next > pages_ || overflowUsed[next])
            return std::nullopt;
        overflowUsed[next] = true;
        ++visited_;
        const qint64 start = qint64(next - 1) * pageSize_;
        const qsizetype share = qsizetype(std::min<std::uint64_t>(left, std::uint64_t(perPage)));
        // Only the share needed has to be present, not the full page, so a chain may end on a page
        // the file cuts short.
        if (!fits(file_, start, 4 + share))
            return std::nullopt;
        gathered.insert(gathered.end(), file_.data() + start + 4, file_.data() + start + 4 + share);
        left -= std::uint64_t(share);
        next = be32(file_, start);
    }
    cell.payload = QByteArrayView(gathered.data(), qsizetype(gathered.size()));
    return cell;
}

// Pages outside the free list go first, so their cells claim overflow pages before leftovers on
// freed pages can. The sink also hears of cells that could not be read: the record is then null,
// and the row id is 0 if the cell itself failed.
void TSqlitePageScan::forEachRecordCell(bool table, const TCellSink &sink) const
{
    std::vector<char> gathered;
    // Shared by both rounds but new for each call, so one pass does not affect the next.
    std::vector<bool> overflowUsed(std::size_t(pages_ + 1), false);
    for (const bool onFreeList : {false, true}) {
        for (qint64 number = 1; number <= pages_; ++number) {
            if (free_[std::size_t(number)] != onFreeList)
                continue;
            ++visited_;
            const std::optional<TPage> p = page(number, pageSize_);
            // An index keeps entries on its interior pages too, which its leaves do not repeat.
            if (!p || (table ? p->type != kLeafTable : p->type != kLeafIndex && p->type != kInteriorIndex))
                continue;
            for (int i = 0; i < p->cells; ++i) {
                const std::optional<TCell> cell =
                    recordCell(*p, int(be16(p->bytes, p->pointers + 2 * i)), gathered, overflowUsed);
                const std::optional<TSqliteRecord> record =
                    cell ? ParseSqliteRecord(cell->payload) : std::optional<TSqliteRecord>();
                // The record pointer refers to a local of this loop, so the sink must copy what it
                // wants to keep.
                sink({number, cell ? cell->rowId : 0, record ? &*record : nullptr, onFreeList});
            }
        }
    }
}

void TSqlitePageScan::forEachTableCell(const TCellSink &sink) const
{
    forEachRecordCell(true, sink);
}

void TSqlitePageScan::forEachIndexCell(const TCellSink &sink) const
{
    forEachRecordCell(false, sink);
}

std::optional<QString> TSqlitePageScan::text(const TSqliteValue &value) const
{
    if (value.kind != TSqliteValue::TKind::Text)
        return std::nullopt;
    const QStringConverter::Encoding encoding = encoding_ == TEncoding::Utf16le   ? QStringConverter::Utf16LE
                                                : encoding_ == TEncoding::Utf16be ? QStringConverter::Utf16BE
                                                                                  : QStringConverter::Utf8;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoding, so hasError means something only after
    // this line. Being stateless, the decoder also reports a sequence cut off at the end as an
    // error.
    QString text = decoder.decode(value.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

// The pages in use by b-trees and their overflow chains, marked while the trees are walked from
// the roots the schema names; each page is read at most once.
class TPageUse {
public:
    // The page count rounds down, unlike the scan's, so a claimed page lies wholly in the file and
    // the walks can slice it without another check. The file is held as a view and must outlive
    // this object.
    TPageUse(QByteArrayView file, int pageSize, int usable)
        : file_(file), pageSize_(pageSize), usable_(usable), pages_(file.size() / pageSize),
          used_(std::size_t(pages_ + 1), false)
    {
    }

    // Marks the page; false (and the reason kept) when it is out of range or marked already.
    bool claim(qint64 number, const char *what)
    {
        if (number < 1 || number > pages_) {
            problem_ = QStringLiteral("%1 page %2 lies past the end of the file").arg(QLatin1String(what)).arg(number);
            return false;
        }
        // This is also what ends a walk over a tree or chain that loops back to itself.
        if (used_[std::size_t(number)]) {
            problem_ = QStringLiteral("%1 page %2 is referred to twice").arg(QLatin1String(what)).arg(number);
            return false;
        }
        used_[std::size_t(number)] = true;
        return true;
    }

    // Walks the b-tree at root; the roots of the tables and indexes the schema names go to roots.
    bool walkTree(qint64 root, std::vector<qint64> *roots)
    {
        // A list of pending pages instead of recursion keeps a damaged, very deep tree from
        // exhausting the stack.
        std::vector<qint64> pending{root};
        while (!pending.empty()) {
            const qint64 number = pending.back();
            pending.pop_back();
            if (!claim(number, "b-tree"))
                return false;
            const qsizetype start = (number - 1) * pageSize_;
            const QByteArrayView page = file_.sliced(start, usable_);
            const int header = number == 1 ? kHeaderSize : 0;
            const std::uint8_t type = byteAt(page, header);
            if (!isBtreePage(type)) {
                problem_ = QStringLiteral("page %1 is no b-tree page").arg(number);
                return false;
            }
            const int cells = int(be16(page, header + 3));
            const int pointers = header + pageHeaderSize(type);
            if (!fits(page, pointers, qsizetype(2) * cells)) {
                problem_ = QStringLiteral("page %1 holds too many cells").arg(number);
                return false;
            }
            // The right-most child is named in the page header and not in a cell, so the loop
            // below would miss it.
            if (!isLeaf(type))
                pending.push_back(be32(page, header + 8));
            for (int i = 0; i < cells; ++i) {
                qsizetype at = be16(page, pointers + 2 * i);
                if (!fits(page, at, 4)) {
                    problem_ = QStringLiteral("a cell of page %1 lies outside it").arg(number);
                    return false;
                }
                if (!isLeaf(type)) {
                    pending.push_back(be32(page, at));
                    at += 4;
                }
                // Cells of interior table pages hold only a child and a key, so there is no
                // payload to follow.
                if (type != kInteriorTable && !walkPayload(page, type, at, roots))
                    return false;
            }
        }
        return true;
    }

    // Marks every page the free list names; false when it names a page in use or twice.
    bool walkFreeList(std::uint32_t trunk, qint64 count)
    {
        qint64 named = 0;
        while (trunk != 0) {
            if (!claim(trunk, "free-list trunk") || !fits(file_, qint64(trunk - 1) * pageSize_, 8))
                return false;
            const qint64 start = qint64(trunk - 1) * pageSize_;
            const qint64 leaves = be32(file_, start + 4);
            // Keeps the leaf numbers read below within the trunk page.
            if (leaves > usable_ / 4 - 2) {
                problem_ = QStringLiteral("free-list trunk page %1 names %2 pages").arg(trunk).arg(leaves);
                return false;
            }
            for (qint64 i = 0; i < leaves; ++i)
                if (!claim(be32(file_, start + 8 + 4 * i), "free"))
                    return false;
            // The trunk counts as a free page too: one trunk with 3 leaves makes 4.
            named += 1 + leaves;
            trunk = be32(file_, start);
        }
        if (named != count) {
            problem_ = QStringLiteral("the free list names %1 pages, the header %2").arg(named).arg(count);
            return false;
        }
        return true;
    }

    const QString &problem() const { return problem_; }

private:
    // One cell's payload from at (its size first); marks its overflow chain. On the schema's
    // own pages, roots receives the root page each record names.
    bool walkPayload(QByteArrayView page, std::uint8_t type, qsizetype at, std::vector<qint64> *roots)
    {
        std::uint64_t payload = 0;
        std::uint64_t rowId = 0;
        if (!readVarint(page, at, payload) || (type == kLeafTable && !readVarint(page, at, rowId))) {
            problem_ = QStringLiteral("a cell runs past its page");
            return false;
        }
        const qint64 local = localPayload(type, payload, usable_);
        if (!fits(page, at, local + (std::uint64_t(local) < payload ? 4 : 0))) {
            problem_ = QStringLiteral("a cell runs past its page");
            return false;
        }
        // The fourth column of a schema record is the root page. Views and triggers have no tree
        // and carry 0 there, hence the test for a positive number.
        if (roots && type == kLeafTable && std::uint64_t(local) == payload)
            if (const std::optional<TSqliteRecord> record = ParseSqliteRecord(page.sliced(at, local));
                record && record->size() >= 4 && (*record)[3].kind == TSqliteValue::TKind::Integer
                && (*record)[3].integer > 0)
                roots->push_back((*record)[3].integer);
        std::uint64_t left = payload - std::uint64_t(local);
        qint64 next = left > 0 ? be32(page, at + local) : 0;
        while (left > 0) {
            // Each round claims a new page, so even an absurd payload size ends after at most as
            // many rounds as the file has pages. A chain that ends too early leads to page 0,
            // which is refused as well.
            if (!claim(next, "overflow"))
                return false;
            const qint64 start = (next - 1) * pageSize_;
            left -= std::min<std::uint64_t>(left, std::uint64_t(usable_ - 4));
            next = be32(file_, start);
        }
        return true;
    }

    QByteArrayView file_;
    int pageSize_;
    int usable_;
    qint64 pages_;
    std::vector<bool> used_;
    QString problem_;
};

} // namespace

// Returns a description of the first problem met, or an empty string if there is none, if the
// header states no free pages, or if the file does not start with a SQLite header.
QString SqliteFreeListDamage(QByteArrayView file)
{
    if (!fits(file, 0, kHeaderSize) || file.first(kMagic.size()) != kMagic)
        return {};
    const qint64 count = be32(file, kFreePagesAt);
    if (count == 0)
        return {};
    const int field = int(be16(file, kPageSizeAt));
    const int pageSize = field == 1 ? TSqlitePageScan::MaxPageSize : field;
    const int usable = pageSize - byteAt(file, kReservedAt);
    // The file must hold at least one full page, since the walk starts by reading page 1.
    if (!isPageSize(pageSize) || usable < kMinUsableSize || file.size() < pageSize)
        return QStringLiteral("the header's page size %1 is not one SQLite writes").arg(field);
    TPageUse use(file, pageSize, usable);
    std::vector<qint64> roots;
    // The schema's tree comes first because it supplies the roots of the others. The free list
    // must come last: with the trees' pages already claimed, a free page that is still in use
    // shows up as referred to twice.
    if (!use.walkTree(1, &roots))
        return use.problem();
    for (qint64 root : roots)
        if (!use.walkTree(root, nullptr))
            return use.problem();
    if (!use.walkFreeList(be32(file, kFreeTrunkAt), count))
        return use.problem();
    return {};
}
