#include "platform/files/FileReplace.h"

#include "platform/files/InPlaceRewrite.h"
#include "platform/files/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLinkHops = 40; // the system's own limit for a chain of links

thread_local QString tLastReplaceFailure;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString baseNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The folder of path as the system sees it (links and ".." resolved); as written when missing.
QByteArray realFolderOf(const QByteArray &path)
{
    const QByteArray folder = QFile::encodeName(FolderOfPath(QFile::decodeName(path)));
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : folder;
}

QByteArray linkTextOf(const QByteArray &path, bool &isLink)
{
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.constData(), text.data(), text.size());
    isLink = n >= 0 && size_t(n) < text.size();
    return isLink ? QByteArray(text.data(), n) : QByteArray();
}

// Attributes that the system manages itself: file capabilities are dropped by any write.
bool isCopiedAttribute(const char *name)
{
    return std::strcmp(name, "security.capability") != 0;
}

// Whether the loss of an attribute loses something of the user's: their own attributes and
// access control lists. Others (security labels) the system sets for the new file itself.
bool mustKeepAttribute(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.", 7) == 0;
}

// Copies the extended attributes, access control lists among them, of the file at from.
int copyExtendedAttributes(const QByteArray &from, int toFd)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::listxattr(from.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        names.resize(size_t(size));
        const ssize_t got = ::listxattr(from.constData(), names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char *name = names.data() + at;
        if (!isCopiedAttribute(name))
            continue;
        const ssize_t size = ::getxattr(from.constData(), name, nullptr, 0);
        value.resize(size_t(size > 0 ? size : 0));
        const ssize_t got = size < 0 ? -1 : ::getxattr(from.constData(), name, value.data(), value.size());
        const bool copied = got >= 0 && ::fsetxattr(toFd, name, value.data(), size_t(got), 0) == 0;
        if (!copied && mustKeepAttribute(name))
            return errno;
    }
    return 0;
}

// Gives the new file what the original had that a plain new file would not: owner, group,
// permissions and attributes. Set-user-ID and set-group-ID go where owner or group changed.
void takeOverIdentity(int fd, const struct stat &original, const QString &target)
{
    if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM)
        throw EFileReplaceError(QStringLiteral("Cannot set the owner of \"%1\": %2").arg(target, errorText(errno)));
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        throw EFileReplaceError(
            QStringLiteral("Cannot examine the new file for \"%1\": %2").arg(target, errorText(errno)));
    // Saving would make another user's file the editor's own, set-user-ID bit and all.
    if (now.st_uid != original.st_uid)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" belongs to another user; saving it would make it yours. It was not changed.")
                .arg(target));
    mode_t mode = original.st_mode & 07777;
    if (now.st_gid != original.st_gid)
        mode &= ~mode_t(S_ISGID);
    if (::fchmod(fd, mode) != 0)
        throw EFileReplaceError(
            QStringLiteral("Cannot set the permissions of \"%1\": %2").arg(target, errorText(errno)));
    if (const int err = copyExtendedAttributes(QFile::encodeName(target), fd))
        throw EFileReplaceError(
            QStringLiteral("Cannot keep the attributes and access rights of \"%1\": %2").arg(target, errorText(err)));
}

// A replacement would split a file with further names from them, and a new file cannot be
// given another user's owner unless the process may give files away (a file system that
// refuses any change of owner still gives the new file the right one).
bool mustKeepInode(int newFd, const struct stat &original)
{
    if (original.st_nlink > 1)
        return true;
    struct stat now {};
    return ::fchown(newFd, original.st_uid, gid_t(-1)) != 0
           && (::fstat(newFd, &now) != 0 || now.st_uid != original.st_uid);
}

void giveDefaultPermissions(int fd, const QString &target)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
        throw EFileReplaceError(
            QStringLiteral("Cannot set the permissions of \"%1\": %2").arg(target, errorText(errno)));
}

// The original opened and locked against every other save (the lock an in-place rewrite takes)
// for the life of the stream, refused in words when it is no longer the file the save read:
// another file under its name, or one whose size or change time (which no program can set
// back) differ, as after another program's save in between. A file the process may only read
// takes a lock for reading, which still keeps out any rewrite in its own inode.
std::unique_ptr<TFileStream> holdUnchangedOriginal(const QByteArray &path, const struct stat &original,
                                                   const QString &target)
{
    const QString changed =
        QStringLiteral("\"%1\" was changed by another program while it was saved. The save was not written, so "
                       "that the other change is not lost; load the file again and repeat the edit.")
            .arg(target);
    bool writable = true;
    int fd = OpenRegularFile(path, O_RDWR | O_NOFOLLOW);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        writable = false;
        fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
    }
    if (fd < 0)
        throw EFileReplaceError(errno == ENOENT ? changed
                                                : QStringLiteral("Cannot open \"%1\" to check it before saving: %2. "
                                                                 "It was not changed.")
                                                      .arg(target, errorText(errno)));
    auto file = std::make_unique<TFileStream>(fd, target);
    LockForSaving(fd, target, writable);
    struct stat now {};
    struct stat named {};
    const bool same = ::fstat(fd, &now) == 0 && ::lstat(path.constData(), &named) == 0 && now.st_dev == original.st_dev
                      && now.st_ino == original.st_ino && named.st_dev == original.st_dev
                      && named.st_ino == original.st_ino && now.st_size == original.st_size
                      && now.st_ctim.tv_sec == original.st_ctim.tv_sec
                      && now.st_ctim.tv_nsec == original.st_ctim.tv_nsec;
    if (!same)
        throw EFileReplaceError(changed);
    return file;
}

} // namespace

QString ResolveReplaceTarget(const QString &fileName)
{
    // Each step joins a name to the real folder, never to the folder as written: after a linked
    // folder, ".." means the parent of the folder the system actually reached.
    QByteArray path = QFile::encodeName(fileName);
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        const QByteArray folder = realFolderOf(path);
        path = joined(folder, QFile::encodeName(baseNameOf(QFile::decodeName(path))));
        bool isLink = false;
        const QByteArray text = linkTextOf(path, isLink);
        if (!isLink)
            break;
        path = text.startsWith('/') ? text : joined(folder, text);
    }
    return QFile::decodeName(path);
}

namespace {

void replaceFile(const QString &fileName, const std::function<void(TFileStream &)> &writeContent,
                 const TFileReplaceOptions &options)
{
    const QString target = ResolveReplaceTarget(fileName);
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat original {};
    const bool exists = ::lstat(targetPath.constData(), &original) == 0;
    if (!exists && errno != ENOENT)
        throw EFileReplaceError(QStringLiteral("Cannot examine \"%1\": %2").arg(target, errorText(errno)));
    if (exists && !S_ISREG(original.st_mode))
        throw EFileReplaceError(QStringLiteral("\"%1\" is not a regular file").arg(target));

    TNewFileBeside temp(target);
    writeContent(temp.Stream());
    const int fd = temp.Stream().Handle();
    if (exists && mustKeepInode(fd, original)) {
        RewriteInPlace(target, original, temp.Stream(), options.keepModificationTime);
        return;
    }
    if (exists)
        takeOverIdentity(fd, original, target);
    else
        giveDefaultPermissions(fd, target);
    temp.Stream().FlushToDisk();
    if (exists && options.keepModificationTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, original.st_mtim};
        if (::futimens(fd, times) != 0)
            throw EFileReplaceError(QStringLiteral("Cannot set the time of \"%1\": %2").arg(target, errorText(errno)));
    }
    // Held until the new file has the name, so that no other save comes in between.
    const std::unique_ptr<TFileStream> held = exists ? holdUnchangedOriginal(targetPath, original, target) : nullptr;
    if (const int err = temp.Publish(exists))
        throw EFileReplaceError(temp.Named() ? UnconfirmedNameText(target, err)
                                             : QStringLiteral("Cannot replace \"%1\": %2").arg(target, errorText(err)));
}

} // namespace

void ReplaceFileWith(const QString &fileName, const std::function<void(TFileStream &)> &writeContent,
                     const TFileReplaceOptions &options)
{
    ForgetReplaceFailure();
    try {
        replaceFile(fileName, writeContent, options);
    } catch (const EFileReplaceError &e) {
        tLastReplaceFailure = QString::fromUtf8(e.what());
        throw;
    }
}

QString LastReplaceFailure()
{
    return tLastReplaceFailure;
}

void ForgetReplaceFailure()
{
    tLastReplaceFailure.clear();
}
