#pragma once
// Rewriting a file in its own inode, for a file that a new file must not replace: one with
// further names (hard links), which a replacement would split from its other names, and one of
// another user's, whose owner a new file cannot be given. The file is locked for the whole
// rewrite (an open file description lock), so that two saves never write it at once, and is
// checked to be still the file the save read. Before its first byte changes, what the rewrite
// overwrites (from the first changed byte to the old end; from the start when that is near)
// is copied into a record in the user's private record folder, with the note of everything the
// next start needs to prove what the file holds and to put it back (RewriteNote.h); the
// record is complete and on the disk before it gets its name. A failure while the file is
// written puts the copied bytes and the old length back from the record, never reopened by
// name, and removes it; a killed process leaves the record for the next start
// (RewriteRecovery.h).

#include "platform/files/FileStream.h"

#include <sys/stat.h>

// Takes the lock that every save of target holds while it writes or replaces the file open as fd
// (an open file description lock; for reading where the process may only read the file, which
// still keeps out a rewrite in place), so that two saves never write it at once. Raises
// EFileReplaceError in words when another save holds it; a file system without locks goes
// without.
void LockForSaving(int fd, const QString &target, bool forWriting);

// Puts the whole content of newContent into target, whose state before newContent was written
// original holds, keeping its inode: every name, the owner, permissions and attributes stay.
// With keepModificationTime the file keeps its time where the system lets the process set it.
// Raises EFileReplaceError naming the file when it cannot be opened for writing, another save
// holds it, it changed since original was taken, or the disk has no room for the copy (the
// file then untouched), or when writing it failed (the file then as it was).
void RewriteInPlace(const QString &target, const struct stat &original, TFileStream &newContent,
                    bool keepModificationTime);
