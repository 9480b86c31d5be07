#pragma once
// Renaming, copying and moving a user's file without ever losing one. A rename or move never
// replaces an existing file unless the caller asks for it; a copy is written completely under
// a temporary name beside the target, flushed, and only then put in place, so a failed copy
// (full disk, size limit, killed process) leaves neither a partial target nor a damaged one;
// a file is never copied or moved onto itself. A move to another file system copies, flushes
// and only then deletes the source. Failures come back as the errno and its system text.

#include <QString>

// What to do when the target name already exists.
enum class TExistingTarget {
    Keep,    // fail with EEXIST and touch nothing
    Replace, // put the new file in its place in one step
};

struct TFileOpResult {
    bool ok = true;
    // The errno behind a failure, 0 when it had none.
    int errorCode = 0;
    // The system's text for errorCode, or the reason when there is no errno.
    QString errorText;

    static TFileOpResult Success() { return {}; }
    static TFileOpResult FromErrno(int code);
    static TFileOpResult Failure(int code, const QString &text);
};

// Gives a file a new name on the same file system; never replaces an existing file. A name
// that differs only in letter case is renamed also where the file system ignores case.
TFileOpResult SafeRenameFile(const QString &source, const QString &target);

// Copies a regular file with its permissions and modification time. A copy under a new name
// inside a batch (TFolderSyncGroup) reaches the disk with the batch's flush.
TFileOpResult SafeCopyFile(const QString &source, const QString &target, TExistingTarget existing);

// Moves a file, across file systems too. When the source cannot be deleted after a copy to
// another file system, a target that the move created is removed again and the move fails.
TFileOpResult SafeMoveFile(const QString &source, const QString &target, TExistingTarget existing);

// Whether both paths name the same file (same device and inode, symbolic links followed).
bool IsSameFile(const QString &first, const QString &second);
