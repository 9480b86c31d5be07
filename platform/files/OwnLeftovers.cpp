#include "platform/files/OwnLeftovers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxNameBytes = 255;      // one path component on the usual file systems
constexpr qsizetype kMaxRandomPartChars = 13; // a 64-bit number in base 36
constexpr qsizetype kMaxPidChars = 10;
constexpr qsizetype kMarkChars = 16;
const QString kTemporaryMark = QStringLiteral(".qvtmp-");

std::atomic<qint64> gMinimumAge{kLeftoverMinimumAgeSeconds};

// The folder as the system sees it, so that the mark does not depend on how a path was written.
QByteArray realFolder(const QString &folder)
{
    const QByteArray written = QFile::encodeName(folder);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(written.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : written;
}

// The mark of the name up to the mark (unmarked) and its extension, in folder.
QString markOf(const QString &folder, const QString &unmarked, const QString &extension)
{
    static const QByteArray machine = QSysInfo::machineUniqueId();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(machine);
    hash.addData(QByteArray::number(quint64(::getuid())));
    for (const QByteArray &part : {realFolder(folder), QFile::encodeName(unmarked), QFile::encodeName(extension)}) {
        hash.addData(QByteArray::number(part.size()));
        hash.addData(part);
    }
    return QString::fromLatin1(hash.result().toHex().left(kMarkChars));
}

bool isBase36(QStringView text)
{
    return !text.isEmpty() && text.size() <= kMaxRandomPartChars && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
    });
}

// The process that made the temporary file fileName in folder; none for a name this program
// did not give.
std::optional<pid_t> creatorOfTemporary(const QString &folder, const QString &fileName)
{
    const qsizetype at = fileName.lastIndexOf(kTemporaryMark);
    if (!fileName.startsWith(u'.') || at < 0)
        return std::nullopt;
    const qsizetype randomStart = at + kTemporaryMark.size();
    const qsizetype pidStart = fileName.indexOf(u'-', randomStart) + 1;
    const qsizetype markStart = pidStart > 0 ? fileName.indexOf(u'-', pidStart) + 1 : 0;
    if (pidStart <= 0 || markStart <= 0 || fileName.size() < markStart + kMarkChars)
        return std::nullopt;
    bool isNumber = false;
    const qlonglong pid = fileName.mid(pidStart, markStart - 1 - pidStart).toLongLong(&isNumber);
    if (!isNumber || pid <= 0 || !isBase36(QStringView(fileName).mid(randomStart, pidStart - 1 - randomStart)))
        return std::nullopt;
    const QString extension = fileName.mid(markStart + kMarkChars);
    if (fileName.mid(markStart, kMarkChars) != markOf(folder, fileName.left(markStart), extension))
        return std::nullopt;
    return pid_t(pid);
}

struct TCloseDir {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

std::mutex &lookedAtLock()
{
    static std::mutex lock;
    return lock;
}

QSet<QString> &lookedAt()
{
    static QSet<QString> folders;
    return folders;
}

} // namespace

QString FolderOfPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString TemporaryNameBeside(const QString &target, const QString &extension)
{
    const QString random = QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString tail = kTemporaryMark + random + u'-' + QString::number(::getpid()) + u'-';
    // The marks around the name would push a long one past the component limit, so that the
    // file could never be saved: its name is shortened in the temporary one instead.
    const qsizetype fixedBytes = 1 + QFile::encodeName(tail).size() + kMarkChars + QFile::encodeName(extension).size();
    static_assert(kMaxRandomPartChars + kMaxPidChars + kMarkChars + 12 < kMaxNameBytes);
    QString base = target.mid(target.lastIndexOf(u'/') + 1);
    while (!base.isEmpty() && QFile::encodeName(base).size() + fixedBytes > kMaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    const QString folder = FolderOfPath(target);
    const QString unmarked = u'.' + base + tail;
    return folder + u'/' + unmarked + markOf(folder, unmarked, extension) + extension;
}

bool CreatorGone(pid_t pid, time_t changed)
{
    struct sysinfo info {};
    if (::sysinfo(&info) == 0 && changed < std::time(nullptr) - info.uptime)
        return true;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool IsOwnTemporaryName(const QString &folder, const QString &fileName)
{
    return creatorOfTemporary(folder, fileName).has_value();
}

int RemoveOwnLeftoversIn(const QString &folder, qint64 minimumAgeSeconds)
{
    const QByteArray folderPath = QFile::encodeName(folder);
    const std::unique_ptr<DIR, TCloseDir> dir(::opendir(folderPath.constData()));
    if (!dir)
        return 0;
    // Whole seconds on both sides would let a file changed a moment ago pass for one a second
    // older: the age is compared to the nanosecond.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = now.tv_sec - time_t(minimumAgeSeconds);
    const auto changedBeforeNewest = [&](const struct timespec &changed) {
        return changed.tv_sec < newest || (changed.tv_sec == newest && changed.tv_nsec <= now.tv_nsec);
    };
    int removed = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.' || !std::strstr(entry->d_name, ".qvtmp-"))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const std::optional<pid_t> creator = creatorOfTemporary(folder, name);
        if (!creator)
            continue;
        const QByteArray path = folderPath + '/' + entry->d_name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
            || !changedBeforeNewest(st.st_ctim))
            continue;
        if (CreatorGone(*creator, st.st_ctime) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

void RemoveOwnLeftoversOnce(const QString &folder)
{
    {
        std::lock_guard guard(lookedAtLock());
        if (lookedAt().contains(folder))
            return;
        lookedAt().insert(folder);
    }
    RemoveOwnLeftoversIn(folder, gMinimumAge.load());
}

void SetLeftoverMinimumAgeForTests(qint64 seconds)
{
    gMinimumAge.store(seconds < 0 ? kLeftoverMinimumAgeSeconds : seconds);
    std::lock_guard guard(lookedAtLock());
    lookedAt().clear();
}
