#include "platform/files/InPlaceRewrite.h"

#include "platform/files/NewFileBeside.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kCopyMagic[8] = {'Q', 'V', 'K', 'E', 'E', 'P', '0', '1'};
constexpr qint64 kBlockSize = 1 << 20;
constexpr qint64 kMaxHeaderBytes = 4096; // a name is at most 255 bytes
constexpr qint64 kRoomMarginBlocks = 4;  // rounding of the copy and the grown file to blocks

QString gRecordFolder;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString reasonOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// What a copy aside holds besides the saved bytes, which follow it: whose they are and what
// the file was before.
struct TCopyHeader {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 oldLength = 0;
    qint64 savedFrom = 0;
    qint64 timeSeconds = 0;
    qint64 timeNanoseconds = 0;
    QByteArray name; // the file's name in the copy's folder
};

QByteArray encoded(const TCopyHeader &header)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.writeRawData(kCopyMagic, sizeof kCopyMagic);
    out << header.device << header.inode << header.oldLength << header.savedFrom << header.timeSeconds
        << header.timeNanoseconds << header.name;
    return bytes;
}

std::optional<TCopyHeader> decoded(const QByteArray &bytes, qint64 &headerSize)
{
    QDataStream in(bytes);
    char magic[sizeof kCopyMagic] = {};
    if (in.readRawData(magic, sizeof magic) != int(sizeof magic) || std::memcmp(magic, kCopyMagic, sizeof magic) != 0)
        return std::nullopt;
    TCopyHeader header;
    in >> header.device >> header.inode >> header.oldLength >> header.savedFrom >> header.timeSeconds
        >> header.timeNanoseconds >> header.name;
    if (in.status() != QDataStream::Ok || header.name.isEmpty() || header.savedFrom < 0
        || header.savedFrom > header.oldLength)
        return std::nullopt;
    headerSize = in.device()->pos();
    return header;
}

// Reads count bytes at offset of fd, past the stream that wrote them: a writer may have
// written through the handle, which the stream's kept position and size do not see.
void readAt(int fd, qint64 offset, char *buffer, qint64 count, const QString &target)
{
    while (count > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError(QStringLiteral("Cannot read the new content of \"%1\": %2")
                                 .arg(target, errorText(n < 0 ? errno : EIO)));
        buffer += n;
        offset += n;
        count -= n;
    }
}

qint64 sizeOf(int fd, const QString &target)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EFileReplaceError(QStringLiteral("Cannot examine \"%1\": %2").arg(target, errorText(errno)));
    return st.st_size;
}

// The first byte where the file and the new content differ; the shorter length when one
// begins with the other.
qint64 firstDifference(TFileStream &file, int newFd, qint64 newLength, const QString &target)
{
    const qint64 common = std::min<qint64>(file.Size(), newLength);
    std::vector<char> old(size_t(std::min(common, kBlockSize)));
    std::vector<char> fresh(old.size());
    file.SetPosition(0);
    for (qint64 at = 0; at < common;) {
        const qint64 n = std::min<qint64>(qint64(old.size()), common - at);
        file.ReadBuffer(old.data(), n);
        readAt(newFd, at, fresh.data(), n, target);
        const auto differ = std::mismatch(old.begin(), old.begin() + n, fresh.begin());
        if (differ.first != old.begin() + n)
            return at + (differ.first - old.begin());
        at += n;
    }
    return common;
}

// The file opened for writing, refused in words when it cannot be or is no longer the file
// that original describes.
std::unique_ptr<TFileStream> openForRewrite(const QString &target, const struct stat &original)
{
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(target, TFileMode::fmOpenReadWrite);
    } catch (const EFOpenError &e) {
        const QString why = original.st_nlink > 1
                                ? QStringLiteral("has further names (hard links), so it can only be written in place")
                                : QStringLiteral("belongs to another user, so it can only be written in place");
        throw EFileReplaceError(
            QStringLiteral("\"%1\" %2, and it cannot be opened for writing: %3. It was not changed.")
                .arg(target, why, errorText(e.SystemError() ? e.SystemError() : EACCES)));
    }
    struct stat now {};
    if (::fstat(file->Handle(), &now) != 0 || now.st_dev != original.st_dev || now.st_ino != original.st_ino)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" was replaced by another file while it was saved. It was not changed.").arg(target));
    return file;
}

void checkRoom(const QString &target, qint64 needed)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(FolderOfPath(target)).constData(), &fs) != 0)
        return; // the writes of the copy tell
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    needed += kRoomMarginBlocks * qint64(fs.f_frsize);
    if (free < needed)
        throw EFileReplaceError(
            QStringLiteral("The disk of \"%1\" has no room for the copy that a save in its own place "
                           "keeps until it is done (%2 bytes needed, %3 free). It was not changed.")
                .arg(target)
                .arg(needed)
                .arg(free));
}

void setTime(int fd, const struct timespec &modified)
{
    // Only the owner may set a time of its choice: another user's file keeps the time of the
    // write, which is no reason to fail a save that is done.
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ::futimens(fd, times);
}

// The note in the record folder that names a copy while it exists: a link to the copy, named
// after the process that made it.
class TRewriteNote {
public:
    TRewriteNote(const QString &copyPath, const QString &target)
    {
        if (gRecordFolder.isEmpty())
            return;
        QDir().mkpath(gRecordFolder);
        const QString name =
            QString::number(::getpid()) + u'-' + QString::number(QRandomGenerator::system()->generate64(), 36);
        const QString path = QDir(gRecordFolder).filePath(name);
        int err =
            ::symlink(QFile::encodeName(copyPath).constData(), QFile::encodeName(path).constData()) == 0 ? 0 : errno;
        if (err == 0) {
            path_ = path;
            err = SyncFolderOfNow(path);
        }
        if (err != 0)
            throw EFileReplaceError(
                QStringLiteral("Cannot note the copy of \"%1\" for the next start in \"%2\": %3. It was not changed.")
                    .arg(target, gRecordFolder, errorText(err)));
    }
    ~TRewriteNote()
    {
        if (path_.isEmpty() || kept_)
            return;
        ::unlink(QFile::encodeName(path_).constData());
        SyncFolderOfNow(path_);
    }
    TRewriteNote(const TRewriteNote &) = delete;
    TRewriteNote &operator=(const TRewriteNote &) = delete;

    // The copy outlives the process: the next start puts the file back.
    void keep() { kept_ = true; }

private:
    QString path_;
    bool kept_ = false;
};

// Writes the copy of what the rewrite overwrites under copyPath: complete and on the disk
// before it has its name.
void keepCopy(const QString &copyPath, const TCopyHeader &header, TFileStream &file, const QString &target)
{
    const auto refused = [&target](const QString &reason) {
        return EFileReplaceError(
            QStringLiteral("Cannot keep a copy of \"%1\" before writing it in its own place: %2. It was not changed.")
                .arg(target, reason));
    };
    try {
        TNewFileBeside copy(copyPath);
        copy.Stream().WriteBytes(encoded(header));
        if (const qint64 saved = header.oldLength - header.savedFrom; saved > 0) {
            file.SetPosition(header.savedFrom);
            copy.Stream().CopyFrom(file, saved);
        }
        copy.Stream().FlushToDisk();
        if (const int err = copy.Publish(false))
            throw refused(errorText(err));
    } catch (const EFileReplaceError &) {
        throw;
    } catch (const EStreamError &e) {
        throw refused(reasonOf(e));
    }
    if (const int err = SyncFolderOfNow(copyPath)) {
        ::unlink(QFile::encodeName(copyPath).constData());
        throw refused(errorText(err));
    }
}

void removeCopy(const QString &copyPath)
{
    ::unlink(QFile::encodeName(copyPath).constData());
    SyncFolderOfNow(copyPath);
}

// A copy aside, opened and checked.
struct TKeptCopy {
    std::unique_ptr<TFileStream> stream;
    TCopyHeader header;
    qint64 headerSize = 0;
};

// The copy at copyPath; none when it never got its name (the file was not touched then).
std::optional<TKeptCopy> openCopy(const QString &copyPath)
{
    TKeptCopy copy;
    try {
        copy.stream = std::make_unique<TFileStream>(copyPath, TFileMode::fmOpenRead);
    } catch (const EFOpenError &e) {
        if (e.SystemError() == ENOENT)
            return std::nullopt;
        throw;
    }
    const std::optional<TCopyHeader> header = decoded(copy.stream->ReadBytes(kMaxHeaderBytes), copy.headerSize);
    if (!header || copy.stream->Size() - copy.headerSize != header->oldLength - header->savedFrom)
        throw EFileReplaceError(
            QStringLiteral("The copy \"%1\" kept during a save is not one the program can use.").arg(copyPath));
    copy.header = *header;
    return copy;
}

QString fileOfCopy(const QString &copyPath, const TCopyHeader &header)
{
    return FolderOfPath(copyPath) + u'/' + QFile::decodeName(header.name);
}

// Puts the copied bytes back into file, with its old length and time, flushed to the disk.
void putBack(TFileStream &file, TKeptCopy &copy, const QString &copyPath)
{
    struct stat now {};
    if (::fstat(file.Handle(), &now) != 0 || quint64(now.st_dev) != copy.header.device
        || quint64(now.st_ino) != copy.header.inode)
        throw EFileReplaceError(QStringLiteral("\"%1\" is no longer the file that the copy \"%2\" was kept of.")
                                    .arg(file.FileName(), copyPath));
    if (const qint64 saved = copy.header.oldLength - copy.header.savedFrom; saved > 0) {
        copy.stream->SetPosition(copy.headerSize);
        file.SetPosition(copy.header.savedFrom);
        file.CopyFrom(*copy.stream, saved);
    }
    file.SetSize(copy.header.oldLength);
    file.FlushToDisk();
    setTime(file.Handle(), {time_t(copy.header.timeSeconds), long(copy.header.timeNanoseconds)});
}

// Puts back the file that the copy at copyPath was kept of and removes the copy; false when
// there is no copy. Raises when it cannot.
bool restoreFromCopy(const QString &copyPath)
{
    std::optional<TKeptCopy> copy = openCopy(copyPath);
    if (!copy)
        return false;
    TFileStream file(fileOfCopy(copyPath, copy->header), TFileMode::fmOpenReadWrite);
    putBack(file, *copy, copyPath);
    copy.reset();
    removeCopy(copyPath);
    return true;
}

void writeNewContent(TFileStream &file, int newFd, qint64 from, qint64 newLength, const QString &target)
{
    std::vector<char> block(size_t(std::min(std::max<qint64>(newLength - from, 1), kBlockSize)));
    file.SetPosition(from);
    for (qint64 at = from; at < newLength;) {
        const qint64 n = std::min<qint64>(qint64(block.size()), newLength - at);
        readAt(newFd, at, block.data(), n, target);
        file.WriteBuffer(block.data(), n);
        at += n;
    }
    file.SetSize(newLength);
    file.FlushToDisk();
}

} // namespace

void RewriteInPlace(const QString &target, const struct stat &original, TFileStream &newContent,
                    bool keepModificationTime)
{
    const std::unique_ptr<TFileStream> file = openForRewrite(target, original);
    const int newFd = newContent.Handle();
    const qint64 oldLength = file->Size();
    const qint64 newLength = sizeOf(newFd, target);
    const qint64 from = firstDifference(*file, newFd, newLength, target);
    if (from == oldLength && from == newLength) {
        if (keepModificationTime)
            setTime(file->Handle(), original.st_mtim);
        return;
    }

    TCopyHeader header;
    header.device = quint64(original.st_dev);
    header.inode = quint64(original.st_ino);
    header.oldLength = oldLength;
    header.savedFrom = from;
    header.timeSeconds = qint64(original.st_mtim.tv_sec);
    header.timeNanoseconds = qint64(original.st_mtim.tv_nsec);
    header.name = QFile::encodeName(target.mid(target.lastIndexOf(u'/') + 1));
    checkRoom(target, encoded(header).size() + (oldLength - from) + std::max<qint64>(0, newLength - oldLength));

    const QString copyPath = TemporaryNameBeside(target, kRewriteCopyExtension);
    TRewriteNote note(copyPath, target);
    keepCopy(copyPath, header, *file, target);
    try {
        writeNewContent(*file, newFd, from, newLength, target);
    } catch (const std::exception &e) {
        const QString reason = reasonOf(e);
        try {
            std::optional<TKeptCopy> copy = openCopy(copyPath);
            if (!copy)
                throw EFileReplaceError(QStringLiteral("the copy \"%1\" is gone").arg(copyPath));
            putBack(*file, *copy, copyPath);
        } catch (const std::exception &again) {
            note.keep();
            throw EFileReplaceError(QStringLiteral("Cannot write \"%1\" in its own place (%2), nor put its old content "
                                                   "back (%3). The old content is kept in \"%4\"; the next start puts "
                                                   "it back.")
                                        .arg(target, reason, reasonOf(again), copyPath));
        }
        removeCopy(copyPath);
        throw EFileReplaceError(
            QStringLiteral("Cannot write \"%1\" in its own place: %2. It was put back as it was.").arg(target, reason));
    }
    if (keepModificationTime)
        setTime(file->Handle(), original.st_mtim);
    removeCopy(copyPath);
}

void SetRewriteRecordFolder(const QString &folder)
{
    gRecordFolder = folder;
}

TRewriteRecovery RecoverInterruptedRewrites()
{
    TRewriteRecovery result;
    if (gRecordFolder.isEmpty())
        return result;
    QStringList notes;
    const QByteArray folder = QFile::encodeName(gRecordFolder);
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                notes << QFile::decodeName(entry->d_name);
        ::closedir(dir);
    }
    for (const QString &name : notes) {
        const QByteArray note = folder + '/' + QFile::encodeName(name);
        struct stat st {};
        if (::lstat(note.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        // A note of this process's own number is a former process's: this one has not saved yet.
        bool isNumber = false;
        const pid_t maker = pid_t(name.section(u'-', 0, 0).toLongLong(&isNumber));
        if (isNumber && maker != ::getpid() && !CreatorGone(maker, st.st_ctime))
            continue;
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t n = ::readlink(note.constData(), text.data(), text.size());
        if (n <= 0 || size_t(n) >= text.size())
            continue;
        const QString copyPath = QFile::decodeName(QByteArray(text.data(), qsizetype(n)));
        try {
            if (restoreFromCopy(copyPath))
                ++result.restored;
            ::unlink(note.constData());
        } catch (const std::exception &e) {
            result.failures << QStringLiteral("A save in its own place was cut short and its file could not be put "
                                              "back from \"%1\" yet: %2")
                                   .arg(copyPath, reasonOf(e));
        }
    }
    if (!notes.isEmpty())
        SyncFolderOfNow(QFile::decodeName(folder) + QStringLiteral("/."));
    return result;
}
