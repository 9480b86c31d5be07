#include "tags/formats1/ID3v2Removal.h"

#include "platform/files/FileReplace.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2ChunkWriter.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/ID3v2Library.h"

namespace {

// The size of the tag at the stream's start (header, frames, padding, footer), 0 when there is
// none; -1 when its size runs past the end, where cutting it would take the audio with it.
int64_t leadingTagSize(TStream &stream)
{
    stream.SetPosition(0);
    return ID3v2TagSizeWithinStream(stream);
}

// A container writer's code as the tag writer gives it.
int containerResult(int code)
{
    // A RIFF or FORM file of another form type (AVI, 8SVX) holds no tag this writer made.
    return code == kID3ChunkResultNotAContainer ? ID3v2Result::OtherFailure : code;
}

} // namespace

int RemoveID3v2TagFromFile(const QString &fileName, bool preserveFileDateTime)
{
    try {
        // Opened for writing although only read: a read-only file is refused as by every save.
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        if (IsID3v2ChunkContainer(file))
            return containerResult(RemoveID3v2FromContainer(fileName, preserveFileDateTime));
        const int64_t tagSize = leadingTagSize(file);
        if (tagSize < 0)
            return ID3v2Result::OtherFailure;
        if (tagSize == 0)
            return ID3v2Result::Success;
        TFileReplaceOptions options;
        options.keepModificationTime = preserveFileDateTime;
        ReplaceFileWith(
            fileName,
            [&](TFileStream &newFile) {
                file.SetPosition(tagSize);
                CopyExactly(file, newFile, uint64_t(file.Size() - tagSize));
            },
            options);
        return ID3v2Result::Success;
    } catch (const EFOpenError &) {
        return ID3v2Result::CannotOpen;
    } catch (const std::exception &) {
        return ID3v2Result::WriteFailed;
    }
}

int RemoveID3v2TagFromStream(TStream &stream)
{
    return WriteID3v2IntoStream(stream, [&] {
        if (IsID3v2ChunkContainer(stream))
            return containerResult(RemoveID3v2FromContainer(stream));
        const int64_t tagSize = leadingTagSize(stream);
        if (tagSize < 0)
            return ID3v2Result::OtherFailure;
        if (tagSize > 0) {
            // The rest is complete in memory before the stream is changed at all.
            TMemoryStream rest;
            stream.SetPosition(tagSize);
            CopyExactly(stream, rest, uint64_t(stream.Size() - tagSize));
            stream.ReplaceContent(rest.Bytes());
        }
        return ID3v2Result::Success;
    });
}
