#include "operations/uDeleteTools.h"

#include "core/uLogger.h"
#include "platform/shell/Trash.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("DeleteTools");

// lstat, so that a dangling symbolic link still counts as an entry to delete.
bool PathExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The folder part of a path without a trailing "/"; the folder of "/a.mp3" is "/".
QString FolderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Whether folder is one of the kept folders or lies above one.
bool HoldsKeptFolder(const QString &folder, const QStringList &keepFolders)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const QString &kept : keepFolders) {
        const QString keptFolder = WithoutTrailingSlash(kept);
        if (keptFolder == folder || keptFolder.startsWith(prefix))
            return true;
    }
    return false;
}

// "/", the home folder, the root of every mounted file system and the kept folders stay,
// whatever they hold.
bool IsProtectedFolder(const QString &folder, const QStringList &keepFolders)
{
    if (folder == QStringLiteral("/") || folder == WithoutTrailingSlash(QDir::homePath())
        || HoldsKeptFolder(folder, keepFolders))
        return true;
    struct stat self {};
    struct stat parent {};
    if (::stat(QFile::encodeName(folder).constData(), &self) != 0
        || ::stat(QFile::encodeName(FolderOf(folder)).constData(), &parent) != 0)
        return true;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

QString DeleteOne(const QString &file, bool useRecycleBin)
{
    if (useRecycleBin)
        return MoveToTrash(file);
    if (::unlink(QFile::encodeName(file).constData()) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool DeleteFileList(const QStringList &files, bool useRecycleBin, bool removeEmptyFolders, QStringList &failed,
                    const TDeleteProgress &progress, const QStringList &keepFolders)
{
    const double start = TLogger::HighResTimer();
    failed.clear();
    int done = 0;
    for (const QString &file : files) {
        if (progress && !progress(done, int(files.size())))
            break;
        ++done;
        if (!PathExists(file))
            continue;
        const QString reason = DeleteOne(file, useRecycleBin);
        if (!reason.isEmpty()) {
            TLogger::writelogfile(kSource, TLogLevel::WARN,
                                  QStringLiteral("Failed to delete ") + file + QStringLiteral(": ") + reason);
        }
    }
    // What is still on disk failed, whatever the step above believed: a skipped or cancelled
    // file, or one that reappeared, must keep its catalogue row.
    for (const QString &file : files) {
        if (PathExists(file))
            failed.append(file);
    }
    if (removeEmptyFolders)
        RemoveEmptyFolders(files, keepFolders);
    TLogger::writelogfile(kSource, TLogLevel::DEBUG,
                          QStringLiteral("Deleting %1 file(s) took %2 sec")
                              .arg(files.size())
                              .arg(TLogger::HighResTimer() - start, 0, 'f', 3));
    return failed.isEmpty();
}

void RemoveEmptyFolders(const QStringList &files, const QStringList &keepFolders)
{
    QSet<QString> folders;
    for (const QString &file : files)
        folders.insert(FolderOf(file));
    for (const QString &folder : std::as_const(folders))
        if (!folder.isEmpty())
            RemoveEmptyFolderTree(folder, keepFolders);
}

void RemoveEmptyFolderTree(const QString &folder, const QStringList &keepFolders)
{
    QString current = WithoutTrailingSlash(folder);
    while (!current.isEmpty() && !IsProtectedFolder(current, keepFolders) && IsFolderEmpty(current)) {
        if (::rmdir(QFile::encodeName(current).constData()) != 0)
            return;
        current = FolderOf(current);
    }
}

bool IsFolderEmpty(const QString &folder)
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return false;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}
