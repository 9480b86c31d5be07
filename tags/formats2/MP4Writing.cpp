// Writing the items and Xtra fields of a TMP4Tag into an MP4 file. The old "moov" is taken
// apart in memory, the new one is built there, and every chunk-offset table it carries is
// checked and shifted before the first byte goes out. A new "moov" that fits the old one with
// the "free" atoms after it is written over them; otherwise the whole file is written anew
// through the file-replace helper (media data streamed from the old file) and renamed over it,
// so a failure at any point leaves the original as it was.
#include "tags/formats2/MP4TagLibrary.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/TagLimits.h"
#include "tags/formats2/MP4MoovTree.h"

#include <QFileInfo>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr int kHeader = 8;
constexpr uint64_t kDataChildHeader = 16;
// A "moov" is held in memory while it is rebuilt; sample tables of many hours of video stay
// far below this.
constexpr uint64_t kMaxMoovSize = 512ULL * 1024 * 1024;
// In place only with room for a "free" atom of at least this size, or no room left at all.
constexpr int64_t kMinInPlacePadding = 10;
constexpr uint32_t kFreeAtomHeader = 8;
// Version and flags of "meta".
constexpr int kMetaFields = 4;

// The handler written when the old "meta" has none: "mdir" by "appl", empty name.
const QByteArray kDefaultHandler = QByteArray::fromHex("00000021"
                                                       "68646c72"
                                                       "00000000"
                                                       "00000000"
                                                       "6d646972"
                                                       "6170706c"
                                                       "0000000000000000"
                                                       "00");

bool is(const TAtomName &type, const char *name)
{
    return std::memcmp(type.data(), name, 4) == 0;
}

bool isFragmentAtom(const TAtomName &type)
{
    return is(type, "moof") || is(type, "mfra") || is(type, "sidx");
}

// What the save needs of the file as it is.
struct TOldFile {
    int64_t size = 0;
    int64_t moovPosition = -1; // -1 without "moov"
    int64_t space = 0;         // "moov" plus the "free" atoms right after it
    bool fragmented = false;
    bool openEnded = false; // the last atom declares size 0: it runs to the end of the file
    QByteArray moov;
};

// Walks the top level with every size checked against the stream.
TOldFile scanTopLevel(TStream &s)
{
    TOldFile file;
    file.size = s.Size();
    s.SetPosition(0);
    bool afterMoov = false;
    TAtomName type;
    uint64_t size = 0;
    bool is64 = false;
    while (s.Position() < file.size) {
        const int64_t start = s.Position();
        uint8_t declared[4];
        s.ReadBuffer(declared, 4);
        file.openEnded = GetU32BE(declared) == 0;
        s.SetPosition(start);
        ReadMP4AtomHeader(s, type, size, is64, true);
        if (isFragmentAtom(type))
            file.fragmented = true;
        if (afterMoov && is(type, "free"))
            file.space += int64_t(size);
        else
            afterMoov = false;
        if (is(type, "moov") && file.moovPosition < 0) {
            if (size > kMaxMoovSize)
                throw EMP4WriteRefused(
                    QStringLiteral("The \"moov\" atom of %1 bytes is too large to rewrite").arg(size));
            file.moovPosition = start;
            file.space = int64_t(size);
            s.SetPosition(start);
            file.moov = s.ReadBytes(int64_t(size));
            if (file.moov.size() != qsizetype(size))
                throw EReadError(QStringLiteral("The \"moov\" atom could not be read"));
            afterMoov = true;
        }
        s.SetPosition(start + int64_t(size));
    }
    return file;
}

// The parts of the old "moov" that the new one keeps.
struct TKeptParts {
    std::vector<TMP4Node> moovChildren; // all but "udta" and "free", tracks opened
    QByteArray udtaStore;               // children of "udta" but "meta", "Xtra" and "free"
    QByteArray metaStore;               // children of "meta" but "ilst" and "free"
    bool hasHandler = false;
};

int headerLength(const QByteArray &atom)
{
    return GetU32BE(reinterpret_cast<const uint8_t *>(atom.constData())) == 1 ? 16 : kHeader;
}

void takeMeta(const QByteArray &meta, TKeptParts &parts, int &atomsLeft)
{
    const int header = headerLength(meta);
    TMemoryStream view(meta);
    view.SetPosition(header);
    // The new "meta" is always a full atom; a plain one's children start right after its header.
    const int fields = MP4MetaHasVersionAndFlags(view, meta.size()) ? kMetaFields : 0;
    if (meta.size() < header + fields)
        return;
    for (const TMP4Node &child : ParseMP4Atoms(meta, header + fields, meta.size(), false, atomsLeft)) {
        if (is(child.Type, "ilst") || is(child.Type, "free"))
            continue;
        parts.hasHandler = parts.hasHandler || is(child.Type, "hdlr");
        parts.metaStore.append(child.Raw);
    }
}

TKeptParts takeApart(const QByteArray &moov)
{
    TKeptParts parts;
    if (moov.isEmpty())
        return parts;
    int atomsLeft = kMaxAtoms;
    for (TMP4Node &child : ParseMP4Atoms(moov, headerLength(moov), moov.size(), true, atomsLeft)) {
        if (is(child.Type, "free"))
            continue;
        if (!is(child.Type, "udta")) {
            parts.moovChildren.push_back(std::move(child));
            continue;
        }
        for (const TMP4Node &item :
             ParseMP4Atoms(child.Raw, headerLength(child.Raw), child.Raw.size(), false, atomsLeft)) {
            if (is(item.Type, "meta"))
                takeMeta(item.Raw, parts, atomsLeft);
            else if (!is(item.Type, "Xtra") && !is(item.Type, "free"))
                parts.udtaStore.append(item.Raw);
        }
    }
    return parts;
}

// Sizes of the new atoms; every one of them has an 8-byte header (the whole "moov" is kept
// below 4 GiB).
struct TNewSizes {
    uint64_t ilst, meta, udta, moov;
};

TNewSizes newSizes(const TKeptParts &parts, uint64_t ilst, uint64_t xtra, uint64_t padding)
{
    TNewSizes s;
    s.ilst = ilst;
    s.meta = kHeader + kMetaFields + uint64_t(parts.metaStore.size()) + (parts.hasHandler ? 0 : kDefaultHandler.size())
             + ilst + padding;
    s.udta = kHeader + uint64_t(parts.udtaStore.size()) + s.meta + xtra;
    s.moov = kHeader + MP4AtomsSize(parts.moovChildren) + s.udta;
    if (s.moov > UINT32_MAX)
        throw EMP4WriteRefused(QStringLiteral("The new \"moov\" atom of %1 bytes is too large").arg(s.moov));
    return s;
}

// What the save writes, decided before anything is written.
struct TSavePlan {
    int result = MP4_RESULT_OK;
    bool writeFtyp = false; // an empty file gets a minimal "ftyp" first
    bool inPlace = false;
    int64_t position = 0; // where the new "moov" goes
    QByteArray moov;
    int64_t restStart = 0; // the data after the old "moov" and its "free" atoms
    int64_t restSize = 0;
};

} // namespace

// --- item atoms ---

bool TMP4AtomText::Write(TStream &stream, const char *type) const
{
    const QByteArray &bytes = Data.Bytes();
    if (bytes.isEmpty())
        return false;
    QByteArray out;
    AppendMP4AtomHeader(out, type, uint64_t(bytes.size()) + kHeader);
    stream.WriteBytes(out + bytes);
    return true;
}

bool TMP4AtomData::Write(TStream &stream) const
{
    const QByteArray &payload = Data.Bytes();
    QByteArray out;
    AppendMP4AtomHeader(out, "data", uint64_t(payload.size()) + kDataChildHeader);
    PutU32BE(out, DataType);
    PutU32BE(out, Reserved);
    stream.WriteBytes(out + payload);
    return true;
}

uint64_t TMP4Atom::CalculateAtomSize() const
{
    uint64_t size = kHeader;
    for (const TMP4AtomText *text : {&mean, &name})
        if (!text->Data.Bytes().isEmpty())
            size += uint64_t(text->Data.Bytes().size()) + kHeader;
    for (const auto &d : Datas)
        size += uint64_t(d->Data.Bytes().size()) + kDataChildHeader;
    return size;
}

bool TMP4Atom::Write(TStream &stream) const
{
    const uint64_t size = CalculateAtomSize();
    // Items always carry 32-bit sizes.
    if (size > UINT32_MAX)
        throw EMP4WriteRefused(
            QStringLiteral("The item %1 of %2 bytes is too large").arg(AtomNameToString(ID)).arg(size));
    QByteArray header;
    PutU32BE(header, uint32_t(size));
    header.append(reinterpret_cast<const char *>(ID.data()), 4);
    stream.WriteBytes(header);
    mean.Write(stream, "mean");
    name.Write(stream, "name");
    for (const auto &d : Datas)
        d->Write(stream);
    return true;
}

uint64_t TMP4Tag::CalculateSize() const
{
    uint64_t size = 0;
    for (const auto &atom : Atoms)
        size += atom->CalculateAtomSize();
    if (size > 0)
        size += kHeader;
    if (size > UINT32_MAX)
        size += kHeader;
    return size;
}

// --- saving ---

namespace {

QByteArray buildMoov(const TMP4Tag &tag, const TKeptParts &parts, const TNewSizes &sizes, const QByteArray &xtra,
                     uint64_t padding)
{
    TMemoryStream out;
    QByteArray head;
    AppendMP4AtomHeader(head, "moov", sizes.moov);
    AppendMP4Atoms(parts.moovChildren, head);
    AppendMP4AtomHeader(head, "udta", sizes.udta);
    head.append(parts.udtaStore);
    AppendMP4AtomHeader(head, "meta", sizes.meta);
    head.append(char(tag.Version)).append(3, '\0');
    head.append(parts.metaStore);
    if (!parts.hasHandler)
        head.append(kDefaultHandler);
    AppendMP4AtomHeader(head, "ilst", sizes.ilst);
    out.WriteBytes(head);
    for (const auto &atom : tag.Atoms)
        atom->Write(out);
    if (padding > 0) {
        QByteArray free;
        AppendMP4AtomHeader(free, "free", padding);
        free.append(qsizetype(padding - kFreeAtomHeader), '\0');
        out.WriteBytes(free);
    }
    out.WriteBytes(xtra);
    if (uint64_t(out.Size()) != sizes.moov)
        throw EMP4WriteRefused(
            QStringLiteral("The new \"moov\" atom came out at %1 bytes instead of %2").arg(out.Size()).arg(sizes.moov));
    return out.Bytes();
}

TSavePlan planSave(const TMP4Tag &tag, TStream &s, bool keepPadding)
{
    TSavePlan plan;
    TOldFile old;
    if (s.Size() > 0) {
        TAtomName type;
        uint64_t size = 0;
        bool is64 = false;
        s.SetPosition(0);
        ReadMP4AtomHeader(s, type, size, is64, false);
        if (!is(type, "ftyp")) {
            plan.result = MP4_RESULT_NOT_MP4;
            return plan;
        }
        old = scanTopLevel(s);
    } else {
        plan.writeFtyp = true;
        old.size = kHeader; // the "ftyp" written first
    }

    TKeptParts parts = takeApart(old.moov);
    // A "moov" whose size takes in the media data behind it (one declared to run to the end of
    // the file, say) holds it as a child: rebuilt, the child moves with whatever comes before
    // it, and chunk offsets into it would point at other bytes.
    if (old.moovPosition >= 0 && ChunkOffsetsWithin(parts.moovChildren, old.moovPosition, old.moovPosition + old.space))
        throw EMP4WriteRefused(QStringLiteral("The media data lies inside the \"moov\" atom"));
    const uint64_t ilst = std::max<uint64_t>(tag.CalculateSize(), kHeader);
    TMemoryStream xtraStream;
    tag.CreateXtraAtomStream(xtraStream);
    const QByteArray xtra = xtraStream.Bytes();
    const bool hasMoov = old.moovPosition >= 0;
    const TNewSizes tight = newSizes(parts, ilst, uint64_t(xtra.size()), 0);

    // A fragmented file keeps its layout whenever the tag fits, whatever the padding choice.
    if (hasMoov && (keepPadding || old.fragmented)) {
        const int64_t spare = old.space - int64_t(tight.moov);
        if (spare == 0 || spare >= kMinInPlacePadding) {
            plan.inPlace = true;
            plan.position = old.moovPosition;
            plan.moov = buildMoov(tag, parts,
                                  spare == 0 ? tight : newSizes(parts, ilst, uint64_t(xtra.size()), uint64_t(spare)),
                                  xtra, uint64_t(spare));
            return plan;
        }
    }

    // Appended behind an atom that runs to the end of the file, the "moov" would become part of it.
    if (!hasMoov && old.openEnded)
        throw EMP4WriteRefused(QStringLiteral("The file has no \"moov\" and its last atom runs to its end"));
    plan.position = hasMoov ? old.moovPosition : old.size;
    plan.restStart = hasMoov ? old.moovPosition + old.space : old.size;
    plan.restSize = old.size - plan.restStart;
    if (plan.writeFtyp)
        plan.restSize = 0;
    if (old.fragmented && plan.restSize > 0)
        throw EMP4WriteRefused(
            QStringLiteral("A fragmented MP4 file is written only in place, and the tag does not fit there"));
    // A "free" atom is at least its header: a smaller padding asked for becomes that.
    const uint64_t padding = tag.PaddingToWrite == 0 ? 0 : std::max(tag.PaddingToWrite, kFreeAtomHeader);
    const int64_t oldSpace = hasMoov ? old.space : 0;
    TNewSizes sizes = newSizes(parts, ilst, uint64_t(xtra.size()), padding);
    // A file cut short behind its "moov" (a download that stopped) has chunk offsets past its
    // end: nothing behind the "moov" moves them, and a grown "moov" would cover them, its own
    // bytes then read as the audio.
    if (hasMoov && plan.restSize == 0
        && ChunkOffsetsWithin(parts.moovChildren, plan.restStart, std::numeric_limits<int64_t>::max()))
        throw EMP4WriteRefused(QStringLiteral("The chunk offsets point past the end of the file"));
    // Widening an "stco" grows the "moov", which grows the shift: settle both first.
    while (plan.restSize > 0 && int64_t(sizes.moov) != oldSpace) {
        bool widened = false;
        const TMP4OffsetCheck check =
            PrepareChunkOffsets(parts.moovChildren, plan.restStart, int64_t(sizes.moov) - oldSpace, widened);
        if (check == TMP4OffsetCheck::DamagedStco) {
            plan.result = MP4_RESULT_STCO;
            return plan;
        }
        if (check == TMP4OffsetCheck::DamagedCo64) {
            plan.result = MP4_RESULT_CO64;
            return plan;
        }
        if (!widened) {
            ShiftChunkOffsets(parts.moovChildren, plan.restStart, int64_t(sizes.moov) - oldSpace);
            break;
        }
        sizes = newSizes(parts, ilst, uint64_t(xtra.size()), padding);
    }
    plan.moov = buildMoov(tag, parts, sizes, xtra, padding);
    return plan;
}

QByteArray minimalFtyp()
{
    QByteArray ftyp;
    AppendMP4AtomHeader(ftyp, "ftyp", kHeader);
    return ftyp;
}

// Moves count bytes inside the stream, from the end when they move up, so nothing is
// overwritten before it is copied.
void moveWithin(TStream &s, int64_t from, int64_t to, int64_t count)
{
    if (from == to || count == 0)
        return;
    QByteArray block;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, kChunkCopyBlockSize);
        const int64_t offset = to > from ? count - done - n : done;
        block.resize(qsizetype(n));
        s.SetPosition(from + offset);
        s.ReadBuffer(block.data(), n);
        s.SetPosition(to + offset);
        s.WriteBuffer(block.constData(), n);
        done += n;
    }
}

} // namespace

int TMP4Tag::SaveToStream(TStream &stream, bool buffered, bool keepPadding, const QString &fileName)
{
    FValid = false;
    FLoaded = false;
    FileName = fileName;
    Flags = 0;
    TSavePlan plan;
    {
        std::optional<TBufferedStream> view;
        if (buffered)
            view.emplace(stream);
        plan = planSave(*this, buffered ? static_cast<TStream &>(*view) : stream, keepPadding);
    }
    if (plan.result != MP4_RESULT_OK)
        return plan.result;
    if (plan.writeFtyp) {
        stream.SetPosition(0);
        stream.WriteBytes(minimalFtyp());
    }
    const int64_t newEnd = plan.position + plan.moov.size();
    if (!plan.inPlace)
        moveWithin(stream, plan.restStart, newEnd, plan.restSize);
    stream.SetPosition(plan.position);
    stream.WriteBytes(plan.moov);
    if (!plan.inPlace)
        stream.SetSize(newEnd + plan.restSize);
    return MP4_RESULT_OK;
}

int TMP4Tag::SaveToFile(const QString &fileName, bool keepPadding, int64_t)
{
    struct timespec mtime {};
    const bool exists = QFileInfo::exists(fileName);
    const bool keepTime = PreserveFileDateTime && exists && GetFileModificationTime(fileName, mtime);
    FValid = false;
    FLoaded = false;
    FileName = fileName;
    Flags = 0;
    int result = MP4_RESULT_OK;
    try {
        std::optional<TFileStream> file;
        TSavePlan plan;
        if (exists) {
            file.emplace(fileName, TFileMode::fmOpenReadWrite);
            TBufferedStream view(*file);
            plan = planSave(*this, view, keepPadding);
        } else {
            TMemoryStream empty;
            plan = planSave(*this, empty, keepPadding);
        }
        if (plan.result != MP4_RESULT_OK) {
            result = plan.result;
        } else if (plan.inPlace) {
            file->SetPosition(plan.position);
            file->WriteBytes(plan.moov);
            file->FlushToDisk();
            file->Close();
        } else {
            TFileReplaceOptions options;
            options.keepModificationTime = PreserveFileDateTime;
            ReplaceFileWith(
                fileName,
                [&](TFileStream &out) {
                    if (plan.writeFtyp)
                        out.WriteBytes(minimalFtyp());
                    if (file) {
                        file->SetPosition(0);
                        CopyExactly(*file, out, uint64_t(plan.position));
                    }
                    out.WriteBytes(plan.moov);
                    if (plan.restSize > 0) {
                        file->SetPosition(plan.restStart);
                        CopyExactly(*file, out, uint64_t(plan.restSize));
                    }
                },
                options);
        }
    } catch (const std::exception &) {
        result = MP4_RESULT_OPEN;
    }
    if (keepTime)
        SetFileModificationTime(fileName, mtime);
    return result;
}
