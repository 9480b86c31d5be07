#include "tags/formats1/ID3v2Writing.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2ChunkWriter.h"
#include "tags/formats1/ID3v2Library.h"

#include <QFileInfo>
#include <cstring>
#include <optional>
#include <zlib.h>

namespace {

constexpr int kTagHeaderSize = 10;
constexpr int kFrameHeaderSize = 10;
constexpr int64_t kPaddingBlock = 65536;

// Carries a save result code out of the file-replace callback, which then discards the new file.
struct SaveAborted {
    int code;
};

void writeZeros(TStream &stream, int64_t count)
{
    const QByteArray zeros(qsizetype(std::min(count, kPaddingBlock)), '\0');
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, zeros.size());
        stream.WriteBuffer(zeros.constData(), n);
        count -= n;
    }
}

// Where the content starts behind the tag ending at tagEnd and any further ID3v2 tags that
// follow it whole. The position is left there.
int64_t contentBehind(TStream &stream, int64_t tagEnd)
{
    int64_t at = tagEnd;
    for (;;) {
        stream.SetPosition(at);
        const int64_t next = ID3v2TagSizeWithinStream(stream);
        if (next <= 0)
            return at;
        at += next;
    }
}

// Whether MP4 content ("ftyp" first) starts behind the tags: its chunk offsets count from the
// start of the file, so the bytes in front of it must keep their size.
bool mp4Follows(TStream &stream, int64_t tagEnd)
{
    char head[8] = {};
    contentBehind(stream, tagEnd);
    ReadZeroFilled(stream, head, sizeof head);
    return std::memcmp(head + 4, "ftyp", 4) == 0;
}

// FFmpeg looks for the container behind a leading tag within the first mebibyte of a file, and
// takes a file whose leading tag ends beyond it for MPEG audio: a tag in front of a chunked
// container stays below this, with room for the container's first chunks.
constexpr uint64_t kLeadingTagBeforeContainerMax = (1 << 20) - (1 << 16);

// Whether a chunked container that keeps an ID3v2 tag of its own starts behind the tags.
bool chunkContainerFollows(TStream &stream, int64_t tagEnd)
{
    char marker[4] = {};
    contentBehind(stream, tagEnd);
    ReadZeroFilled(stream, marker, sizeof marker);
    for (const char *id : {"RIFF", "RF64", "FORM", "FRM8", "DSD "})
        if (std::memcmp(marker, id, 4) == 0)
            return true;
    return false;
}

// A revision of 0xFF makes the header none to other readers (FFmpeg then plays the tag as
// audio): the tag is written as revision 0.
uint8_t writtenRevision(uint8_t revision)
{
    return revision == 0xFF ? 0 : revision;
}

} // namespace

uint32_t ID3v2CRC32(const QByteArray &bytes)
{
    return uint32_t(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// ---------------------------------------------------------------- frames

bool TID3v2Frames::IsWritableFrame(int frameIndex) const
{
    const TID3v2Frame *frame = Frame(frameIndex);
    return frame && IsValidFrameID(frame->ID) && !frame->Payload().isEmpty();
}

uint32_t TID3v2Frames::FullFrameSize(int frameIndex) const
{
    const TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return 0;
    const int version = Root ? Root->MajorVersion : 3;
    uint64_t size = uint64_t(frame->Payload().size());
    if (version == 3)
        size += ((frame->Compressed || frame->DataLengthIndicator) ? 4 : 0) + (frame->Encrypted ? 1 : 0)
                + (frame->GroupingIdentity ? 1 : 0);
    else if (version == 4)
        size += (frame->GroupingIdentity ? 1 : 0) + (frame->Encrypted ? 1 : 0) + (frame->DataLengthIndicator ? 4 : 0);
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

int TID3v2Frames::WriteAllFrames(TStream &stream)
{
    const int version = Root ? Root->MajorVersion : 3;
    try {
        for (int i = 0; i < FrameCount(); ++i) {
            if (!IsWritableFrame(i))
                continue;
            TID3v2Frame &frame = *Frames[i];
            QByteArray header(reinterpret_cast<const char *>(frame.ID.data()), 4);
            uint8_t size[4];
            const uint32_t fullSize = FullFrameSize(i);
            if (version == 4) {
                EncodeSyncSafeInteger(fullSize, size);
                frame.EncodeFlags4();
            } else {
                SetU32BE(size, fullSize);
                frame.EncodeFlags3();
            }
            header.append(reinterpret_cast<const char *>(size), 4);
            header.append(char(frame.Flags >> 8)).append(char(frame.Flags & 0xFF));
            uint8_t length[4];
            EncodeSyncSafeInteger(frame.DataLengthIndicatorValue, length);
            const QByteArray lengthBytes(reinterpret_cast<const char *>(length), 4);
            if (version == 4) {
                if (frame.GroupingIdentity)
                    header.append(char(frame.GroupIdentifier));
                if (frame.Encrypted)
                    header.append(char(frame.EncryptionMethod));
                if (frame.DataLengthIndicator)
                    header.append(lengthBytes);
            } else {
                if (frame.Compressed || frame.DataLengthIndicator)
                    header.append(lengthBytes);
                if (frame.Encrypted)
                    header.append(char(frame.EncryptionMethod));
                if (frame.GroupingIdentity)
                    header.append(char(frame.GroupIdentifier));
            }
            stream.WriteBytes(header);
            stream.WriteBytes(frame.Payload());
        }
    } catch (const std::exception &) {
        return ID3v2Result::WriteFailed;
    }
    return ID3v2Result::Success;
}

// ---------------------------------------------------------------- tag

uint64_t TID3v2Tag::CalculateTagSize(uint32_t paddingSize) const
{
    uint64_t size = kTagHeaderSize + uint64_t(paddingSize);
    for (int i = 0; i < FrameCount(); ++i)
        if (IsWritableFrame(i))
            size += uint64_t(FullFrameSize(i)) + kFrameHeaderSize;
    return size;
}

int64_t TID3v2Tag::CalculateTotalFramesSize() const
{
    int64_t size = 0;
    for (const auto &frame : Frames)
        if (IsValidFrameID(frame->ID))
            size += frame->Payload().size();
    return size;
}

uint32_t TID3v2Tag::CalculateTagCRC32()
{
    const bool wasUnsynchronised = Unsynchronised;
    if (wasUnsynchronised)
        RemoveUnsynchronisationOnAllFrames();
    TMemoryStream frames;
    const uint32_t crc = WriteAllFrames(frames) == ID3v2Result::Success ? ID3v2CRC32(frames.Bytes()) : 0;
    if (wasUnsynchronised)
        ApplyUnsynchronisationOnAllFrames();
    return crc;
}

int TID3v2Tag::SaveTagToStream(TStream &stream, uint32_t paddingSizeToWrite)
{
    try {
        if (MajorVersion == 2)
            MajorVersion = 3;
        if (MajorVersion != 3 && MajorVersion != 4)
            return ID3v2Result::WrongVersion;
        // The size fields keep 28 bits: a larger tag (or a frame's stated data length beyond
        // them) would be written with a wrong size and hide the audio. Refused before any byte.
        const uint64_t tagSize = CalculateTagSize(paddingSizeToWrite);
        if (tagSize - kTagHeaderSize > kMaxSyncSafeSize)
            return ID3v2Result::TooLarge;
        for (const auto &frame : Frames)
            if (frame->DataLengthIndicatorValue > kMaxSyncSafeSize
                && (frame->DataLengthIndicator || (MajorVersion == 3 && frame->Compressed)))
                return ID3v2Result::TooLarge;
        PaddingSize = paddingSizeToWrite;
        uint8_t coded[4];
        EncodeSyncSafeInteger(uint32_t(tagSize - kTagHeaderSize), coded);
        CodedSize = GetU32BE(coded);
        Flags = uint8_t((Unsynchronised ? 0x80 : 0) | (Experimental ? 0x20 : 0));
        const char header[kTagHeaderSize] = {'I',
                                             'D',
                                             '3',
                                             char(MajorVersion),
                                             char(writtenRevision(MinorVersion)),
                                             char(Flags),
                                             char(coded[0]),
                                             char(coded[1]),
                                             char(coded[2]),
                                             char(coded[3])};
        try {
            stream.WriteBuffer(header, kTagHeaderSize);
        } catch (const EStreamError &) {
            return ID3v2Result::WriteFailed;
        }
        if (const int rc = WriteAllFrames(stream); rc != ID3v2Result::Success)
            return rc;
        try {
            writeZeros(stream, paddingSizeToWrite);
        } catch (const EStreamError &) {
            return ID3v2Result::WriteFailed;
        }
        return ID3v2Result::Success;
    } catch (const std::exception &) {
        return ID3v2Result::OtherFailure;
    }
}

namespace {

// The version rules every save applies before it writes.
int prepareVersion(TID3v2Tag &tag)
{
    if (tag.FrameCount() == 0)
        return ID3v2Result::NoFrames;
    if (tag.MajorVersion == 2)
        tag.MajorVersion = 3;
    if (tag.WriteVersion == TID3v2SaveVersion::sfid3v23)
        tag.MajorVersion = 3;
    else if (tag.WriteVersion == TID3v2SaveVersion::sfid3v24)
        tag.MajorVersion = 4;
    if (tag.CalculateTotalFramesSize() == 0)
        return ID3v2Result::NoWritableFrame;
    return ID3v2Result::Success;
}

// Writes the tag through a buffered stream when asked, flushing it so that a failed write is
// reported here and not lost in a destructor.
int writeTag(TID3v2Tag &tag, TStream &stream, uint32_t padding, bool buffered)
{
    if (!buffered)
        return tag.SaveTagToStream(stream, padding);
    TBufferedStream bufferedStream(stream);
    const int rc = tag.SaveTagToStream(bufferedStream, padding);
    if (rc == ID3v2Result::Success)
        bufferedStream.Flush();
    return rc;
}

} // namespace

int TID3v2Tag::SaveToFile(const QString &fileName, bool buffered)
{
    if (const int rc = prepareVersion(*this); rc != ID3v2Result::Success)
        return rc;
    const bool exists = QFileInfo::exists(fileName);
    struct timespec mtime {};
    const bool keepTime = PreserveFileDateTime && exists && GetFileModificationTime(fileName, mtime);
    int result = ID3v2Result::OtherFailure;
    try {
        // Opened for writing whatever the file holds, so that a read-only file is refused
        // before any write, also where the container is rewritten through a new file.
        std::optional<TFileStream> file;
        if (exists)
            file.emplace(fileName, TFileMode::fmOpenReadWrite);
        // The file's own first bytes decide, not the type the tag was loaded from: a tag made
        // afresh for a WAVE file must still go into its chunk, never in front of "RIFF".
        if (file && IsID3v2ChunkContainer(*file))
            result =
                saveIntoContainer([&](const TID3v2ChunkSave &save) { return WriteID3v2IntoContainer(fileName, save); });
        else
            result = saveMPEGFile(fileName, file ? &*file : nullptr, buffered);
    } catch (const EFOpenError &) {
        result = ID3v2Result::CannotOpen;
    } catch (const std::exception &) {
        result = ID3v2Result::WriteFailed;
    }
    if (keepTime)
        SetFileModificationTime(fileName, mtime);
    return result;
}

int TID3v2Tag::saveMPEGFile(const QString &fileName, TFileStream *file, bool buffered)
{
    uint32_t oldSize = 0;
    if (file) {
        file->SetPosition(0);
        // A tag said to run past the end of the file has a damaged size: everything after it
        // would be dropped, and in place the tag would overwrite what the file holds.
        const int64_t size = ID3v2TagSizeWithinStream(*file);
        if (size < 0)
            return ID3v2Result::OtherFailure;
        oldSize = uint32_t(size);
    }
    const uint64_t newSize = CalculateTagSize(0);
    const bool fitsInPlace = oldSize > 0 && newSize <= oldSize && oldSize - newSize <= PaddingToWrite;
    if (file && !fitsInPlace && mp4Follows(*file, oldSize))
        return ID3v2Result::MediaCountsFromTheStart;
    // The tag goes into the container through the stream form of the save, on a copy of the file.
    if (file && !fitsInPlace && oldSize > 0 && CalculateTagSize(PaddingToWrite) > kLeadingTagBeforeContainerMax
        && chunkContainerFollows(*file, oldSize))
        return ID3v2Result::LeadingTagTooLarge;
    if (file && fitsInPlace) {
        // In place: only the tag's own bytes are written; the audio is not touched.
        try {
            const int rc = writeTagInPlace(*file, oldSize - uint32_t(newSize));
            if (rc == ID3v2Result::Success) {
                file->FlushToDisk();
                file->Close();
            }
            return rc;
        } catch (const std::exception &) {
            return ID3v2Result::WriteFailed;
        }
    }
    try {
        TFileReplaceOptions options;
        options.keepModificationTime = PreserveFileDateTime;
        ReplaceFileWith(
            fileName,
            [&](TFileStream &newFile) {
                if (const int rc = writeTag(*this, newFile, PaddingToWrite, buffered); rc != ID3v2Result::Success)
                    throw SaveAborted{rc};
                if (file) {
                    const int64_t audio = file->GetSize() - oldSize;
                    file->SetPosition(oldSize);
                    if (audio > 0)
                        newFile.CopyFrom(*file, audio);
                }
            },
            options);
    } catch (const SaveAborted &aborted) {
        return aborted.code;
    } catch (const std::exception &) {
        return ID3v2Result::WriteFailed;
    }
    return ID3v2Result::Success;
}

int TID3v2Tag::writeTagInPlace(TStream &stream, uint32_t padding)
{
    // The whole tag is rendered first and replaces the old one in one verified write: a
    // failure leaves the old tag, never one half new.
    TMemoryStream tag;
    if (const int rc = SaveTagToStream(tag, padding); rc != ID3v2Result::Success)
        return rc;
    OverwriteVerified(stream, 0, tag.Bytes());
    return ID3v2Result::Success;
}

int TID3v2Tag::saveIntoContainer(const std::function<int(const TID3v2ChunkSave &)> &write)
{
    const uint64_t newSize = CalculateTagSize(0);
    if (newSize - kTagHeaderSize > kMaxSyncSafeSize)
        return ID3v2Result::TooLarge;
    // The container writer renders the tag before it changes anything; a refused render
    // (version, size) ends the save with its own code and the file untouched.
    int renderResult = ID3v2Result::Success;
    TID3v2ChunkSave save;
    save.newSize = uint32_t(newSize);
    save.paddingToWrite = PaddingToWrite;
    save.preserveFileDateTime = PreserveFileDateTime;
    save.render = [&](uint32_t padding) {
        TMemoryStream tag;
        renderResult = SaveTagToStream(tag, padding);
        return renderResult == ID3v2Result::Success ? tag.Bytes() : QByteArray();
    };
    const int result = write(save);
    if (renderResult != ID3v2Result::Success)
        return renderResult;
    // A RIFF or FORM file of another form type (AVI, 8SVX): no place for the tag.
    return result == kID3ChunkResultNotAContainer ? ID3v2Result::OtherFailure : result;
}

int TID3v2Tag::moveIntoContainer(TStream &stream, uint32_t oldSize)
{
    // Where a file without a leading tag keeps its tag, unless the container holds one that was
    // never read: the new tag would take its place.
    // A second leading tag would stay in front of the container.
    if (contentBehind(stream, oldSize) != oldSize)
        return ID3v2Result::LeadingTagTooLarge;
    stream.SetPosition(0);
    const QByteArray leading = stream.ReadBytes(oldSize);
    stream.Splice({{0, oldSize, {}}});
    const int result =
        ContainerHoldsID3v2(stream)
            ? ID3v2Result::LeadingTagTooLarge
            : saveIntoContainer([&](const TID3v2ChunkSave &save) { return WriteID3v2IntoContainer(stream, save); });
    if (result != ID3v2Result::Success)
        stream.Splice({{0, 0, leading}});
    return result;
}

int TID3v2Tag::SaveToStream(TStream &stream, [[maybe_unused]] bool buffered)
{
    if (const int rc = prepareVersion(*this); rc != ID3v2Result::Success)
        return rc;
    return WriteID3v2IntoStream(stream, [&] {
        if (IsID3v2ChunkContainer(stream))
            return saveIntoContainer(
                [&](const TID3v2ChunkSave &save) { return WriteID3v2IntoContainer(stream, save); });
        stream.SetPosition(0);
        const int64_t size = ID3v2TagSizeWithinStream(stream);
        if (size < 0)
            return ID3v2Result::OtherFailure;
        const auto oldSize = uint32_t(size);
        const uint64_t newSize = CalculateTagSize(0);
        if (oldSize > 0 && newSize <= oldSize && oldSize - newSize <= PaddingToWrite)
            return writeTagInPlace(stream, oldSize - uint32_t(newSize));
        if (mp4Follows(stream, oldSize))
            return ID3v2Result::MediaCountsFromTheStart;
        if (oldSize > 0 && CalculateTagSize(PaddingToWrite) > kLeadingTagBeforeContainerMax
            && chunkContainerFollows(stream, oldSize))
            return moveIntoContainer(stream, oldSize);
        // The new content is complete in memory before the stream is changed at all.
        TMemoryStream whole;
        const int result = SaveTagToStream(whole, PaddingToWrite);
        if (result != ID3v2Result::Success)
            return result;
        const int64_t audio = stream.GetSize() - oldSize;
        stream.SetPosition(oldSize);
        if (audio > 0)
            whole.CopyFrom(stream, audio);
        // One write of the whole content, buffered or not; a stream that keeps its content in
        // memory shares these bytes instead of copying them.
        stream.ReplaceContent(whole.Bytes());
        return result;
    });
}

int WriteID3v2IntoStream(TStream &stream, const std::function<int()> &write)
{
    int result = ID3v2Result::WriteFailed;
    try {
        result = write();
    } catch (const std::exception &) {
        result = ID3v2Result::WriteFailed;
    }
    try {
        stream.SetPosition(0);
    } catch (const std::exception &) {
    }
    return result;
}
