#include "platform/files/FileReplace.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameAttempts = 100;
constexpr qsizetype kMaxNameBytes = 255;   // one path component on the usual file systems
constexpr qsizetype kMaxRandomPartChars = 13; // a 64-bit number in base 36

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString baseNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

std::unique_ptr<TFileStream> CreateTemporaryFileBeside(const QString &target, QString &tempName)
{
    // The marks around the name would push a long one past the component limit, so that the
    // file could never be saved: its name is shortened in the temporary one instead.
    const QString marks = QStringLiteral("..qvtmp-");
    QString base = baseNameOf(target);
    while (!base.isEmpty() && (marks + base).toLocal8Bit().size() + kMaxRandomPartChars > kMaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    const QString prefix = folderOf(target) + u'/' + u'.' + base + QStringLiteral(".qvtmp-");
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        tempName = prefix + QString::number(QRandomGenerator::system()->generate64(), 36);
        try {
            return std::make_unique<TFileStream>(tempName, TFileMode::fmCreateNew, 0600);
        } catch (const EFOpenError &e) {
            if (e.SystemError() != EEXIST)
                throw;
        }
    }
    throw EFileReplaceError(QStringLiteral("Cannot create a unique temporary file beside \"%1\"").arg(target));
}

namespace {

thread_local TFolderSyncGroup *activeSyncGroup = nullptr;

void SyncFolder(const QString &folder)
{
    const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SyncFolderOf(const QString &path)
{
    if (activeSyncGroup != nullptr)
        activeSyncGroup->FFolders.insert(folderOf(path));
    else
        SyncFolder(folderOf(path));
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
    for (const QString &folder : std::as_const(FFolders))
        SyncFolder(folder);
    FFolders.clear();
}

QString ResolveReplaceTarget(const QString &fileName)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path(fileName.toStdString());
    // A chain of links is followed link by link, so a dangling one still names its target.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return QString::fromStdString(path.lexically_normal().string());
}

void ReplaceFileWith(const QString &fileName, const std::function<void(TFileStream &)> &writeContent,
                     const TFileReplaceOptions &options)
{
    const QString target = ResolveReplaceTarget(fileName);
    const QByteArray targetPath = target.toLocal8Bit();
    struct stat original {};
    const bool exists = ::stat(targetPath.constData(), &original) == 0;
    if (!exists && errno != ENOENT)
        throw EFileReplaceError(QStringLiteral("Cannot examine \"%1\": %2").arg(target, errorText(errno)));
    if (exists && !S_ISREG(original.st_mode))
        throw EFileReplaceError(QStringLiteral("\"%1\" is not a regular file").arg(target));

    QString tempName;
    std::unique_ptr<TFileStream> temp = CreateTemporaryFileBeside(target, tempName);
    try {
        writeContent(*temp);
        const int fd = temp->Handle();
        mode_t mode = 0;
        if (exists) {
            // Ownership first: a change of owner clears set-id bits that fchmod then restores.
            if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM)
                throw EFileReplaceError(QStringLiteral("Cannot set the owner of \"%1\": %2").arg(tempName, errorText(errno)));
            mode = original.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0)
            throw EFileReplaceError(QStringLiteral("Cannot set the permissions of \"%1\": %2").arg(tempName, errorText(errno)));
        temp->FlushToDisk();
        if (exists && options.keepModificationTime) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, original.st_mtim};
            if (::futimens(fd, times) != 0)
                throw EFileReplaceError(QStringLiteral("Cannot set the time of \"%1\": %2").arg(tempName, errorText(errno)));
        }
        temp->Close(); // a late write error reported by close must not become a "successful" save
        temp.reset();
        if (::rename(tempName.toLocal8Bit().constData(), targetPath.constData()) != 0)
            throw EFileReplaceError(QStringLiteral("Cannot replace \"%1\": %2").arg(target, errorText(errno)));
    } catch (...) {
        temp.reset();
        ::unlink(tempName.toLocal8Bit().constData());
        throw;
    }
    SyncFolderOf(target);
}
