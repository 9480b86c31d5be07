#include "platform/files/RewriteRecovery.h"

#include "platform/files/NewFileBeside.h"
#include "platform/files/OwnLeftovers.h"
#include "platform/files/RegularFile.h"
#include "platform/files/RewriteNote.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TKind = TRewriteFinding::TKind;

// What the check of one record came to.
enum class TOutcome {
    Restored,
    FoundOld,
    FoundNew,
    Told, // the finding is for the user
    Busy, // another save holds the file: looked at again at the next start
};

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

struct TCloseDir {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

QStringList recordNamesIn(const QString &folder)
{
    QStringList names;
    const std::unique_ptr<DIR, TCloseDir> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir.get()))
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    return names;
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a file on device, whose file system has the id fileSystem, lies on the noted file
// system: the same device, or, for a disk mounted again through another device (a removable
// disk plugged in again), the same id of the file system's own.
bool onNotedFileSystem(quint64 device, quint64 fileSystem, const TRewriteNote &note)
{
    return device == note.device || (note.fileSystem != 0 && fileSystem == note.fileSystem);
}

// Whether the file open as fd is the one the note was made for: on the noted file system, the
// noted inode, and, where the file system keeps it, the same time of making (an inode number
// is given to a new file once the old one is gone).
bool isNotedFile(int fd, const TRewriteNote &note)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || quint64(st.st_ino) != note.inode
        || !onNotedFileSystem(quint64(st.st_dev), FileSystemIdOf(fd), note))
        return false;
    const struct timespec born = BirthTimeOf(fd);
    return note.born.tv_sec < 0 || born.tv_sec < 0 || sameTime(born, note.born);
}

// The file of the note, opened by the noted path without following a link, for writing where
// the system lets the process (writeError then 0), else for reading. -1 with errno set when
// it cannot be opened at all.
int openNotedFile(const TRewriteNote &note, int &writeError)
{
    const QByteArray path = QFile::encodeName(note.target);
    int fd = OpenRegularFile(path, O_RDWR | O_NOFOLLOW);
    writeError = fd < 0 ? errno : 0;
    if (fd < 0)
        fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
    return fd;
}

// Checks the file of one record and puts it back when that is provably right; fills finding
// when the user is to be told.
TOutcome examine(const TRewriteNote &note, TFileStream &record, TRewriteFinding &finding)
{
    const auto tell = [&finding](TKind kind, const QString &reason = {}) {
        finding.kind = kind;
        finding.reason = reason;
        return TOutcome::Told;
    };
    struct stat st {};
    if (::lstat(QFile::encodeName(note.target).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? tell(TKind::NotFound) : tell(TKind::NotPutBack, errorText(errno));
    // Another device may still be the noted file system: the file itself tells (isNotedFile).
    if (!S_ISREG(st.st_mode) || quint64(st.st_ino) != note.inode)
        return tell(TKind::Replaced);
    int writeError = 0;
    const int fd = openNotedFile(note, writeError);
    if (fd < 0)
        return errno == ENOENT                                       ? tell(TKind::NotFound)
               : errno == ELOOP || errno == ENXIO || errno == EISDIR ? tell(TKind::Replaced)
                                                                     : tell(TKind::NotPutBack, errorText(errno));
    TFileStream file(fd, note.target);
    if (!isNotedFile(fd, note))
        return tell(TKind::Replaced);
    struct flock lock {};
    lock.l_type = writeError == 0 ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES))
        return TOutcome::Busy;

    switch (ClassifyRewrittenFile(fd, note.span, note.oldDigests, note.newDigests, note.target)) {
    case TRewriteContent::Old:
        if (writeError == 0)
            KeepModificationTime(fd, note.modified);
        return TOutcome::FoundOld;
    case TRewriteContent::New: return TOutcome::FoundNew;
    case TRewriteContent::Other: return tell(TKind::ChangedSince);
    case TRewriteContent::Mixed: break;
    }
    if (!RecordHoldsOldContent(record, note))
        return tell(TKind::CopyDamaged);
    if (writeError != 0)
        return tell(TKind::NotPutBack, errorText(writeError));
    try {
        PutBackOldContent(file, record, note);
    } catch (const EStreamError &e) {
        return tell(TKind::NotPutBack, QString::fromUtf8(e.what()));
    }
    return TOutcome::Restored;
}

// Whether the save that made the record open as fd still runs: it holds its record locked.
// Only where the record folder keeps no locks does the maker's process number tell, and a
// process that got the number since is then taken for the saver.
bool saverRuns(int fd, qint64 maker, const struct stat &st)
{
    if (const std::optional<bool> held = RewriteRecordHeld(fd))
        return *held;
    return maker != ::getpid() && !CreatorGone(pid_t(maker), st.st_ctime);
}

// Checks the record at path, made by the process maker, and counts what came of it.
void checkRecord(const QString &path, qint64 maker, TRewriteRecovery &result)
{
    struct stat st {};
    const int fd = OpenRewriteRecord(path, O_RDONLY, st);
    if (fd < 0)
        return;
    TFileStream record(fd, path);
    const std::optional<TRewriteNote> note = ReadRewriteNote(fd, st.st_size, path);
    // A copy that was told of has no note; a record that is not where it was made (copied back
    // from elsewhere) is not applied.
    if (!note || note->maker != maker || note->recordDevice != quint64(st.st_dev)
        || note->recordInode != quint64(st.st_ino))
        return;
    if (saverRuns(fd, maker, st))
        return;
    TRewriteFinding finding;
    finding.file = note->target;
    finding.copy = path;
    finding.copyFrom = note->span.savedFrom;
    finding.savedAtMs = note->publishedMs;
    TOutcome outcome = TOutcome::Told;
    try {
        outcome = examine(*note, record, finding);
    } catch (const EStreamError &e) {
        finding.kind = TKind::NotPutBack;
        finding.reason = QString::fromUtf8(e.what());
    }
    switch (outcome) {
    case TOutcome::Restored: ++result.restored; break;
    case TOutcome::FoundOld: ++result.foundOld; break;
    case TOutcome::FoundNew: ++result.foundNew; break;
    case TOutcome::Told:
        ++result.leftAlone;
        result.toTell << finding;
        return;
    case TOutcome::Busy: return;
    }
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace

TRewriteRecovery RecoverInterruptedRewrites()
{
    TRewriteRecovery result;
    const QString folder = RewriteRecordFolder();
    struct stat st {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return result; // no save in place was ever made
    if (const QString refusal = PrepareRewriteRecordFolder(); !refusal.isEmpty())
        throw EFileReplaceError(QStringLiteral("The records of saves cut short were not looked at: %1").arg(refusal));
    for (const QString &name : recordNamesIn(folder))
        if (const std::optional<qint64> maker = RewriteRecordMaker(name))
            checkRecord(folder + u'/' + name, *maker, result);
    return result;
}

void ForgetToldRewrites(const TRewriteRecovery &recovery, TNotFoundRecords notFound)
{
    for (const TRewriteFinding &finding : recovery.toTell) {
        if (finding.kind == TKind::NotPutBack
            || (finding.kind == TKind::NotFound && notFound == TNotFoundRecords::KeepLooking))
            continue;
        struct stat st {};
        const int fd = OpenRewriteRecord(finding.copy, O_RDWR, st);
        if (fd < 0)
            continue;
        TFileStream record(fd, finding.copy);
        try {
            const std::optional<TRewriteNote> note = ReadRewriteNote(fd, st.st_size, finding.copy);
            if (note && note->recordDevice == quint64(st.st_dev) && note->recordInode == quint64(st.st_ino))
                record.SetSize(note->copyLength());
        } catch (const EStreamError &) {
            // told again at the next start
        }
    }
}
