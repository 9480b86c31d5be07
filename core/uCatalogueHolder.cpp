#include "core/uCatalogueHolder.h"

#include "core/ResStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's locks (its unix file locking): the pending byte at 1 GiB, the reserved byte after it,
// then the range that readers share.
constexpr off_t kLockBytesStart = 0x40000000;
constexpr off_t kLockBytesLength = 2 + 510;
// The developer program that imports into the catalogue without a window.
const QString kImportProgram = QStringLiteral("qv-import");

QString programOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QString name = QFileInfo(QFile::symLinkTarget(proc + QStringLiteral("exe"))).fileName();
    // A program whose file was replaced while it runs (a new build) still names the old one.
    name.remove(QStringLiteral(" (deleted)"));
    if (!name.isEmpty())
        return name;
    // Another user's process hides its executable, but not its name.
    QFile comm(proc + QStringLiteral("comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

} // namespace

std::optional<TCatalogueHolder> FindCatalogueHolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBytesStart;
    lock.l_len = kLockBytesLength;
    const int rc = ::fcntl(fd, F_GETLK, &lock);
    ::close(fd);
    if (rc != 0 || lock.l_type == F_UNLCK)
        return std::nullopt;
    TCatalogueHolder holder;
    // A holder in another process namespace has no number here.
    if (lock.l_pid > 0) {
        holder.pid = lock.l_pid;
        holder.program = programOf(holder.pid);
    }
    return holder;
}

QString CatalogueInUseText(const QString &path, const std::optional<TCatalogueHolder> &holder,
                           const QString &ownProgram)
{
    const QString catalogue = QDir::toNativeSeparators(path);
    const auto text = [](const char *key) { return TResourceManager::LoadString(QLatin1String(key)); };
    if (!holder || holder->program.isEmpty())
        return FormatText(text("MSG_CATALOGUE_IN_USE"), {catalogue});
    if (holder->program == ownProgram)
        return FormatText(text("MSG_ALREADY_RUNNING"), {catalogue});
    if (holder->program == kImportProgram)
        return FormatText(text("MSG_CATALOGUE_HELD_BY_IMPORT"), {catalogue, QString::number(holder->pid)});
    return FormatText(text("MSG_CATALOGUE_HELD_BY_PROGRAM"),
                      {catalogue, holder->program, QString::number(holder->pid)});
}
