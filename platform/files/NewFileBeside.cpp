#include "platform/files/NewFileBeside.h"

#include "platform/files/FileContentCopy.h"
#include "platform/files/RegularFile.h"

#include <QFile>
#include <QMap>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kMaxNameAttempts = 100;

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

int TNewFileBeside::publishUnderTarget(TFolderFlush flush)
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
    named_ = true;
    return flushFolder(flush);
}

int TNewFileBeside::flushFolder(TFolderFlush flush) const
{
    return flush == TFolderFlush::Now ? SyncFolderOfNow(target_) : SyncFolderOf(target_);
}

int TNewFileBeside::Publish(bool replace, TFolderFlush flush)
{
    // The name comes before the close, so that a write error reported only by the close still
    // fails the save: the file then goes again and the target stays as it was.
    if (tempName_.isEmpty() && !replace)
        return publishUnderTarget(flush);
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
    named_ = true;
    return flushFolder(flush);
}

namespace {

// A file system without hard links (FAT, exFAT) refuses link() so.
bool lacksLinks(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

// The name to is taken with O_EXCL, which never replaces one, the file at from copied into it
// with its time and flushed, and only then from removed; any failure removes to again, leaving
// from as it was. Returns 0 or errno.
int moveIntoNewName(const QByteArray &from, const QByteArray &to)
{
    const int source = OpenRegularFile(from, O_RDONLY | O_NOFOLLOW);
    if (source < 0)
        return errno;
    const TFileStream sourceFile(source, QFile::decodeName(from));
    struct stat st {};
    if (::fstat(source, &st) != 0)
        return errno;
    int target;
    do {
        target = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    } while (target < 0 && errno == EINTR);
    if (target < 0)
        return errno;
    TFileStream targetFile(target, QFile::decodeName(to));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    int err = CopyFileContent(source, target);
    if (err == 0)
        err = ::futimens(target, times) == 0 && ::fsync(target) == 0 ? 0 : errno;
    if (err == 0) {
        try {
            targetFile.Close();
        } catch (const EStreamError &e) {
            err = e.SystemError() ? e.SystemError() : EIO;
        }
    }
    if (err == 0 && ::unlink(from.constData()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(to.constData());
    return err;
}

} // namespace

// Where a file system lacks RENAME_NOREPLACE (NFS, some FUSE file systems), a hard link gives
// the same guarantee: link() never replaces an existing name. Where it has neither (FAT,
// exFAT), the file is copied into a name taken with O_EXCL.
int RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    if (::link(from.constData(), to.constData()) != 0) {
        const int linkErr = errno;
        if (!lacksLinks(linkErr))
            return linkErr;
        // A folder, a link or anything but a regular file is not copied: the refusal stands.
        const int moved = moveIntoNewName(from, to);
        return moved == ENXIO || moved == EISDIR || moved == ELOOP ? linkErr : moved;
    }
    if (::unlink(from.constData()) == 0)
        return 0;
    const int unlinkErr = errno;
    ::unlink(to.constData());
    return unlinkErr;
}

namespace {

thread_local TFolderSyncGroup *activeSyncGroup = nullptr;
std::atomic<int> gFlushesUntilFailure{0};

// Counts a flush down: true for the one an injected failure was set for.
bool injectedFlushFailureDue()
{
    int left = gFlushesUntilFailure.load();
    while (left > 0)
        if (gFlushesUntilFailure.compare_exchange_weak(left, left - 1))
            return left == 1;
    return false;
}

// 0 or the errno of the failure.
int SyncFolder(const QString &folder, bool wholeFileSystem = false)
{
    if (injectedFlushFailureDue())
        return EIO;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

} // namespace

int SyncFolderOfNow(const QString &path)
{
    const int err = SyncFolder(FolderOfPath(path));
    return err == EINVAL ? 0 : err; // a folder that cannot be flushed on its own
}

int SyncFolderOf(const QString &path)
{
    if (activeSyncGroup == nullptr)
        return SyncFolderOfNow(path);
    activeSyncGroup->FPending.folders[FolderOfPath(path)].insert(path);
    return 0;
}

void InjectFolderFlushFailure(int nthFlush)
{
    gFlushesUntilFailure.store(nthFlush > 0 ? nthFlush : 0);
}

int SyncNewFile(int fd, const QString &path)
{
    struct stat st {};
    if (activeSyncGroup != nullptr && ::fstat(fd, &st) == 0) {
        TFolderSyncGroup::TFileSystem &fileSystem = activeSyncGroup->FPending.fileSystems[quint64(st.st_dev)];
        if (fileSystem.folder.isEmpty())
            fileSystem.folder = FolderOfPath(path);
        fileSystem.files.insert(path);
        return 0;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

QString UnconfirmedNameText(const QString &path, int error)
{
    return QStringLiteral("\"%1\" was written, but the disk did not confirm it under its name (%2): after a crash or "
                          "with the disk pulled out it may be as it was before.")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

void TFolderSyncGroup::TPending::unite(const TPending &other)
{
    for (auto it = other.folders.cbegin(); it != other.folders.cend(); ++it)
        folders[it.key()].unite(it.value());
    for (auto it = other.fileSystems.cbegin(); it != other.fileSystems.cend(); ++it) {
        TFileSystem &fileSystem = fileSystems[it.key()];
        if (fileSystem.folder.isEmpty())
            fileSystem.folder = it.value().folder;
        fileSystem.files.unite(it.value().files);
    }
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

QList<TUnconfirmedName> TFolderSyncGroup::flush()
{
    return FlushPending(takePending());
}

TFolderSyncGroup::TPending TFolderSyncGroup::takePending()
{
    return std::exchange(FPending, {});
}

void TFolderSyncGroup::adopt(const TPending &pending)
{
    FPending.unite(pending);
}

QList<TUnconfirmedName> TFolderSyncGroup::FlushPending(const TPending &pending)
{
    // A file behind two failed flushes (its data and its name) is named once, with the first error.
    QMap<QString, int> failed;
    const auto note = [&failed](const QSet<QString> &files, int error) {
        if (error != 0 && error != EINVAL) // EINVAL: a folder that cannot be flushed on its own
            for (const QString &file : files)
                failed.insert(file, failed.value(file, error));
    };
    // One flush of a whole file system costs about what one file's flush does.
    for (const TFileSystem &fileSystem : pending.fileSystems)
        note(fileSystem.files, SyncFolder(fileSystem.folder, true));
    for (auto it = pending.folders.cbegin(); it != pending.folders.cend(); ++it)
        note(it.value(), SyncFolder(it.key()));
    QList<TUnconfirmedName> unconfirmed;
    unconfirmed.reserve(failed.size());
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        unconfirmed.append({it.key(), it.value()});
    return unconfirmed;
}
