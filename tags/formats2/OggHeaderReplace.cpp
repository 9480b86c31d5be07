/*
 * Swaps the header pages of an Ogg file, either by overwriting them where they stand or by
 * rebuilding everything around them. Both overloads let FitsInPlace decide, if the caller allows
 * it at all, and share writeRebuilt for the other path. They differ in where the rebuilt bytes go:
 * to a new file, or through memory back into the same stream.
 */
#include "tags/formats2/OggHeaderReplace.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"

namespace {

// The file with the new header pages, from source to the empty destination.
void writeRebuilt(TStream &source, const TOggStreamLayout &layout, const TOggHeaderPages &pages, TStream &destination)
{
    source.SetPosition(0);
    destination.CopyFrom(source, layout.HeaderStart);
    destination.WriteBytes(pages.Bytes);
    CopyPagesAfterHeaders(source, layout, pages.PageCount, destination);
}

} // namespace

bool FitsInPlace(const TOggStreamLayout &layout, const TOggHeaderPages &pages)
{
    // Equal size alone is not enough: two new pages in place of three would change the number of
    // each later page. Without contiguity the range would also hold pages of another stream.
    return layout.HeaderPagesContiguous && pages.Bytes.size() == layout.HeaderEnd - layout.HeaderStart
           && pages.PageCount == layout.HeaderPageCount;
}

void ReplaceOggHeaderPages(const QString &fileName, TStream &source, const TOggStreamLayout &layout,
                           const TOggHeaderPages &pages, bool allowInPlace, bool keepModificationTime)
{
    if (allowInPlace && FitsInPlace(layout, pages)) {
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        OverwriteVerified(file, layout.HeaderStart, pages.Bytes);
        file.FlushToDisk();
        file.Close();
        return;
    }
    TFileReplaceOptions options;
    options.keepModificationTime = keepModificationTime;
    try {
        ReplaceFileWith(
            fileName, [&](TFileStream &newFile) { writeRebuilt(source, layout, pages, newFile); }, options);
    } catch (const EFOpenError &error) {
        // Only the new file beside the old one is opened here: the folder refuses it.
        throw EFileReplaceError(QString::fromStdString(error.what()), error.SystemError());
    }
}

void ReplaceOggHeaderPages(TStream &target, const TOggStreamLayout &layout, const TOggHeaderPages &pages,
                           bool allowInPlace)
{
    if (allowInPlace && FitsInPlace(layout, pages)) {
        OverwriteVerified(target, layout.HeaderStart, pages.Bytes);
    } else {
        // The target is also the source here, so it may be cut to nothing only after its remaining
        // pages have been copied.
        TMemoryStream rebuilt;
        writeRebuilt(target, layout, pages, rebuilt);
        target.SetSize(0);
        target.SetPosition(0);
        target.WriteBytes(rebuilt.Bytes());
    }
    target.SetPosition(0);
}
