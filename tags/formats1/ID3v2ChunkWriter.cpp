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
    int64_t headEnd = 0;
    std::map<int64_t, QByteArray> patches;
    QByteArray middle;
    int64_t tailStart = 0;
    std::optional<int64_t> inPlaceAt;
};

class EPlanRefused : public std::exception {
public:
    explicit EPlanRefused(int code) : code(code) {}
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

// Copies [0, end) of the source with the patches laid over it.
void copyHead(TStream &source, TStream &target, int64_t end, const std::map<int64_t, QByteArray> &patches)
{
    source.SetPosition(0);
    int64_t at = 0;
    for (const auto &[offset, bytes] : patches) {
        CopyExactly(source, target, uint64_t(offset - at));
        target.WriteBytes(bytes);
        at = offset + bytes.size();
        source.SetPosition(at);
    }
    CopyExactly(source, target, uint64_t(end - at));
}

TPlan planChunked(TStream &file, const TID3v2ChunkSave &save)
{
    auto walker = TChunkWalker::Open(file, 0);
    if (!walker) {
        file.SetPosition(0);
        throw EPlanRefused(ReadsChunkID(file, "RF64") ? kID3ChunkResultNotWave : kID3ChunkResultNotAContainer);
    }
    const TContainerKind kind = walker->Kind();
    const bool bigEndian = kind == TContainerKind::ckAIFF;
    const bool rf64 = kind == TContainerKind::ckRF64;
    file.SetPosition(0);
    const bool structureOk = kind == TContainerKind::ckRIFF ? CheckRIFFStructure(file)
                             : rf64                         ? CheckRF64Structure(file) && walker->DS64().present
                                                            : true;
    if (!structureOk)
        throw EPlanRefused(kID3ChunkResultBadStructure);
    // Every chunk of the list must be complete, so that copying behind it cannot run short.
    // An AIFF list may end with an odd chunk whose pad byte is missing at the end of the file.
    TChunkWalker list = *walker;
    TChunk chunk;
    int64_t listEnd = list.Position();
    while (list.Next(chunk)) {
        const bool unpaddedLast = bigEndian && chunk.size % 2 && chunk.End() == list.StreamSize() + 1;
        if (!chunk.EndsWithin(list.StreamSize()) && !unpaddedLast)
            throw EPlanRefused(kID3ChunkResultBadStructure);
        listEnd = std::min(chunk.End(), list.StreamSize());
    }

    TChunkWalker search = *walker;
    search.BoundByStreamOnly();
    std::optional<TChunk> found;
    while (search.Next(chunk))
        if (IsID3ChunkID(chunk.id)) {
            found = chunk;
            break;
        }
    uint32_t oldSize = 0;
    if (found) {
        // The chunk may lie behind the container's stated end, where the list check did not
        // reach: it too must end within the file before its size plans anything.
        const bool unpaddedLast = bigEndian && found->size % 2 && found->End() == search.StreamSize() + 1;
        if (!found->EndsWithin(search.StreamSize()) && !unpaddedLast)
            throw EPlanRefused(kID3ChunkResultBadStructure);
        file.SetPosition(found->DataPosition());
        oldSize = ReadID3v2TagSize(file);
    }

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
        plan.tailStart = found->DataPosition() + int64_t(oldRounded);
        grow = newChunkSize - oldRounded; // may wrap: added modulo 2^64 below
    } else {
        // A new chunk at the end of the chunk list (an AIFF list ending at an odd offset gets
        // its pad byte first); a chunk whose data is no tag stays.
        const bool padFirst = bigEndian && listEnd % 2;
        const uint64_t chunkSize = RoundUpToEven(uint64_t(tag.size()));
        plan.headEnd = plan.tailStart = listEnd;
        if (padFirst)
            plan.middle += '\0';
        plan.middle += bigEndian ? QByteArray("ID3 ") : QByteArray("id3 ");
        plan.middle += number32(uint32_t(chunkSize), bigEndian) + tag;
        plan.middle.resize(plan.middle.size() + qsizetype(chunkSize) - tag.size(), '\0');
        grow = uint64_t(plan.middle.size());
    }
    // The container grows with the chunk when the chunk lies within it.
    if (!oldSize || found->headerPosition < walker->Limit()) {
        if (rf64) {
            plan.patches[kRF64RiffSizeOffset] = number64(walker->DS64().riffSize + grow, false);
        } else {
            const uint64_t newContainerSize = uint64_t(walker->SizeField()) + grow;
            if (int64_t(newContainerSize) < 4 || newContainerSize > UINT32_MAX)
                throw EPlanRefused(kID3ChunkResultTooLarge);
            plan.patches[4] = number32(uint32_t(newContainerSize), bigEndian);
        }
    }
    return plan;
}

TPlan planDSF(TStream &file, const TID3v2ChunkSave &save)
{
    if (!CheckDSFStructure(file))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const int64_t size = file.Size();
    file.SetPosition(kDSFHeaderSizeOffset);
    const uint64_t headerSize = ReadU64LE(file);
    const uint64_t total = ReadU64LE(file);
    const uint64_t pointer = ReadU64LE(file);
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
    const uint64_t at = pointer ? pointer : total;
    if (at < audioEnd || at > uint64_t(size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    file.SetPosition(kDSFHeaderSizeOffset);
    const uint64_t oldSize = pointer ? FindDSFID3Tag(file) : 0;
    if (!FitsWithin(at, oldSize, size))
        throw EPlanRefused(kID3ChunkResultBadStructure);

    TPlan plan;
    plan.middle = renderExactly(save, 0);
    plan.headEnd = int64_t(at);
    plan.tailStart = int64_t(at + oldSize);
    plan.patches[kDSFTotalSizeOffset] = number64(total + save.newSize - oldSize, false);
    plan.patches[kDSFMetadataPointerOffset] = number64(at, false);
    return plan;
}

TPlan planDSDIFF(TStream &file, const TID3v2ChunkSave &save)
{
    if (!CheckDSDIFFStructure(file))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const int64_t size = file.Size();
    file.SetPosition(kDSDIFFSizeOffset);
    const uint64_t formSize = ReadU64BE(file);
    const uint64_t oldSize = FindDSDIFFID3Chunk(file);
    const int64_t position = file.Position();
    if (!FitsWithin(position, oldSize, size))
        throw EPlanRefused(kID3ChunkResultBadStructure);
    const QByteArray tag = renderExactly(save, 0);
    const bool odd = tag.size() % 2;

    TPlan plan;
    if (oldSize) {
        plan.headEnd = position - 8; // the chunk's size field
        plan.middle = number64(uint64_t(tag.size()), true) + tag;
    } else {
        plan.headEnd = position;
        plan.middle = "ID3 " + number64(uint64_t(tag.size()), true) + tag;
    }
    if (odd)
        plan.middle += '\0';
    plan.tailStart = position + int64_t(oldSize);
    plan.patches[kDSDIFFSizeOffset] =
        number64(formSize + (oldSize ? 0 : kDSDIFFChunkHeaderSize) - oldSize + uint64_t(tag.size()) + (odd ? 1 : 0), true);
    return plan;
}

void execute(const QString &fileName, TFileStream &source, const TPlan &plan, bool preserveTime)
{
    if (plan.inPlaceAt) {
        timespec mtime{};
        const bool haveTime = preserveTime && GetFileModificationTime(fileName, mtime);
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        file.SetPosition(*plan.inPlaceAt);
        file.WriteBytes(plan.middle);
        file.FlushToDisk();
        file.Close();
        if (haveTime)
            SetFileModificationTime(fileName, mtime);
        return;
    }
    TFileReplaceOptions options;
    options.keepModificationTime = preserveTime;
    ReplaceFileWith(
        fileName,
        [&](TFileStream &out) {
            copyHead(source, out, plan.headEnd, plan.patches);
            out.WriteBytes(plan.middle);
            source.SetPosition(plan.tailStart);
            CopyExactly(source, out, uint64_t(source.Size() - plan.tailStart));
        },
        options);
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

TPlan planFor(TStream &file, const TID3v2ChunkSave &save)
{
    switch (carrierOf(file)) {
    case TCarrier::Chunked: return planChunked(file, save);
    case TCarrier::DSF: return planDSF(file, save);
    case TCarrier::DSDIFF: return planDSDIFF(file, save);
    case TCarrier::None: break;
    }
    throw EPlanRefused(kID3ChunkResultNotAContainer);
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

int WriteID3v2IntoContainer(TStream &stream, const TID3v2ChunkSave &save)
{
    try {
        const TPlan plan = planFor(stream, save);
        if (plan.inPlaceAt) {
            stream.SetPosition(*plan.inPlaceAt);
            stream.WriteBytes(plan.middle);
            return kID3ChunkResultOK;
        }
        // The new content is complete in memory before the stream is changed at all.
        TMemoryStream whole;
        copyHead(stream, whole, plan.headEnd, plan.patches);
        whole.WriteBytes(plan.middle);
        stream.SetPosition(plan.tailStart);
        CopyExactly(stream, whole, uint64_t(stream.Size() - plan.tailStart));
        stream.SetSize(0);
        stream.SetPosition(0);
        stream.WriteBytes(whole.Bytes());
        return kID3ChunkResultOK;
    } catch (const EPlanRefused &e) {
        return e.code;
    } catch (const std::exception &) {
        return kID3ChunkResultError;
    }
}

int WriteID3v2IntoContainer(const QString &fileName, const TID3v2ChunkSave &save)
{
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        const TPlan plan = planFor(file, save);
        try {
            execute(fileName, file, plan, save.preserveFileDateTime);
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
