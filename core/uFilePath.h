#pragma once
// A file's full path as the catalogue holds it: the folder part, up to and including the last
// "/", as a text shared by the files of one folder (with its linguistic upper case, for
// searching), and the name part after it. A million records, the file index and the grid's sort
// copies then hold each folder's path once, not once per file; whoever needs the path as one
// text composes it. Paths split at "/" only: the folder of "/a.mp3" is "/", a bare name has
// none. Two paths are equal when their texts are, whichever way their parts are held.

#include "core/uSharedText.h"

#include <QString>
#include <QStringView>

#include <cstddef>

// The two parts of a path, viewed in texts held elsewhere.
struct TFilePathView {
    QStringView folder; // with its trailing "/"; empty for a bare name
    QStringView name;

    // The parts of a path given as one text.
    static TFilePathView of(QStringView path);
    qsizetype size() const { return folder.size() + name.size(); }
    // The same for a path's parts and for the path as one text.
    std::size_t hash(std::size_t seed) const;
};

bool operator==(TFilePathView a, TFilePathView b);

class TFilePath {
public:
    TFilePath() = default;
    // folder must be the part of the path up to and including its last "/", made withUpper;
    // name the part after it.
    TFilePath(TSharedText folder, QString name) : FFolder(std::move(folder)), FName(std::move(name)) {}
    // The parts of a path given as one text; the folder is sameFolder's when that holds the
    // same text (a file renamed within its folder keeps sharing it).
    static TFilePath of(const QString &path, const TSharedText &sameFolder = {});

    const TSharedText &folder() const { return FFolder; }
    const QString &name() const { return FName; }
    TFilePathView view() const { return {FFolder.text(), FName}; }
    qsizetype size() const { return FFolder.text().size() + FName.size(); }
    bool isEmpty() const { return size() == 0; }
    QString toString() const;

    friend bool operator==(const TFilePath &a, const TFilePath &b) { return a.view() == b.view(); }
    // Whether path, as one text, is this path.
    friend bool operator==(const TFilePath &a, QStringView path);

private:
    TSharedText FFolder;
    QString FName;
};

// For dictionaries keyed by paths: the hash of the path as one text.
inline std::size_t qHash(const TFilePath &path, std::size_t seed = 0)
{
    return path.view().hash(seed);
}
