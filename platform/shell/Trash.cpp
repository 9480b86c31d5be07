#include "platform/shell/Trash.h"

#include "platform/files/FileReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameAttempts = 100;
constexpr qsizetype kMaxNameBytes = 255; // one path component on the usual file systems
constexpr mode_t kPrivateFolderMode = 0700;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");
constexpr qsizetype kMaxUniqueMarkBytes = 14; // "." and a 64-bit number in base 36

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The mount point that holds path: the highest folder above it on the same device.
QByteArray topDirectoryOf(const QByteArray &folder, dev_t device)
{
    QByteArray current = folder;
    while (current != "/") {
        const QByteArray parent = folderOf(current);
        struct stat st {};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

// A folder of ours for the trash: made private when missing, never a link, never someone else's.
bool usableTrashFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

struct TTrashPlace {
    QByteArray trash;    // the folder holding files/ and info/
    QByteArray pathBase; // Path= is given relative to this folder; empty: absolute
};

// The trash for a file on device: the home trash for the data folder's device, else the
// shared trash of the file's mount when an administrator prepared one, else our own there.
bool trashFor(const QByteArray &file, dev_t device, TTrashPlace &place, QString &error)
{
    const QByteArray dataHome =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QDir().mkpath(QFile::decodeName(dataHome));
    struct stat home {};
    if (::stat(dataHome.constData(), &home) == 0 && home.st_dev == device) {
        place = {dataHome + "/Trash", {}};
        if (usableTrashFolder(place.trash))
            return true;
        error = QStringLiteral("The trash folder %1 cannot be used").arg(QFile::decodeName(place.trash));
        return false;
    }
    const QByteArray top = topDirectoryOf(folderOf(file), device);
    const QByteArray topPrefix = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat shared {};
    const QByteArray sharedTrash = topPrefix + "/.Trash";
    // Only a real folder with the sticky bit, so that users cannot remove each other's files.
    if (::lstat(sharedTrash.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        place = {sharedTrash + '/' + uid, top};
        if (usableTrashFolder(place.trash))
            return true;
    }
    place = {topPrefix + "/.Trash-" + uid, top};
    if (usableTrashFolder(place.trash))
        return true;
    error = QStringLiteral("The file system of this file has no trash that can be used");
    return false;
}

// The first bytes of a UTF-8 name, at most maxBytes, never ending inside a character.
QByteArray cutAtCharacterBoundary(const QByteArray &bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype end = maxBytes;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80) // bytes[end] continues a character
        --end;
    return bytes.left(end);
}

// A name for the trash that fits the component limit together with the info suffix and a
// unique mark: a long name is shortened, keeping its extension.
QByteArray trashNameFor(const QByteArray &name, int attempt)
{
    const qsizetype budget = kMaxNameBytes - kInfoSuffix.size() - (attempt > 0 ? kMaxUniqueMarkBytes : 0);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QByteArray();
    QByteArray stem = cutAtCharacterBoundary(name.left(name.size() - extension.size()), budget - extension.size());
    if (attempt > 0)
        stem += '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    return stem + extension;
}

QByteArray infoText(const QByteArray &path)
{
    return "[Trash Info]\nPath=" + TrashInfoPath(path) + "\nDeletionDate="
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
}

// Writes the info file; inside a batch it reaches the disk with the batch's flush.
bool writeInfo(int fd, const QByteArray &bytes, const QByteArray &path)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    if (const int err = SyncNewFile(fd, QFile::decodeName(path))) {
        errno = err;
        return false;
    }
    return true;
}

// The file's path with every link in its folders resolved (the file itself, when a link, stays
// the link): a folder reached through a link onto another file system must not be taken for
// that file system's top, and Path= must say where the file really was.
bool whereItLies(const QByteArray &path, QByteArray &real)
{
    const std::unique_ptr<char, void (*)(void *)> folder(::realpath(folderOf(path).constData(), nullptr), std::free);
    if (!folder)
        return false;
    const QByteArray resolved(folder.get());
    real = (resolved == "/" ? QByteArray() : resolved) + '/' + nameOf(path);
    return true;
}

} // namespace

QByteArray TrashInfoPath(const QByteArray &path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(path.size() * 3);
    for (const char c : path) {
        const uchar b = uchar(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
                           || (b != 0 && std::strchr("-._~/", b) != nullptr);
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[b >> 4];
            encoded += hex[b & 15];
        }
    }
    return encoded;
}

QString MoveToTrash(const QString &fileName)
{
    QByteArray file;
    if (!whereItLies(QFile::encodeName(QDir::cleanPath(QFileInfo(fileName).absoluteFilePath())), file))
        return systemText(errno);
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0)
        return systemText(errno);
    TTrashPlace place;
    QString error;
    if (!trashFor(file, st.st_dev, place, error))
        return error;
    const QByteArray files = place.trash + "/files";
    const QByteArray info = place.trash + "/info";
    if (!usableTrashFolder(files) || !usableTrashFolder(info))
        return QStringLiteral("The trash folder %1 cannot be used").arg(QFile::decodeName(place.trash));
    const QByteArray recorded =
        place.pathBase.isEmpty() ? file : file.mid(place.pathBase == "/" ? 1 : place.pathBase.size() + 1);

    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const QByteArray name = trashNameFor(nameOf(file), attempt);
        const QByteArray infoFile = info + '/' + name + kInfoSuffix;
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return systemText(errno);
        }
        const bool written = writeInfo(fd, infoText(recorded), infoFile);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.constData());
            return systemText(writeError);
        }
        const QByteArray target = files + '/' + name;
        const int renameError = RenameNoReplace(file, target);
        if (renameError == 0)
            return {};
        ::unlink(infoFile.constData());
        if (renameError != EEXIST)
            return systemText(renameError);
    }
    return QStringLiteral("No free name in the trash folder %1").arg(QFile::decodeName(place.trash));
}
