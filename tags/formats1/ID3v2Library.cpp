/*
 * Keeps an ID3v2 tag in memory as a list of owned frames, each with its payload, flags and, for
 * chapters and tables of contents, a nested frame list. Byte-level transforms undo or apply
 * unsynchronisation and zlib compression; the frame methods run them on the payload and update the
 * matching flags, and the tag methods run those over the list. Flag words are decoded and encoded
 * by separate methods for versions 3 and 4. ReadMPEGAttributes gathers the audio facts from which
 * PlayTime and SampleCount work out their values on demand and then keep them.
 */
#include "tags/formats1/ID3v2Library.h"

#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/OwnedItems.h"

#include <zlib.h>
#include <algorithm>

namespace {
constexpr int kInflateBlock = 65536;
}

// ---------------------------------------------------------------- raw payload transforms

QByteArray RemoveUnsynchronisationBytes(const QByteArray &bytes)
{
    // Drops a zero that directly follows FF: FF 00 E0 becomes FF E0.
    QByteArray out;
    out.reserve(bytes.size());
    bool afterFF = false;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (afterFF && b == 0x00) {
            afterFF = false; // FF 00 00 keeps the second zero
            continue;
        }
        out.append(c);
        afterFF = b == 0xFF;
    }
    return out;
}

QByteArray ApplyUnsynchronisationBytes(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out.append(bytes[i]);
        if (uint8_t(bytes[i]) == 0xFF && i + 1 < bytes.size()) {
            const auto next = uint8_t(bytes[i + 1]);
            // FF E0 becomes FF 00 E0, and FF 10 stays. A real zero after FF needs the extra one as
            // well: FF 00 is written as FF 00 00, or the removal above would take the data's own
            // zero.
            if (next == 0x00 || next >= 0x20)
                out.append('\0');
        }
    }
    return out;
}

// Leaves out untouched unless the stream inflates to its proper end within maxSize. The loop is
// left by break and not by return, so inflateEnd runs on every path after a successful start.
bool InflateBounded(const QByteArray &compressed, int64_t maxSize, QByteArray &out)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    QByteArray result;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    zs.avail_in = uInt(compressed.size());
    char block[kInflateBlock];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(block);
        zs.avail_out = sizeof block;
        rc = inflate(&zs, Z_NO_FLUSH);
        const int64_t produced = int64_t(sizeof block) - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        // Checked before the block is added, so the result never grows past the limit; output of
        // exactly maxSize bytes is accepted.
        if (int64_t(result.size()) + produced > maxSize) {
            rc = Z_BUF_ERROR;
            break;
        }
        result.append(block, qsizetype(produced));
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {
            rc = Z_BUF_ERROR; // truncated stream: no input left, no end seen
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    out = std::move(result);
    return true;
}

// ---------------------------------------------------------------- TID3v2Frame

TID3v2Frame::TID3v2Frame(TID3v2Frames *parent) : Parent(parent)
{
}

int TID3v2Frame::Index() const
{
    return Parent ? IndexOfOwned(Parent->Frames, this) : -1;
}

// Changes the payload bytes alone. Size and the flag fields stay, so a caller that changes the
// coding has to set them itself, as Compress does with its flags.
void TID3v2Frame::SetPayload(const QByteArray &bytes)
{
    // Shared, not copied: a frame read from a file holds the bytes the read gave.
    Stream.SetBytes(bytes);
}

void TID3v2Frame::Clear()
{
    ClearFrameID(ID);
    Size = 0;
    Flags = 0;
    TagAlterPreservation = FileAlterPreservation = ReadOnly = false;
    Compressed = Encrypted = GroupingIdentity = Unsynchronised = DataLengthIndicator = false;
    FWasUnsynchronised = false;
    GroupIdentifier = 0;
    EncryptionMethod = 0;
    Stream.Clear();
}

// Replaces this frame's content and keeps its Parent. A null source leaves the frame cleared. The
// source must be a different frame, because Clear runs before anything is copied.
void TID3v2Frame::Assign(const TID3v2Frame *source)
{
    Clear();
    if (!source)
        return;
    ID = source->ID;
    Size = source->Size;
    Flags = source->Flags;
    TagAlterPreservation = source->TagAlterPreservation;
    FileAlterPreservation = source->FileAlterPreservation;
    ReadOnly = source->ReadOnly;
    Compressed = source->Compressed;
    Encrypted = source->Encrypted;
    GroupingIdentity = source->GroupingIdentity;
    Unsynchronised = source->Unsynchronised;
    DataLengthIndicator = source->DataLengthIndicator;
    GroupIdentifier = source->GroupIdentifier;
    EncryptionMethod = source->EncryptionMethod;
    SetPayload(source->Payload());
    // The casts give null for plain frames. Nested frames and chapter fields are copied only when
    // both sides are of the same kind, so the target should have been created for the same ID.
    auto *target = dynamic_cast<TID3v2FrameWithSubFrames *>(this);
    const auto *from = dynamic_cast<const TID3v2FrameWithSubFrames *>(source);
    if (target && from)
        target->SubFrames->AssignFrames(*from->SubFrames);
    auto *chap = dynamic_cast<TID3v2FrameCHAP *>(this);
    if (const auto *c = dynamic_cast<const TID3v2FrameCHAP *>(source); chap && c) {
        chap->ElementID = c->ElementID;
        chap->StartTime = c->StartTime;
        chap->EndTime = c->EndTime;
        chap->StartOffset = c->StartOffset;
        chap->EndOffset = c->EndOffset;
    }
    auto *ctoc = dynamic_cast<TID3v2FrameCTOC *>(this);
    if (const auto *c = dynamic_cast<const TID3v2FrameCTOC *>(source); ctoc && c) {
        ctoc->ElementID = c->ElementID;
        ctoc->CTOCFlags = c->CTOCFlags;
        ctoc->ChildElementIDs = c->ChildElementIDs;
    }
}

void TID3v2Frame::Delete()
{
    // The list owns its frames, so the call ends this object's life: neither the caller nor code
    // added after this line may use it again.
    if (Parent)
        Parent->DeleteFrame(Index());
}

// Version 3 layout: 0x8080 means TagAlterPreservation and Compressed. Unsynchronised and
// DataLengthIndicator have no bit in this version and keep their values.
void TID3v2Frame::DecodeFlags3()
{
    TagAlterPreservation = Flags & 0x8000;
    FileAlterPreservation = Flags & 0x4000;
    ReadOnly = Flags & 0x2000;
    Compressed = Flags & 0x0080;
    Encrypted = Flags & 0x0040;
    GroupingIdentity = Flags & 0x0020;
}

// Builds the word from the fields alone, so bits without a field are dropped. Compressed with
// GroupingIdentity gives 0x00A0.
void TID3v2Frame::EncodeFlags3()
{
    Flags =
        uint16_t((TagAlterPreservation ? 0x8000 : 0) | (FileAlterPreservation ? 0x4000 : 0) | (ReadOnly ? 0x2000 : 0)
                 | (Compressed ? 0x0080 : 0) | (Encrypted ? 0x0040 : 0) | (GroupingIdentity ? 0x0020 : 0));
}

// Version 4 places the bits differently: 0x4000 is TagAlterPreservation here but
// FileAlterPreservation in version 3, so the method must match the tag's version.
void TID3v2Frame::DecodeFlags4()
{
    TagAlterPreservation = Flags & 0x4000;
    FileAlterPreservation = Flags & 0x2000;
    ReadOnly = Flags & 0x1000;
    GroupingIdentity = Flags & 0x0040;
    Compressed = Flags & 0x0008;
    Encrypted = Flags & 0x0004;
    // Only sets the field. A clear bit leaves a value that was set before the call.
    if (Flags & 0x0002)
        Unsynchronised = true;
    DataLengthIndicator = Flags & 0x0001;
}

void TID3v2Frame::EncodeFlags4()
{
    // A compressed frame with a data length gives 0x0008 | 0x0001 = 0x0009.
    Flags = uint16_t((TagAlterPreservation ? 0x4000 : 0) | (FileAlterPreservation ? 0x2000 : 0)
                     | (ReadOnly ? 0x1000 : 0) | (GroupingIdentity ? 0x0040 : 0) | (Compressed ? 0x0008 : 0)
                     | (Encrypted ? 0x0004 : 0) | (Unsynchronised ? 0x0002 : 0) | (DataLengthIndicator ? 0x0001 : 0));
}

bool TID3v2Frame::Compress()
{
    try {
        const QByteArray &in = Payload();
        if (in.isEmpty())
            return false;
        // compressBound gives the worst case, so the output always fits; the buffer is cut to the
        // real length afterwards.
        uLongf outSize = compressBound(uLong(in.size()));
        QByteArray out(qsizetype(outSize), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef *>(out.data()), &outSize, reinterpret_cast<const Bytef *>(in.constData()),
                      uLong(in.size()), Z_BEST_COMPRESSION)
                != Z_OK
            || outSize == 0)
            return false;
        out.truncate(qsizetype(outSize));
        // The original length must be noted before SetPayload replaces the bytes. All steps that
        // can return false come earlier, so a frame that zlib could not compress keeps its payload
        // and flags.
        DataLengthIndicatorValue = uint32_t(in.size());
        SetPayload(out);
        Compressed = true;
        DataLengthIndicator = true;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TID3v2Frame::DeCompress()
{
    try {
        if (Payload().size() < 5)
            return false;
        // The declared length serves as the limit, itself held to kMaxInflatedFrameSize. With 1000
        // declared, a stream that yields 1001 bytes fails and one that yields 800 passes. Without
        // a declared length the separate limit applies.
        const int64_t cap = DataLengthIndicatorValue > 0
                                ? std::min<int64_t>(DataLengthIndicatorValue, kMaxInflatedFrameSize)
                                : kMaxInflatedSizeWithoutLength;
        QByteArray out;
        if (!InflateBounded(Payload(), cap, out))
            return false;
        SetPayload(out);
        Compressed = false;
        DataLengthIndicator = false;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Does not ask whether the flag is set; that is up to the caller. A second run would damage data:
// FF 00 00 becomes FF 00 and then FF.
bool TID3v2Frame::RemoveUnsynchronisation()
{
    try {
        // Remembers the earlier state, so it has to come before the flag is cleared.
        FWasUnsynchronised = Unsynchronised;
        SetPayload(RemoveUnsynchronisationBytes(Payload()));
        Unsynchronised = false;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Also runs without looking at the flag, and a second call would insert zeros again.
bool TID3v2Frame::ApplyUnsynchronisation()
{
    try {
        SetPayload(ApplyUnsynchronisationBytes(Payload()));
        Unsynchronised = true;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames(TID3v2Frames *parent)
    : TID3v2Frame(parent), SubFrames(std::make_unique<TID3v2Frames>(parent ? parent->Root : nullptr))
{
    // One level deeper than the list that holds this frame: a chapter in a list of level 1 gets a
    // nested list of level 2. Without a parent the count starts at 1.
    SubFrames->NestingLevel = parent ? parent->NestingLevel + 1 : 1;
}

TID3v2FrameWithSubFrames::~TID3v2FrameWithSubFrames() = default;

// ---------------------------------------------------------------- TID3v2Frames

TID3v2Frames::TID3v2Frames(TID3v2Tag *root) : Root(root)
{
}

TID3v2Frames::~TID3v2Frames() = default;

// The pointer still belongs to the list; an index out of range gives null.
TID3v2Frame *TID3v2Frames::Frame(int index) const
{
    return index >= 0 && index < FrameCount() ? Frames[index].get() : nullptr;
}

void TID3v2Frames::DeleteAllFrames()
{
    Frames.clear();
}

// The frame's class is chosen here from its ID and stays fixed. Changing ID later does not turn a
// plain frame into a chapter, so add a new frame instead. The new frame goes to the end, and its
// index is returned.
int TID3v2Frames::AddFrame(const TFrameID &frameID)
{
    std::unique_ptr<TID3v2Frame> frame;
    if (FrameIDEqualsString(frameID, QStringLiteral("CHAP")))
        frame = std::make_unique<TID3v2FrameCHAP>(this);
    else if (FrameIDEqualsString(frameID, QStringLiteral("CTOC")))
        frame = std::make_unique<TID3v2FrameCTOC>(this);
    else
        frame = std::make_unique<TID3v2Frame>(this);
    frame->ID = frameID;
    Frames.push_back(std::move(frame));
    return FrameCount() - 1;
}

int TID3v2Frames::AddFrame(const QString &frameID)
{
    return AddFrame(StringToFrameID(frameID));
}

TID3v2Frame *TID3v2Frames::AddFrameEx(const QString &frameID)
{
    // The frame is held by pointer, so the address stays valid when the list grows, until the
    // frame itself is deleted.
    return Frames[AddFrame(frameID)].get();
}

// Despite its name it returns an index: that of the first match, or -1. Compare it with 0 and do
// not use it as a truth value, since a match at index 0 would read as false.
int TID3v2Frames::FrameExists(const TFrameID &frameID) const
{
    for (int i = 0; i < FrameCount(); ++i)
        if (Frames[i]->ID == frameID)
            return i;
    return -1;
}

int TID3v2Frames::FrameExists(const QString &frameID) const
{
    return FrameExists(FourCharsToFrameID(frameID));
}

int TID3v2Frames::FrameTypeCount(const TFrameID &frameID) const
{
    return int(std::count_if(Frames.begin(), Frames.end(), [&](const auto &f) { return f->ID == frameID; }));
}

int TID3v2Frames::FrameTypeCount(const QString &frameID) const
{
    return FrameTypeCount(FourCharsToFrameID(frameID));
}

bool TID3v2Frames::DeleteFrame(int frameIndex)
{
    return EraseOwned(Frames, frameIndex);
}

// Removes only the first frame with this ID; further ones stay in the list.
bool TID3v2Frames::DeleteFrame(const TFrameID &frameID)
{
    return DeleteFrame(FrameExists(frameID));
}

bool TID3v2Frames::DeleteFrame(const QString &frameID)
{
    return DeleteFrame(FourCharsToFrameID(frameID));
}

int TID3v2Frames::CoverArtCount() const
{
    return FrameTypeCount(QStringLiteral("APIC"));
}

void TID3v2Frames::DeleteAllCoverArts()
{
    const TFrameID apic = FourCharsToFrameID(QStringLiteral("APIC"));
    DeleteFramesWhere([&](int i) { return Frames[i]->ID == apic; });
}

// A deep copy: AddFrame creates the class that fits the ID, so Assign finds matching types and
// repeats the copy for nested lists. The source must be another list, as this one is emptied
// first.
void TID3v2Frames::AssignFrames(const TID3v2Frames &source)
{
    Clear();
    for (const auto &frame : source.Frames)
        Frames[AddFrame(frame->ID)]->Assign(frame.get());
}

// ---------------------------------------------------------------- TID3v2Tag

TID3v2Tag::TID3v2Tag() : TID3v2Frames(this)
{
    Clear();
}

TID3v2Tag::~TID3v2Tag() = default;

// Returns the tag to the state of a new one: version 2.3 with 4096 bytes of padding to write.
// UseTLENForPlaytime is not reset here, so that setting outlasts the call.
void TID3v2Tag::Clear()
{
    DeleteAllFrames();
    SourceFileName.clear();
    Loaded = false;
    MajorVersion = 3;
    MinorVersion = 0;
    Flags = 0;
    Unsynchronised = FWasUnsynchronised = Compressed = ExtendedHeader = Experimental = false;
    FooterPresent = false;
    Size = CodedSize = PaddingSize = 0;
    PaddingToWrite = 4096;
    FPosition = 0;
    MPEGInfo = TMPEGHeader();
    WAVInfo = TWaveFmt();
    AIFFInfo = TAIFFInformation();
    DSFInfo.Clear();
    DFFInfo.ResetData();
    FSourceFileType = TSourceFileType::sftUnknown;
    FPlayTime = 0;
    FSampleCount = 0;
    FBitRate = 0;
    APEv2TagSize = 0;
    FFileSize = 0;
    FError = false;
    ExtendedHeader3 = TID3v2ExtendedHeader3();
    ExtendedHeader4 = TID3v2ExtendedHeader4();
}

// The source must be a different tag, since Clear empties this one first.
void TID3v2Tag::Assign(const TID3v2Tag &source)
{
    Clear();
    SourceFileName = source.SourceFileName;
    Loaded = source.Loaded;
    MajorVersion = source.MajorVersion;
    MinorVersion = source.MinorVersion;
    Flags = source.Flags;
    Unsynchronised = source.Unsynchronised;
    ExtendedHeader = source.ExtendedHeader;
    Experimental = source.Experimental;
    FooterPresent = source.FooterPresent;
    Size = source.Size;
    PaddingSize = source.PaddingSize;
    PaddingToWrite = source.PaddingToWrite;
    FSourceFileType = source.FSourceFileType;
    AssignFrames(source);
    WAVInfo = source.WAVInfo;
    DSFInfo.Assign(source.DSFInfo);
    // Both are worked out on demand from the source's MPEGInfo, which is not copied here, so the
    // finished values are taken over. The casts are needed because the getters store their result
    // in the source.
    FPlayTime = const_cast<TID3v2Tag &>(source).PlayTime();
    FSampleCount = const_cast<TID3v2Tag &>(source).SampleCount();
    FBitRate = source.FBitRate;
}

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames()
{
    bool ok = true;
    // In versions 2 and 3 the tag's flag decides for all frames together; in version 4 each
    // frame's own flag decides. The call stands before "&& ok", so one failure does not keep the
    // remaining frames from being treated.
    if (MajorVersion == 2 || MajorVersion == 3) {
        if (Unsynchronised) {
            for (auto &f : Frames)
                ok = f->RemoveUnsynchronisation() && ok;
            Unsynchronised = false;
        }
    } else if (MajorVersion == 4) {
        for (auto &f : Frames)
            if (f->Unsynchronised)
                ok = f->RemoveUnsynchronisation() && ok;
        Unsynchronised = false;
    }
    return ok;
}

bool TID3v2Tag::ApplyUnsynchronisationOnAllFrames()
{
    bool ok = true;
    if (MajorVersion == 3) {
        for (auto &f : Frames)
            ok = f->ApplyUnsynchronisation() && ok;
        Unsynchronised = true;
    } else if (MajorVersion == 4) {
        // Skips frames that are already marked, which would otherwise get their extra zeros twice.
        for (auto &f : Frames)
            if (!f->Unsynchronised)
                ok = f->ApplyUnsynchronisation() && ok;
        Unsynchronised = true;
    }
    return ok;
}

// The result is true whatever happened; a frame whose Compressed is still set afterwards could not
// be inflated.
bool TID3v2Tag::DeCompressAllFrames()
{
    // A frame that cannot be inflated stays as it is; the rest of the tag is usable.
    for (auto &f : Frames)
        if (f->Compressed)
            f->DeCompress();
    return true;
}

void TID3v2Tag::ReSetAlreadyParsedState()
{
    for (auto &f : Frames)
        f->AlreadyParsed = false;
}

int64_t TID3v2Tag::SampleCount()
{
    if (FSampleCount != 0)
        return FSampleCount;
    if (FSourceFileType != TSourceFileType::sftMPEG || MPEGInfo.FrameCount <= 0)
        return 0;
    // The encoder's delay and padding are silence around the music and are taken off. With 1152
    // samples a frame, 1000 frames, a delay of 576 and a padding of 1152 give 1,150,272 samples.
    FSampleCount = MPEGInfo.FrameCount * SamplesPerMPEGFrame(MPEGInfo.Version, MPEGInfo.Layer) - MPEGInfo.EncoderDelay
                   - MPEGInfo.EncoderPadding;
    return FSampleCount;
}

// Tries its sources in order and keeps the first result: the stored value, TLEN if enabled, the
// MPEG frame count, then file size and bit rate. Zero stands for unknown, so the search is
// repeated on the next call.
double TID3v2Tag::PlayTime()
{
    if (FPlayTime != 0)
        return FPlayTime;
    if (UseTLENForPlaytime) {
        bool ok = false;
        const qlonglong ms = GetUnicodeText(QStringLiteral("TLEN")).toLongLong(&ok);
        // TLEN holds milliseconds: "215000" gives 215 seconds. Text that is no number gives 0, and
        // the MPEG data is tried next.
        FPlayTime = ok ? double(ms) / 1000.0 : 0;
    }
    if (FPlayTime == 0 && FSourceFileType == TSourceFileType::sftMPEG) {
        if (MPEGInfo.FrameCount > 0) {
            if (MPEGInfo.SampleRate > 0)
                FPlayTime = double(MPEGInfo.FrameCount * SamplesPerMPEGFrame(MPEGInfo.Version, MPEGInfo.Layer)
                                   - MPEGInfo.EncoderDelay - MPEGInfo.EncoderPadding)
                            / MPEGInfo.SampleRate;
        } else if (FBitRate > 0) {
            // The file is opened again by name to measure its trailing ID3v1 tag (128 bytes) and
            // lyrics, which must not count as audio.
            TID3v1Tag id3v1;
            int64_t trailer = 0;
            if (id3v1.LoadFromFile(SourceFileName) == 0 && id3v1.Loaded)
                trailer = 128 + id3v1.LyricsSize();
            // The bit rate is in kbit/s: 4,000,000 bytes of audio at 128 give 4,000,000 / 128 * 8
            // / 1000 = 250 seconds.
            FPlayTime = double(FFileSize - MPEGInfo.Position - trailer - APEv2TagSize) / FBitRate * 8 / 1000;
        }
    }
    return FPlayTime;
}

void TID3v2Tag::ReadMPEGAttributes(TStream &stream, int64_t framePosition)
{
    FSourceFileType = TSourceFileType::sftMPEG;
    FFileSize = stream.GetSize();
    // Limited before the cast, so a huge size cannot turn negative and lengthen the audio in the
    // calculations that subtract it.
    APEv2TagSize = int32_t(std::min<uint32_t>(GetAPEv2TagSize(stream), uint32_t(INT32_MAX)));
    // Set after the APEv2 lookup, so the header is read at framePosition wherever that lookup left
    // the stream.
    stream.SetPosition(framePosition);
    MPEGInfo = DecodeMPEGHeader(stream);
    ReadMPEGVBRHeader(MPEGInfo, stream);
    FBitRate = int32_t(MPEGInfo.BitRate);
    // For variable bit rate the header of one frame says little, so the average replaces it. One
    // kbit/s is 125 bytes a second: 5,000,000 bytes over 250 seconds give 160. PlayTime may itself
    // fall back on FBitRate, so the header's value has to be stored first.
    if (MPEGInfo.VBR && PlayTime() != 0)
        FBitRate = int32_t((FFileSize - MPEGInfo.Position - APEv2TagSize) / (PlayTime() * 125) + 0.5);
}

// ---------------------------------------------------------------- frame kinds

int ID3v2FrameKind(const TFrameID &id)
{
    // Exact IDs must be tested before their first letter: WXXX before 'W', and TIPL, TMCL and TXXX
    // before 'T', or they would get the general kind. TIT2 gives 1 and WOAR gives 5; an ID that no
    // test matches gets 8, the same as APIC.
    auto is = [&](const char *s) { return FrameIDEqualsString(id, QLatin1String(s)); };
    if (is("PRIV"))
        return 11;
    if (is("PCNT"))
        return 7;
    if (is("SESC") || is("SEBR") || is("SEFC") || is("GEOB") || is("APIC"))
        return 8;
    if (is("WXXX"))
        return 6;
    if (id[0] == 'W')
        return 5;
    if (is("TIPL") || is("TMCL"))
        return 4;
    if (is("COMM") || is("USLT"))
        return 3;
    if (is("CHAP"))
        return 10;
    if (is("CTOC"))
        return 9;
    if (is("TXXX"))
        return 2;
    if (id[0] == 'T')
        return 1;
    return 8;
}
