/*
 * Checks a remembered path against the disk at each call and falls back to the home folder.
 */
#include "core/uDialogStartPath.h"

#include <QDir>
#include <QFileInfo>

QString DialogStartFile(const QString &path)
{
    const QFileInfo info(path.trimmed());
    if (path.trimmed().isEmpty())
        return QDir::homePath();
    if (info.isAbsolute() && info.dir().exists())
        return info.absoluteFilePath();
    // "list.m3u" becomes list.m3u in the home folder; "/gone/" has no name part.
    return info.fileName().isEmpty() ? QDir::homePath() : QDir::home().filePath(info.fileName());
}

QString DialogStartFolder(const QString &path)
{
    const QFileInfo info(path.trimmed());
    if (!path.trimmed().isEmpty() && info.isAbsolute() && info.isDir())
        return info.absoluteFilePath();
    return QDir::homePath();
}
