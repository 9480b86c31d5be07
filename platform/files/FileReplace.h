#pragma once
// The one way every tag writer replaces a file by a newly written one:
// the new content is written completely into a fresh file in the same folder (a file without a
// name where the file system allows it, so that a killed process leaves nothing behind; else
// one created with O_EXCL under a unique hidden name, so no user's file can be hit, that a later
// run removes if it is left behind: OwnLeftovers.h), flushed to
// the disk, given the original's permissions, owner, extended attributes and access control
// lists and optionally its modification time, and then renamed over the original in one step.
// When the path is a symbolic link, the link's target is replaced and the link stays. A file
// whose owner could not be kept, or that has further names (hard links), is refused rather
// than silently given to the editor or split from its other names. On any failure the original
// is untouched and the temporary file is removed.

#include "platform/files/FileStream.h"
#include "platform/files/OwnLeftovers.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class EFileReplaceError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EFileReplaceError"); }
};

struct TFileReplaceOptions {
    // Gives the new file the original's modification time.
    bool keepModificationTime = false;
};

// The file a path finally names: symbolic links followed as the system follows them (a ".." in
// a link climbs from the folder the link really is in), also when the target is missing.
QString ResolveReplaceTarget(const QString &fileName);

// Runs writeContent on the new file (positioned at 0), then puts it in place of fileName.
// fileName need not exist yet. Errors of writeContent pass through unchanged; failures of
// the replacement itself raise EFileReplaceError. Either way nothing is left behind.
void ReplaceFileWith(const QString &fileName, const std::function<void(TFileStream &newFile)> &writeContent,
                     const TFileReplaceOptions &options = {});

// A new, empty file (mode 0600) that is to become target. Until Publish it has no name (or,
// where the file system cannot do that, a hidden temporary one), and it is removed when the
// object goes without having been published.
class TNewFileBeside {
public:
    // Raises EFOpenError or EFileReplaceError.
    explicit TNewFileBeside(const QString &target);
    ~TNewFileBeside();
    TNewFileBeside(const TNewFileBeside &) = delete;
    TNewFileBeside &operator=(const TNewFileBeside &) = delete;

    TFileStream &Stream() { return *stream_; }
    // Closes the written file and gives it target's name, replacing an existing file only when
    // replace is set (a file without a name that replaces nothing gets target's name straight
    // away, without a hidden one on the way). Returns 0 or the errno of the failure, after which
    // nothing is left.
    int Publish(bool replace);

private:
    // Gives the unnamed file the name; 0 or errno (EEXIST when the name is taken).
    int linkAs(const QString &name);
    int giveTemporaryName();
    // Publish without replacing, for a file that has no name yet.
    int publishUnderTarget();
    void removeTemporaryName();

    QString target_;
    QString tempName_; // empty while the file has no name
    std::unique_ptr<TFileStream> stream_;
};

// rename() that fails with EEXIST rather than replace an existing name. Returns 0 or errno.
int RenameNoReplace(const QByteArray &from, const QByteArray &to);

// Flushes the folder that holds path, so that a rename or new name in it reaches the disk.
// While a TFolderSyncGroup lives on the calling thread, the folder is only noted for it.
void SyncFolderOf(const QString &path);

// Flushes the data of a new file just written through fd (not yet under a name that replaced
// another file) to the disk. While a TFolderSyncGroup lives on the calling thread, the file is
// only noted: the group flushes the file system that holds path once for all its files.
// Returns 0 or the errno of a failed flush.
int SyncNewFile(int fd, const QString &path);

// A batch of renames, moves and new files on one thread: instead of one disk flush per file,
// each folder they touched, and each file system that new files were written to, is flushed
// once by flush() (and at the end of the object's life). A batch flushes before it stores the
// rows that name the new places.
class TFolderSyncGroup {
public:
    TFolderSyncGroup();
    ~TFolderSyncGroup();
    TFolderSyncGroup(const TFolderSyncGroup &) = delete;
    TFolderSyncGroup &operator=(const TFolderSyncGroup &) = delete;

    // What is noted and not flushed yet.
    struct TPending {
        QSet<QString> folders;
        QHash<quint64, QString> fileSystems; // device to a folder on it
        bool isEmpty() const { return folders.isEmpty() && fileSystems.isEmpty(); }
    };

    void flush();
    // Hands what is noted over to the caller, who flushes it (FlushPending), on any thread.
    TPending takePending();
    // Takes over what a group of another thread noted, to flush it with this group's own.
    void adopt(const TPending &pending);
    static void FlushPending(const TPending &pending);

private:
    friend void SyncFolderOf(const QString &path);
    friend int SyncNewFile(int fd, const QString &path);
    TFolderSyncGroup *FOuter;
    TPending FPending;
};
