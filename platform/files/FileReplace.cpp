#include "platform/files/FileReplace.h"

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

constexpr int kMaxNameAttempts = 100;
constexpr int kMaxLinkHops = 40; // the system's own limit for a chain of links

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

void giveDefaultPermissions(int fd, const QString &target)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
        throw EFileReplaceError(
            QStringLiteral("Cannot set the permissions of \"%1\": %2").arg(target, errorText(errno)));
}

// Where the file system has no unnamed files, the new file gets a hidden name at once.
bool lacksUnnamedFiles(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

} // namespace

TNewFileBeside::TNewFileBeside(const QString &target) : target_(target)
{
    RemoveOwnLeftoversOnce(FolderOfPath(target));
    try {
        stream_ = std::make_unique<TFileStream>(FolderOfPath(target), TFileMode::fmCreateUnnamed, 0600);
        return;
    } catch (const EFOpenError &e) {
        if (!lacksUnnamedFiles(e.SystemError()))
            throw;
    }
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        tempName_ = TemporaryNameBeside(target);
        try {
            stream_ = std::make_unique<TFileStream>(tempName_, TFileMode::fmCreateNew, 0600);
            return;
        } catch (const EFOpenError &e) {
            if (e.SystemError() != EEXIST)
                throw;
        }
    }
    throw EFileReplaceError(QStringLiteral("Cannot create a unique temporary file beside \"%1\"").arg(target));
}

TNewFileBeside::~TNewFileBeside()
{
    stream_.reset();
    removeTemporaryName();
}

void TNewFileBeside::removeTemporaryName()
{
    if (!tempName_.isEmpty())
        ::unlink(QFile::encodeName(tempName_).constData());
    tempName_.clear();
}

int TNewFileBeside::linkAs(const QString &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(stream_->Handle());
    const QByteArray path = QFile::encodeName(name);
    int rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) // no /proc: the descriptor itself, where the system allows
        rc = ::linkat(stream_->Handle(), "", AT_FDCWD, path.constData(), AT_EMPTY_PATH);
    return rc == 0 ? 0 : errno;
}

int TNewFileBeside::giveTemporaryName()
{
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const QString name = TemporaryNameBeside(target_);
        const int err = linkAs(name);
        if (err == 0)
            tempName_ = name;
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

int TNewFileBeside::publishUnderTarget()
{
    // A link never replaces a name: the file goes straight to the target, and no hidden name
    // exists for a kill to leave behind.
    if (const int err = linkAs(target_))
        return err;
    try {
        stream_->Close();
    } catch (const EStreamError &e) {
        stream_.reset();
        ::unlink(QFile::encodeName(target_).constData());
        return e.SystemError() ? e.SystemError() : EIO;
    }
    stream_.reset();
    SyncFolderOf(target_);
    return 0;
}

int TNewFileBeside::Publish(bool replace)
{
    // The name comes before the close, so that a write error reported only by the close still
    // fails the save: the file then goes again and the target stays as it was.
    if (tempName_.isEmpty() && !replace)
        return publishUnderTarget();
    if (tempName_.isEmpty())
        if (const int err = giveTemporaryName())
            return err;
    try {
        stream_->Close();
    } catch (const EStreamError &e) {
        stream_.reset();
        removeTemporaryName();
        return e.SystemError() ? e.SystemError() : EIO;
    }
    stream_.reset();
    const QByteArray from = QFile::encodeName(tempName_);
    const QByteArray to = QFile::encodeName(target_);
    const int err = replace ? (::rename(from.constData(), to.constData()) == 0 ? 0 : errno) : RenameNoReplace(from, to);
    if (err != 0) {
        removeTemporaryName();
        return err;
    }
    tempName_.clear();
    SyncFolderOf(target_);
    return 0;
}

// Where a file system lacks RENAME_NOREPLACE (NFS, some FUSE file systems), a hard link gives
// the same guarantee: link() never replaces an existing name.
int RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    if (::unlink(from.constData()) == 0)
        return 0;
    const int unlinkErr = errno;
    ::unlink(to.constData());
    return unlinkErr;
}

namespace {

thread_local TFolderSyncGroup *activeSyncGroup = nullptr;

void SyncFolder(const QString &folder, bool wholeFileSystem = false)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (wholeFileSystem)
            ::syncfs(fd);
        else
            ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SyncFolderOf(const QString &path)
{
    if (activeSyncGroup != nullptr)
        activeSyncGroup->FPending.folders.insert(FolderOfPath(path));
    else
        SyncFolder(FolderOfPath(path));
}

int SyncNewFile(int fd, const QString &path)
{
    struct stat st {};
    if (activeSyncGroup != nullptr && ::fstat(fd, &st) == 0) {
        activeSyncGroup->FPending.fileSystems.insert(quint64(st.st_dev), FolderOfPath(path));
        return 0;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

TFolderSyncGroup::TFolderSyncGroup() : FOuter(activeSyncGroup)
{
    activeSyncGroup = this;
}

TFolderSyncGroup::~TFolderSyncGroup()
{
    flush();
    activeSyncGroup = FOuter;
}

void TFolderSyncGroup::flush()
{
    FlushPending(takePending());
}

TFolderSyncGroup::TPending TFolderSyncGroup::takePending()
{
    return std::exchange(FPending, {});
}

void TFolderSyncGroup::adopt(const TPending &pending)
{
    FPending.folders.unite(pending.folders);
    FPending.fileSystems.insert(pending.fileSystems);
}

void TFolderSyncGroup::FlushPending(const TPending &pending)
{
    // One flush of a whole file system costs about what one file's flush does.
    for (const QString &folder : pending.fileSystems)
        SyncFolder(folder, true);
    for (const QString &folder : pending.folders)
        SyncFolder(folder);
}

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

void ReplaceFileWith(const QString &fileName, const std::function<void(TFileStream &)> &writeContent,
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
    // A new file would leave the other names with the old content.
    if (exists && original.st_nlink > 1)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" has further names (hard links) that would keep the old content. It was not changed.")
                .arg(target));

    TNewFileBeside temp(target);
    writeContent(temp.Stream());
    const int fd = temp.Stream().Handle();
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
    if (const int err = temp.Publish(true))
        throw EFileReplaceError(QStringLiteral("Cannot replace \"%1\": %2").arg(target, errorText(err)));
}
