#pragma once
// The names of the images of a spectrogram export: beside each audio file ("a.mp3.png"), all
// in one folder, or in one folder with subfolders that mirror the audio files' folders below
// their common folder. A name already given in the same request, or naming a file on disk that
// is not this audio file's own earlier image, gets "-1", "-2" ... before ".png": an export
// never writes over a file that is not its own.

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The length of the folder (with its trailing "/") that holds every one of the files; 0 for
// none. Names compare with exact case.
int GetCommonPathLength(const QStringList &files);

class TSpectrogramTargets {
public:
    enum TMode { SameFolder = 0, SpecificFolder = 1, MirroredFolders = 2 };
    // The image an audio file's row names from an earlier export (empty when none).
    using TOwnImage = std::function<QString(const QString &audioFile)>;

    // folder: the chosen folder (modes 1 and 2); commonLength: GetCommonPathLength of the
    // request's files (mode 2). withOverlay: each image has an "-overlay" file beside it, whose
    // name must be free as well.
    TSpectrogramTargets(TMode mode, const QString &folder, int commonLength, bool withOverlay, TOwnImage ownImage);

    // The image name for the next file of the request; in mode 2 its folder is created.
    QString Next(const QString &audioFile);

private:
    QString BaseName(const QString &audioFile) const;
    bool IsFree(const QString &candidate, const QString &ownImage) const;

    TMode FMode;
    QString FFolder;
    int FCommonLength;
    bool FWithOverlay;
    TOwnImage FOwnImage;
    QSet<QString> FGiven;
};
