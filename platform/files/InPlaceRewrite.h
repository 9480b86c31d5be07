#pragma once
// Rewriting a file in its own inode, for a file that a new file must not replace: one with
// further names (hard links), which a replacement would split from its other names, and one of
// another user's, whose owner a new file cannot be given. Before the first byte of the file
// changes, what the rewrite overwrites (from the first changed byte to the old end) is copied
// into a hidden file beside it, named and marked as the program's (OwnLeftovers.h, with the
// extension kRewriteCopyExtension), together with the file's identity, old length and time.
// The copy is flushed to the disk and gets its name only then, so a copy found under its name
// is always complete. A failure while the file is written puts the copied bytes and the old
// length back and removes the copy. While a copy exists, a note in the record folder names it,
// so that the next start (RecoverInterruptedRewrites) puts back a file that a killed process
// left half written; a note whose copy never got its name means the file was not touched.

#include "platform/files/FileStream.h"

#include <QStringList>
#include <sys/stat.h>

// Puts the whole content of newContent into target, whose state before newContent was written
// original holds, keeping its inode: every name, the owner, permissions and attributes stay.
// With keepModificationTime the file keeps its time where the system lets the process set it.
// Raises EFileReplaceError naming the file when it cannot be opened for writing or the disk
// has no room for the copy (the file then untouched), or when writing it failed (the file then
// as it was).
void RewriteInPlace(const QString &target, const struct stat &original, TFileStream &newContent,
                    bool keepModificationTime);

// The folder where rewrites note their copies for the next start; set at start, before any
// save. Without one a rewrite still puts the file back after a failure, and a killed one
// leaves its copy beside the file.
void SetRewriteRecordFolder(const QString &folder);

struct TRewriteRecovery {
    int restored = 0;     // files put back as they were before a killed rewrite
    QStringList failures; // in words, naming the file and the copy kept for the next start
};

// The start's check, before any save of this process: puts back every file whose rewrite in
// place a killed process left behind, from its copy, and removes copy and note. A note whose
// copy cannot be used yet (the file unreachable) stays for the next start.
TRewriteRecovery RecoverInterruptedRewrites();
