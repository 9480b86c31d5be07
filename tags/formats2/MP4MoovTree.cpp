/*
 * Takes the atoms of "moov" apart in memory, adjusts the chunk offsets of the sample tables and
 * puts the bytes together again. Only the path down to the sample tables is opened into child
 * nodes; all other atoms stay raw bytes and are written back as they were read. Container sizes
 * are worked out from the children when needed, so a table that grows enlarges its parents by
 * itself. For a move of the media data, PrepareChunkOffsets must run before ShiftChunkOffsets with
 * the same from and delta, as it makes room for offsets that outgrow 32 bits.
 */
#include "tags/formats2/MP4MoovTree.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/TagLimits.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kHeader = 8;
constexpr int kWideHeader = 16;
// Version and flags, then the entry count.
constexpr int kTableFields = 8;

// The containers opened below "moov", one per level: the path to the sample tables.
constexpr const char *kTrackPath[] = {"trak", "mdia", "minf", "stbl"};
// Must equal the number of names above. It also serves as the starting depth at which nothing is
// opened.
constexpr int kTrackPathDepth = 4;

bool is(const TAtomName &type, const char *name)
{
    return std::memcmp(type.data(), name, 4) == 0;
}

// Does not check the position, so callers must have tested the range. The pointer is good only
// until the array is changed.
const uint8_t *at(const QByteArray &bytes, qsizetype pos)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData()) + pos;
}

[[noreturn]] void corrupted(const TAtomName &type)
{
    throw EMP4Corrupted(QStringLiteral("Corrupted MP4 file. Atom name: ") + AtomNameToString(type));
}

// The depth follows kTrackPath, which limits the recursion to four levels below the start.
// atomsLeft is one budget for the whole tree, passed by reference through all levels.
std::vector<TMP4Node> parseAtoms(const QByteArray &bytes, qsizetype start, qsizetype end, int depth, int &atomsLeft,
                                 QByteArray *tail)
{
    std::vector<TMP4Node> atoms;
    qsizetype pos = start;
    while (FitsWithin(pos, kHeader, end)) {
        if (--atomsLeft < 0)
            throw EMP4WriteRefused(QStringLiteral("The \"moov\" atom holds more than %1 atoms").arg(kMaxAtoms));
        TMP4Node node;
        std::memcpy(node.Type.data(), at(bytes, pos + 4), 4);
        uint64_t size = GetU32BE(at(bytes, pos));
        int header = kHeader;
        if (size == 1) {
            if (!FitsWithin(pos, kWideHeader, end))
                corrupted(node.Type);
            size = GetU64BE(at(bytes, pos + kHeader));
            header = kWideHeader;
        }
        // Sizes must lie inside the parent. A size of 0, open to the end in a file's last atom, is
        // below the header length and counts as damage here.
        if (size < uint64_t(header) || !FitsWithin(pos, size, end))
            corrupted(node.Type);
        // The name must fit its level: "mdia" is opened inside "trak", while one directly below
        // "moov" stays raw.
        if (depth < kTrackPathDepth && is(node.Type, kTrackPath[depth])) {
            node.IsContainer = true;
            // Remembered so that a container read with a 16-byte header is written with one again
            // and keeps its length.
            node.WideHeader = header == kWideHeader;
            node.Children = parseAtoms(bytes, pos + header, pos + qsizetype(size), depth + 1, atomsLeft, &node.Tail);
        } else {
            node.Raw = bytes.mid(pos, qsizetype(size));
        }
        atoms.push_back(std::move(node));
        pos += qsizetype(size);
    }
    // Up to 7 bytes can be left, too few for a header, such as a closing 4-byte zero. They are
    // kept so that the container is written back complete.
    if (tail)
        *tail = bytes.mid(pos, end - pos);
    return atoms;
}

// Needs at least 8 bytes, which raw nodes from parseAtoms always have.
int headerLength(const QByteArray &raw)
{
    return GetU32BE(at(raw, 0)) == 1 ? kWideHeader : kHeader;
}

// Every chunk-offset table below the atoms, in file order.
template <typename F>
void forEachTable(std::vector<TMP4Node> &atoms, const F &visit)
{
    for (TMP4Node &node : atoms) {
        if (node.IsContainer)
            forEachTable(node.Children, visit);
        else if (is(node.Type, "stco") || is(node.Type, "co64"))
            visit(node);
    }
}

// Entry count of a table when it fits the table's bytes, else -1.
int64_t entryCount(const TMP4Node &table, int entrySize)
{
    const int header = headerLength(table.Raw);
    const qsizetype payload = table.Raw.size() - header;
    if (payload < kTableFields)
        return -1;
    const uint32_t count = GetU32BE(at(table.Raw, header + 4));
    // Dividing the room by the entry size gives the most entries that fit: a payload of 28 bytes
    // holds (28 - 8) / 4 = 5 entries of a "stco". A smaller count is accepted too.
    return uint64_t(count) <= uint64_t(payload - kTableFields) / uint64_t(entrySize) ? int64_t(count) : -1;
}

// The same table as "co64" with 8-byte entries of the same values.
void widenToCo64(TMP4Node &table, int64_t count)
{
    const int header = headerLength(table.Raw);
    QByteArray co64;
    // Three entries take 8 + 8 + 24 = 40 bytes, against 28 as "stco" with a short header. Only the
    // counted entries are carried over, not bytes behind them.
    AppendMP4AtomHeader(co64, "co64", uint64_t(kHeader + kTableFields + 8 * count));
    co64.append(table.Raw.mid(header, kTableFields));
    for (int64_t i = 0; i < count; ++i)
        PutU64BE(co64, GetU32BE(at(table.Raw, header + kTableFields + 4 * i)));
    table.Type = AtomName(QStringLiteral("co64"));
    // Replaced last, because the loop still reads the old entries from it.
    table.Raw = co64;
}

} // namespace

uint64_t TMP4Node::Size() const
{
    if (!IsContainer)
        return uint64_t(Raw.size());
    const uint64_t content = MP4AtomsSize(Children) + uint64_t(Tail.size());
    // Switches to the 16-byte header when the content and a short header no longer fit 32 bits.
    return content + (WideHeader || content + kHeader > UINT32_MAX ? kWideHeader : kHeader);
}

void TMP4Node::AppendTo(QByteArray &out) const
{
    if (!IsContainer) {
        out.append(Raw);
        return;
    }
    // The header written here has the length that Size counted: past the 32-bit limit both choose
    // the wide form, and below it both go by WideHeader.
    AppendMP4AtomHeader(out, Type, Size(), WideHeader);
    AppendMP4Atoms(Children, out);
    out.append(Tail);
}

std::vector<TMP4Node> ParseMP4Atoms(const QByteArray &bytes, qsizetype start, qsizetype end, bool openTracks,
                                    int &atomsLeft, QByteArray *tail)
{
    // Without openTracks the walk starts below the last level of the path, so each atom becomes a
    // raw node.
    return parseAtoms(bytes, start, end, openTracks ? 0 : kTrackPathDepth, atomsLeft, tail);
}

uint64_t MP4AtomsSize(const std::vector<TMP4Node> &atoms)
{
    uint64_t size = 0;
    for (const TMP4Node &node : atoms)
        size += node.Size();
    return size;
}

void AppendMP4Atoms(const std::vector<TMP4Node> &atoms, QByteArray &out)
{
    for (const TMP4Node &node : atoms)
        node.AppendTo(out);
}

void AppendMP4AtomHeader(QByteArray &out, const TAtomName &type, uint64_t size, bool wide)
{
    if (!wide && size <= UINT32_MAX) {
        PutU32BE(out, uint32_t(size));
        out.append(reinterpret_cast<const char *>(type.data()), 4);
        return;
    }
    // The 1 in the 32-bit field tells a reader that the real size follows the name as 64 bits.
    PutU32BE(out, 1);
    out.append(reinterpret_cast<const char *>(type.data()), 4);
    PutU64BE(out, size);
}

void AppendMP4AtomHeader(QByteArray &out, const char *type, uint64_t size, bool wide)
{
    AppendMP4AtomHeader(out, AtomName(QString::fromLatin1(type)), size, wide);
}

// Checks all tables and widens where needed, but moves no offset yet. Offsets below from belong to
// data that stays in place. Widening makes the tree larger, which the caller learns through
// widened. When damage is returned, some tables may already have been widened.
TMP4OffsetCheck PrepareChunkOffsets(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t delta, bool &widened)
{
    widened = false;
    bool damagedStco = false, damagedCo64 = false;
    forEachTable(moovChildren, [&](TMP4Node &table) {
        const bool stco = is(table.Type, "stco");
        const int64_t count = entryCount(table, stco ? 4 : 8);
        if (count < 0) {
            (stco ? damagedStco : damagedCo64) = true;
            return;
        }
        const int first = headerLength(table.Raw) + kTableFields;
        for (int64_t i = 0; i < count; ++i) {
            if (stco) {
                const int64_t value = GetU32BE(at(table.Raw, first + 4 * i));
                // With a delta of 1000, the offset 4294967000 would become 4294968000, above the
                // 32-bit limit of 4294967295. One such entry widens the whole table, as all
                // entries share one width.
                if (value >= from && value + delta > int64_t(UINT32_MAX)) {
                    widenToCo64(table, count);
                    widened = true;
                    // The loop must end here: the table now has 8-byte entries, and first and the
                    // 4-byte step no longer fit it.
                    return;
                }
            } else {
                const uint64_t value = GetU64BE(at(table.Raw, first + 8 * i));
                // Compared as unsigned first, since a value above the signed range must not be
                // cast. The limit is then lowered by delta instead of adding to the value, which
                // could overflow.
                if (value >= uint64_t(from)
                    && (value > uint64_t(std::numeric_limits<int64_t>::max())
                        || int64_t(value) > std::numeric_limits<int64_t>::max() - delta)) {
                    damagedCo64 = true;
                    return;
                }
            }
        }
    });
    // Damage in a "stco" is reported ahead of damage in a "co64", whatever their order in the
    // file.
    if (damagedStco)
        return TMP4OffsetCheck::DamagedStco;
    if (damagedCo64)
        return TMP4OffsetCheck::DamagedCo64;
    return TMP4OffsetCheck::Ok;
}

bool ChunkOffsetsWithin(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t to)
{
    bool within = false;
    forEachTable(moovChildren, [&](TMP4Node &table) {
        const bool stco = is(table.Type, "stco");
        const int entrySize = stco ? 4 : 8;
        const int first = headerLength(table.Raw) + kTableFields;
        const int64_t count = entryCount(table, entrySize);
        // The range includes from but not to. A damaged table has the count -1, so its loop does
        // not run and it adds nothing to the answer.
        for (int64_t i = 0; i < count && !within; ++i) {
            const qsizetype pos = first + entrySize * i;
            const uint64_t value = stco ? GetU32BE(at(table.Raw, pos)) : GetU64BE(at(table.Raw, pos));
            within = value >= uint64_t(from) && value < uint64_t(to);
        }
    });
    return within;
}

// Relies on PrepareChunkOffsets having returned Ok: the sum for a "stco" is cut to 32 bits here
// without a test. With from 5000 and delta 300, the offset 4999 stays and 5000 becomes 5300.
void ShiftChunkOffsets(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t delta)
{
    forEachTable(moovChildren, [&](TMP4Node &table) {
        const bool stco = is(table.Type, "stco");
        const int entrySize = stco ? 4 : 8;
        const int64_t count = entryCount(table, entrySize);
        const int first = headerLength(table.Raw) + kTableFields;
        for (int64_t i = 0; i < count; ++i) {
            const qsizetype pos = first + entrySize * i;
            if (stco) {
                const int64_t value = GetU32BE(at(table.Raw, pos));
                if (value >= from)
                    PatchU32BE(table.Raw, pos, uint32_t(value + delta));
            } else {
                const uint64_t value = GetU64BE(at(table.Raw, pos));
                if (value >= uint64_t(from))
                    PatchU64BE(table.Raw, pos, uint64_t(int64_t(value) + delta));
            }
        }
    });
}
