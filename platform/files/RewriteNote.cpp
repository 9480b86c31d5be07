/*
 * Encodes, reads and applies the record of a rewrite in place: the old bytes from savedFrom on,
 * then a note, its checksum, its length and a magic at the very end. ReadRewriteNote therefore
 * works backwards from the end of the file. RecordHoldsOldContent compares the copied bytes with
 * the note's digests; PutBackOldContent writes them into the file without such a check, so it has
 * to be made before. The other functions name, open and lock records and identify files.
 */
#include "platform/files/RewriteNote.h"

#include "platform/files/OwnLeftovers.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr char kNoteMagic[8] = {'Q', 'V', 'N', 'O', 'T', 'E', '0', '1'};
constexpr int kChecksumBytes = 16;
constexpr qint64 kTailBytes = kChecksumBytes + 8 + sizeof kNoteMagic; // checksum, note length, magic
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxExtensionChars = 16;
const QString kPartSuffix = QStringLiteral(".part");

QString gRecordFolder;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray checksumOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_160).left(kChecksumBytes);
}

void writeDigests(QDataStream &out, const TBlockDigests &digests)
{
    out << quint64(digests.size());
    for (const TBlockDigest &digest : digests)
        out.writeRawData(digest.data(), int(digest.size()));
}

bool readDigests(QDataStream &in, TBlockDigests &digests, qint64 limit)
{
    quint64 count = 0;
    in >> count;
    // The limit is tested before resize, so that a wrong count cannot ask for a huge allocation: a
    // note of 1600 bytes holds at most 100 digests of 16 bytes.
    if (in.status() != QDataStream::Ok || count > quint64(limit))
        return false;
    digests.resize(count);
    for (TBlockDigest &digest : digests)
        if (in.readRawData(digest.data(), int(digest.size())) != int(digest.size()))
            return false;
    return true;
}

// How many blocks of span end at or before length.
qint64 blocksUpTo(const TRewriteSpan &span, qint64 length)
{
    qint64 count = 0;
    for (qint64 at = 0; at < length; at = NextRewriteBlockEnd(span, at))
        ++count;
    return count;
}

bool plausible(const TRewriteNote &note)
{
    // The tests on savedFrom come first because blocksUpTo walks the span. With savedFrom 8192,
    // old length 10000 and new length 13000 there must be 2 old digests and 4 new ones.
    const TRewriteSpan &span = note.span;
    return span.savedFrom >= 0 && span.savedFrom % kRewriteBlockSize == 0
           && span.savedFrom <= std::min(span.oldLength, span.newLength) && !note.target.isEmpty()
           && qint64(note.oldDigests.size()) == blocksUpTo(span, span.oldLength)
           && qint64(note.newDigests.size()) == blocksUpTo(span, span.newLength);
}

QByteArray readAt(int fd, qint64 offset, qint64 count, const QString &path)
{
    QByteArray bytes(count, Qt::Uninitialized);
    ReadFully(fd, offset, bytes.data(), count, path);
    return bytes;
}

} // namespace

void SetRewriteRecordFolder(const QString &folder)
{
    gRecordFolder = folder;
}

QString RewriteRecordFolder()
{
    return gRecordFolder;
}

QString UsualRewriteRecordFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Quarvelstone/Rewrites");
}

QString PrepareRewriteRecordFolder()
{
    const QString &folder = gRecordFolder;
    // mkpath makes the parents; the last folder is left to mkdir, so that it has mode 0700 from
    // the start. A failure of mkpath shows up as mkdir's error.
    QDir().mkpath(FolderOfPath(folder));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot make the folder \"%1\": %2").arg(folder, errorText(errno));
    struct stat st {};
    // lstat, so that a link to a folder is refused rather than followed.
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("Cannot examine the folder \"%1\": %2").arg(folder, errorText(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QStringLiteral("\"%1\" is not a folder of your own").arg(folder);
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("Cannot make the folder \"%1\" private: %2").arg(folder, errorText(errno));
    return {};
}

QByteArray EncodeRewriteNote(const TRewriteNote &note)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // ReadRewriteNote takes the fields in this same order, so a change here needs the same change
    // there.
    out << QFile::encodeName(note.target) << note.device << note.inode << qint64(note.born.tv_sec)
        << qint64(note.born.tv_nsec) << qint64(note.modified.tv_sec) << qint64(note.modified.tv_nsec)
        << note.span.oldLength << note.span.newLength << note.span.savedFrom << note.recordDevice << note.recordInode
        << note.publishedMs << note.maker;
    writeDigests(out, note.oldDigests);
    writeDigests(out, note.newDigests);
    out << note.fileSystem;
    QByteArray length(8, '\0');
    qToBigEndian(qint64(bytes.size()), length.data());
    return bytes + checksumOf(bytes) + length + QByteArray(kNoteMagic, sizeof kNoteMagic);
}

std::optional<TRewriteNote> ReadRewriteNote(int fd, qint64 size, const QString &path)
{
    if (size < kTailBytes)
        return std::nullopt;
    const QByteArray end = readAt(fd, size - 8 - qint64(sizeof kNoteMagic), 8 + sizeof kNoteMagic, path);
    if (std::memcmp(end.constData() + 8, kNoteMagic, sizeof kNoteMagic) != 0)
        return std::nullopt;
    const qint64 noteLength = qFromBigEndian<qint64>(end.constData());
    // Tested before the note's place is worked out and memory is taken. In a record of 5000 bytes
    // a note of 300 starts at 5000 - 32 - 300 = 4668.
    if (noteLength <= 0 || noteLength > size - kTailBytes)
        return std::nullopt;
    const qint64 noteAt = size - kTailBytes - noteLength;
    const QByteArray bytes = readAt(fd, noteAt, noteLength + kChecksumBytes, path);
    if (checksumOf(bytes.left(noteLength)) != bytes.mid(noteLength))
        return std::nullopt;

    TRewriteNote note;
    QDataStream in(bytes.left(noteLength));
    QByteArray target;
    qint64 bornSeconds = 0, bornNanoseconds = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    in >> target >> note.device >> note.inode >> bornSeconds >> bornNanoseconds >> modifiedSeconds
        >> modifiedNanoseconds >> note.span.oldLength >> note.span.newLength >> note.span.savedFrom >> note.recordDevice
        >> note.recordInode >> note.publishedMs >> note.maker;
    const qint64 digestLimit = noteLength / qint64(sizeof(TBlockDigest));
    if (in.status() != QDataStream::Ok || !readDigests(in, note.oldDigests, digestLimit)
        || !readDigests(in, note.newDigests, digestLimit) || in.status() != QDataStream::Ok)
        return std::nullopt;
    // Notes of earlier versions end before the file system's id.
    if (!in.atEnd())
        in >> note.fileSystem;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    note.target = QFile::decodeName(target);
    note.born = {time_t(bornSeconds), long(bornNanoseconds)};
    note.modified = {time_t(modifiedSeconds), long(modifiedNanoseconds)};
    // The note has to begin exactly where the copied old bytes end, or the record is refused.
    if (!plausible(note) || noteAt != note.copyLength())
        return std::nullopt;
    return note;
}

QString NewRewriteRecordName(const QString &target, qint64 savedFrom)
{
    const QString prefix =
        QString::number(::getpid()) + u'-' + QString::number(QRandomGenerator::system()->generate64(), 36) + u' ';
    // The suffix marks a copy that lacks the file's first savedFrom bytes and so is not the whole
    // file.
    const QString suffix = savedFrom > 0 ? kPartSuffix : QString();
    const QString name = target.mid(target.lastIndexOf(u'/') + 1);
    // A long name loses the end of its stem, so that it keeps its extension and still says
    // what the copy is.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 && name.size() - dot <= kMaxExtensionChars ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    // The limit is in encoded bytes, so the name is measured again after each cut. chop removes
    // one UTF-16 unit; a high surrogate left without its partner goes too.
    while (!stem.isEmpty() && QFile::encodeName(prefix + stem + extension + suffix).size() > kMaxNameBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return prefix + stem + extension + suffix;
}

std::optional<qint64> RewriteRecordMaker(const QString &fileName)
{
    // Matches the prefix that NewRewriteRecordName gives: for "4242-k3x9 song.flac" the maker is
    // 4242. Ten digits always fit in the number.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,10})-[0-9a-z]{1,13} "));
    const QRegularExpressionMatch match = form.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

int OpenRewriteRecord(const QString &path, int access, struct stat &st)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Each refusal here reads ENXIO, whatever its reason. A link as the last part of path has
    // already failed in open, because of O_NOFOLLOW.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

namespace {

struct flock wholeFile(short type)
{
    // Zero start and length cover the file to its end however it grows, and the F_OFD commands
    // require a zero l_pid.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

bool LocksUnsupported(int err)
{
    return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP;
}

int LockRewriteRecord(int fd)
{
    // The lock belongs to the open file description, so it lasts until the last descriptor of that
    // is closed, also by a kill. A result of 0 does not prove a lock: it is given where locks are
    // unsupported too.
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || LocksUnsupported(errno))
        return 0;
    return errno;
}

std::optional<bool> RewriteRecordHeld(int fd)
{
    // Asks whether a read lock could be had, which a write lock of another open file description
    // prevents. Failures other than missing support count as held.
    struct flock lock = wholeFile(F_RDLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return LocksUnsupported(errno) ? std::nullopt : std::optional<bool>(true);
    return lock.l_type != F_UNLCK;
}

quint64 FileSystemIdOf(int fd)
{
    struct stat st {};
    struct statfs fs {};
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0)
        return 0;
    const quint64 id = quint64(quint32(fs.f_fsid.__val[0])) | quint64(quint32(fs.f_fsid.__val[1])) << 32;
    // Many file systems make the id of their device, in one of the system's two encodings.
    const quint64 kernelDevice = quint64(major(st.st_dev)) << 20 | quint64(minor(st.st_dev));
    // Such an id says no more than the device number, which can change between mounts, so it
    // becomes 0, no id. Device 8:1 is 8388609 in the first encoding and 2049 in the second.
    return id == kernelDevice || id == quint64(st.st_dev) ? 0 : id;
}

struct timespec BirthTimeOf(int fd)
{
    struct statx st {};
    // statx can succeed without a birth time, so the mask is tested; {-1, 0} stands for none.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
        return {-1, 0};
    return {time_t(st.stx_btime.tv_sec), long(st.stx_btime.tv_nsec)};
}

void KeepModificationTime(int fd, const struct timespec &modified)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ::futimens(fd, times);
}

bool RecordHoldsOldContent(TFileStream &record, const TRewriteNote &note)
{
    const TRewriteSpan &span = note.span;
    const TBlockDigests copy =
        DigestBlocksOf(record.Handle(), 0, span, span.savedFrom, span.oldLength, record.FileName());
    // When savedFrom is above 0, the first old digest covers the bytes before it, which the record
    // does not hold.
    const auto first = note.oldDigests.begin() + (span.savedFrom > 0 ? 1 : 0);
    return std::equal(copy.begin(), copy.end(), first, note.oldDigests.end());
}

void PutBackOldContent(TFileStream &file, TFileStream &record, const TRewriteNote &note)
{
    if (note.copyLength() > 0) {
        record.SetPosition(0);
        file.SetPosition(note.span.savedFrom);
        file.CopyFrom(record, note.copyLength());
    }
    // With old length 10000, new length 13000 and savedFrom 8192, 1808 bytes were copied and the
    // last 3000 are cut off here. The modification time comes last because writing and cutting
    // change it.
    file.SetSize(note.span.oldLength);
    file.FlushToDisk();
    KeepModificationTime(file.Handle(), note.modified);
}
