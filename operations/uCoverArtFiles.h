#pragma once
// The pictures of audio files, changed through the tag front: the whole list of one file
// written back, pictures appended to a file, and the pictures with given bytes removed from a
// file. Each loads the file's tags, touches nothing but the pictures and saves with the file's
// date and time kept; a file whose tags cannot be read or written stays as it was and the
// reason comes back. Also the picture-type texts and the pictures read from image files.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TCoverArt;

using TCoverArtList = std::vector<std::unique_ptr<TCoverArt>>;

// The ID3v2 picture types: 0 (other) to 20; 3 is the front cover.
constexpr int PictureTypeCount = 21;
constexpr uint32_t FrontCoverType = 3;
constexpr uint32_t OtherPictureType = 0;

// The catalogue's text of a picture type; the text of "other" for a type outside the list.
QString PictureTypeToText(int type);

// The lower-case hexadecimal MD5 digest of the picture's bytes.
QString PictureDigest(const TCoverArt &picture);

// A full copy, owned by nobody's tag container.
std::unique_ptr<TCoverArt> CopyCoverArt(const TCoverArt &picture);
TCoverArtList CopyCoverArts(const TCoverArtList &pictures);

// Pictures made from image files, in order: name and description are the file's name without
// folder and extension, the type front cover for the first and other for the rest. A file that
// is missing or cannot be read gives an error naming it, and no pictures at all.
TCoverArtList ReadPictureFiles(const QStringList &pictureFiles, QString &error);

struct TPictureWrite {
    QString error; // empty on success
    // The file's pictures afterwards (before, when nothing needed writing). After a failed
    // save, which may have written some formats all the same, as the file holds them then;
    // -1 when it cannot be read.
    int pictureCount = 0;
    bool written = false; // false on error or when nothing needed writing
};

// The file's pictures replaced by copies of the list, in order.
TPictureWrite WriteCoverArts(const QString &fileName, const TCoverArtList &pictures);
// Copies of the pictures appended to the file's own.
TPictureWrite AddCoverArts(const QString &fileName, const TCoverArtList &pictures);
// Every picture whose bytes have the digest removed; the file is written only when one went.
TPictureWrite RemoveCoverArtsByDigest(const QString &fileName, const QString &digest);
