// Saving of Ogg Vorbis, Opus and Theora comment headers: the TOpusTag writing methods are
// declared in OggVorbisAndOpusTagLibrary.h and implemented here.
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileTimes.h"
#include "platform/files/RegularFile.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats2/CachedReadStream.h"
#include "tags/formats2/OggHeaderReplace.h"
#include "tags/formats2/OggStreamLayout.h"
#include "tags/formats2/VorbisComments.h"

#include <QFileInfo>
#include <cstring>

namespace {

const QString kPaddingFrame = QStringLiteral("PADDING");
const QString kUnknownVendor = QStringLiteral("Unknown vendor");
constexpr uint32_t kMinimumOpusPadding = 13;
// The PADDING comment's own bytes besides its "#" text: length field, name and "=".
constexpr uint32_t kPaddingFrameOverhead = 12;
// A PADDING comment that cannot be tuned to fit is set to the padding size less this.
constexpr uint32_t kPaddingFrameShortfall = 11;
constexpr QChar kPaddingChar = u'#';
// Identification, the vendor and count lengths and the framing byte, as every format counts.
constexpr int64_t kFixedPacketBytes = 16;

QByteArray commentID(TOggFormat format)
{
    switch (format) {
    case TOggFormat::ofOpus: return QByteArrayLiteral("OpusTags");
    case TOggFormat::ofVorbis: return QByteArrayLiteral("\x03vorbis");
    case TOggFormat::ofTheora: return QByteArrayLiteral("\x81theora");
    default: return {};
    }
}

// The smallest value in [low, high] at which the non-decreasing sizeAt reaches target, or high
// when none does: the pages grow with the padding, so halving finds the padding that fits in
// a handful of trials rather than one per byte.
template <typename SizeAt>
int64_t firstReaching(int64_t low, int64_t high, int64_t target, SizeAt &&sizeAt)
{
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (sizeAt(middle) < target)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Marks the last of the pages as the end of the logical stream.
void markEndOfStream(QByteArray &pages)
{
    qsizetype last = -1;
    for (qsizetype at = 0; at + kOggHeaderSize <= pages.size();) {
        last = at;
        const int segments = uint8_t(pages[at + 26]);
        qsizetype size = kOggHeaderSize + segments;
        for (int i = 0; i < segments; ++i)
            size += uint8_t(pages[at + kOggHeaderSize + i]);
        at += size;
    }
    if (last < 0)
        return;
    QByteArray page = pages.mid(last);
    page[5] = char(page[5] | kOggFlagLast);
    UpdatePageChecksum(page);
    pages.replace(last, page.size(), page);
}

} // namespace

int64_t TOpusTag::CalculateTagSize(bool includePadding) const
{
    const int padding = includePadding ? -1 : FrameExists(kPaddingFrame);
    int64_t size = kFixedPacketBytes + VendorString.toUtf8().size();
    for (int i = 0; i < Count(); ++i)
        if (i != padding)
            size += Frames[size_t(i)]->CalculateTotalFrameSize() + 4;
    return size;
}

QByteArray TOpusTag::buildPacket(uint32_t paddingSize, const QByteArray &after) const
{
    std::vector<TVorbisCommentItem> items;
    items.reserve(Frames.size());
    for (const auto &frame : Frames)
        items.push_back({frame->Name, frame->Stream.Bytes()});
    const bool framing = Format == TOggFormat::ofVorbis;
    QByteArray packet = commentID(Format);
    AppendVorbisComments(packet, VendorString, items, UpperCaseFieldNamesToWrite,
                         qsizetype(framing) + qsizetype(paddingSize) + after.size());
    if (framing)
        packet += '\x01';
    packet.append(qsizetype(paddingSize), '\0');
    packet += after;
    return packet;
}

void TOpusTag::BuildTag(TStream &stream, uint32_t paddingSize) const
{
    stream.WriteBytes(buildPacket(paddingSize));
    stream.SetPosition(0);
}

bool TOpusTag::AdjustPadding(uint32_t tagSize)
{
    const bool padding = WritePadding && PaddingSizeToWrite > 0;
    const uint32_t limit = std::max(PaddingSizeToWrite, kMinimumOpusPadding);
    if (!padding)
        DeleteFrameByName(kPaddingFrame);
    auto wrapped = [this](bool includePadding) {
        return int64_t(TOggPageStream::CalculateWrappedStreamSize(uint32_t(CalculateTagSize(includePadding))));
    };
    if (wrapped(false) == tagSize) {
        DeleteFrameByName(kPaddingFrame);
        return true;
    }
    if (!padding)
        return false;
    int64_t size = wrapped(true);
    if (size == tagSize)
        return true;
    const int index = FrameExists(kPaddingFrame);
    const int64_t existing = index < 0 ? 0 : Frames[size_t(index)]->CalculateTotalFrameSize();
    if (int64_t(tagSize) - size > int64_t(limit))
        return false;
    const bool grow = size < tagSize && tagSize > kPaddingFrameOverhead && existing < limit;
    const bool shrink = tagSize < size && existing > 0;
    const int64_t current = index < 0 ? 0 : Frames[size_t(index)]->Stream.Bytes().size();
    const int64_t shortest = grow ? current + 1 : 1;
    const int64_t longest = grow ? int64_t(limit - kPaddingFrameOverhead) : current - 1;
    if ((grow || shrink) && shortest <= longest) {
        const auto sizeWith = [&](int64_t length) {
            SetTextFrameText(kPaddingFrame, QString(qsizetype(length), kPaddingChar));
            return wrapped(true);
        };
        if (sizeWith(firstReaching(shortest, longest, tagSize, sizeWith)) == tagSize)
            return true;
    }
    // A PADDING comment that did not fit is set anew rather than joined by a second one, so
    // that saves which never fit do not pile up padding.
    SetTextFrameText(kPaddingFrame, QString(qsizetype(limit - kPaddingFrameShortfall), kPaddingChar));
    return false;
}

uint32_t TOpusTag::vorbisPadding(uint32_t tagSize) const
{
    const uint32_t comments = uint32_t(CalculateTagSize(false));
    const uint32_t setup = uint32_t(VorbisData.Bytes().size());
    const uint32_t estimate = TOggPageStream::CalculateWrappedStreamSize(comments + setup);
    const bool search = WritePadding && PaddingSizeToWrite > 0 ? tagSize >= estimate : estimate == tagSize;
    if (search) {
        auto wrapped = [&](uint32_t padding) {
            return ogg::TOGGStream::CalculateWrappedStreamSizeVorbis(comments + padding, comments + padding + setup);
        };
        const auto padding = uint32_t(firstReaching(0, PaddingSizeToWrite, tagSize, wrapped));
        if (wrapped(padding) == tagSize)
            return padding;
    }
    if (!WritePadding)
        return 0;
    uint32_t padding = PaddingSizeToWrite;
    ogg::TOGGStream::CalculateWrappedStreamSizeEx(search ? comments : 0, setup, padding);
    return padding;
}

int TOpusTag::prepareHeaderPages(TStream &source, TOggStreamLayout &layout, TOggHeaderPages &pages)
{
    TOpusTag current;
    current.commentItems_ = TVorbisItems::Skip;
    current.LoadFromStream(source);
    if (current.Format == TOggFormat::ofUnknown)
        return OGG_RESULT_UNSUPPORTED_STREAM;
    Format = current.Format;
    if (!current.VendorString.isEmpty())
        VendorString = current.VendorString;
    else if (VendorString.isEmpty())
        VendorString = kUnknownVendor;

    QString reason;
    // Opus and Speex have no setup header behind their comments.
    const bool commentsLast = Format == TOggFormat::ofOpus || Format == TOggFormat::ofSpeex;
    const int headerPackets = commentsLast ? 1 : 2;
    // The comment packet is built anew: only its start is looked at; a setup header is kept.
    const TOggPacketBytes kept = commentsLast ? TOggPacketBytes::Starts : TOggPacketBytes::StartsButLastWhole;
    if (!ReadOggHeaderLayout(source, current.Info.ID3v2Size, headerPackets, layout, reason, kept)
        || !layout.Packets.front().startsWith(commentID(Format)))
        return OGG_RESULT_UNSUPPORTED_STREAM;
    VorbisData.Clear();
    if (!commentsLast)
        VorbisData.WriteBytes(layout.Packets.back());
    VorbisData.SetPosition(0);

    ogg::TOGGStream writer(nullptr);
    std::memcpy(writer.FirstOGGHeader.ID.data(), "OggS", 4);
    writer.FirstOGGHeader.Serial = layout.Serial;
    writer.FirstOGGHeader.PageNumber = layout.FirstHeaderPageNumber;
    const uint32_t oldSize = uint32_t(layout.HeaderEnd - layout.HeaderStart);
    TMemoryStream out;
    if (commentsLast) {
        AdjustPadding(oldSize);
        TMemoryStream packet(buildPacket(0));
        pages.PageCount = writer.CreateTagStream(packet, out, layout.FirstHeaderPageNumber);
    } else {
        uint32_t padding = 0;
        if (Format == TOggFormat::ofVorbis) {
            DeleteFrameByName(kPaddingFrame);
            padding = vorbisPadding(oldSize);
        }
        TMemoryStream packet(buildPacket(padding, VorbisData.Bytes()));
        const auto commentSize = uint32_t(packet.Size() - VorbisData.Size());
        pages.PageCount = writer.CreateTagStreamVorbis(commentSize, packet, out);
    }
    if (pages.PageCount == 0)
        return OGG_RESULT_FAILED;
    pages.Bytes = out.Bytes();
    if (layout.HeadersEndStream)
        markEndOfStream(pages.Bytes);
    return OGG_RESULT_OK;
}

int TOpusTag::SaveToFile(const QString &fileName)
{
    struct timespec modified {};
    const bool keepTime = PreserveFileDateTime && GetFileModificationTime(fileName, modified);
    const int result = saveFile(fileName);
    if (keepTime)
        SetFileModificationTime(fileName, modified);
    return result;
}

int TOpusTag::saveFile(const QString &fileName)
{
    try {
        if (!QFileInfo(fileName).isFile())
            return OGG_RESULT_OPEN;
        const std::unique_ptr<TFileStream> source = OpenForReading(fileName);
        if (!source)
            return OGG_RESULT_OPEN;
        if (!IsWritableRegularFile(fileName))
            return OGG_RESULT_CANNOT_WRITE;
        TOggStreamLayout layout;
        TOggHeaderPages pages;
        // The tag and the header pages are read through a block cache: a few large reads
        // rather than two small ones per page. A rebuild then reads the rest once, in blocks.
        TCachedReadStream pageHeaders(*source);
        if (const int result = prepareHeaderPages(pageHeaders, layout, pages); result != OGG_RESULT_OK)
            return result;
        ReplaceOggHeaderPages(fileName, *source, layout, pages, writesInPlace(), PreserveFileDateTime);
        return OGG_RESULT_OK;
    } catch (const EFOpenError &) {
        return OGG_RESULT_CANNOT_WRITE;
    } catch (const EFileReplaceError &) {
        return OGG_RESULT_CANNOT_REPLACE;
    } catch (const EOggStreamError &) {
        return OGG_RESULT_UNSUPPORTED_STREAM;
    } catch (const std::exception &) {
        return OGG_RESULT_FAILED;
    }
}

int TOpusTag::SaveToStream(TStream &stream)
{
    try {
        // Beginning a new file from nothing is not supported: there is no stream to describe.
        if (stream.Size() == 0)
            return OGG_RESULT_UNSUPPORTED_STREAM;
        TOggStreamLayout layout;
        TOggHeaderPages pages;
        if (const int result = prepareHeaderPages(stream, layout, pages); result != OGG_RESULT_OK)
            return result;
        ReplaceOggHeaderPages(stream, layout, pages, writesInPlace());
        return OGG_RESULT_OK;
    } catch (const EOggStreamError &) {
        return OGG_RESULT_UNSUPPORTED_STREAM;
    } catch (const std::exception &) {
        return OGG_RESULT_FAILED;
    }
}
