/*
 * Changes the pictures in audio files and builds picture lists from image files. The three writing
 * functions differ only in the edit they hand to EditPictures, which loads the tags, runs the
 * edit, counts the pictures and saves if the edit returned true. Lists passed in stay the
 * caller's: their pictures are copied into the tags, and must not contain null pointers. Failures,
 * exceptions of the standard kind included, come back as text in the result.
 */
#include "operations/uCoverArtFiles.h"

#include "core/ResStrings.h"
#include "operations/uTagUtil.h"
#include "platform/files/FileReplace.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <exception>
#include <functional>

namespace {

// Indexed by the picture type number, so the order is fixed, and there must be PictureTypeCount
// entries: a missing one would be a null key.
constexpr const char *PictureTypeKeys[PictureTypeCount] = {
    "MSG_PICTURE_OTHER",
    "MSG_PICTURE_FILE_ICON",
    "MSG_PICTURE_OTHER_FILE_ICON",
    "MSG_PICTURE_COVER_FRONT",
    "MSG_PICTURE_COVER_BACK",
    "MSG_PICTURE_LEAFLET_PAGE",
    "MSG_PICTURE_MEDIA_LABEL",
    "MSG_PICTURE_LEAD_ARTIST",
    "MSG_PICTURE_ARTIST_PERFORMER",
    "MSG_PICTURE_PIC_CONDUCTOR",
    "MSG_PICTURE_BAND_ORCHESTRA",
    "MSG_PICTURE_COMPOSER",
    "MSG_PICTURE_LYRICIST",
    "MSG_PICTURE_RECORDING_LOCATION",
    "MSG_PICTURE_DURING_RECORDING",
    "MSG_PICTURE_DURING_PERFORMANCE",
    "MSG_PICTURE_MOVIE_VIDEO_SCREEN_CAPTURE",
    "MSG_PICTURE_A_BRIGHT_COLOURED_FISH",
    "MSG_PICTURE_ILLUSTRATION",
    "MSG_PICTURE_BAND_ARTIST_LOGOTYPE",
    "MSG_PICTURE_PUBLISHER_STUDIO_LOGOTYPE",
};

// The number of pictures the file holds now; -1 when its tags cannot be read.
int PicturesHeld(const QString &fileName)
{
    // Reads the file afresh, since after a failed save the tags in memory hold the edited list and
    // not what is on disk.
    TTags tags;
    tags.ParseCoverArts = true;
    return tags.LoadFromFile(fileName) == TAGS_LOAD_OK ? tags.CoverArtCount() : -1;
}

// Loads the file's tags with their pictures, lets edit change them and saves them with the
// file's date and time kept, unless edit reports that nothing changed.
TPictureWrite EditPictures(const QString &fileName, const std::function<bool(TTags &)> &edit)
{
    TPictureWrite result;
    try {
        TTags tags;
        tags.PreserveFileDateTime = true;
        tags.ParseCoverArts = true;
        const int loaded = tags.LoadFromFile(fileName);
        if (loaded == TAGS_LOAD_NOT_FOUND) {
            result.error = QStringLiteral("The file does not exist.");
            return result;
        }
        if (loaded != TAGS_LOAD_OK) {
            result.error = QStringLiteral("The tags could not be read (error %1).").arg(loaded);
            return result;
        }
        const bool changed = edit(tags);
        // Counted before the save is decided, so that the result has the count when nothing is
        // written too.
        result.pictureCount = tags.CoverArtCount();
        if (!changed)
            return result;
        ForgetReplaceFailure(); // the error text tells this save's reason only
        const int saved = tags.SaveToFile(fileName, TTagType::ttAutomatic);
        if (saved != TAGS_SAVE_OK) {
            result.error = TTagUtil::SaveErrorText(saved, tags.FieldsNotSaved);
            result.pictureCount = PicturesHeld(fileName);
            return result;
        }
        result.written = true;
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

void AppendCopies(TTags &tags, const TCoverArtList &pictures)
{
    // A picture for which AddCoverArt gives null is left out; the count in the result comes from
    // the tags and not from this list.
    for (const auto &picture : pictures)
        if (TCoverArt *added = tags.AddCoverArt(picture->Name))
            added->Assign(picture.get());
}

} // namespace

QString PictureTypeToText(int type)
{
    // Types -1 and 21 both fall back to index 0.
    const int index = type >= 0 && type < PictureTypeCount ? type : 0;
    return TResourceManager::LoadString(QString::fromLatin1(PictureTypeKeys[index]));
}

QString PictureDigest(const TCoverArt &picture)
{
    // Only the image bytes are hashed, so the same image under another type or description has the
    // same digest.
    return QString::fromLatin1(QCryptographicHash::hash(picture.Stream.Bytes(), QCryptographicHash::Md5).toHex());
}

std::unique_ptr<TCoverArt> CopyCoverArt(const TCoverArt &picture)
{
    auto copy = std::make_unique<TCoverArt>();
    copy->Assign(&picture);
    return copy;
}

TCoverArtList CopyCoverArts(const TCoverArtList &pictures)
{
    TCoverArtList copies;
    copies.reserve(pictures.size());
    for (const auto &picture : pictures)
        copies.push_back(CopyCoverArt(*picture));
    return copies;
}

TCoverArtList ReadPictureFiles(const QStringList &pictureFiles, QString &error)
{
    error.clear();
    TCoverArtList pictures;
    // Never loaded or saved: it only holds the pictures while they are built. It goes at the end
    // of the function, which is why copies are returned.
    TTags reader;
    for (const QString &file : pictureFiles) {
        // Only the last extension is cut: "cover.front.jpg" becomes "cover.front".
        const QString name = QFileInfo(file).completeBaseName();
        TCoverArt *picture = nullptr;
        try {
            // A folder fails isFile() as well and gets the same message as a missing file.
            picture = QFileInfo(file).isFile() ? reader.AddCoverArt(name, file) : nullptr;
            if (!picture)
                error = QStringLiteral("The picture file does not exist.");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // The first failure ends the reading and drops the pictures already made, so a caller
        // never gets part of the list.
        if (!error.isEmpty()) {
            error += QStringLiteral("\r\n\r\n") + file;
            return {};
        }
        picture->Description = name;
        // The list is empty only before the first picture is stored, so three files get the types
        // 3, 0 and 0.
        picture->CoverType = pictures.empty() ? FrontCoverType : OtherPictureType;
        pictures.push_back(CopyCoverArt(*picture));
    }
    return pictures;
}

TPictureWrite WriteCoverArts(const QString &fileName, const TCoverArtList &pictures)
{
    return EditPictures(fileName, [&](TTags &tags) {
        // Always reports a change, so an empty list removes all pictures and the file is saved.
        tags.DeleteAllCoverArts();
        AppendCopies(tags, pictures);
        return true;
    });
}

TPictureWrite AddCoverArts(const QString &fileName, const TCoverArtList &pictures)
{
    return EditPictures(fileName, [&](TTags &tags) {
        AppendCopies(tags, pictures);
        // With an empty list the file is loaded and counted but not saved.
        return !pictures.empty();
    });
}

TPictureWrite RemoveCoverArtsByDigest(const QString &fileName, const QString &digest)
{
    // The digest is compared as exact text and has to be in the lower-case form PictureDigest
    // gives.
    return EditPictures(fileName, [&](TTags &tags) {
        const int before = tags.CoverArtCount();
        // Runs from last to first because a deletion moves the later pictures down. If 1 and 2
        // both match, deleting 1 first would put the other at 1, and a rising index would step
        // over it.
        for (int i = before - 1; i >= 0; --i)
            if (PictureDigest(*tags.CoverArts[size_t(i)]) == digest)
                tags.DeleteCoverArt(i);
        return tags.CoverArtCount() != before;
    });
}
