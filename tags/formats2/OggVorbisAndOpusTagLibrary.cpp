/*
 * Reads the comment header of an Ogg stream holding Opus, Vorbis, Speex or Theora into a list of
 * frames, lets callers edit those frames in memory, and works out play time and bit rate. A load
 * clears the old state, reads the first page, picks the format by the packet that follows, and
 * hands that packet to readTag, which fills Frames and keeps the bytes behind Vorbis or Theora
 * comments in VorbisData. Pictures and binary values stay in their frames as Base64 text and are
 * decoded on request. Decoding a picture block also records it in encodedPictures_, so that
 * setting the same picture again can put the old text back; Clear drops that record.
 */
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats1/OwnedItems.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/Base64Stream.h"
#include "tags/formats2/PictureBlock.h"
#include "tags/formats2/VorbisComments.h"
#include "tags/formats2/NamedItems.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kOpusHeadID[] = "OpusHead";
constexpr char kOpusTagsID[] = "OpusTags";
constexpr char kVorbisIdentificationID[] = "\x01vorbis";
// A Speex stream's first packet begins so; its second is the comment packet, with no mark.
constexpr char kSpeexHeaderID[] = "Speex   ";
constexpr char kVorbisCommentID[] = "\x03vorbis";
constexpr char kTheoraIdentificationID[] = "\x80theora";
constexpr char kTheoraCommentID[] = "\x81theora";
// Also the length compared for the Speex mark, which is five letters and three spaces.
constexpr int kOpusIDSize = 8;
// One packet type byte and six letters, so the same length serves the Vorbis and the Theora marks.
constexpr int kVorbisIDSize = 7;
// 8 mark bytes and 1 + 1 + 2 + 4 + 2 + 1 for the fields getInfo reads.
constexpr int kOpusHeaderSize = 19;
// 7 mark bytes, then 4 + 1 + 4 + 3 * 4 + 1 + 1 for the fields getInfo reads.
constexpr int kVorbisHeaderSize = 30;
// Pages after the first two searched for a Theora comment header.
constexpr int kTheoraSearchPages = 17;
// How far before the end the last page header is looked for.
constexpr int64_t kLastPageSearch = 40960;
// Opus granule positions count samples at 48 kHz whatever sample rate the identification header
// names.
constexpr double kOpusGranuleRate = 48000.0;
// Legacy comments of bare Base64 image data, before pictures were FLAC PICTURE blocks.
const QString kCoverArtLegacy = QStringLiteral("COVERART");
const QString kCoverArtLegacyMime = QStringLiteral("COVERARTMIME");
const QString kPictureBlock = QStringLiteral("METADATA_BLOCK_PICTURE");
constexpr uint32_t kPictureTypeFrontCover = 3;

// The size is tested first, so memcmp does not read past the end of a short packet.
bool startsWith(const QByteArray &bytes, const char *id, int size)
{
    return bytes.size() >= size && std::memcmp(bytes.constData(), id, size_t(size)) == 0;
}

// Looks only at the first bytes, so a truncated picture still gets a type; empty when no signature
// matches.
QString sniffImageMime(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("image/bmp");
    return {};
}

// Bytes padded with zeros to size, so that a short identification packet reads as zeros.
QByteArray padded(QByteArray bytes, int size)
{
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

} // namespace

// Rounds to four significant digits, then prints two decimals in the system locale. 123456 bytes
// are 120.5625 KB: three digits stand before the point, so one is kept after it, giving 120.6 and
// the text "120.60 KB".
QString FormatByteSize(int64_t size)
{
    static const char *const kUnits[] = {" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" Byte");
    double value = double(size);
    // Starts at -1 because the first division already gives KB; the limit of 7 below keeps the
    // index inside the table of eight names.
    int unit = -1;
    while (value >= 1024.0 && unit < 7) {
        value /= 1024.0;
        ++unit;
    }
    const int digits = 4 - (int(std::floor(std::log10(value))) + 1);
    const double scale = std::pow(10.0, digits);
    value = std::round(value * scale) / scale;
    return QLocale::system().toString(value, 'f', 2) + QString::fromLatin1(kUnits[unit]);
}

// --- page reader ---

int ogg::TOGGStream::CreateTagStreamVorbis(uint32_t tagSize, TStream &tagStream, TStream &output) const
{
    try {
        // Counted from the current position, so the caller places tagStream at the start of the
        // comment packet. The first tagSize bytes form one packet and what is left the next; a
        // tagSize beyond the end is cut to what is there.
        const uint64_t total = uint64_t(tagStream.Size() - tagStream.Position());
        const uint64_t first = std::min<uint64_t>(tagSize, total);
        return writePages(LayoutTwoPackets(first, total - first), tagStream, output, FirstOGGHeader.PageNumber);
    } catch (const std::exception &) {
        // A failed read or write is reported as 0, and output is left as it stands.
        return 0;
    }
}

uint32_t ogg::TOGGStream::CalculateWrappedStreamSizeVorbis(uint32_t tagSize, uint32_t inputDataSize)
{
    // The same split as in CreateTagStreamVorbis, so that the size foretold matches the pages
    // written. The minimum also keeps the subtraction below from wrapping.
    const uint32_t first = std::min(tagSize, inputDataSize);
    return WrappedSize(LayoutTwoPackets(first, inputDataSize - first));
}

uint32_t ogg::TOGGStream::CalculateWrappedStreamSizeEx(uint32_t inputDataSize, uint32_t mustFitSize,
                                                       uint32_t &paddingNeeded)
{
    // Added in 64 bits, so that two large sizes do not wrap, and signed, so that taking off a full
    // page may go below zero and end the loop.
    int64_t a = int64_t(inputDataSize) + mustFitSize;
    uint32_t size = 0;
    while (a > 0) {
        // A remainder smaller than mustFitSize is counted as one more full page and sets
        // paddingNeeded. In other cases paddingNeeded is not touched, so the caller must give it a
        // value first.
        if (a > kOggFullPageData || a < int64_t(mustFitSize)) {
            // A setup header larger than a page takes no padding: the difference would wrap.
            if (a < int64_t(mustFitSize))
                paddingNeeded = mustFitSize < uint32_t(kOggFullPageData) ? kOggFullPageData - mustFitSize : 0;
            size += kOggFullPageData + kOggSegmentsPerFullPage + kOggHeaderSize;
            a -= kOggFullPageData;
        } else {
            // The last page needs one lacing value per 255 bytes and a closing one below 255: 600
            // bytes take 3 (255, 255, 90), and 510 also take 3 (255, 255, 0).
            size += uint32_t(a) + uint32_t(a / 255 + 1) + kOggHeaderSize;
            a = 0;
        }
    }
    return size;
}

// --- TOpusTagFrame ---

int TOpusTagFrame::Index() const
{
    // Searched for at each call rather than stored, so it stays right when frames before this one
    // are deleted.
    return Parent ? IndexOfOwned(Parent->Frames, this) : -1;
}

// For pictures and binary values the size named is that of the Base64 text, about a third more
// than the data it stands for.
QString TOpusTagFrame::GetAsText()
{
    switch (Format) {
    case TOpusTagFrameFormat::otffText: AlreadyParsed = true; return QString::fromUtf8(Stream.Bytes());
    case TOpusTagFrameFormat::otffCoverArt:
        return QStringLiteral("COVER ART BINARY ") + FormatByteSize(Stream.Bytes().size());
    case TOpusTagFrameFormat::otffBinary: return QStringLiteral("BINARY ") + FormatByteSize(Stream.Bytes().size());
    default: return {};
    }
}

// Turns the frame into a text frame whatever it held before; the name stays. Empty text leaves an
// empty frame, which RemoveEmptyFrames can take out.
bool TOpusTagFrame::SetAsText(const QString &text)
{
    Stream.Clear();
    Stream.WriteBytes(text.toUtf8());
    Format = TOpusTagFrameFormat::otffText;
    return true;
}

// Copies the format and the bytes but not the name; TOpusTag::Assign gives the name when it adds
// the frame.
void TOpusTagFrame::Assign(const TOpusTagFrame &source)
{
    Format = source.Format;
    Stream.Clear();
    Stream.WriteBytes(source.Stream.Bytes());
}

// --- TOpusTag ---

TOpusTag::TOpusTag()
{
    fillDefault();
}

void TOpusTag::fillDefault()
{
    TOggHeader &page = Info.FPage;
    std::memcpy(page.ID.data(), "OggS", 4);
    page.PageNumber = 1;
    page.Segments = 1;
    // 19 is below 255, so a single lacing value describes the whole identification packet.
    page.LacingValues[0] = kOpusHeaderSize;
    std::memcpy(Info.OpusParameters.ID.data(), "OpusHead", 8);
    std::memcpy(Info.Tag.ID.data(), kOpusTagsID, 8);
    std::memcpy(Info.VorbisTag.ID.data(), kVorbisCommentID, 7);
    std::memcpy(Info.TheoraHeader.ID.data(), kTheoraCommentID, 7);
    // The comment page follows a first page of 27 header bytes, 1 lacing value and 19 data bytes:
    // 27 + 1 + 19 = 47.
    Info.SPagePos = 47;
}

// Format, FirstOGGPage and VorbisData are not reset here; LoadFromStream does that itself.
void TOpusTag::Clear()
{
    Frames.clear();
    FileName.clear();
    VendorString.clear();
    FileSize = 0;
    Loaded = false;
    Info = ogg::TFileInfo();
    encodedPictures_.clear();
}

int TOpusTag::LoadFromFile(const QString &fileName)
{
    // Reset before the file is opened, so a failed open does not leave the tag marked as loaded.
    // The frames of an earlier load stay in that case.
    Loaded = false;
    Format = TOggFormat::ofUnknown;
    const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
    if (!file)
        return OGG_RESULT_OPEN;
    return LoadFromOpenFile(*file, fileName);
}

int TOpusTag::LoadFromOpenFile(TStream &file, const QString &fileName)
{
    // Loading clears FileName, so the name can only be set afterwards.
    const int result = LoadFromStream(file);
    if (result == OGG_RESULT_OK || result == 8)
        FileName = fileName;
    return result;
}

// The caller's stream position is put back on success and on failure. An exception while reading
// becomes OGG_RESULT_NOT_OGG, and frames added before it remain, with Loaded false.
int TOpusTag::LoadFromStream(TStream &stream)
{
    Loaded = false;
    Format = TOggFormat::ofUnknown;
    Clear();
    FirstOGGPage.Clear();
    VorbisData.Clear();
    int64_t position = 0;
    try {
        position = stream.Position();
        FileSize = stream.Size();
        const int result = getInfo(stream);
        Loaded = result == OGG_RESULT_OK;
        stream.SetPosition(position);
        return result;
    } catch (const std::exception &) {
        // Seeking may itself raise on a failing stream; that must not escape in place of the
        // result code.
        try {
            stream.SetPosition(position);
        } catch (const std::exception &) {
        }
        return OGG_RESULT_NOT_OGG;
    }
}

// The packet after the first page decides the format. The first page only tells whether to follow
// its serial number and whether the stream is Speex, whose comment packet has no mark to test. The
// result stays OGG_RESULT_NOT_OGG when nothing matches.
int TOpusTag::getInfo(TStream &s)
{
    Info.ID3v2Size = GetID3v2Size(s);
    Info.FileSize = uint32_t(s.Size());
    s.SetPosition(Info.ID3v2Size);
    ogg::TOGGStream pages(&s);
    if (!pages.FirstOGGHeader.HasCapturePattern())
        return OGG_RESULT_NOT_OGG;
    pages.GetNextPageData(FirstOGGPage);
    // The comments read are those of the stream the writer writes: the first one's, whatever
    // pages of other streams lie between its own (another stream's packet that looks like a
    // Theora comment header among them too).
    const QByteArray &first = FirstOGGPage.Bytes();
    const bool speex = startsWith(first, kSpeexHeaderID, kOpusIDSize);
    if (speex || startsWith(first, kOpusHeadID, kOpusIDSize)
        || startsWith(first, kVorbisIdentificationID, kVorbisIDSize)
        || startsWith(first, kTheoraIdentificationID, kVorbisIDSize))
        pages.FollowStream(pages.FirstOGGHeader.Serial);
    // Both start right behind the first page. TagEndPos moves on only when readTag gets through
    // complete comments whose items were not skipped.
    Info.SPagePos = Info.TagEndPos = uint32_t(s.Position());

    TMemoryStream packet;
    pages.GetNextPageData(packet);
    packet.SetPosition(0);
    // The identification packet is the whole first page.
    int result = OGG_RESULT_NOT_OGG;
    if (speex) {
        Format = TOggFormat::ofSpeex;
        result = readTag(packet, pages);
    } else if (startsWith(packet.Bytes(), kOpusTagsID, kOpusIDSize)) {
        Format = TOggFormat::ofOpus;
        const QByteArray head = padded(first, kOpusHeaderSize);
        TByteReader r(head);
        ogg::TOpusHeader &h = Info.OpusParameters;
        const QByteArray id = r.Bytes(8);
        std::memcpy(h.ID.data(), id.constData(), 8);
        h.BitstreamVersion = r.U8();
        h.ChannelCount = r.U8();
        h.PreSkip = r.U16LE();
        h.SampleRate = r.U32LE();
        // Stored as a signed number of 1/256 dB: 0xFF00 is read as 65280 and becomes -256, which
        // is -1 dB.
        h.OutputGain = int16_t(r.U16LE());
        h.MappingFamily = r.U8();
        // readTag begins at the packet's current position and expects the comments there, so the
        // mark has to be stepped over.
        packet.SetPosition(kOpusIDSize);
        result = readTag(packet, pages);
    } else if (startsWith(packet.Bytes(), kVorbisCommentID, kVorbisIDSize)) {
        Format = TOggFormat::ofVorbis;
        const QByteArray head = padded(first, kVorbisHeaderSize);
        TByteReader r(head);
        ogg::TVorbisHeader &h = Info.VorbisParameters;
        const QByteArray id = r.Bytes(7);
        std::memcpy(h.ID.data(), id.constData(), 7);
        h.BitstreamVersion = r.U32LE();
        h.ChannelMode = r.U8();
        h.SampleRate = r.U32LE();
        h.BitRateMaximal = int32_t(r.U32LE());
        // Signed, so that a stored 0xFFFFFFFF becomes -1 and fails the > 0 test when play time is
        // estimated from it.
        h.BitRateNominal = int32_t(r.U32LE());
        h.BitRateMinimal = int32_t(r.U32LE());
        h.BlockSize = r.U8();
        h.StopFlag = r.U8();
        packet.SetPosition(kVorbisIDSize);
        result = readTag(packet, pages);
    } else {
        // Theora's comments: among the following pages of its own stream.
        for (int i = 0; i <= kTheoraSearchPages; ++i) {
            if (startsWith(packet.Bytes(), kTheoraCommentID, kVorbisIDSize)) {
                Format = TOggFormat::ofTheora;
                packet.SetPosition(kVorbisIDSize);
                result = readTag(packet, pages);
                break;
            }
            // The packet already read is tested at i = 0, so 17 more are read before the search
            // gives up.
            if (i == kTheoraSearchPages || s.Position() >= s.Size())
                break;
            // Moved before each read, so it ends at the position from which the comment header was
            // found.
            Info.SPagePos = uint32_t(s.Position());
            packet.Clear();
            if (!pages.GetNextPageData(packet))
                break;
            packet.SetPosition(0);
        }
    }
    // Taken after readTag, which may have read further pages for a long comment packet, and before
    // a deep bit rate scan walks on through the file.
    Info.HeaderOggPageCount = pages.LastPageQueried;
    // Does not depend on result: a stream with broken comments still gets its play time.
    if (ParsePlayTime && (Format == TOggFormat::ofVorbis || Format == TOggFormat::ofOpus))
        calculatePlayTimeAndBitRate(s, pages);
    return result;
}

int TOpusTag::readTag(TMemoryStream &packet, ogg::TOGGStream &pages)
{
    TStream &file = *pages.FStream;
    // A length may not claim more than what is still in the packet and the file behind it.
    auto fits = [&](int64_t length) {
        return length <= (packet.Size() - packet.Position()) + (file.Size() - file.Position());
    };

    // The packet starts with one page's data and grows as the comment reader asks for more. fits
    // is asked first, so an impossible length is refused before pages are read for it.
    TVorbisCommentList list = ReadVorbisComments(
        packet, [&](uint64_t count) { return fits(int64_t(count)) && pages.EnsurePacketBytes(packet, int64_t(count)); },
        commentItems_);
    VendorString = list.Vendor;
    Info.Tag.Fields = list.DeclaredCount;
    // Without items the work ends here: no frames, VorbisData stays empty and TagEndPos keeps its
    // first value.
    if (commentItems_ == TVorbisItems::Skip)
        return list.Complete ? OGG_RESULT_OK : OGG_RESULT_BROKEN_COMMENTS;
    // Frames are added before Complete is tested, so comments that precede the damage can still be
    // read.
    for (const TVorbisCommentItem &item : list.Items) {
        TOpusTagFrame *frame = AddFrame(item.Name);
        // Shared with the list, which goes with this function: a picture's text is not copied.
        frame->Stream.SetBytes(item.Value);
        frame->Format = frame->Name == kPictureBlock || frame->Name == kCoverArtLegacy
                            ? TOpusTagFrameFormat::otffCoverArt
                            : TOpusTagFrameFormat::otffText;
    }
    if (!list.Complete)
        return OGG_RESULT_BROKEN_COMMENTS;

    if (Format == TOggFormat::ofVorbis) {
        // The framing bit, then padding zeros, then the setup header.
        packet.Seek(1, TSeekOrigin::soCurrent);
        const QByteArray rest = packet.ReadBytes(packet.Size() - packet.Position());
        // The zeros can be skipped without harm to the setup header, whose first byte is its
        // packet type, 5.
        qsizetype skip = 0;
        while (skip < rest.size() && rest[skip] == '\0')
            ++skip;
        VorbisData.WriteBytes(rest.mid(skip));
    } else if (Format == TOggFormat::ofTheora) {
        // Theora has no framing bit, so the bytes are taken from directly behind the comments.
        VorbisData.WriteBytes(packet.ReadBytes(packet.Size() - packet.Position()));
    }
    VorbisData.SetPosition(0);
    Info.TagEndPos = uint32_t(file.Position());
    return OGG_RESULT_OK;
}

// Uses the last "OggS" near the end of the file, to whichever logical stream that page belongs.
// Gives 0 when there is none; a page on which no packet ends stores -1, and the caller's > 0 tests
// treat both as unknown.
int64_t TOpusTag::lastGranulePosition(TStream &s)
{
    const int64_t size = s.Size();
    const int64_t from = std::max<int64_t>(0, size - kLastPageSearch - 4);
    s.SetPosition(from);
    const QByteArray tail = s.ReadBytes(size - from);
    const qsizetype at = tail.lastIndexOf("OggS");
    if (at < 0)
        return 0;
    // The mark may stand less than a whole header before the end, so the missing bytes are read as
    // zeros.
    const QByteArray header = padded(tail.mid(at, kOggHeaderSize), kOggHeaderSize);
    TOggHeader h;
    h.Decode(reinterpret_cast<const uint8_t *>(header.constData()), kOggHeaderSize);
    return h.AbsolutePosition;
}

// Adds up the data sizes told by the page headers, so the headers and lacing values themselves do
// not count. The stream is left where the walk ends; LoadFromStream restores it.
int64_t TOpusTag::pageDataFrom(ogg::TOGGStream &pages, int64_t position)
{
    pages.FStream->SetPosition(position);
    int64_t total = 0;
    TOggHeader header;
    while (pages.GetNextPageHeader(header))
        total += header.DataSize();
    return total;
}

// Sizes come from the 64-bit FileSize: the record's 32-bit copy would wrap above 4 GiB.
void TOpusTag::calculatePlayTimeAndBitRate(TStream &s, ogg::TOGGStream &pages)
{
    Info.SampleCount = lastGranulePosition(s);
    Info.PlayTime = 0;
    if (Format == TOggFormat::ofOpus) {
        if (Info.SampleCount > 0)
            Info.PlayTime = double(Info.SampleCount) / kOpusGranuleRate;
    } else if (Info.SampleCount > 0 && Info.VorbisParameters.SampleRate > 0) {
        Info.PlayTime = double(Info.SampleCount) / Info.VorbisParameters.SampleRate;
    } else if (Info.VorbisParameters.BitRateNominal > 0) {
        // Without a usable sample count the length is estimated from the file size: 4,000,000
        // bytes at a nominal 128000 bit/s give 250 seconds.
        Info.PlayTime = double(FileSize - Info.ID3v2Size) * 8.0 / Info.VorbisParameters.BitRateNominal;
    }

    Info.BitRate = 0;
    const bool vorbis = Format == TOggFormat::ofVorbis;
    if (vorbis && Info.VorbisParameters.BitRateNominal != 0 && !DeepVorbisBitRateScan) {
        Info.BitRate = Info.VorbisParameters.BitRateNominal / 1000;
        return;
    }
    // An unknown play time leaves the bit rate at 0 and avoids a division by zero.
    if (Info.PlayTime == 0)
        return;
    const bool deep = vorbis ? DeepVorbisBitRateScan : DeepOpusBitRateScan;
    // The quick way counts everything from TagEndPos to the end of the file, page headers
    // included; the deep scan reads every page header it walks over.
    const double bytes = deep ? double(pageDataFrom(pages, Info.TagEndPos)) : double(FileSize) - Info.TagEndPos;
    // Dividing bytes per second by 125 gives kbit/s: 4,000,000 bytes in 200 seconds are 20000 a
    // second, so 160.
    Info.BitRate = int32_t(std::nearbyint(bytes / Info.PlayTime / 125.0));
}

// Does not look for an existing frame of that name, so a comment that occurs several times gets
// several frames.
TOpusTagFrame *TOpusTag::AddFrame(const QString &name)
{
    return AppendOwned(Frames, this, name);
}

bool TOpusTag::DeleteFrame(int frameIndex)
{
    return EraseOwned(Frames, frameIndex);
}

void TOpusTag::DeleteAllCoverArts()
{
    // Backwards, so that a deletion does not shift the indices still to be visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (Frames[size_t(i)]->IsCoverArt())
            DeleteFrame(i);
}

// index counts all frames, not just pictures. False with info empty means failure, but for a
// damaged picture block pictureStream still receives the decoded bytes, which can be handed back
// to SetCoverArtFrame.
bool TOpusTag::GetCoverArtFromFrame(int index, TStream &pictureStream, TOpusVorbisCoverArtInfo &info)
{
    info = TOpusVorbisCoverArtInfo();
    if (index < 0 || index >= Count())
        return false;
    TOpusTagFrame &frame = *Frames[size_t(index)];
    bool exact = false;
    // exact is remembered with the picture; SetCoverArtFrame uses it to choose between putting the
    // old text back and encoding the block again.
    const QByteArray body = DecodeBase64(frame.Stream.Bytes(), &exact);
    try {
        // Filled apart from info, so that an exception part way leaves the caller's info empty
        // rather than half set.
        TOpusVorbisCoverArtInfo read;
        QByteArray picture;
        if (frame.Name == kCoverArtLegacy) {
            // Bare image data; its type only from a companion comment or its own first bytes.
            picture = body;
            read.PictureType = kPictureTypeFrontCover;
            // There is no break, so the last text comment of that name wins; if it is empty, the
            // image's first bytes decide.
            for (const auto &other : Frames)
                if (other->Name == kCoverArtLegacyMime && other->Format == TOpusTagFrameFormat::otffText)
                    read.MIMEType = QString::fromUtf8(other->Stream.Bytes());
            if (read.MIMEType.isEmpty())
                read.MIMEType = sniffImageMime(body);
        } else {
            TPictureBlock block;
            try {
                block = ReadPictureBlock(body);
            } catch (const ETagFormatError &) {
                rememberPicture({body, frame.Stream.Bytes(), exact, true});
                TMemoryStream damaged(body);
                pictureStream.CopyFrom(damaged, damaged.Size());
                pictureStream.SetPosition(0);
                return false;
            }
            CopyPictureFields(block, QString::fromUtf8(block.MIMEType), read);
            // Held in the decoded block rather than copied out of it.
            picture = SharedSlice(body, block.DataOffset, block.DataSize);
            rememberPicture({body, frame.Stream.Bytes(), exact, false});
        }
        read.SizeOfPictureData = uint32_t(picture.size());
        // An empty memory stream takes the picture over without a copy.
        TMemoryStream decoded(picture);
        pictureStream.CopyFrom(decoded, decoded.Size());
        pictureStream.SetPosition(0);
        info = read;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TOpusTag::SetCoverArtFrame(int index, TStream *pictureStream, const TOpusVorbisCoverArtInfo &info)
{
    if (index < 0 || index >= Count())
        return false;
    try {
        // A picture held in memory is shared rather than copied; the block is built only when the
        // picture is not one read from the file.
        TMemoryStream picture;
        if (pictureStream)
            picture.CopyFrom(*pictureStream, 0);
        const QByteArray *pictureBytes = pictureStream ? &picture.Bytes() : nullptr;
        TOpusTagFrame &frame = *Frames[size_t(index)];
        // Emptied before the new value is built, so a failure further on leaves the frame without
        // content.
        frame.Stream.Clear();
        // Looked up with the MIME type spelled as given, since a block read from a file keeps its
        // own spelling; only a newly built block gets it in lower case. An exact or damaged match
        // puts the old text back, any other match has its block encoded again.
        if (const TEncodedPicture *known = pictureAsRead(PictureBlockOf(info, info.MIMEType.toUtf8()), pictureBytes);
            known && (known->Exact || known->Damaged)) {
            frame.Stream.SetBytes(known->Text);
        } else {
            TMemoryStream source(
                known ? known->Block
                      : BuildPictureBlock(PictureBlockOf(info, info.MIMEType.toLower().toUtf8()), pictureBytes));
            EncodeBase64Stream(source, frame.Stream);
        }
        frame.Format = TOpusTagFrameFormat::otffCoverArt;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Keyed by the Base64 text, so reading the same frame repeatedly stores it once. Entries outlive
// their frame, so a picture moved to another frame is still recognised.
void TOpusTag::rememberPicture(const TEncodedPicture &picture)
{
    if (std::ranges::find(encodedPictures_, picture.Text, &TEncodedPicture::Text) == encodedPictures_.end())
        encodedPictures_.push_back(picture);
}

// The pointer leads into encodedPictures_ and holds only until that list next changes.
const TOpusTag::TEncodedPicture *TOpusTag::pictureAsRead(const TPictureBlock &fields, const QByteArray *picture) const
{
    static const QByteArray kNoFields = BuildPictureBlock(TPictureBlock(), nullptr);
    for (const TEncodedPicture &read : encodedPictures_) {
        // A damaged block was handed out with empty fields, so it matches only when the fields are
        // still empty and the bytes are the same. Comparing built blocks tests all the fields at
        // once.
        const bool same = read.Damaged
                              ? picture && *picture == read.Block && BuildPictureBlock(fields, nullptr) == kNoFields
                              : IsPictureBlockOf(read.Block, fields, picture);
        if (same)
            return &read;
    }
    return nullptr;
}

int TOpusTag::AddCoverArtFrame(TStream *pictureStream, const TOpusVorbisCoverArtInfo &info)
{
    TOpusTagFrame *frame = AddFrame(kPictureBlock);
    const int index = frame->Index();
    if (!SetCoverArtFrame(index, pictureStream, info)) {
        // Takes the new frame out again, so a failure leaves no empty picture behind.
        DeleteFrame(index);
        return -1;
    }
    return index;
}

// source must be another tag, because Clear runs before its frames are read. Vendor string, Info
// and remembered pictures are not carried over.
bool TOpusTag::Assign(const TOpusTag &source)
{
    Clear();
    FileName = source.FileName;
    Format = source.Format;
    Loaded = source.Loaded;
    for (const auto &frame : source.Frames)
        AddFrame(frame->Name)->Assign(*frame);
    return true;
}

// Returns an index, not a yes or no: 0 is a hit and a negative value means missing.
int TOpusTag::FrameExists(const QString &name) const
{
    return IndexOfName(Frames, name);
}

int TOpusTag::FrameTypeCount(const QString &name) const
{
    int count = 0;
    for (const auto &frame : Frames)
        if (SameTextAscii(frame->Name, name))
            ++count;
    return count;
}

// Adds a further frame even when the name exists; SetTextFrameText replaces instead.
int TOpusTag::AddTextFrame(const QString &name, const QString &text)
{
    TOpusTagFrame *frame = AddFrame(name);
    frame->SetAsText(text);
    return frame->Index();
}

int TOpusTag::AddBinaryFrame(const QString &name, TStream &binaryStream)
{
    const int index = AddFrame(name)->Index();
    SetBinaryFrame(index, binaryStream);
    return index;
}

// Encodes the stream from its beginning, wherever it stands, and then puts its position back. The
// format lives only in memory: after a reload readTag marks such a frame as text, unless its name
// is one of the picture names.
bool TOpusTag::SetBinaryFrame(int frameIndex, TStream &binaryStream)
{
    if (frameIndex < 0 || frameIndex >= Count())
        return false;
    TOpusTagFrame &frame = *Frames[size_t(frameIndex)];
    const int64_t position = binaryStream.Position();
    binaryStream.SetPosition(0);
    frame.Stream.Clear();
    EncodeBase64Stream(binaryStream, frame.Stream);
    binaryStream.SetPosition(position);
    frame.Format = TOpusTagFrameFormat::otffBinary;
    return true;
}

bool TOpusTag::ReadBinaryFrame(const QString &name, TStream &binaryStream)
{
    return ReadBinaryFrame(FrameExists(name), binaryStream);
}

// The format is not checked, so a binary value that was loaded as text can still be decoded.
bool TOpusTag::ReadBinaryFrame(int frameIndex, TStream &binaryStream)
{
    if (frameIndex < 0 || frameIndex >= Count())
        return false;
    TMemoryStream text(Frames[size_t(frameIndex)]->Stream.Bytes());
    DecodeBase64Stream(text, binaryStream);
    return true;
}

// Empty text means removal, and is not stored as an empty comment. Only the one frame found is
// changed; others of the same name stay.
void TOpusTag::SetTextFrameText(const QString &name, const QString &text)
{
    const int index = FrameExists(name);
    if (index < 0) {
        if (!text.isEmpty())
            AddTextFrame(name, text);
    } else if (text.isEmpty()) {
        DeleteFrame(index);
    } else {
        Frames[size_t(index)]->SetAsText(text);
    }
}

void TOpusTag::SetListFrameText(const QString &name, const QStringList &list)
{
    const int index = FrameExists(name);
    if (index < 0) {
        if (!list.isEmpty())
            AddFrame(name)->SetAsList(list);
    } else if (list.isEmpty()) {
        DeleteFrame(index);
    } else {
        Frames[size_t(index)]->SetAsList(list);
    }
}

// A missing frame and an empty one give the same empty string; FrameExists tells them apart.
QString TOpusTag::ReadFrameByNameAsText(const QString &name)
{
    const int index = FrameExists(name);
    return index < 0 ? QString() : Frames[size_t(index)]->GetAsText();
}

// When the frame is missing, list keeps what it held.
bool TOpusTag::ReadFrameByNameAsList(const QString &name, QStringList &list)
{
    const int index = FrameExists(name);
    return index >= 0 && Frames[size_t(index)]->GetAsList(list);
}

bool TOpusTag::DeleteFrameByName(const QString &name)
{
    // A missing name arrives as a negative index, which DeleteFrame has to refuse.
    return DeleteFrame(FrameExists(name));
}

void TOpusTag::RemoveEmptyFrames()
{
    for (int i = Count() - 1; i >= 0; --i)
        if (Frames[size_t(i)]->Stream.Size() == 0)
            DeleteFrame(i);
}

void TOpusTag::ReSetAlreadyParsedState()
{
    for (const auto &frame : Frames)
        frame->AlreadyParsed = false;
}

int TOpusTag::CoverArtCount() const
{
    int count = 0;
    for (const auto &frame : Frames)
        if (frame->IsCoverArt())
            ++count;
    return count;
}

// Turns a position among the pictures into a frame index. With frames text, picture, text,
// picture, a coverArtIndex of 1 gives 3. seen goes up only at pictures, as the test before it ends
// the condition for others.
int TOpusTag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const
{
    int seen = 0;
    for (int i = 0; i < Count(); ++i)
        if (Frames[size_t(i)]->IsCoverArt() && seen++ == coverArtIndex)
            return i;
    return -1;
}

// Decodes the whole picture just to fill info, and a picture block is remembered as it is in
// GetCoverArtFromFrame. index is a frame index, as GetFrameIndexOfCoverArtIndex returns it.
bool TOpusTag::GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo &info)
{
    TMemoryStream picture;
    return GetCoverArtFromFrame(index, picture, info);
}
