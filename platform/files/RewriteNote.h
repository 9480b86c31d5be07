#pragma once
// The record a rewrite in place keeps while it writes a file in the file's own inode: one file
// in the record folder, a folder of the user's own that no other user can change, holding the
// copy of the old content that the rewrite overwrites and, after it, the note of everything
// the next start needs to check and put back the file: the file's path, device, file system,
// inode and time of making, its old and new lengths and time, where the copy begins, the digests of the
// blocks of the old and the new content (RewriteBlocks.h), the record's own identity and when
// it was published. The record is written whole and flushed before it gets its name, and the
// file is written only after that, so a named record always holds a complete copy and its note.
// Nothing of it lies where another user could change it, and it is opened only without
// following links, as a file of the user's own with one name. Once the user has been told of a
// record that cannot be applied, the note is cut off and the copy stays under its visible name.

#include "platform/files/FileStream.h"
#include "platform/files/RewriteBlocks.h"

#include <QString>

#include <ctime>
#include <optional>
#include <sys/stat.h>

// The record folder; set at start, before any save. Without one a rewrite still puts the file
// back after a failure, but a killed one leaves nothing for the next start.
void SetRewriteRecordFolder(const QString &folder);
QString RewriteRecordFolder();
// The record folder of the program's own saves, the window's and qv-tags' alike, so that
// either one's next start puts back what the other's killed save left: "Rewrites" in the
// application-data folder.
QString UsualRewriteRecordFolder();

// Makes the record folder when it is missing (mode 0700) and checks that it is a folder of
// this user's, reached without a link, that no other user can write. Returns why not in words,
// naming the folder; an empty text when it is.
QString PrepareRewriteRecordFolder();

struct TRewriteNote {
    QString target;         // the file, by the path the save took
    quint64 device = 0;     // changes when a removable disk comes back under another device
    quint64 fileSystem = 0; // the file system's own id, which stays through a remount; 0: none
    quint64 inode = 0;
    struct timespec born {
        - 1, 0
    };                           // when the file was made; tv_sec -1 where the system does not say
    struct timespec modified {}; // the old modification time
    TRewriteSpan span;
    TBlockDigests oldDigests; // every block of the old content
    TBlockDigests newDigests; // every block of the new content
    quint64 recordDevice = 0; // the record's own identity
    quint64 recordInode = 0;
    qint64 publishedMs = 0; // when the record got its name, in ms since the epoch
    qint64 maker = 0;       // the process that made it

    qint64 copyLength() const { return span.oldLength - span.savedFrom; }
};

// The note as it follows the copy in the record, with what marks and checks it at its end.
QByteArray EncodeRewriteNote(const TRewriteNote &note);
// The note at the end of the record read through fd, which holds size bytes; none when the
// record ends in no intact note (a copy whose note was cut off once told) or its copy is not
// as long as the note says. Raises EReadError naming path.
std::optional<TRewriteNote> ReadRewriteNote(int fd, qint64 size, const QString &path);

// A name for the record of target in the record folder, visible and saying whose it is: the
// process, a random part, and the file's name (with ".part" when the copy begins after the
// file's start), short enough for the file system.
QString NewRewriteRecordName(const QString &target, qint64 savedFrom);
// The process that made the record named fileName; none for a name no rewrite gives.
std::optional<qint64> RewriteRecordMaker(const QString &fileName);

// Opens the record at path for access (O_RDONLY or O_RDWR) without following a link and
// takes it only when it is a regular file of this user's with one name, filling st. Returns
// the descriptor, or -1 with errno set (ENXIO for a record that is not such a file).
int OpenRewriteRecord(const QString &path, int access, struct stat &st);

// Whether a lock failed with err only because the file system keeps no locks (some network and
// user-space ones), where files and records go unlocked.
bool LocksUnsupported(int err);

// Marks the record open as fd (for writing) as its saver's for as long as the saver holds it
// open: an open file description lock, which the saver's end releases however it comes, so
// that a start never takes a process that merely got the saver's number for the saver. Returns
// 0, or the errno of the failure; 0 also where the file system keeps no locks.
int LockRewriteRecord(int fd);

// Whether the saver of the record open as fd still holds it (LockRewriteRecord); none where
// the file system keeps no locks, when only the maker's process number can tell.
std::optional<bool> RewriteRecordHeld(int fd);

// The id of the file system that holds the file open as fd, where it comes from the file
// system itself (its UUID) and so stays the same when the disk is mounted again through another
// device; 0 where the system gives none or derives it from the device.
quint64 FileSystemIdOf(int fd);

// The birth time of the file open as fd; tv_sec -1 where the file system does not keep it.
struct timespec BirthTimeOf(int fd);

// Gives the file open as fd the modification time where the system lets the process: only the
// owner may set a time of its choice, and another user's file keeps the time of the write.
void KeepModificationTime(int fd, const struct timespec &modified);

// Whether the copy at the start of record (the bytes from note.span.savedFrom on) is still
// the old content, block for block. Raises EReadError.
bool RecordHoldsOldContent(TFileStream &record, const TRewriteNote &note);

// Puts the old content back into file from the copy at the start of record, cuts the file to
// its old length, flushes it to the disk and gives it its old time. Raises EStreamError.
void PutBackOldContent(TFileStream &file, TFileStream &record, const TRewriteNote &note);
