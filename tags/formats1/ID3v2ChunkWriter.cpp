#include "tags/formats1/ID3v2ChunkWriter.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ChunkWalker.h"
#include "tags/formats1/DSDContainers.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/RIFFContainers.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The new file: the original's bytes up to headEnd (with some fields replaced), the new
// bytes, then the original's bytes from tailStart to its end. In place: only the new bytes,
// written at inPlaceAt.
struct TPlan {
    // Nothing to do: the file is not written at all.
    bool unchanged = false;
    int64_t headEnd = 0;
    std::map<int64_t, QByteArray> patches;
    QByteArray middle;
    int64_t tailStart = 0;
    std::optional<int64_t> inPlaceAt;
};

class EPlanRefused : public std::exception {
public:
    explicit EPlanRefused(int refusal) : code(refusal) {}
    int code;
};

QByteArray number32(uint32_t value, bool bigEndian)
{
    QByteArray b;
    bigEndian ? PutU32BE(b, value) : PutU32LE(b, value);
    return b;
}

QByteArray number64(uint64_t value, bool bigEndian)
{
    QByteArray b;
    bigEndian ? PutU64BE(b, value) : PutU64LE(b, value);
    return b;
}

QByteArray renderExactly(const TID3v2ChunkSave &save, uint32_t padding)
{
    QByteArray tag = save.render(padding);
    if (uint64_t(tag.size()) != uint64_t(save.newSize) + padding)
        throw EPlanRefused(kID3ChunkResultError);
    return tag;
}

// The plan's new content as splices of the original: the patches, then the new bytes in place
// of [headEnd, tailStart).
TSplices splicesOf(const TPlan &plan)
{
    TSplices splices;
    for (const auto &[offset, bytes] : plan.patches) {
        if (offset + bytes.size() > plan.headEnd)
            throw EPlanRefused(kID3ChunkResultError);
        splices.push_back({offset, bytes.size(), bytes});
    }
    splices.push_back({plan.headEnd, plan.tailStart - plan.headEnd, plan.middle});
    return splices;
}

// Where a RIFF, RF64 or AIFF file keeps its tag, after every check a plan relies on.
struct TChunkedLayout {
    std::optional<TChunkWalker> walker;
    bool bigEndian = false;
    bool rf64 = false;
    int64_t listEnd = 0;          // the end of the last chunk of the list
    std::optional<TChunk> found;  // the first tag chunk, within the list or behind it
    uint32_t oldSize = 0;         // the size of the tag in it; 0 when it holds none
    bool audioOfNoLength = false; // the list holds audio that states no length (AudioStatesNoLength)
    bool headerOnThePad = false;  // the list ends at a chunk header that only the container's pad byte completes
};

uint64_t statedEnd(const TChunkWalker &walker)
{
    return uint64_t(walker.Start()) + kChunkHeaderSize + walker.ContainerSize();
}

TChunkedLayout locateChunked(TStream &file)
{
    TChunkedLayout layout;
    layout.walker = TChunkWalker::Open(file, 0);
    if (!layout.walker) {
        file.SetPosition(0);
        throw EPlanRefused(ReadsChunkID(file, "RF64") ? kID3ChunkResultNotWave : kID3ChunkResultNotAContainer);
    }
    const TChunkWalker &walker = *layout.walker;
    const TContainerKind kind = walker.Kind();
    layout.bigEndian = kind == TContainerKind::ckAIFF;
    layout.rf64 = kind == TContainerKind::ckRF64;
    file.SetPosition(0);
    const bool structureOk = kind == TContainerKind::ckRIFF ? CheckRIFFStructure(file)
                             : layout.rf64                  ? CheckRF64Structure(file) && walker.DS64().present
                                                            : true;
    if (!structureOk)
        throw EPlanRefused(kID3ChunkResultBadStructure);
    // Every chunk of the list must be complete, so that copying behind it cannot run short.
    // A list may end with an odd chunk whose pad byte is missing at the end of the file. A chunk
    // whose data runs past the container's stated end makes that size too short: a tag chunk
    // added behind it would lie outside the container its new size states.
    TChunkWalker list = walker;
    TChunk chunk;
    layout.listEnd = list.Position();
    while (list.Next(chunk)) {
        if (!chunk.EndsWithinButItsPad(list.StreamSize()) || AudioRunsToTheEnd(chunk, kind, list.StreamSize())
            || uint64_t(chunk.DataPosition()) + chunk.size > uint64_t(list.Limit()))
            throw EPlanRefused(kID3ChunkResultBadStructure);
        layout.audioOfNoLength = layout.audioOfNoLength || AudioStatesNoLength(chunk, kind);
        layout.listEnd = std::min(chunk.End(), list.StreamSize());
    }
    // The container is a chunk too: readers that step over its odd size's pad byte take the
    // bytes in front of it for one more chunk header, of a size nobody wrote.
    const uint64_t paddedEnd = std::min<uint64_t>(statedEnd(walker) + (walker.ContainerSize() & 1), list.StreamSize());
    layout.headerOnThePad = paddedEnd >= uint64_t(list.Position()) + kChunkHeaderSize;

    TChunkWalker search = walker;
    search.BoundByStreamOnly();
    while (search.Next(chunk))
        if (IsID3ChunkID(chunk.id) && HoldsID3Tag(file, chunk)) {
            layout.found = chunk;
            break;
        }
    if (layout.found) {
        // The chunk may lie behind the container's stated end, where the list check did not
        // reach: it too must end within the file before its size plans anything.
        const TChunk &found = *layout.found;
        if (!found.EndsWithinButItsPad(search.StreamSize()))
            throw EPlanRefused(kID3ChunkResultBadStructure);
        file.SetPosition(found.DataPosition());
        layout.oldSize = ReadID3v2TagSize(file);
    }
    return layout;
}

// 1 when a chunk ending at chunkEnd is the odd last one whose pad byte lies just behind the
// container's stated end (a trailing byte of the file stands there): the container's size never
// counted that byte, so replacing or removing the chunk must not take it off the size.
uint64_t padBehindStatedEnd(int64_t chunkEnd, uint64_t statedEnd)
{
    return uint64_t(chunkEnd) == statedEnd + 1 ? 1 : 0;
}

// The container's size field changed by delta (modulo 2^64: a shrink wraps) when the tag
// chunk lies within the container.
void patchContainerSize(TPlan &plan, const TChunkedLayout &layout, uint64_t delta)
{
    const TChunkWalker &walker = *layout.walker;
    if (layout.oldSize && layout.found->headerPosition >= walker.Limit())
        return;
    if (layout.rf64) {
        // delta grows the size, or shrinks it where it wraps: a size that wraps the other way
        // was beyond any file's (a damaged ds64).
        const uint64_t newContainerSize = walker.ContainerSize() + delta;
        if ((int64_t(delta) >= 0) != (newContainerSize >= walker.ContainerSize()))
            throw EPlanRefused(kID3ChunkResultBadStructure);
        plan.patches[kRF64RiffSizeOffset] = number64(newContainerSize, false);
    } else {
        const uint64_t newContainerSize = walker.ContainerSize() + delta;
        if (int64_t(newContainerSize) < 4 || newContainerSize > UINT32_MAX)
            throw EPlanRefused(kID3ChunkResultTooLarge);
        plan.patches[4] = number32(uint32_t(newContainerSize), layout.bigEndian);
    }
}

bool holdsAnotherTag(TStream &file, const TChunkedLayout &layout);

TPlan planChunked(TStream &file, const TID3v2ChunkSave &save)
{
    const TChunkedLayout layout = locateChunked(file);
    if (layout.found && holdsAnotherTag(file, layout))
        throw EPlanRefused(kID3ChunkResultTwoTags);
    const bool bigEndian = layout.bigEndian;
    const uint32_t oldSize = layout.oldSize;
    const std::optional<TChunk> &found = layout.found;

    TPlan plan;
    // A tag that fits its chunk with at most the allowed padding to spare: no size changes.
    if (oldSize && oldSize >= save.newSize && oldSize - save.newSize <= save.paddingToWrite && oldSize <= found->size) {
        plan.inPlaceAt = found->DataPosition();
        plan.middle = renderExactly(save, oldSize - save.newSize);
        return plan;
    }
    const QByteArray tag = renderExactly(save, save.paddingToWrite);
    uint64_t grow;
    if (oldSize) {
        // The chunk keeps whatever it held beyond the old tag.
        const uint64_t oldRounded = RoundUpToEven(found->size);
        const uint64_t kept = oldRounded > oldSize ? oldRounded - oldSize : 0;
        const uint64_t newChunkSize = RoundUpToEven(kept + tag.size());
        if (newChunkSize > UINT32_MAX)
            throw EPlanRefused(kID3ChunkResultTooLarge);
        plan.headEnd = found->headerPosition + 4;
        plan.middle = number32(uint32_t(newChunkSize), bigEndian) + tag;
        plan.middle.resize(4 + qsizetype(newChunkSize), '\0');
        // An odd last chunk may lack its pad byte at the end of the file.
        plan.tailStart = std::min(found->DataPosition() + int64_t(oldRounded), layout.walker->StreamSize());
        // The container's size counts the old data as far as it states: a pad byte missing at
        // the end of the file, or lying behind the stated end, is no part of it.
        const uint64_t stated = statedEnd(*layout.walker);
        const uint64_t dataAt = uint64_t(found->DataPosition());
        const uint64_t counted = stated > dataAt ? std::min(oldRounded, stated - dataAt) : oldRounded;
        grow = newChunkSize - counted; // may wrap: added modulo 2^64 below
    } else {
        // A new chunk at the end of the chunk list (a list ending at an odd offset, its last
        // chunk's pad byte missing, gets that byte first); a chunk whose data is no tag stays.
        // Behind audio of no stated length it would be played as audio; in front of a header
        // that the container's pad byte completes, it would be followed by a chunk nobody wrote.
        if (layout.audioOfNoLength || layout.headerOnThePad)
            throw EPlanRefused(kID3ChunkResultBadStructure);
        const bool padFirst = layout.listEnd % 2;
        const uint64_t chunkSize = RoundUpToEven(uint64_t(tag.size()));
        plan.headEnd = plan.tailStart = layout.listEnd;
        if (padFirst)
            plan.middle += '\0';
        plan.middle += bigEndian ? QByteArray("ID3 ") : QByteArray("id3 ");
        plan.middle += number32(uint32_t(chunkSize), bigEndian) + tag;
        plan.middle.resize(plan.middle.size() + qsizetype(chunkSize) - tag.size(), '\0');
        grow = uint64_t(plan.middle.size());
    }
    patchContainerSize(plan, layout, grow);
    return plan;
}

// Whether a chunk behind the found one holds a tag too: the readers would find that one once the
// first is gone.
bool holdsAnotherTag(TStream &file, const TChunkedLayout &layout)
{
    TChunkWalker search = *layout.walker;
    search.BoundByStreamOnly();
    TChunk chunk;
    while (search.Next(chunk))
        if (chunk.headerPosition > layout.found->headerPosition && IsID3ChunkID(chunk.id) && HoldsID3Tag(file, chunk))
            return true;
    return false;
}

// The tag chunk goes whole: header, data and pad byte (which an AIFF file may lack at its end).
// A chunk whose data is no tag stays, as it does when a tag is written. A file with two tag
// chunks is refused: taking out the first would report a removal the readers do not see.
TPlan planChunkedRemoval(TStream &file)
{
    const TChunkedLayout layout = locateChunked(file);
    TPlan plan;
    if (!layout.oldSize) {
        plan.unchanged = true;
        return plan;
    }
    if (holdsAnotherTag(file, layout))
        throw EPlanRefused(kID3ChunkResultTwoTags);
    const TChunk &found = *layout.found;
    plan.headEnd = found.headerPosition;
    plan.tailStart = std::min(found.End(), layout.walker->StreamSize());
    const uint64_t counted =
        uint64_t(plan.tailStart - plan.headEnd) - padBehindStatedEnd(plan.tailStart, statedEnd(*layout.walker));
    patchContainerSize(plan, layout, uint64_t(0) - counted);
    return plan;
}

// Where a DSF file keeps its tag, after every check a plan relies on.
struct TDSFLayout {
    uint64_t total = 0;   // the file size the header states
    uint64_t pointer = 0; // the metadata pointer; 0 for none
    uint64_t at = 0;      // where the tag is, or goes
    uint64_t oldSize = 0; // the size of the tag there; 0 when there is none
};

TDSFLayout locateDSF(TStream &file)
{
    if (!CheckDSFStructure(file))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    TDSFLayout layout;
    const int64_t size = file.Size();
    file.SetPosition(kDSFHeaderSizeOffset);
    const uint64_t headerSize = ReadU64LE(file);
    layout.total = ReadU64LE(file);
    layout.pointer = ReadU64LE(file);
    // The audio ends with the data chunk after the header and fmt chunks.
    if (headerSize > uint64_t(size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    file.SetPosition(int64_t(headerSize) + 4);
    const uint64_t fmtSize = ReadU64LE(file);
    if (!FitsWithin(headerSize, fmtSize, size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const int64_t dataChunk = int64_t(headerSize + fmtSize);
    file.SetPosition(dataChunk);
    if (!ReadsChunkID(file, "data"))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const uint64_t dataSize = ReadU64LE(file);
    if (!FitsWithin(dataChunk, dataSize, size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const uint64_t audioEnd = uint64_t(dataChunk) + dataSize;
    // The tag goes at the pointer, or at the old end of the file when there is none; either
    // way never into the audio and never past the end.
    layout.at = layout.pointer ? layout.pointer : layout.total;
    if (layout.at < audioEnd || layout.at > uint64_t(size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    file.SetPosition(kDSFHeaderSizeOffset);
    layout.oldSize = layout.pointer ? FindDSFID3Tag(file) : 0;
    if (!FitsWithin(layout.at, layout.oldSize, size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    return layout;
}

TPlan planDSF(TStream &file, const TID3v2ChunkSave &save)
{
    const TDSFLayout layout = locateDSF(file);
    TPlan plan;
    plan.middle = renderExactly(save, 0);
    plan.headEnd = int64_t(layout.at);
    plan.tailStart = int64_t(layout.at + layout.oldSize);
    plan.patches[kDSFTotalSizeOffset] = number64(layout.total + save.newSize - layout.oldSize, false);
    plan.patches[kDSFMetadataPointerOffset] = number64(layout.at, false);
    return plan;
}

// The tag at the pointer goes, and the pointer says there is none.
TPlan planDSFRemoval(TStream &file)
{
    const TDSFLayout layout = locateDSF(file);
    TPlan plan;
    if (!layout.oldSize) {
        plan.unchanged = true;
        return plan;
    }
    plan.headEnd = int64_t(layout.at);
    plan.tailStart = int64_t(layout.at + layout.oldSize);
    plan.patches[kDSFTotalSizeOffset] = number64(layout.total - layout.oldSize, false);
    plan.patches[kDSFMetadataPointerOffset] = number64(0, false);
    return plan;
}

// Where a DSDIFF file keeps its tag chunk, after every check a plan relies on.
struct TDSDIFFLayout {
    uint64_t formSize = 0;
    uint64_t oldSize = 0; // the tag chunk's data with its pad byte; 0 when there is none
    int64_t position = 0; // the chunk's data, or where a new chunk goes
};

// True when the form's chunks, followed by their sizes from the first one, end exactly at `at`:
// a chunk that runs past it would hold a new chunk written there, and no reader would find it.
bool dsdiffChunksEndAt(TStream &file, int64_t at)
{
    int64_t position = kDSDIFFFirstChunk;
    while (position < at) {
        if (at - position < kDSDIFFChunkHeaderSize)
            return false;
        file.SetPosition(position + 4);
        const uint64_t size = RoundUpToEven(ReadU64BE(file));
        if (size > uint64_t(at - position - kDSDIFFChunkHeaderSize))
            return false;
        position += kDSDIFFChunkHeaderSize + int64_t(size);
    }
    return position == at;
}

TDSDIFFLayout locateDSDIFF(TStream &file)
{
    if (!CheckDSDIFFStructure(file))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    TDSDIFFLayout layout;
    file.SetPosition(kDSDIFFSizeOffset);
    layout.formSize = ReadU64BE(file);
    layout.oldSize = FindDSDIFFID3Chunk(file);
    layout.position = file.Position();
    if (!FitsWithin(layout.position, layout.oldSize, file.Size()))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    // A new chunk goes where the form ends, and the walk of its chunks must end exactly there:
    // one that stops short (behind an "ID3 " chunk of size 0 followed by its old tag, say) would
    // put the chunk in front of bytes that then read as a chunk of a size nobody wrote.
    const int64_t formEnd = kDSDIFFChunkHeaderSize + int64_t(layout.formSize);
    if (!layout.oldSize && (layout.position != formEnd || !dsdiffChunksEndAt(file, formEnd)))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    return layout;
}

uint64_t formEnd(const TDSDIFFLayout &layout)
{
    return kDSDIFFChunkHeaderSize + layout.formSize;
}

TPlan planDSDIFF(TStream &file, const TID3v2ChunkSave &save)
{
    const TDSDIFFLayout layout = locateDSDIFF(file);
    const uint64_t oldSize = layout.oldSize;
    const QByteArray tag = renderExactly(save, 0);
    const bool odd = tag.size() % 2;

    TPlan plan;
    if (oldSize) {
        plan.headEnd = layout.position - 8; // the chunk's size field
        plan.middle = number64(uint64_t(tag.size()), true) + tag;
    } else {
        plan.headEnd = layout.position;
        plan.middle = "ID3 " + number64(uint64_t(tag.size()), true) + tag;
    }
    if (odd)
        plan.middle += '\0';
    plan.tailStart = layout.position + int64_t(oldSize);
    const uint64_t counted = oldSize - padBehindStatedEnd(plan.tailStart, formEnd(layout));
    plan.patches[kDSDIFFSizeOffset] = number64(layout.formSize + (oldSize ? 0 : kDSDIFFChunkHeaderSize) - counted
                                                   + uint64_t(tag.size()) + (odd ? 1 : 0),
                                               true);
    return plan;
}

TPlan planDSDIFFRemoval(TStream &file)
{
    const TDSDIFFLayout layout = locateDSDIFF(file);
    TPlan plan;
    if (!layout.oldSize) {
        plan.unchanged = true;
        return plan;
    }
    plan.headEnd = layout.position - kDSDIFFChunkHeaderSize;
    plan.tailStart = layout.position + int64_t(layout.oldSize);
    const uint64_t counted = layout.oldSize - padBehindStatedEnd(plan.tailStart, formEnd(layout));
    plan.patches[kDSDIFFSizeOffset] = number64(layout.formSize - kDSDIFFChunkHeaderSize - counted, true);
    return plan;
}

void execute(const QString &fileName, TFileStream &source, const TPlan &plan, bool preserveTime)
{
    if (plan.inPlaceAt) {
        timespec mtime{};
        const bool haveTime = preserveTime && GetFileModificationTime(fileName, mtime);
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        OverwriteVerified(file, *plan.inPlaceAt, plan.middle);
        file.FlushToDisk();
        file.Close();
        if (haveTime)
            SetFileModificationTime(fileName, mtime);
        return;
    }
    TFileReplaceOptions options;
    options.keepModificationTime = preserveTime;
    const TSplices splices = splicesOf(plan);
    ReplaceFileWith(
        fileName, [&](TFileStream &out) { WriteSpliced(source, splices, out); }, options);
}

enum class TCarrier { None, Chunked, DSF, DSDIFF };

TCarrier carrierOf(TStream &file)
{
    file.SetPosition(0);
    const QByteArray marker = ReadChunkID(file);
    if (marker == "RIFF" || marker == "RF64" || marker == "FORM")
        return TCarrier::Chunked;
    if (marker == "DSD ")
        return TCarrier::DSF;
    file.SetPosition(0);
    if (IsDSDIFFMarker(file))
        return TCarrier::DSDIFF;
    return TCarrier::None;
}

// The plan of a write (with a save) or of a removal (without one).
TPlan planFor(TStream &file, const TID3v2ChunkSave *save)
{
    switch (carrierOf(file)) {
    case TCarrier::Chunked: return save ? planChunked(file, *save) : planChunkedRemoval(file);
    case TCarrier::DSF: return save ? planDSF(file, *save) : planDSFRemoval(file);
    case TCarrier::DSDIFF: return save ? planDSDIFF(file, *save) : planDSDIFFRemoval(file);
    case TCarrier::None: break;
    }
    throw EPlanRefused(kID3ChunkResultNotAContainer);
}

int applyToStream(TStream &stream, const TID3v2ChunkSave *save)
{
    try {
        const TPlan plan = planFor(stream, save);
        if (plan.unchanged)
            return kID3ChunkResultOK;
        if (plan.inPlaceAt) {
            OverwriteVerified(stream, *plan.inPlaceAt, plan.middle);
            return kID3ChunkResultOK;
        }
        // In one step: the stream is either all changed or as it was.
        stream.Splice(splicesOf(plan));
        return kID3ChunkResultOK;
    } catch (const EPlanRefused &e) {
        return e.code;
    } catch (const std::exception &) {
        return kID3ChunkResultError;
    }
}

int applyToFile(const QString &fileName, const TID3v2ChunkSave *save, bool preserveTime)
{
    try {
        // Opened for writing although only read: a read-only file is refused as by every save.
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        const TPlan plan = planFor(file, save);
        if (plan.unchanged)
            return kID3ChunkResultOK;
        try {
            execute(fileName, file, plan, preserveTime);
        } catch (const EFileReplaceError &) {
            return kID3ChunkResultCannotCreate;
        }
        return kID3ChunkResultOK;
    } catch (const EPlanRefused &e) {
        return e.code;
    } catch (const std::exception &) {
        return kID3ChunkResultError;
    }
}

} // namespace

bool IsID3v2ChunkContainer(const QString &fileName)
{
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return IsID3v2ChunkContainer(file);
    } catch (const std::exception &) {
        return false;
    }
}

bool IsID3v2ChunkContainer(TStream &stream)
{
    try {
        const bool result = carrierOf(stream) != TCarrier::None;
        stream.SetPosition(0);
        return result;
    } catch (const std::exception &) {
        return false;
    }
}

bool ContainerHoldsID3v2(TStream &stream)
{
    bool holds = true;
    try {
        switch (carrierOf(stream)) {
        case TCarrier::Chunked: holds = locateChunked(stream).found.has_value(); break;
        case TCarrier::DSF: holds = locateDSF(stream).oldSize > 0; break;
        case TCarrier::DSDIFF: holds = locateDSDIFF(stream).oldSize > 0; break;
        case TCarrier::None: holds = false; break;
        }
    } catch (const std::exception &) {
    }
    stream.SetPosition(0);
    return holds;
}

int WriteID3v2IntoContainer(TStream &stream, const TID3v2ChunkSave &save)
{
    return applyToStream(stream, &save);
}

int WriteID3v2IntoContainer(const QString &fileName, const TID3v2ChunkSave &save)
{
    return applyToFile(fileName, &save, save.preserveFileDateTime);
}

int RemoveID3v2FromContainer(TStream &stream)
{
    return applyToStream(stream, nullptr);
}

int RemoveID3v2FromContainer(const QString &fileName, bool preserveFileDateTime)
{
    return applyToFile(fileName, nullptr, preserveFileDateTime);
}
