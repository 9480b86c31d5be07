/*
 * Loads the metadata of native and Ogg FLAC streams into lists of comments and pictures, and lets
 * callers edit those lists in memory. The load methods clear the tag and run ReadMetaData, which
 * decodes the stream header and passes the walk over the blocks after it to scanBlocks. That walk
 * reads either the file itself or a memory stream which a callback fills from Ogg pages. The facts
 * about the file are reset apart from the comments and pictures, so a scan with parseComments off
 * renews the facts and leaves the edited lists alone.
 */
#include "tags/formats2/FlacTagLibrary.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats1/OwnedItems.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/PictureBlock.h"
#include "tags/formats2/VorbisComments.h"
#include "tags/formats2/NamedItems.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr char kFlacMarker[] = "fLaC";
constexpr uint8_t kOggFlacPacketType = 0x7F;
constexpr uint8_t kOggFlacMappingVersion = 1;

// ReadBytes can return fewer bytes than asked; raising here keeps a cut block from being parsed as
// a whole one.
QByteArray readExactly(TStream &stream, int64_t count)
{
    QByteArray bytes = stream.ReadBytes(count);
    if (bytes.size() != count)
        throw EReadError(QStringLiteral("A FLAC metadata block runs past the end of the file"));
    return bytes;
}

} // namespace

// The marker and the block header take 4 bytes each and the MD5 sum starts 18 bytes into the block
// body, hence 4 + 4 + 18 = 26. No length is passed in, so the caller has to supply the full
// header; ReadMetaData pads short input with zeros.
void TFlacHeader::Decode(const uint8_t *bytes)
{
    std::memcpy(StreamMarker.data(), bytes, 4);
    std::memcpy(MetaDataBlockHeader.data(), bytes + 4, 4);
    std::memcpy(Info.data(), bytes + 8, Info.size());
    std::memcpy(MD5Sum.data(), bytes + 26, MD5Sum.size());
}

bool TFlacHeader::HasMarker() const
{
    return std::memcmp(StreamMarker.data(), kFlacMarker, 4) == 0;
}

// Nine bytes of Ogg mapping come before an ordinary native header, which is why the rest goes to
// TFlacHeader::Decode.
void TOggFlacHeader::Decode(const uint8_t *bytes)
{
    PacketType = bytes[0];
    std::memcpy(Signature.data(), bytes + 1, 4);
    MajorVersion = bytes[5];
    MinorVersion = bytes[6];
    NumberOfHeaderPackets = uint16_t(bytes[7] << 8 | bytes[8]);
    StreamInfo.Decode(bytes + 9);
}

// info.PictureData is no copy but points into the bytes of body, so those must outlive info and
// stay unchanged. When a length does not fit, info is left in its default state.
bool ReadFlacPicture(const QByteArray &body, TFlacTagCoverArtInfo &info)
{
    info = TFlacTagCoverArtInfo();
    try {
        const TPictureBlock block = ReadPictureBlock(body);
        CopyPictureFields(block, QString::fromLatin1(block.MIMEType), info);
        info.SizeOfPictureData = block.DataSize;
        info.PictureData = body.constData() + block.DataOffset;
        return true;
    } catch (const ETagFormatError &) {
        return false;
    }
}

// Walks the block headers only, seeking over the bodies, and puts the stream back where it was.
// With a header ending at 1000 in a stream of 1200 bytes, a length of 300 gives true and 200 still
// fits. A stream without the native marker gives false.
bool FlacMetaDataRunsPastTheEnd(TStream &stream)
{
    const int64_t position = stream.Position();
    stream.SetPosition(GetID3v2Size(stream));
    bool pastTheEnd = false;
    if (stream.ReadBytes(4) == kFlacMarker) {
        // As the reader walks them: up to the last block or the first of an unknown type.
        for (;;) {
            uint8_t header[4];
            if (ReadZeroFilled(stream, header, 4) != 4) {
                pastTheEnd = true;
                break;
            }
            const uint32_t length = GetU24BE(header + 1);
            // Tested before the length, because the bytes after an unknown type are not taken as a
            // block and their length means nothing.
            if ((header[0] & 0x7F) >= kFlacFirstUnknownBlock)
                break;
            if (!FitsWithin(stream.Position(), length, stream.Size())) {
                pastTheEnd = true;
                break;
            }
            if (header[0] & kFlacLastBlockBit)
                break;
            stream.Seek(length, TSeekOrigin::soCurrent);
        }
    }
    stream.SetPosition(position);
    return pastTheEnd;
}

// --- TVorbisComment ---

int TVorbisComment::Index() const
{
    return Parent ? IndexOfOwned(Parent->Tags, this) : -1;
}

// Works on a copy, so the stored bytes keep their control characters; a tab, for example, comes
// back as a space. Replacing byte by byte cannot break UTF-8, whose multi-byte sequences use only
// values from 0x80 up. A comment in another format gives an empty string and is not marked as
// parsed.
QString TVorbisComment::GetAsText()
{
    if (Format != TVorbisCommentFormat::vcfText)
        return {};
    QByteArray bytes = Stream.Bytes();
    for (char &c : bytes)
        if (uint8_t(c) < 0x20 && c != '\r' && c != '\n')
            c = ' ';
    AlreadyParsed = true;
    return QString::fromUtf8(bytes);
}

// An empty text removes the comment from its parent's list, which owns it, so the caller must not
// use the pointer afterwards. Without a parent there is nothing to remove it from and the result
// is false.
bool TVorbisComment::SetAsText(const QString &text)
{
    if (text.isEmpty())
        return Delete();
    Stream.Clear();
    Stream.WriteBytes(text.toUtf8());
    Format = TVorbisCommentFormat::vcfText;
    return true;
}

bool TVorbisComment::Delete()
{
    return Parent && Parent->DeleteFrame(Index());
}

// Parent is not copied: the comment stays in the tag it belongs to. A null source just clears it.
void TVorbisComment::Assign(const TVorbisComment *source)
{
    Clear();
    if (!source)
        return;
    Name = source->Name;
    Format = source->Format;
    Stream.WriteBytes(source->Stream.Bytes());
}

// --- TFlacTag ---

bool TFlacTag::Valid() const
{
    // A sample count of 0 makes the tag invalid too; scanBlocks uses this to reject a stream with
    // an unknown block type. The checks for zero also protect the divisions in Playtime() and
    // Ratio().
    bool marker = false;
    if (StreamType == TFlacStreamType::fstNativeFlac)
        marker = FHeader.HasMarker();
    else if (StreamType == TFlacStreamType::fstOggFlac)
        marker = FOggFlacHeader.StreamInfo.HasMarker();
    return marker && Channels > 0 && SampleRate > 0 && BitsPerSample > 0 && SampleCount > 0;
}

double TFlacTag::Playtime() const
{
    return Valid() ? double(SampleCount) / SampleRate : 0.0;
}

double TFlacTag::Ratio() const
{
    if (!Valid())
        return 0.0;
    // Percentage of the uncompressed size: 2 channels of 1,000,000 samples at 16 bits are
    // 4,000,000 bytes, so 2,400,000 bytes of audio give 60.
    return double(AudioSize) / (double(Channels) * double(SampleCount) * BitsPerSample / 8.0) * 100.0;
}

QString TFlacTag::ChannelMode() const
{
    if (!Valid())
        return {};
    if (Channels == 1)
        return QStringLiteral("Mono");
    if (Channels == 2)
        return QStringLiteral("Stereo");
    return QStringLiteral("Multi Channel");
}

// Resets what a scan finds out about the file and nothing the user can edit. ReadMetaData calls it
// on each run, so a new field filled by the scan belongs here, or its old value survives into the
// next one.
void TFlacTag::clearFacts()
{
    FHeader = TFlacHeader();
    FOggFlacHeader = TOggFlacHeader();
    StreamType = TFlacStreamType::fstUnknown;
    Channels = 0;
    SampleRate = 0;
    BitsPerSample = 0;
    SampleCount = 0;
    FileSize = 0;
    Bitrate = 0;
    AudioOffset = 0;
    AudioSize = 0;
    VCOffset = 0;
    FTagSize = 0;
    FVorbisIndex = 0;
    FPadding = 0;
    FPaddingIndex = 0;
    FPaddingLast = false;
    FPaddingFragments = false;
    FMetaBlocksSize = 0;
    MetaDataEnd = 0;
    // Starts as true because only the Ogg branch of ReadMetaData works it out; native streams have
    // no pages.
    metaDataEndsPage_ = true;
    aMetaBlockOther.clear();
    filePictures_.clear();
}

void TFlacTag::Clear()
{
    clearFacts();
    Tags.clear();
    MetaBlocksCoverArts.clear();
    FSkippedCoverArts = 0;
    VendorString.clear();
    FileName.clear();
    Exists = false;
    Loaded = false;
}

void TFlacTag::readStreamInfo(const TFlacHeader &header)
{
    // Sample rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36) from byte 10 on.
    const uint8_t *h = header.Info.data() + 10;
    // For example 0A C4 42 F0 gives 0x0AC44 = 44100 Hz. In 0x42 the three channel bits hold 1, so
    // there are 2 channels; its lowest bit 0 and the top nibble F of the next byte make 15, so 16
    // bits.
    SampleRate = uint32_t(h[0]) << 12 | uint32_t(h[1]) << 4 | h[2] >> 4;
    Channels = uint8_t(((h[2] >> 1) & 7) + 1);
    BitsPerSample = uint8_t(((h[2] & 1) << 4 | h[3] >> 4) + 1);
    // All 36 bits: a long high-rate file needs the top nibble.
    SampleCount = int64_t(h[3] & 0x0F) << 32 | int64_t(h[4]) << 24 | int64_t(h[5]) << 16 | int64_t(h[6]) << 8 | h[7];
}

int TFlacTag::LoadFromFile(const QString &fileName, bool buffered)
{
    Clear();
    const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
    if (!file)
        return FLAC_RESULT_OPEN;
    return LoadFromOpenFile(*file, buffered);
}

int TFlacTag::LoadFromOpenFile(TStream &file, bool buffered)
{
    Clear();
    return ReadMetaData(file, buffered, true);
}

int TFlacTag::LoadFromStream(TStream &stream, bool buffered)
{
    Clear();
    // Only this way of loading turns an error raised while reading into a result code;
    // LoadFromOpenFile and LoadFromFile let it through. Comments read before the error stay in the
    // list, while Loaded remains false.
    try {
        return ReadMetaData(stream, buffered, true);
    } catch (const std::exception &) {
        return FLAC_RESULT_EXCEPTION;
    }
}

// With parseComments off, Tags, MetaBlocksCoverArts, the vendor string and Exists keep their
// values, and pictures found in the file go to filePictures_.
int TFlacTag::ReadMetaData(TStream &source, bool buffered, bool parseComments)
{
    clearFacts();
    Loaded = false;
    // Lives to the end of the function since s refers to it; with buffered off it stays empty and
    // s is the source itself.
    std::optional<TBufferedStream> wrapped;
    if (buffered)
        wrapped.emplace(source);
    TStream &s = buffered ? static_cast<TStream &>(*wrapped) : source;

    if (s.Size() == 0)
        return FLAC_RESULT_OPEN;
    FileSize = s.Size();
    const int64_t start = GetID3v2Size(s);
    s.SetPosition(start);
    uint8_t bytes[TFlacHeader::kSize];
    // A stream shorter than the header leaves zeros in the rest, so Decode gets defined bytes.
    ReadZeroFilled(s, bytes, sizeof bytes);
    FHeader.Decode(bytes);

    int result = FLAC_RESULT_EXCEPTION;
    if (FHeader.HasMarker()) {
        StreamType = TFlacStreamType::fstNativeFlac;
        readStreamInfo(FHeader);
        // The stream info is the only block, so there is nothing to scan. Loaded stays false and
        // the result code tells the caller why.
        if (FHeader.MetaDataBlockHeader[0] & kFlacLastBlockBit)
            result = FLAC_RESULT_ONLY_STREAMINFO;
        else
            result = scanBlocks(
                s, [](int64_t) {}, parseComments);
    } else {
        // The try for a native header has moved the position, and the Ogg pages have to be read
        // from the same start.
        s.SetPosition(start);
        flac::TOGGStream pages(&s);
        if (!pages.FirstOGGHeader.HasCapturePattern())
            return FLAC_RESULT_NOT_FLAC;
        TMemoryStream first;
        pages.GetNextPageData(first);
        QByteArray packet = first.Bytes();
        // Decode reads a fixed number of bytes, so a shorter packet is padded with zeros; a longer
        // one keeps its length.
        packet.resize(std::max<qsizetype>(packet.size(), TOggFlacHeader::kSize), '\0');
        FOggFlacHeader.Decode(reinterpret_cast<const uint8_t *>(packet.constData()));
        const TOggFlacHeader &o = FOggFlacHeader;
        // The major version picks the result for a packet that is not accepted. In an Ogg Vorbis
        // stream the packet begins with 01 and "vorbis", so byte 5 is "i" and not 1, which gives
        // FLAC_RESULT_OTHER_OGG.
        if (o.PacketType != kOggFlacPacketType || std::memcmp(o.Signature.data(), "FLAC", 4) != 0
            || o.MajorVersion != kOggFlacMappingVersion || !o.StreamInfo.HasMarker())
            return o.MajorVersion == kOggFlacMappingVersion ? FLAC_RESULT_NOT_FLAC : FLAC_RESULT_OTHER_OGG;
        StreamType = TFlacStreamType::fstOggFlac;
        readStreamInfo(o.StreamInfo);
        if (o.StreamInfo.MetaDataBlockHeader[0] & kFlacLastBlockBit) {
            result = FLAC_RESULT_ONLY_STREAMINFO;
        } else {
            // The blocks follow as packets on the next pages: collect page data as needed.
            TMemoryStream packets;
            // packets grows only as far as scanBlocks asks, so pages beyond the metadata need not
            // be collected.
            result = scanBlocks(
                packets, [&](int64_t needed) { pages.EnsurePacketBytes(packets, needed); }, parseComments);
            // Audio data in the page that ends the metadata would be lost by a rewrite.
            metaDataEndsPage_ = packets.Position() == packets.Size();
        }
    }

    MetaDataEnd = s.Position();
    // After an unknown block type SampleCount is 0, so the audio offset, audio size and bitrate
    // all stay 0.
    if (Valid()) {
        AudioOffset = s.Position();
        AudioSize = FileSize - AudioOffset;
        // In kilobits per second: 30,000,000 bytes over 240 seconds give 1000.
        if (Playtime() != 0)
            Bitrate = int32_t(std::nearbyint(double(FileSize - AudioOffset) / 1000.0 * 8.0 / Playtime()));
    }
    return result;
}

// Every read or seek needs an ensure() for its bytes first, since the Ogg packet stream holds only
// what was asked for. FMetaBlocksSize leaves out the comment block and the first padding, whose
// lengths go to FTagSize and FPadding without their 4 header bytes. Loaded becomes true only when
// the block marked as last has been handled.
int TFlacTag::scanBlocks(TStream &blocks, const std::function<void(int64_t)> &ensure, bool parseComments)
{
    // Counts from 1 because the stream info, block 0, has been read already. This also lets 0 in
    // FPaddingIndex mean that no padding was found yet.
    for (int number = 1;; ++number) {
        ensure(4);
        uint8_t header[4];
        if (ReadZeroFilled(blocks, header, 4) != 4)
            throw EReadError(QStringLiteral("The FLAC metadata ends inside a block header"));
        const uint8_t type = header[0] & 0x7F;
        const bool last = header[0] & kFlacLastBlockBit;
        const uint32_t length = GetU24BE(header + 1);
        // An empty block of whatever type counts with its header only and is not stored, but its
        // last-block bit is still obeyed below.
        if (length == 0) {
            FMetaBlocksSize += 4;
        } else if (type == kFlacBlockVorbisComment) {
            ensure(length);
            // For Ogg this is a position in the collected packet data, not in the file.
            VCOffset = blocks.Position();
            FTagSize = length;
            FVorbisIndex = number;
            const QByteArray body = readExactly(blocks, length);
            if (parseComments)
                readVorbisComments(body);
        } else if (type == kFlacBlockPadding && FPaddingIndex == 0) {
            ensure(length);
            // Checked by hand because the body is skipped unread, and a seek beyond the end need
            // not fail.
            if (!FitsWithin(blocks.Position(), length, blocks.Size()))
                throw EReadError(QStringLiteral("The FLAC padding runs past the end of the file"));
            FPadding = length;
            FPaddingLast = last;
            FPaddingIndex = number;
            blocks.Seek(length, TSeekOrigin::soCurrent);
        } else if (type >= kFlacFirstUnknownBlock) {
            // Makes Valid() false although the result is OK; Loaded stays false as well.
            SampleCount = 0;
            return FLAC_RESULT_OK;
        } else if (type == kFlacBlockPicture && parseComments && !ParseCoverArts) {
            ensure(length);
            if (!FitsWithin(blocks.Position(), length, blocks.Size()))
                throw EReadError(QStringLiteral("The FLAC picture runs past the end of the file"));
            blocks.Seek(length, TSeekOrigin::soCurrent);
            // Skipped pictures are counted, so that it stays known that the file holds more than
            // MetaBlocksCoverArts shows.
            ++FSkippedCoverArts;
            FMetaBlocksSize += length + 4;
        } else {
            // Only a second or later padding gets here. It is kept among the other blocks, and the
            // flag records that the padding is not in one piece.
            if (type == kFlacBlockPadding)
                FPaddingFragments = true;
            ensure(length);
            const QByteArray body = readExactly(blocks, length);
            if (type == kFlacBlockPicture) {
                if (parseComments) {
                    addCoverArtBlock(body);
                } else {
                    // Kept apart from MetaBlocksCoverArts, which may hold pictures the user has
                    // changed.
                    filePictures_.push_back(body);
                }
            } else {
                addOtherBlock(header, type, body);
            }
            FMetaBlocksSize += length + 4;
        }
        if (last) {
            Loaded = true;
            return FLAC_RESULT_OK;
        }
    }
}

void TFlacTag::readVorbisComments(const QByteArray &body)
{
    // A length that does not fit the block ends the comments; those read before it stay.
    const TVorbisCommentList list = ReadVorbisComments(body);
    VendorString = list.Vendor;
    // Goes by the count the block declares, so it can be true even when no comment could be read.
    Exists = list.DeclaredCount > 0;
    for (const TVorbisCommentItem &item : list.Items) {
        TVorbisComment *comment = AddTag(item.Name);
        comment->Stream.WriteBytes(item.Value);
        comment->Format = TVorbisCommentFormat::vcfText;
    }
}

void TFlacTag::addOtherBlock(const uint8_t *header, uint8_t type, const QByteArray &body)
{
    auto block = std::make_unique<TMetaData>();
    // The header is stored as read, so its first byte can still carry the last-block bit;
    // BlockType comes without it.
    std::memcpy(block->MetaDataBlockHeader.data(), header, 4);
    block->BlockType = type;
    block->Data.SetBytes(body);
    aMetaBlockOther.push_back(std::move(block));
}

TVorbisComment *TFlacTag::AddTag(const QString &name)
{
    return AppendOwned(Tags, this, name);
}

int TFlacTag::AddTextTag(const QString &name, const QString &text)
{
    const int index = AddTag(name)->Index();
    // An empty text deletes the new comment again.
    Tags[size_t(index)]->SetAsText(text);
    return text.isEmpty() ? -1 : index;
}

// The index can be -1, as DeleteFrameByName passes on the result of a failed search, so EraseOwned
// has to cope with it.
bool TFlacTag::DeleteFrame(int frameIndex)
{
    return EraseOwned(Tags, frameIndex);
}

void TFlacTag::DeleteAllFrames()
{
    Tags.clear();
}

// Returns the index of the first match, not a truth value: 0 means found. Names must match
// exactly, including case.
int TFlacTag::FrameExists(const QString &name) const
{
    for (size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i]->Name == name)
            return int(i);
    return -1;
}

int TFlacTag::findComment(const QString &name) const
{
    return IndexOfName(Tags, name);
}

QString TFlacTag::ReadFrameByNameAsText(const QString &name) const
{
    const int index = findComment(name);
    return index < 0 ? QString() : Tags[size_t(index)]->GetAsText();
}

bool TFlacTag::ReadFrameByNameAsList(const QString &name, QStringList &list) const
{
    const int index = findComment(name);
    return index >= 0 && Tags[size_t(index)]->GetAsList(list);
}

// An empty text deletes the comment if there is one and otherwise does nothing. Only the comment
// that findComment returns changes; others of the same name stay.
void TFlacTag::SetTextFrameText(const QString &name, const QString &text)
{
    const int index = findComment(name);
    if (index >= 0)
        Tags[size_t(index)]->SetAsText(text);
    else if (!text.isEmpty())
        AddTag(name)->SetAsText(text);
}

void TFlacTag::SetListFrameText(const QString &name, const QStringList &list)
{
    const int index = findComment(name);
    (index >= 0 ? Tags[size_t(index)].get() : AddTag(name))->SetAsList(list);
}

bool TFlacTag::DeleteFrameByName(const QString &name)
{
    return DeleteFrame(findComment(name));
}

bool TFlacTag::GetMultipleValues(const QString &tagName, QStringList &list) const
{
    list.clear();
    for (const auto &comment : Tags)
        if (SameTextAscii(comment->Name, tagName))
            list.append(comment->GetAsText());
    return !list.isEmpty();
}

// Runs backwards because each deletion moves the later comments down by one. The new values go to
// the end of the list, and an empty one leaves no comment, since SetAsText deletes it again.
void TFlacTag::SetMultipleValues(const QString &tagName, const QStringList &list)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (SameTextAscii(Tags[size_t(i)]->Name, tagName))
            DeleteFrame(i);
    for (const QString &value : list)
        AddTag(tagName)->SetAsText(value);
}

void TFlacTag::ReSetAlreadyParsedState()
{
    for (const auto &comment : Tags)
        comment->AlreadyParsed = false;
}

bool TFlacTag::GetCoverArt(int index, TStream &pictureStream, TFlacTagCoverArtInfo &info) const
{
    QByteArray bytes;
    if (!GetCoverArtInfo(index, info, &bytes))
        return false;
    pictureStream.WriteBytes(bytes);
    pictureStream.SetPosition(0);
    return true;
}

// info.PictureData points into the stored block and goes stale once that picture is replaced or
// deleted; bytes, when given, receives a copy of its own.
bool TFlacTag::GetCoverArtInfo(int index, TFlacTagCoverArtInfo &info, QByteArray *bytes) const
{
    info = TFlacTagCoverArtInfo();
    if (index < 0 || index >= CoverArtCount())
        return false;
    const QByteArray &body = MetaBlocksCoverArts[size_t(index)]->Data.Bytes();
    if (!ReadFlacPicture(body, info))
        return false;
    if (bytes)
        *bytes = QByteArray(info.PictureData, info.SizeOfPictureData);
    return true;
}

// The stream is read whole, from its start and not from its position, and then rewound. A null
// stream stores a picture block without image data. The new body is built and measured before the
// block is touched, so a refusal leaves the old picture as it was.
bool TFlacTag::SetCoverArt(int index, TStream *pictureStream, const TFlacTagCoverArtInfo &info)
{
    if (index < 0 || index >= CoverArtCount())
        return false;
    const TPictureBlock fields = PictureBlockOf(info, info.MIMEType.toUtf8());
    QByteArray picture;
    if (pictureStream) {
        pictureStream->SetPosition(0);
        picture = pictureStream->ReadBytes(pictureStream->Size());
        pictureStream->SetPosition(0);
    }
    const QByteArray body = BuildPictureBlock(fields, &picture);
    // A longer body would wrap the block's 24-bit length.
    if (body.size() > qsizetype(kFlacMaxBlockLength))
        return false;
    TMetaData &block = *MetaBlocksCoverArts[size_t(index)];
    const uint32_t length = uint32_t(body.size());
    // The length goes in as three bytes, highest first: 70000 is 0x011170 and becomes 01 11 70.
    block.MetaDataBlockHeader = {kFlacBlockPicture, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    block.BlockType = kFlacBlockPicture;
    block.Data.Clear();
    block.Data.WriteBytes(body);
    // Parsed from the stored bytes and not from the local body, as CoverArtInfo.PictureData must
    // point at data that lasts as long as the block.
    block.CoverArtValid = ReadFlacPicture(block.Data.Bytes(), block.CoverArtInfo);
    return true;
}

bool TFlacTag::DeleteCoverArt(int index)
{
    if (index < 0 || index >= CoverArtCount())
        return false;
    MetaBlocksCoverArts.erase(MetaBlocksCoverArts.begin() + index);
    return true;
}

void TFlacTag::DeleteAllCoverArts()
{
    MetaBlocksCoverArts.clear();
}

// A body that cannot be parsed is kept too, with CoverArtValid false, so the picture still counts.
// The length bytes of the header stay 0; the real length is that of Data.
void TFlacTag::addCoverArtBlock(const QByteArray &body)
{
    auto block = std::make_unique<TMetaData>();
    block->MetaDataBlockHeader = {kFlacBlockPicture, 0, 0, 0};
    block->BlockType = kFlacBlockPicture;
    // Shared with the caller's bytes: a picture is held once, however many hold it.
    block->Data.SetBytes(body);
    block->CoverArtValid = ReadFlacPicture(block->Data.Bytes(), block->CoverArtInfo);
    MetaBlocksCoverArts.push_back(std::move(block));
}

// Takes the block body as it is, without parsing it; GetCoverArtInfo does that when asked. A null
// stream or a length of 0 or less adds an empty block for SetCoverArt to fill, and the index
// returned is the one to pass there.
int TFlacTag::AddMetaDataCoverArt(TStream *stream, int64_t blockLength)
{
    auto block = std::make_unique<TMetaData>();
    block->MetaDataBlockHeader = {kFlacBlockPicture, 0, 0, 0};
    block->BlockType = kFlacBlockPicture;
    if (stream && blockLength > 0)
        block->Data.CopyFrom(*stream, blockLength);
    MetaBlocksCoverArts.push_back(std::move(block));
    return CoverArtCount() - 1;
}

// Copies the file name, comments and pictures; the vendor string and the facts about the file stay
// as Clear() leaves them. source has to be another tag, because this one is emptied first.
void TFlacTag::Assign(const TFlacTag &source)
{
    Clear();
    FileName = source.FileName;
    for (const auto &comment : source.Tags)
        AddTag(comment->Name)->Assign(comment.get());
    for (const auto &picture : source.MetaBlocksCoverArts)
        addCoverArtBlock(picture->Data.Bytes());
}
