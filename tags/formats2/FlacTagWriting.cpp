#include "tags/formats2/FlacTagWriting.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/VorbisComments.h"

#include <functional>

namespace {

// "fLaC" and the STREAMINFO block (header and its 34 bytes).
constexpr int kNativeHeadSize = 42;
constexpr uint32_t kStreamInfoLength = 34;
// The first page of Ogg FLAC: 27 header bytes, one lacing value, the 51-byte first packet.
constexpr int kOggFirstPageSize = 79;
constexpr int kOggFirstPacketOffset = 28;
// In the first packet: the number of header packets (16-bit big-endian) and the STREAMINFO
// block header.
constexpr int kOggHeaderPacketCountOffset = 7;
constexpr int kOggStreamInfoHeaderOffset = 13;
// The smallest padding packet: a block header and one byte.
constexpr uint32_t kOggMinPaddingPacket = 5;

// A save decided before anything is written.
struct TWritePlan {
    bool inPlace = false;
    // In place: the new bytes and where they go.
    int64_t offset = 0;
    QByteArray bytes;
    // Rewrite: the first keptFront bytes of the source unchanged (a leading ID3v2 tag), then
    // bytes, then what writeTail appends from the source.
    int64_t keptFront = 0;
    std::function<void(TStream &source, TStream &out)> writeTail;
};

// A failure inside the new file's content, told apart from the replacement's own failures.
struct TContentFailed {};

void copyRange(TStream &source, int64_t from, int64_t count, TStream &out)
{
    if (count <= 0)
        return;
    source.SetPosition(from);
    out.CopyFrom(source, count);
}

void writeRewrite(const TWritePlan &plan, TStream &source, TStream &out)
{
    copyRange(source, 0, plan.keptFront, out);
    out.WriteBytes(plan.bytes);
    plan.writeTail(source, out);
}

int applyToFile(const TWritePlan &plan, TFileStream &file, const QString &fileName)
{
    if (plan.inPlace) {
        try {
            OverwriteVerified(file, plan.offset, plan.bytes);
            file.FlushToDisk();
            file.Close();
            return FLAC_RESULT_OK;
        } catch (const std::exception &) {
            return FLAC_RESULT_EXCEPTION;
        }
    }
    try {
        ReplaceFileWith(fileName, [&](TFileStream &newFile) {
            try {
                writeRewrite(plan, file, newFile);
            } catch (...) {
                throw TContentFailed{};
            }
        });
        return FLAC_RESULT_OK;
    } catch (const TContentFailed &) {
        return FLAC_RESULT_EXCEPTION;
    } catch (const std::exception &) {
        return FLAC_RESULT_REPLACE;
    }
}

// The stream receives the result only once it is complete.
int applyToStream(const TWritePlan &plan, TStream &stream)
{
    try {
        if (plan.inPlace) {
            OverwriteVerified(stream, plan.offset, plan.bytes);
        } else {
            TMemoryStream result;
            writeRewrite(plan, stream, result);
            stream.SetSize(0);
            stream.SetPosition(0);
            stream.WriteBytes(result.Bytes());
        }
        stream.SetPosition(0);
        return FLAC_RESULT_OK;
    } catch (const std::exception &) {
        return FLAC_RESULT_EXCEPTION;
    }
}

int apply(const TWritePlan &plan, TStream &source, const QString &fileName, TStream *target)
{
    if (target)
        return applyToStream(plan, *target);
    return applyToFile(plan, static_cast<TFileStream &>(source), fileName);
}

void appendBE24(QByteArray &out, uint32_t v)
{
    out.append(char(v >> 16));
    out.append(char(v >> 8));
    out.append(char(v));
}

// Every PICTURE block, then every other kept block but PADDING, each with its last-block bit
// clear; the header and body sizes of the PADDING blocks left out go to dropped.
QByteArray rebuiltBlockList(const TFlacTag &tag, int64_t &dropped)
{
    QByteArray list;
    dropped = 0;
    for (const auto &picture : tag.MetaBlocksCoverArts)
        list += EncodeFlacBlock(kFlacBlockPicture, picture->Data.Bytes(), false);
    for (const auto &block : tag.aMetaBlockOther) {
        if (block->BlockType == kFlacBlockPadding)
            dropped += block->Data.Bytes().size() + 4;
        else
            list += EncodeFlacBlock(uint8_t(block->BlockType), block->Data.Bytes(), false);
    }
    return list;
}

bool blocksFit(const TFlacTag &tag, const QByteArray &vorbisBody)
{
    if (vorbisBody.size() > qsizetype(kFlacMaxBlockLength) || tag.PaddingSizeToWrite > kFlacMaxBlockLength)
        return false;
    for (const auto &picture : tag.MetaBlocksCoverArts)
        if (picture->Data.Bytes().size() > qsizetype(kFlacMaxBlockLength))
            return false;
    return true;
}

// The page at the source's position, whole; a truncated last page as far as it goes. Read
// errors raise, so that a copy never ends early unnoticed.
QByteArray readPage(TStream &source)
{
    QByteArray page = source.ReadBytes(kOggHeaderSize);
    if (page.size() < kOggHeaderSize)
        return page;
    const QByteArray lacing = source.ReadBytes(uint8_t(page[26]));
    int dataSize = 0;
    for (char value : lacing)
        dataSize += uint8_t(value);
    return page + lacing + source.ReadBytes(dataSize);
}

uint32_t serialOf(const QByteArray &page)
{
    return GetU32LE(reinterpret_cast<const uint8_t *>(page.constData()) + 14);
}

uint32_t pageNumberOf(const QByteArray &page)
{
    return GetU32LE(reinterpret_cast<const uint8_t *>(page.constData()) + 18);
}

// Appends the pages from the source's position to its end; those of the stream with the
// serial get the numbers from next on (pages of other streams keep theirs). Bytes that are
// not a page are copied as they are.
void renumberPagesInto(TStream &source, uint32_t serial, uint32_t next, TStream &out)
{
    while (source.Position() < source.Size()) {
        const int64_t at = source.Position();
        if (source.ReadBytes(4) != "OggS") {
            copyRange(source, at, source.Size() - at, out);
            return;
        }
        source.SetPosition(at);
        QByteArray page = readPage(source);
        if (page.size() >= kOggHeaderSize && serialOf(page) == serial)
            RenumberPage(reinterpret_cast<uint8_t *>(page.data()), page.size(), next++);
        out.WriteBytes(page);
    }
}

// Numbers the whole pages held in pages 0, 1, ... with new checksums; count is their number.
QByteArray numberPages(const QByteArray &pages, uint32_t &count)
{
    TMemoryStream in(pages);
    QByteArray out;
    count = 0;
    while (in.Position() < in.Size()) {
        QByteArray page = readPage(in);
        SetPageNumber(page, count++);
        out += page;
    }
    return out;
}

} // namespace

QByteArray EncodeFlacBlock(uint8_t type, const QByteArray &body, bool last)
{
    QByteArray block(1, char(type | (last ? kFlacLastBlockBit : 0)));
    appendBE24(block, uint32_t(body.size()));
    return block + body;
}

QByteArray TFlacTag::BuildVorbisCommentBlock()
{
    if (VendorString.isEmpty())
        VendorString = QString::fromLatin1(kFlacDefaultVendor);
    std::vector<TVorbisCommentItem> items;
    for (const auto &comment : Tags) {
        const QString text = comment->GetAsText();
        if (!text.isEmpty())
            items.push_back({comment->Name, text.toUtf8()});
    }
    return BuildVorbisComments(VendorString, items, UpperCaseFieldNamesToWrite);
}

int64_t TFlacTag::CalculateMetaBlocksSize(bool includePadding) const
{
    int64_t size = 0;
    for (const auto &block : aMetaBlockOther)
        if (includePadding || block->BlockType != kFlacBlockPadding)
            size += block->Data.Bytes().size() + 4;
    for (const auto &picture : MetaBlocksCoverArts)
        size += picture->Data.Bytes().size() + 4;
    return size;
}

int64_t TFlacTag::CalculateTagSize(bool includePadding)
{
    return BuildVorbisCommentBlock().size() + CalculateMetaBlocksSize(includePadding) + (includePadding ? FPadding : 0);
}

bool TFlacTag::picturesAsInFile() const
{
    if (filePictures_.size() != MetaBlocksCoverArts.size())
        return false;
    for (size_t i = 0; i < filePictures_.size(); ++i)
        if (filePictures_[i] != MetaBlocksCoverArts[i]->Data.Bytes())
            return false;
    return true;
}

int TFlacTag::SaveToFile(const QString &fileName, bool buffered)
{
    // Opened for writing from the start: a file the user may not change is refused before
    // anything else happens, and its permissions stay as they are.
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenReadWrite);
    } catch (const EFOpenError &) {
        return FLAC_RESULT_OPEN;
    }
    const int scan = ReadMetaData(*file, buffered, false);
    if (scan != FLAC_RESULT_OK && scan != FLAC_RESULT_ONLY_STREAMINFO)
        return scan;
    struct timespec mtime {};
    const bool keepTime = PreserveFileDateTime && GetFileModificationTime(fileName, mtime);
    const int result = saveInto(*file, fileName, nullptr, scan);
    file.reset();
    if (keepTime)
        SetFileModificationTime(fileName, mtime);
    Exists = result == FLAC_RESULT_OK;
    return result;
}

int TFlacTag::SaveToStream(TStream &stream, bool buffered)
{
    int scan = FLAC_RESULT_EXCEPTION;
    try {
        stream.SetPosition(0);
        scan = ReadMetaData(stream, buffered, false);
    } catch (const std::exception &) {
        return FLAC_RESULT_EXCEPTION;
    }
    if (scan != FLAC_RESULT_OK && scan != FLAC_RESULT_ONLY_STREAMINFO)
        return FLAC_RESULT_EXCEPTION;
    const int result = saveInto(stream, QString(), &stream, scan);
    Exists = result == FLAC_RESULT_OK;
    return result;
}

int TFlacTag::saveInto(TStream &source, const QString &fileName, TStream *target, int scanResult)
{
    // A scan stopped by an unknown block type does not know where the metadata ends; a tag
    // loaded without its pictures would write the file without them.
    if ((scanResult == FLAC_RESULT_OK && !Loaded) || FSkippedCoverArts > 0)
        return FLAC_RESULT_EXCEPTION;
    try {
        const QByteArray vorbisBody = BuildVorbisCommentBlock();
        if (StreamType == TFlacStreamType::fstNativeFlac)
            return WriteNativeFlac(source, fileName, target, vorbisBody);
        if (StreamType == TFlacStreamType::fstOggFlac)
            return WriteOggFlac(source, fileName, target, vorbisBody);
        return FLAC_RESULT_NOT_FLAC;
    } catch (const std::exception &) {
        return FLAC_RESULT_EXCEPTION;
    }
}

int TFlacTag::WriteNativeFlac(TStream &source, const QString &fileName, TStream *target, const QByteArray &vorbisBody)
{
    if (!blocksFit(*this, vorbisBody))
        return FLAC_RESULT_EXCEPTION;
    // The scan reads STREAMINFO as 34 bytes; any other length would misplace every block.
    if ((uint32_t(FHeader.MetaDataBlockHeader[1]) << 16 | uint32_t(FHeader.MetaDataBlockHeader[2]) << 8
         | FHeader.MetaDataBlockHeader[3])
        != kStreamInfoLength)
        return FLAC_RESULT_EXCEPTION;
    const int64_t id3Size = GetID3v2Size(source);
    const int64_t newSize = vorbisBody.size();
    const int64_t metaBlocks = CalculateMetaBlocksSize(true);
    const bool hasCommentsAndPadding = FVorbisIndex > 0 && FPaddingIndex > 0;
    const bool quick = hasCommentsAndPadding && FPaddingIndex == FVorbisIndex + 1 && newSize - FTagSize < FPadding
                       && FMetaBlocksSize == metaBlocks && !FPaddingFragments && !ForceReWrite && picturesAsInFile();

    int64_t dropped = 0;
    const QByteArray list = quick ? QByteArray() : rebuiltBlockList(*this, dropped);
    const int64_t inPlacePadding = int64_t(FPadding) + FTagSize + FMetaBlocksSize - newSize - metaBlocks + dropped;
    // The old metadata area, which an in-place write must fill exactly.
    const int64_t area = int64_t(FMetaBlocksSize) + FTagSize + 4 + FPadding + 4;
    const bool inPlace = hasCommentsAndPadding && newSize - FTagSize < FPadding && FMetaBlocksSize == metaBlocks
                         && !ForceReWrite && inPlacePadding >= 0 && inPlacePadding <= kFlacMaxBlockLength
                         && id3Size + kNativeHeadSize + area == MetaDataEnd;

    TWritePlan plan;
    const QByteArray comments = EncodeFlacBlock(kFlacBlockVorbisComment, vorbisBody, false);
    if (inPlace && quick) {
        plan.inPlace = true;
        plan.offset = VCOffset - 4;
        plan.bytes = comments;
        const uint32_t padding = uint32_t(inPlacePadding);
        plan.bytes += uint8_t(kFlacBlockPadding | (FPaddingLast ? kFlacLastBlockBit : 0));
        appendBE24(plan.bytes, padding);
        // Unchanged padding keeps its old bytes.
        if (padding != FPadding)
            plan.bytes += QByteArray(qsizetype(padding), '\0');
    } else if (inPlace) {
        plan.inPlace = true;
        plan.offset = id3Size + kNativeHeadSize;
        plan.bytes =
            list + comments + EncodeFlacBlock(kFlacBlockPadding, QByteArray(qsizetype(inPlacePadding), '\0'), true);
    } else {
        source.SetPosition(id3Size);
        QByteArray head = source.ReadBytes(kNativeHeadSize);
        if (head.size() != kNativeHeadSize)
            return FLAC_RESULT_EXCEPTION;
        head[4] = char(uint8_t(head[4]) & ~kFlacLastBlockBit);
        plan.keptFront = id3Size;
        plan.bytes = head + list + comments
                     + EncodeFlacBlock(kFlacBlockPadding, QByteArray(qsizetype(PaddingSizeToWrite), '\0'), true);
        const int64_t audio = MetaDataEnd;
        plan.writeTail = [audio](TStream &from, TStream &out) { copyRange(from, audio, from.Size() - audio, out); };
    }
    return apply(plan, source, fileName, target);
}

int TFlacTag::WriteOggFlac(TStream &source, const QString &fileName, TStream *target, const QByteArray &vorbisBody)
{
    if (!blocksFit(*this, vorbisBody))
        return FLAC_RESULT_EXCEPTION;
    const int64_t id3Size = GetID3v2Size(source);
    source.SetPosition(id3Size);
    const QByteArray firstPage = source.ReadBytes(kOggFirstPageSize);
    // The layout below counts on a first page that holds just the 51-byte first packet and on
    // metadata pages that hold nothing else.
    if (firstPage.size() != kOggFirstPageSize || !firstPage.startsWith("OggS") || firstPage[26] != 1
        || uint8_t(firstPage[27]) != TOggFlacHeader::kSize || !metaDataEndsPage_)
        return FLAC_RESULT_EXCEPTION;
    const int64_t space = MetaDataEnd - id3Size - kOggFirstPageSize;
    source.SetPosition(id3Size);
    const flac::TOGGStream templatePages(&source);

    // One block a packet, each wrapped into pages of its own.
    auto wrap = [&](uint8_t type, const QByteArray &body, bool last) {
        TMemoryStream packet(EncodeFlacBlock(type, body, last));
        TMemoryStream pages;
        if (templatePages.CreateTagStream(packet, pages, 1) == 0)
            throw EWriteError(QStringLiteral("Cannot wrap a FLAC metadata block into Ogg pages"));
        return pages.Bytes();
    };
    std::vector<QByteArray> wrapped{wrap(kFlacBlockVorbisComment, vorbisBody, false)};
    for (const auto &picture : MetaBlocksCoverArts)
        wrapped.push_back(wrap(kFlacBlockPicture, picture->Data.Bytes(), false));
    for (const auto &block : aMetaBlockOther)
        if (block->BlockType != kFlacBlockPadding)
            wrapped.push_back(wrap(uint8_t(block->BlockType), block->Data.Bytes(), false));
    QByteArray headerPages;
    for (const QByteArray &pages : wrapped)
        headerPages += pages;

    // The smallest padding packet whose pages fill the old space exactly, when there is one.
    uint32_t fit = 0;
    const int64_t used = headerPages.size();
    if (!ForceReWrite && used + flac::TOGGStream::CalculateWrappedStreamSize(kOggMinPaddingPacket) <= space) {
        for (uint32_t k = kOggMinPaddingPacket;; ++k) {
            const int64_t total = used + flac::TOGGStream::CalculateWrappedStreamSize(k);
            if (total >= space) {
                if (total == space)
                    fit = k;
                break;
            }
            if (k > PaddingSizeToWrite)
                break;
        }
    }
    // The first page and the header pages with a padding block of the given length, numbered
    // from 0; pageCount is the number of pages.
    const uint32_t serial = serialOf(firstPage);
    uint32_t pageCount = 0;
    auto headerWithPadding = [&](uint32_t paddingLength) {
        const QByteArray padding = wrap(kFlacBlockPadding, QByteArray(qsizetype(paddingLength), '\0'), true);
        QByteArray first = firstPage;
        const int packets = int(wrapped.size()) + 1;
        first[kOggFirstPacketOffset + kOggHeaderPacketCountOffset] = char(packets >> 8);
        first[kOggFirstPacketOffset + kOggHeaderPacketCountOffset + 1] = char(packets);
        uint8_t &streamInfoHeader =
            reinterpret_cast<uint8_t &>(first[kOggFirstPacketOffset + kOggStreamInfoHeaderOffset]);
        streamInfoHeader &= uint8_t(~kFlacLastBlockBit);
        return numberPages(first + headerPages + padding, pageCount);
    };

    TWritePlan plan;
    if (fit) {
        plan.bytes = headerWithPadding(fit - 4);
        // In place only when the audio pages keep their numbers.
        plan.inPlace = plan.bytes.size() == kOggFirstPageSize + space;
        if (plan.inPlace && MetaDataEnd < source.Size()) {
            source.SetPosition(MetaDataEnd);
            const QByteArray next = source.ReadBytes(kOggHeaderSize);
            plan.inPlace = next.size() == kOggHeaderSize && next.startsWith("OggS") && serialOf(next) == serial
                           && pageNumberOf(next) == pageCount;
        }
    }
    if (plan.inPlace) {
        plan.offset = id3Size;
    } else {
        plan.bytes = headerWithPadding(PaddingSizeToWrite);
        plan.keptFront = id3Size;
        const int64_t audio = MetaDataEnd;
        const uint32_t firstAudioPage = pageCount;
        plan.writeTail = [audio, serial, firstAudioPage](TStream &from, TStream &out) {
            from.SetPosition(audio);
            renumberPagesInto(from, serial, firstAudioPage, out);
        };
    }
    return apply(plan, source, fileName, target);
}
