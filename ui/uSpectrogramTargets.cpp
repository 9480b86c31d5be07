/*
 * Works out where each audio file's image goes and hands out names that do not collide. Next
 * builds a base name for the mode, then tries it bare and with rising numbers until IsFree accepts
 * one. Every accepted name is kept in FGiven, so one object must serve a whole request: a new one
 * would not know the names already given.
 */
#include "ui/uSpectrogramTargets.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Png = QStringLiteral(".png");

// The folder of a full file name, with its trailing "/".
QString folderOf(const QString &file)
{
    // The cut keeps the slash, so "/m/a/" is not taken for a prefix of "/m/ab/".
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : file.left(slash + 1);
}

// Expects a name ending in ".png": "a.mp3.png" becomes "a.mp3-overlay.png".
QString overlayName(const QString &image)
{
    return image.left(image.size() - Png.size()) + QStringLiteral("-overlay") + Png;
}

} // namespace

int GetCommonPathLength(const QStringList &files)
{
    if (files.isEmpty())
        return 0;
    // Starts with the first file's folder and shortens it for each folder that does not begin with
    // it: "/m/a/1.mp3" and "/m/b/2.mp3" reduce "/m/a/" to "/m/", length 3.
    QString prefix = folderOf(files.first());
    for (const QString &file : files) {
        const QString folder = folderOf(file);
        while (!prefix.isEmpty() && !folder.startsWith(prefix, Qt::CaseSensitive)) {
            // Up one folder: cut after the "/" before the last one.
            const qsizetype parent = prefix.lastIndexOf(QLatin1Char('/'), prefix.size() - 2);
            prefix = parent < 0 ? QString() : prefix.left(parent + 1);
        }
    }
    return int(prefix.size());
}

// An empty folder stays empty, since adding a slash would turn it into the root.
TSpectrogramTargets::TSpectrogramTargets(TMode mode, const QString &folder, int commonLength, bool withOverlay,
                                         TOwnImage ownImage)
    : FMode(mode), FFolder(folder.endsWith(QLatin1Char('/')) || folder.isEmpty() ? folder : folder + QLatin1Char('/')),
      FCommonLength(commonLength), FWithOverlay(withOverlay), FOwnImage(std::move(ownImage))
{
}

QString TSpectrogramTargets::BaseName(const QString &audioFile) const
{
    const QString name = audioFile.mid(audioFile.lastIndexOf(QLatin1Char('/')) + 1);
    switch (FMode) {
    case SameFolder: return audioFile;
    case SpecificFolder: return FFolder + name;
    case MirroredFolders: {
        // With a common length of 3, "/m/a/1.mp3" leaves "a/" and goes to FFolder + "a/1.mp3".
        QString relative = folderOf(audioFile).mid(FCommonLength);
        while (relative.contains(QStringLiteral("//")))
            relative.replace(QStringLiteral("//"), QStringLiteral("/"));
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        QDir().mkpath(FFolder + relative);
        return FFolder + relative + name;
    }
    }
    return audioFile;
}

bool TSpectrogramTargets::IsFree(const QString &candidate, const QString &ownImage) const
{
    // Comes before the own-image test, so a file listed twice in a request gets two names.
    if (FGiven.contains(candidate))
        return false;
    if (candidate == ownImage)
        return true; // the file's own earlier image is written again
    // exists() follows links and is false for a dangling one, hence the second test.
    if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
        return false;
    return !FWithOverlay
           || !(QFileInfo::exists(overlayName(candidate)) || QFileInfo(overlayName(candidate)).isSymLink());
}

QString TSpectrogramTargets::Next(const QString &audioFile)
{
    const QString base = BaseName(audioFile);
    const QString own = FOwnImage ? FOwnImage(audioFile) : QString();
    QString candidate = base + Png;
    for (int n = 1; !IsFree(candidate, own); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n) + Png;
    // Nothing is written to disk here, so only this entry keeps the next file off the name.
    FGiven.insert(candidate);
    return candidate;
}
