/*
 * Turns the bytes of an ID3v2.2, 2.3 or 2.4 tag into a frame list and notes what kind of audio it
 * belongs to. The file and memory entry points lead to LoadFromStream, which finds the marker and
 * hands over to LoadTagFromStream; that reads the header and calls LoadFrame until a frame is
 * refused or the frames' end is reached. The stream position links these steps, so each must leave
 * it where the next begins. Header fields have to be set before the first frame, because frame
 * parsing takes version, size limit and unsynchronisation from the owning tag.
 */
#include "tags/formats1/ID3v2Reading.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Pictures.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats1/ReadMemoryStream.h"
#include "tags/formats1/TagLimits.h"
#include "tags/formats1/WMATagLibrary.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// A payload cut by the end of the stream keeps the blocks of this size that were read whole.
constexpr int64_t kPayloadCopyBlock = 1048576;
// Three marker bytes plus the seven that LoadTagFromStream reads: two version bytes, flags and a
// four-byte size.
constexpr int kTagHeaderSize = 10;

// The lookup compares three bytes of the first column and copies four of the second, so entries
// must have exactly these lengths.
const char *const kFrameIDs22To23[][2] = {
    {"PIC", "APIC"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};

// Reads the payload, never more than the stream still holds: a size that runs past the end
// keeps only whole copy blocks and leaves the stream at its end, so no further frame is read.
void readPayload(TStream &s, TID3v2Frame &frame, uint32_t size)
{
    const int64_t remaining = std::max<int64_t>(s.GetSize() - s.Position(), 0);
    if (int64_t(size) <= remaining) {
        frame.SetPayload(s.ReadBytes(size));
        return;
    }
    // Integer division drops the partial block: with 2,500,000 bytes left, two blocks or 2,097,152
    // bytes are kept; with less than one block left, none are.
    frame.SetPayload(s.ReadBytes(remaining / kPayloadCopyBlock * kPayloadCopyBlock));
    s.Seek(0, TSeekOrigin::soEnd);
}

// Tests the identifier as the stream spells it, so in a 2.2 tag it must run before Convertv2Tov3
// renames the frame.
bool isPicture(const TFrameID &id, int version)
{
    return FrameIDEqualsString(id, version == 2 ? QStringLiteral("PIC") : QStringLiteral("APIC"));
}

} // namespace

bool ID3v2FrameID22To23(const TFrameID &id22, TFrameID &id23)
{
    for (const auto &pair : kFrameIDs22To23) {
        // A 2.2 identifier fills three of the four bytes; requiring a zero in the fourth keeps a
        // four-letter identifier from matching by its first three letters. Without a match id23 is
        // left untouched.
        if (std::memcmp(id22.data(), pair[0], 3) == 0 && id22[3] == 0) {
            std::memcpy(id23.data(), pair[1], 4);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- frames

bool TID3v2Frames::LoadFrame(TStream &stream)
{
    // The result tells LoadTagFromStream whether to go on: an identifier that is not valid, the
    // frame limit, a refused size or an exception all end the list.
    try {
        const int version = Root->MajorVersion;
        TFrameID id{};
        ReadZeroFilled(stream, id.data(), version == 2 ? 3 : 4);
        if (version == 2 ? !IsValidFrameID22(id.data()) : !IsValidFrameID(id))
            return false;
        if (FrameCount() >= kMaxTagFrames) {
            Root->FError = true; // a crafted tag of countless tiny frames: read as damaged from here
            return false;
        }
        // The frame joins the list before its data is read, so one whose size is then refused
        // stays there without a payload being read for it.
        LoadFrameData(stream, AddFrame(id));
        return !Root->FError;
    } catch (const std::exception &) {
        return false;
    }
}

// Reads what follows the identifier: size, flags, the extra fields the flags announce, then the
// payload. Afterwards the stream has to stand at the next identifier, even when the payload is not
// wanted.
void TID3v2Frames::LoadFrameData(TStream &stream, int frameIndex)
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return;
    TID3v2Tag &tag = *Root;
    try {
        const int version = tag.MajorVersion;
        if (version == 2) {
            frame->Size = ReadBigEndianZeroFilled(stream, 3);
            // The limit is the tag's whole extent, not what is left of it; a size that passes here
            // but overruns the stream is handled in readPayload.
            if (frame->Size > tag.Size) {
                tag.FError = true;
                return;
            }
            if (frame->Size > 0) {
                frame->Unsynchronised = tag.Unsynchronised;
                // A skipped picture stays in the list with its Size but no payload. The conversion
                // below still renames it to APIC and then stops at the empty payload.
                if (!tag.ParseCoverArts && isPicture(frame->ID, 2))
                    stream.Seek(frame->Size, TSeekOrigin::soCurrent);
                else
                    readPayload(stream, *frame, frame->Size);
            }
            // The result is ignored on purpose of keeping the frame: an identifier missing from
            // the table stays as it is, payload included.
            Convertv2Tov3(frameIndex);
            return;
        }
        // Version 2.4 uses seven bits of each size byte, 2.3 all eight: the bytes 00 00 02 01 mean
        // 257 in the first and 513 in the second.
        frame->Size = version == 4 ? ReadSyncSafeZeroFilled(stream) : ReadBigEndianZeroFilled(stream, 4);
        frame->Flags = uint16_t(ReadBigEndianZeroFilled(stream, 2));
        if (frame->Size > tag.Size) {
            tag.FError = true;
            return;
        }
        if (frame->Size > 0) {
            if (version == 4) {
                frame->DecodeFlags4();
            } else {
                frame->DecodeFlags3();
                // Assigned after DecodeFlags3, so the tag-wide flag has the last word; 2.3 has no
                // such flag for a single frame.
                frame->Unsynchronised = tag.Unsynchronised;
            }
            // In 2.4 the length field has a flag of its own; in 2.3 compression implies it. A
            // compressed and grouped 2.3 frame of Size 105 has 4 + 1 extra bytes and so a payload
            // of 100.
            const bool lengthField = version == 4 ? frame->DataLengthIndicator : frame->Compressed;
            const uint32_t extra =
                (lengthField ? 4 : 0) + (frame->Encrypted ? 1 : 0) + (frame->GroupingIdentity ? 1 : 0);
            if (frame->Size <= extra) {
                // Nothing is left for a payload; the frame's bytes are stepped over.
                stream.Seek(frame->Size, TSeekOrigin::soCurrent);
                // Cleared after the seek, which still needs the stored size.
                frame->Size = 0;
            } else {
                // The two versions store the extra fields in opposite order: group, encryption,
                // length in 2.4, but length, encryption, group in 2.3. Reading them in the wrong
                // order would mix up their values.
                if (version == 4) {
                    if (frame->GroupingIdentity)
                        frame->GroupIdentifier = ReadByteZeroFilled(stream);
                    if (frame->Encrypted)
                        frame->EncryptionMethod = ReadByteZeroFilled(stream);
                    if (frame->DataLengthIndicator)
                        frame->DataLengthIndicatorValue = ReadSyncSafeZeroFilled(stream);
                } else {
                    if (frame->Compressed) {
                        frame->DataLengthIndicatorValue = ReadSyncSafeZeroFilled(stream);
                        frame->DataLengthIndicator = true;
                    }
                    if (frame->Encrypted)
                        frame->EncryptionMethod = ReadByteZeroFilled(stream);
                    if (frame->GroupingIdentity)
                        frame->GroupIdentifier = ReadByteZeroFilled(stream);
                }
                frame->Size -= extra;
                // Size no longer counts the extra fields, so seeking by it from here lands on the
                // next frame.
                if (!tag.ParseCoverArts && isPicture(frame->ID, version))
                    stream.Seek(frame->Size, TSeekOrigin::soCurrent);
                else
                    readPayload(stream, *frame, frame->Size);
            }
        }
        // The frame's class was settled when AddFrame created it. Parsing needs the payload in
        // place and so comes last; 2.2 frames have already returned above.
        if (auto *chap = dynamic_cast<TID3v2FrameCHAP *>(frame))
            chap->Parse();
        else if (auto *ctoc = dynamic_cast<TID3v2FrameCTOC *>(frame))
            ctoc->Parse();
    } catch (const std::exception &) {
        // The frame keeps what it had; the next identifier that is not valid ends the list.
    }
}

bool TID3v2Frames::Convertv2Tov3(int frameIndex)
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return false;
    TFrameID id23{};
    if (!ID3v2FrameID22To23(frame->ID, id23))
        return false;
    // Set before the payload is converted, so a picture whose payload cannot be rebuilt is
    // nevertheless listed as APIC.
    frame->ID = id23;
    if (FrameIDEqualsString(id23, QStringLiteral("APIC")))
        return Convertv2PICtoAPIC(frameIndex);
    return true;
}

// Rebuilds the payload because PIC names the image by a three-letter format where APIC holds a
// MIME type. The read order follows the PIC layout: encoding, format, picture type, description,
// image data.
bool TID3v2Frames::Convertv2PICtoAPIC(int frameIndex)
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame || frame->Payload().isEmpty())
        return false;
    try {
        TMemoryStream &s = frame->Stream;
        s.SetPosition(0);
        const uint8_t encoding = ReadTextEncodingByte(s);
        char format[3] = {};
        ReadZeroFilled(s, format, 3);
        const uint8_t pictureType = ReadByteZeroFilled(s);
        const QString description = ReadEncodedString(s, encoding);
        // The image is taken out as a separate array, since the call below writes to the same
        // frame that s is reading from.
        const QByteArray picture = s.ReadBytes(s.Remaining());
        // A format such as JPG fills the array and leaves no terminator, so strnlen bounds the
        // length at 3.
        const QString mime = PictureFormatToMIMEType(QString::fromLatin1(format, qsizetype(strnlen(format, 3))));
        TReadMemoryStream pictureStream(picture.constData(), picture.size());
        return SetUnicodeCoverPictureFromStream(frameIndex, description, pictureStream, mime, pictureType);
    } catch (const std::exception &) {
        return false;
    }
}

// ---------------------------------------------------------------- tag

int TID3v2Tag::LoadFromFile(const QString &fileName, bool buffered)
{
    // Cleared before opening, so a file that cannot be opened does not leave the previous tag's
    // contents behind.
    Clear();
    const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
    if (!file)
        return ID3v2Result::CannotOpen;
    return LoadFromOpenFile(*file, fileName, buffered);
}

int TID3v2Tag::LoadFromOpenFile(TStream &file, const QString &fileName, bool buffered)
{
    const int result = LoadFromStream(file, buffered);
    // Depends on the numeric order of the result codes: CannotOpen and those above it leave
    // SourceFileName alone. The name is set after loading because LoadFromStream clears the tag
    // first.
    if (result < ID3v2Result::CannotOpen)
        SourceFileName = fileName;
    return result;
}

int TID3v2Tag::LoadFromMemory(const void *address, int64_t length)
{
    Clear();
    // The minimum length guarantees that the ten header bytes can be read from the address.
    if (!address || length < kTagHeaderSize)
        return ID3v2Result::NoTag;
    TReadMemoryStream header(address, kTagHeaderSize);
    const uint32_t tagSize = ReadID3v2TagSize(header);
    if (tagSize == 0)
        return ID3v2Result::NoTag;
    // Bounded by both sizes: a tag of 5000 bytes in a buffer of 3000 gives a block of 3000, and
    // data behind a complete tag stays out of the block.
    TReadMemoryStream block(address, std::min<int64_t>(tagSize, length));
    return LoadFromStream(block, false);
}

int TID3v2Tag::LoadFromStream(TStream &stream, bool buffered)
{
    // Constructed on demand but declared at function scope, because s refers to it until the end.
    std::optional<TBufferedStream> bufferedStream;
    if (buffered)
        bufferedStream.emplace(stream);
    TStream &s = buffered ? static_cast<TStream &>(*bufferedStream) : stream;

    Loaded = false;
    Clear();
    int result = ID3v2Result::NoTag;
    try {
        FFileSize = s.GetSize();
        // The stream need not start at 0; the container probes, the marker search and the fallback
        // all return to this position.
        const int64_t start = s.Position();
        bool found = CheckID3Marker(s);
        if (!found)
            found = locateContainerTag(s, start);
        // The search is the last resort. A recognised container without a tag has set
        // FSourceFileType and is not searched, so marker bytes within its audio data are not taken
        // for a tag.
        if (!found && FSourceFileType == TSourceFileType::sftUnknown && BeginningSearchLength > 0) {
            s.SetPosition(start);
            found = SearchID3v2Marker(s, BeginningSearchLength) && CheckID3Marker(s);
        }
        if (found) {
            // Each way of finding the tag ends with CheckID3Marker having passed the three marker
            // bytes. LoadTagFromStream checks them again and records their position, so the stream
            // steps back.
            s.Seek(-3, TSeekOrigin::soCurrent);
            result = LoadTagFromStream(s);
        } else {
            s.SetPosition(start);
        }

        // Remembered first, as the automatic removal below resets Unsynchronised.
        FWasUnsynchronised = Unsynchronised;
        if (AutoRemoveUnsynchronisation) {
            RemoveUnsynchronisationOnAllFrames();
            Unsynchronised = false;
        }
        // The audio follows the tag wherever the tag was found.
        s.SetPosition(Loaded ? FPosition + Size : start);
        // A type set by the container probe is kept. Offset 0 is a valid find, hence the test for
        // audio >= 0; a negative one leaves the type unknown.
        if (FSourceFileType == TSourceFileType::sftUnknown && !IsASFHeader(s)) {
            const int64_t audio = FindMPEGAudio(s, MPEGSearchLength);
            if (audio >= 0) {
                FSourceFileType = TSourceFileType::sftMPEG;
                if (ParseAudioAttributes)
                    ReadMPEGAttributes(s, audio);
            }
        }
    } catch (const std::exception &) {
        // An exception after the tag was loaded, for instance in the audio search, does not spoil
        // the result already stored.
        if (!Loaded)
            result = ID3v2Result::OtherFailure;
    }
    return result;
}

// On success the stream stands just behind the tag's marker. FSourceFileType is set as soon as a
// container is recognised, even when false is returned because it holds no tag.
bool TID3v2Tag::locateContainerTag(TStream &s, int64_t start)
{
    const auto probe = [&](bool (*marker)(TStream &)) {
        s.SetPosition(start);
        return marker(s);
    };
    const auto takeFacts = [&](const TContainerFacts &facts) {
        FPlayTime = facts.PlayTime;
        FSampleCount = facts.SampleCount;
        FBitRate = facts.BitRate;
    };
    // Damaged stream facts stay zero; the tag beside them is read all the same, as the
    // writers, which need no facts, put it there.
    const auto readFacts = [&](auto &&read) {
        if (!ParseAudioAttributes)
            return;
        try {
            read();
        } catch (const std::exception &) {
        }
    };
    TContainerFacts facts;
    uint64_t tagSize = 0;
    if (probe(IsRIFFMarker) || probe(IsRF64Marker)) {
        // Probed again because the condition above does not tell which of the two markers matched.
        const bool rf64 = probe(IsRF64Marker);
        FSourceFileType = rf64 ? TSourceFileType::sftRF64 : TSourceFileType::sftWAVE;
        readFacts([&] {
            WAVInfo = ReadWaveFmt(s, facts);
            takeFacts(facts);
        });
        // Set explicitly behind the four-byte marker, since reading the facts may have been
        // skipped, completed or broken off midway.
        s.SetPosition(start + 4);
        tagSize = rf64 ? FindRF64ID3Chunk(s) : FindRIFFID3Chunk(s);
    } else if (probe(IsFORMMarker)) {
        FSourceFileType = TSourceFileType::sftAIFF;
        readFacts([&] {
            AIFFInfo = ReadAIFFInformation(s, facts);
            FPlayTime = facts.PlayTime;
            FBitRate = facts.BitRate;
        });
        s.SetPosition(start + 4);
        tagSize = FindAIFFID3Chunk(s);
    } else if (probe(IsDSFMarker)) {
        FSourceFileType = TSourceFileType::sftDSF;
        readFacts([&] {
            if (ReadDSFFormat(s, DSFInfo, facts))
                takeFacts(facts);
        });
        s.SetPosition(start + 4);
        tagSize = FindDSFID3Tag(s);
    } else if (probe(IsDSDIFFMarker)) {
        FSourceFileType = TSourceFileType::sftDFF;
        readFacts([&] {
            s.SetPosition(start);
            DFFInfo.LoadFromStream(s);
        });
        tagSize = FindDSDIFFID3Chunk(s);
    } else {
        s.SetPosition(start);
        return false;
    }
    // A chunk that was found must also begin with the marker; the check moves the stream past it,
    // as the caller expects.
    return tagSize > 0 && CheckID3Marker(s);
}

int TID3v2Tag::LoadTagFromStream(TStream &stream)
{
    const int64_t position = stream.Position();
    if (!CheckID3Marker(stream))
        return ID3v2Result::NoTag;
    uint8_t header[7] = {};
    if (stream.Read(header, 7) != 7)
        return ID3v2Result::OtherFailure;
    MajorVersion = header[0];
    MinorVersion = header[1];
    if (MajorVersion < 2 || MajorVersion > 4)
        return ID3v2Result::WrongVersion;
    Flags = header[2];
    Unsynchronised = Flags & 0x80;
    // The same bit, 0x40, means compression in 2.2 and an extended header from 2.3 on.
    if (MajorVersion == 2) {
        Compressed = Flags & 0x40;
    } else {
        ExtendedHeader = Flags & 0x40;
        Experimental = Flags & 0x20;
        FooterPresent = Flags & 0x10;
    }
    // Kept undecoded, unlike Size: the bytes 00 00 02 01 give a CodedSize of 513 but, without a
    // footer, a Size of 257 + 10 = 267.
    CodedSize = GetU32BE(header + 3);
    // Size is the tag's whole extent, so that the audio is found after a footer, not in it.
    Size = DecodeSyncSafeInteger(header + 3) + kTagHeaderSize + ID3v2FooterBytes(MajorVersion, Flags);
    // Needed before the next steps, as framesEnd counts from it.
    FPosition = position;
    if (ExtendedHeader && MajorVersion >= 3)
        readExtendedHeader(stream);
    const int64_t end = framesEnd();
    while (LoadFrame(stream) && stream.Position() < end) {
    }
    // A damaged frame ends the list but not the load: the frames read so far stay, the result is
    // Success and FError may be set.
    Loaded = true;
    return ID3v2Result::Success;
}

// Padding counts as part of the frame area, the footer does not: a tag at 0 with Size 1034
// including a 10-byte footer ends its frames at 1024.
int64_t TID3v2Tag::framesEnd() const
{
    return FPosition + Size - ID3v2FooterBytes(MajorVersion, Flags);
}

void TID3v2Tag::readExtendedHeader(TStream &stream)
{
    try {
        const int64_t start = stream.Position();
        const int64_t tagEnd = framesEnd();
        // These four bytes are either the header's size or, with a wrong flag, the first frame's
        // identifier. TIT2 read as a size would exceed 176 million, so the two are hard to
        // confuse.
        TFrameID probe{};
        ReadZeroFilled(stream, probe.data(), 4);
        if (IsValidFrameID(probe)) {
            // The flag was wrong: the frames start right here.
            ExtendedHeader = false;
            stream.SetPosition(start);
            return;
        }
        const uint32_t size = DecodeSyncSafeInteger(probe.data());
        const uint32_t coded = GetU32BE(probe.data());
        // What the header may occupy: never beyond the tag.
        const int64_t room = std::max<int64_t>(tagEnd - start - 4, 0);
        if (MajorVersion == 3) {
            ExtendedHeader3.CodedSize = coded;
            ExtendedHeader3.Size = size;
            ExtendedHeader3.Flags = uint16_t(ReadBigEndianZeroFilled(stream, 2));
            ExtendedHeader3.CRCPresent = ExtendedHeader3.Flags & 0x8000;
            // The 2.3 size leaves out its own four bytes but counts the two flag bytes just read:
            // a size of 10 leaves 8 bytes of data. Sizes below 2 give none, and the inner maximum
            // keeps the upper bound from falling below the lower one, which std::clamp requires.
            const int64_t dataSize = std::clamp<int64_t>(int64_t(size) - 2, 0, std::max<int64_t>(room - 2, 0));
            ExtendedHeader3.Data = stream.ReadBytes(dataSize);
            if (Unsynchronised)
                ExtendedHeader3.Data = RemoveUnsynchronisationBytes(ExtendedHeader3.Data);
            return;
        }
        ExtendedHeader4.CodedSize = coded;
        ExtendedHeader4.Size = size;
        ExtendedHeader4.FlagBytes = ReadByteZeroFilled(stream);
        ExtendedHeader4.Flags = ReadByteZeroFilled(stream);
        ExtendedHeader4.TagIsAnUpdate = ExtendedHeader4.Flags & 0x40;
        ExtendedHeader4.CRCPresent = ExtendedHeader4.Flags & 0x20;
        ExtendedHeader4.TagRestrictions = ExtendedHeader4.Flags & 0x10;
        ExtendedHeader4.ExtendedFlagsDataSize =
            (ExtendedHeader4.CRCPresent ? 5 : 0) + (ExtendedHeader4.TagRestrictions ? 1 : 0);
        // The size counts the whole extended header; the frames follow it. A size that does not
        // fit between 6 and the tag's end is ignored and the flag data is stepped over by the
        // length byte the standard puts before each flag's data.
        if (size >= 6 && int64_t(size) <= room + 4) {
            // Six bytes are already read: four of size, the flag byte count and the flags. A size
            // of 12 therefore leaves 6 bytes, which here include the length bytes.
            ExtendedHeader4.ExtendedFlagsData = stream.ReadBytes(size - 6);
            stream.SetPosition(start + size);
            return;
        }
        const int flagsWithData = (ExtendedHeader4.TagIsAnUpdate ? 1 : 0) + (ExtendedHeader4.CRCPresent ? 1 : 0)
                                  + (ExtendedHeader4.TagRestrictions ? 1 : 0);
        // With CRC and restrictions set, the lengths 5 and 1 make this step over 1 + 5 + 1 + 1 = 8
        // bytes. Here the length bytes are not stored with the data.
        for (int i = 0; i < flagsWithData; ++i) {
            const uint8_t length = ReadByteZeroFilled(stream);
            ExtendedHeader4.ExtendedFlagsData += stream.ReadBytes(length);
        }
    } catch (const std::exception &) {
        // An unreadable extended header is ignored.
    }
}
