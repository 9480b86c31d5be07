#include "platform/files/InPlaceRewrite.h"

#include "platform/files/NewFileBeside.h"
#include "platform/files/RegularFile.h"
#include "platform/files/RewriteNote.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kChunkSize = 1 << 20;
// A first change this near the start is copied from the start: the copy is then the whole file
// as it was, which a user can take as it is, for a few more bytes.
constexpr qint64 kWholeCopyBelow = 1 << 20;
constexpr qint64 kRoomMarginBlocks = 4; // rounding of the copy and the grown file to blocks

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString reasonOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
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
    std::vector<char> old(size_t(std::min(common, kChunkSize)));
    std::vector<char> fresh(old.size());
    file.SetPosition(0);
    for (qint64 at = 0; at < common;) {
        const qint64 n = std::min<qint64>(qint64(old.size()), common - at);
        file.ReadBuffer(old.data(), n);
        ReadFully(newFd, at, fresh.data(), n, target);
        const auto differ = std::mismatch(old.begin(), old.begin() + n, fresh.begin());
        if (differ.first != old.begin() + n)
            return at + (differ.first - old.begin());
        at += n;
    }
    return common;
}

// The file opened for writing, not through a link, and locked against every other save for the
// life of the stream; refused in words when it cannot be opened, another save holds it, or it
// is no longer the file that original describes.
std::unique_ptr<TFileStream> openForRewrite(const QString &target, const struct stat &original)
{
    const int fd = OpenRegularFile(QFile::encodeName(target), O_RDWR | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        const QString why = original.st_nlink > 1
                                ? QStringLiteral("has further names (hard links), so it can only be written in place")
                                : QStringLiteral("belongs to another user, so it can only be written in place");
        throw EFileReplaceError(
            QStringLiteral("\"%1\" %2, and it cannot be opened for writing: %3. It was not changed.")
                .arg(target, why, errorText(err)));
    }
    auto file = std::make_unique<TFileStream>(fd, target);
    LockForSaving(fd, target, true);
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != original.st_dev || now.st_ino != original.st_ino)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" was replaced by another file while it was saved. It was not changed.").arg(target));
    if (now.st_size != original.st_size || now.st_mtim.tv_sec != original.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != original.st_mtim.tv_nsec)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" was changed by another program while it was saved. It was not changed.")
                .arg(target));
    return file;
}

// Refuses the save in words when the disk of folder has less than needed bytes free.
void requireRoom(const QString &folder, qint64 needed, const QString &what, const QString &target)
{
    struct statvfs fs {};
    if (needed <= 0 || ::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return; // the writes tell
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    needed += kRoomMarginBlocks * qint64(fs.f_frsize);
    if (free < needed)
        throw EFileReplaceError(QStringLiteral("The disk of \"%1\" has no room for %2 (%3 bytes needed, %4 free). "
                                               "\"%5\" was not changed.")
                                    .arg(folder, what)
                                    .arg(needed)
                                    .arg(free)
                                    .arg(target));
}

quint64 deviceOf(const QString &folder)
{
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
}

// Room for the record in the record folder and for the file's growth on its own disk, which
// may be one disk.
void checkRoom(const QString &target, const QString &recordFolder, qint64 recordBytes, qint64 growth)
{
    const QString fileFolder = FolderOfPath(target);
    const QString copyWhat =
        QStringLiteral("the copy of \"%1\" that a save in its own place keeps until it is done").arg(target);
    if (recordFolder.isEmpty() || deviceOf(recordFolder) == deviceOf(fileFolder)) {
        requireRoom(fileFolder, recordBytes + growth, copyWhat, target);
        return;
    }
    requireRoom(recordFolder, recordBytes, copyWhat, target);
    requireRoom(fileFolder, growth, QStringLiteral("the longer file"), target);
}

// The bytes of the note that follows a copy of span: its digests make most of it.
qint64 noteBytesFor(const TRewriteSpan &span, const QString &target)
{
    const qint64 blocks = (std::max(span.oldLength, span.newLength) - span.savedFrom) / kRewriteBlockSize + 4;
    return 2 * blocks * qint64(sizeof(TBlockDigest)) + QFile::encodeName(target).size() + 256;
}

// Copies the old content from span.savedFrom on into out; with a digester, it digests the
// whole old content on the way.
void copyOldContent(int fileFd, TStream &out, const TRewriteSpan &span, TBlockDigester *digester, const QString &target)
{
    std::vector<char> chunk(size_t(std::min(std::max<qint64>(span.oldLength, 1), kChunkSize)));
    for (qint64 at = digester ? 0 : span.savedFrom; at < span.oldLength;) {
        const qint64 n = std::min<qint64>(qint64(chunk.size()), span.oldLength - at);
        ReadFully(fileFd, at, chunk.data(), n, target);
        if (digester)
            digester->add(chunk.data(), n);
        if (at + n > span.savedFrom) {
            const qint64 skip = std::max<qint64>(0, span.savedFrom - at);
            out.WriteBuffer(chunk.data() + skip, n - skip);
        }
        at += n;
    }
}

// The copy of what the rewrite overwrites. With a record folder it is a record there, with its
// note, flushed and named before the file is touched; without one, a file that never gets a
// name. The object keeps it open for the whole rewrite, so that putting the file back never
// reopens it by name, and removes it when it goes unless kept.
class TOldContentCopy {
public:
    TOldContentCopy(const QString &target, const struct stat &original, TFileStream &file, int newFd,
                    const TRewriteSpan &span)
    {
        note_.target = target;
        note_.device = quint64(original.st_dev);
        note_.inode = quint64(original.st_ino);
        note_.modified = original.st_mtim;
        note_.span = span;
        const QString folder = RewriteRecordFolder();
        try {
            if (folder.isEmpty())
                keepUnnamed(target, file);
            else
                keepRecord(folder, target, file, newFd);
        } catch (const EFileReplaceError &) {
            throw;
        } catch (const EStreamError &e) {
            throw refused(target, reasonOf(e));
        }
    }
    ~TOldContentCopy()
    {
        if (!path_.isEmpty() && !kept_)
            ::unlink(QFile::encodeName(path_).constData());
    }
    TOldContentCopy(const TOldContentCopy &) = delete;
    TOldContentCopy &operator=(const TOldContentCopy &) = delete;

    TFileStream &stream() { return *stream_; }
    const TRewriteNote &note() const { return note_; }
    // Where the copy is kept; empty when it has no name.
    const QString &path() const { return path_; }
    // The copy outlives the process: the next start puts the file back.
    void keep() { kept_ = true; }

private:
    static EFileReplaceError refused(const QString &target, const QString &reason)
    {
        return EFileReplaceError(
            QStringLiteral("Cannot keep a copy of \"%1\" before writing it in its own place: %2. It was not changed.")
                .arg(target, reason));
    }

    void keepUnnamed(const QString &target, TFileStream &file)
    {
        checkRoom(target, QString(), note_.copyLength(), note_.span.newLength - note_.span.oldLength);
        unnamed_ = std::make_unique<TNewFileBeside>(target);
        copyOldContent(file.Handle(), unnamed_->Stream(), note_.span, nullptr, target);
        stream_ = &unnamed_->Stream();
    }

    void keepRecord(const QString &folder, const QString &target, TFileStream &file, int newFd)
    {
        if (const QString refusal = PrepareRewriteRecordFolder(); !refusal.isEmpty())
            throw refused(target, refusal);
        const TRewriteSpan &span = note_.span;
        checkRoom(target, folder, note_.copyLength() + noteBytesFor(span, target), span.newLength - span.oldLength);
        const QString path = folder + u'/' + NewRewriteRecordName(target, span.savedFrom);
        TNewFileBeside record(path);
        TBlockDigester oldDigester(span, 0, span.oldLength);
        copyOldContent(file.Handle(), record.Stream(), span, &oldDigester, target);
        note_.oldDigests = oldDigester.take();
        // Before savedFrom the new content is the old one.
        note_.newDigests.assign(note_.oldDigests.begin(), note_.oldDigests.begin() + (span.savedFrom > 0 ? 1 : 0));
        for (const TBlockDigest &digest :
             DigestBlocksOf(newFd, span.savedFrom, span, span.savedFrom, span.newLength, target))
            note_.newDigests.push_back(digest);
        note_.born = BirthTimeOf(file.Handle());
        note_.fileSystem = FileSystemIdOf(file.Handle());
        struct stat own {};
        if (::fstat(record.Stream().Handle(), &own) != 0)
            throw refused(target, errorText(errno));
        note_.recordDevice = quint64(own.st_dev);
        note_.recordInode = quint64(own.st_ino);
        note_.maker = ::getpid();
        note_.publishedMs = QDateTime::currentMSecsSinceEpoch();
        record.Stream().WriteBytes(EncodeRewriteNote(note_));
        record.Stream().FlushToDisk();
        // Held before the record has a name, so that no start ever finds it named and free
        // while this save runs; the process's end, however it comes, lets it go.
        if (const int err = LockRewriteRecord(record.Stream().Handle()))
            throw refused(target, errorText(err));
        // Publishing closes the record's own descriptor: a second one keeps it open.
        const int held = ::fcntl(record.Stream().Handle(), F_DUPFD_CLOEXEC, 0);
        if (held < 0)
            throw refused(target, errorText(errno));
        held_ = std::make_unique<TFileStream>(held, path);
        // Flushed at once also inside a batch, whose flush would come only after the file is written.
        const int published = record.Publish(false, TFolderFlush::Now);
        if (record.Named())
            path_ = path; // removed again when the save goes no further
        if (published != 0)
            throw refused(target, errorText(published));
        stream_ = held_.get();
    }

    TRewriteNote note_;
    std::unique_ptr<TNewFileBeside> unnamed_;
    std::unique_ptr<TFileStream> held_;
    TFileStream *stream_ = nullptr;
    QString path_;
    bool kept_ = false;
};

void writeNewContent(TFileStream &file, int newFd, qint64 from, qint64 newLength, const QString &target)
{
    std::vector<char> block(size_t(std::min(std::max<qint64>(newLength - from, 1), kChunkSize)));
    file.SetPosition(from);
    for (qint64 at = from; at < newLength;) {
        const qint64 n = std::min<qint64>(qint64(block.size()), newLength - at);
        ReadFully(newFd, at, block.data(), n, target);
        file.WriteBuffer(block.data(), n);
        at += n;
    }
    file.SetSize(newLength);
    file.FlushToDisk();
}

} // namespace

void LockForSaving(int fd, const QString &target, bool forWriting)
{
    struct flock lock {};
    lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || LocksUnsupported(errno))
        return;
    if (errno == EAGAIN || errno == EACCES)
        throw EFileReplaceError(
            QStringLiteral("\"%1\" is being saved by another program at this moment. It was not changed.").arg(target));
    throw EFileReplaceError(
        QStringLiteral("Cannot lock \"%1\" for saving: %2. It was not changed.").arg(target, errorText(errno)));
}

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
            KeepModificationTime(file->Handle(), original.st_mtim);
        return;
    }

    const TRewriteSpan span{oldLength, newLength, from < kWholeCopyBelow ? 0 : from - from % kRewriteBlockSize};
    TOldContentCopy copy(target, original, *file, newFd, span);
    try {
        writeNewContent(*file, newFd, from, newLength, target);
    } catch (const std::exception &e) {
        const QString reason = reasonOf(e);
        try {
            PutBackOldContent(*file, copy.stream(), copy.note());
        } catch (const std::exception &again) {
            copy.keep();
            const QString kept = copy.path().isEmpty()
                                     ? QStringLiteral("It may be damaged.")
                                     : QStringLiteral("The old content is kept in \"%1\"; the next start puts it back.")
                                           .arg(copy.path());
            throw EFileReplaceError(
                QStringLiteral("Cannot write \"%1\" in its own place (%2), nor put its old content back (%3). %4")
                    .arg(target, reason, reasonOf(again), kept));
        }
        throw EFileReplaceError(
            QStringLiteral("Cannot write \"%1\" in its own place: %2. It was put back as it was.").arg(target, reason));
    }
    if (keepModificationTime)
        KeepModificationTime(file->Handle(), original.st_mtim);
}
