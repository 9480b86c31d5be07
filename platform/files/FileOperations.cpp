/*
 * Renames, copies and moves files by path and reports each outcome as a TFileOpResult. A copy
 * opens the source, compares it with the target by inode, fills a TNewFileBeside and then
 * publishes that under the target name. A move first tries a rename and turns to copy and unlink
 * only when the system answers EXDEV. Inner steps hand errno values upward, and FromErrno turns
 * them into results, with 0 as success.
 */
#include "platform/files/FileOperations.h"

#include "platform/files/FileContentCopy.h"
#include "platform/files/FileReplace.h"
#include "platform/files/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it leaves scope.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Two owners of one number would close it twice, and the second close could hit a descriptor
    // opened in between.
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QByteArray pathBytes(const QString &path)
{
    return QFile::encodeName(path);
}

bool statOf(const QString &path, struct stat &st)
{
    return ::stat(pathBytes(path).constData(), &st) == 0;
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TFileOpResult sameFileFailure()
{
    return TFileOpResult::Failure(EINVAL, QStringLiteral("Source and target are the same file"));
}

// A case-only rename on a file system that ignores case finds the target "existing": it is the
// source itself, so a plain rename cannot hit another file.
bool isCaseOnlyRenameOfItself(const QString &source, const QString &target)
{
    return source != target && source.compare(target, Qt::CaseInsensitive) == 0 && IsSameFile(source, target);
}

// Returns 0 or an errno. On EEXIST, "a.mp3" to "A.mp3" gets a plain rename if both names reach one
// inode, while "a.mp3" to "b.mp3" keeps the EEXIST.
int renameKeepingTarget(const QString &source, const QString &target)
{
    const QByteArray from = pathBytes(source);
    const QByteArray to = pathBytes(target);
    const int err = RenameNoReplace(from, to);
    if (err == EEXIST && isCaseOnlyRenameOfItself(source, target))
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    return err;
}

// An exception without an errno yields code 0 and its own message. The result is still a failure,
// because Failure clears ok whatever the code.
TFileOpResult streamFailure(const EStreamError &e)
{
    return TFileOpResult::Failure(e.SystemError(), e.SystemError()
                                                       ? QString::fromLocal8Bit(std::strerror(e.SystemError()))
                                                       : QString::fromUtf8(e.what()));
}

// Whether a copy must be on the disk before it takes its name, or may wait for the flush of
// the batch it belongs to (SyncNewFile).
enum class TCopyFlush { BeforeNaming, WithBatch };

// Writes the copy into a new file beside target; on failure nothing of it is left.
TFileOpResult writeCopy(int sourceFd, const struct stat &sourceStat, TNewFileBeside &copy, TCopyFlush flush,
                        const QString &target)
{
    const int fd = copy.Stream().Handle();
    if (const int err = CopyFileContent(sourceFd, fd))
        return TFileOpResult::FromErrno(err);
    // Only the nine permission bits are carried over: a source with mode 04755 gives a copy with
    // 0755. Unlike a mode given to open, fchmod is not narrowed by the umask.
    if (::fchmod(fd, sourceStat.st_mode & 0777) != 0)
        return TFileOpResult::FromErrno(errno);
    // The times are set after the content, since each write would move the modification time to
    // the present again.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(fd, times) != 0)
        return TFileOpResult::FromErrno(errno);
    if (flush == TCopyFlush::WithBatch)
        return TFileOpResult::FromErrno(SyncNewFile(fd, target));
    try {
        copy.Stream().FlushToDisk();
    } catch (const EStreamError &e) {
        // FromErrno(0) would mean success, so a flush that failed without an errno is reported as
        // EIO.
        return TFileOpResult::FromErrno(e.SystemError() ? e.SystemError() : EIO);
    }
    return TFileOpResult::Success();
}

TFileOpResult copyFile(const QString &source, const QString &target, TExistingTarget existing, TCopyFlush flush)
{
    // A pipe or device under a music file's name would block the copy for ever.
    const TFd sourceFd(OpenRegularFile(pathBytes(source), O_RDONLY));
    if (sourceFd.get() < 0)
        return TFileOpResult::FromErrno(errno);
    struct stat sourceStat {};
    if (::fstat(sourceFd.get(), &sourceStat) != 0)
        return TFileOpResult::FromErrno(errno);

    struct stat targetStat {};
    // When stat finds nothing under the target name, these checks are skipped and Publish settles
    // the matter. With Keep it is told not to replace, which also covers a file that appears while
    // the copy is being written.
    if (statOf(target, targetStat)) {
        if (sameInode(sourceStat, targetStat))
            return sameFileFailure();
        if (existing == TExistingTarget::Keep)
            return TFileOpResult::FromErrno(EEXIST);
        // The file it replaces is gone once the name moves: the copy must be complete first.
        flush = TCopyFlush::BeforeNaming;
    }

    // The pointer lets the object be built inside the try block and still live until Publish.
    std::unique_ptr<TNewFileBeside> copy;
    try {
        copy = std::make_unique<TNewFileBeside>(target);
    } catch (const EStreamError &e) {
        return streamFailure(e);
    }
    const TFileOpResult written = writeCopy(sourceFd.get(), sourceStat, *copy, flush, target);
    if (!written.ok)
        return written;
    const int err = copy->Publish(existing == TExistingTarget::Replace);
    // Here the file already has its target name although an error came back. It still counts as a
    // failure, so SafeMoveFile returns early and keeps the source.
    if (err != 0 && copy->Named())
        return TFileOpResult::Failure(err,
                                      QStringLiteral("The copy is at its name, but the disk did not confirm it: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(err))));
    return TFileOpResult::FromErrno(err);
}

} // namespace

TFileOpResult TFileOpResult::FromErrno(int code)
{
    if (code == 0)
        return Success();
    return Failure(code, QString::fromLocal8Bit(std::strerror(code)));
}

TFileOpResult TFileOpResult::Failure(int code, const QString &text)
{
    TFileOpResult result;
    result.ok = false;
    result.errorCode = code;
    result.errorText = text;
    return result;
}

bool IsSameFile(const QString &first, const QString &second)
{
    struct stat a {
    }, b{};
    // If either path cannot be examined the answer is false, so a missing file never counts as the
    // same.
    return statOf(first, a) && statOf(second, b) && sameInode(a, b);
}

TFileOpResult SafeRenameFile(const QString &source, const QString &target)
{
    const TFileOpResult result = TFileOpResult::FromErrno(renameKeepingTarget(source, target));
    if (result.ok)
        SyncFolderOf(target);
    return result;
}

TFileOpResult SafeCopyFile(const QString &source, const QString &target, TExistingTarget existing)
{
    return copyFile(source, target, existing, TCopyFlush::WithBatch);
}

TFileOpResult SafeMoveFile(const QString &source, const QString &target, TExistingTarget existing)
{
    int err = 0;
    if (existing == TExistingTarget::Keep) {
        err = renameKeepingTarget(source, target);
    } else {
        // rename does nothing and reports success when both names are links to one inode, so that
        // case is refused beforehand. A change of letter case alone is let through.
        if (IsSameFile(source, target) && !isCaseOnlyRenameOfItself(source, target))
            return sameFileFailure();
        err = ::rename(pathBytes(source).constData(), pathBytes(target).constData()) == 0 ? 0 : errno;
    }
    if (err == 0) {
        SyncFolderOf(target);
        return TFileOpResult::Success();
    }
    if (err != EXDEV)
        return TFileOpResult::FromErrno(err);

    // Another file system: the source goes only once its copy is safely on the disk.
    struct stat before {};
    // Asked before the copy, because afterwards the name exists in either case. lstat also counts
    // a symbolic link whose own target is missing.
    const bool targetExisted = ::lstat(pathBytes(target).constData(), &before) == 0;
    const TFileOpResult copied = copyFile(source, target, existing, TCopyFlush::BeforeNaming);
    if (!copied.ok)
        return copied;
    if (::unlink(pathBytes(source).constData()) != 0) {
        // Kept aside because the second unlink may overwrite errno, and the caller needs the
        // reason the source could not be deleted.
        const int unlinkErr = errno;
        // Only a target that this move created is removed. One that was replaced cannot be brought
        // back, so the new content stays there.
        if (!targetExisted)
            ::unlink(pathBytes(target).constData());
        return TFileOpResult::FromErrno(unlinkErr);
    }
    SyncFolderOf(source);
    return TFileOpResult::Success();
}
