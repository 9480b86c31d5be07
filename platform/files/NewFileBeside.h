#pragma once
// New files beside a user's file and the flushes that put names on the disk: a file written
// without a name (or, where the file system cannot do that, under a hidden temporary name that
// OwnLeftovers.h marks as the program's) that gets its name only once it is complete, renames
// that never replace a name, and the flushes of the folders and file systems they touched.

#include "platform/files/FileStream.h"
#include "platform/files/OwnLeftovers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class EFileReplaceError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EFileReplaceError"); }
};

// Where the flush of a folder that a new name went into goes: with the batch (TFolderSyncGroup)
// that runs on the calling thread, if one does, or at once, for a name that must be on the disk
// before the next step (a journal, a save's record).
enum class TFolderFlush { WithBatch, Now };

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
    // away, without a hidden one on the way), and flushes the folder as flush says. Returns 0 or
    // the errno of the failure: one before the name was given leaves nothing (Named() false); a
    // failed flush of the folder after it leaves the file under its name, which the disk may not
    // hold yet (Named() true).
    int Publish(bool replace, TFolderFlush flush = TFolderFlush::WithBatch);
    // Whether the file has target's name.
    bool Named() const { return named_; }

private:
    // Gives the unnamed file the name; 0 or errno (EEXIST when the name is taken).
    int linkAs(const QString &name);
    int giveTemporaryName();
    // Publish without replacing, for a file that has no name yet.
    int publishUnderTarget(TFolderFlush flush);
    int flushFolder(TFolderFlush flush) const;
    void removeTemporaryName();

    QString target_;
    QString tempName_; // empty while the file has no name
    bool named_ = false;
    std::unique_ptr<TFileStream> stream_;
};

// rename() that fails with EEXIST rather than replace an existing name. Returns 0 or errno.
int RenameNoReplace(const QByteArray &from, const QByteArray &to);

// Flushes the folder that holds path, so that a rename or new name in it reaches the disk.
// While a TFolderSyncGroup lives on the calling thread, the folder is only noted for it.
// Returns 0 (also when only noted) or the errno of a failed flush.
int SyncFolderOf(const QString &path);
// The same at once, also while a TFolderSyncGroup lives: for a name that must be on the disk
// before the next step. Returns 0 or the errno of the failure.
int SyncFolderOfNow(const QString &path);

// Test hook: the n-th flush of a folder from now on (1 = the next one) fails as a disk that
// reports an error would; 0 switches it off.
void InjectFolderFlushFailure(int nthFlush);

// Flushes the data of a new file just written through fd (not yet under a name that replaced
// another file) to the disk. While a TFolderSyncGroup lives on the calling thread, the file is
// only noted: the group flushes the file system that holds path once for all its files.
// Returns 0 or the errno of a failed flush.
int SyncNewFile(int fd, const QString &path);

// A name given, or a new file written, inside a TFolderSyncGroup whose later flush failed: the
// file is there, but after a crash or with the disk pulled out it may be as it was before.
struct TUnconfirmedName {
    QString path;
    int error = 0; // errno of the failed flush
};
// What the user is told of such a file, the same for a single save as for a batch.
QString UnconfirmedNameText(const QString &path, int error);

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

    // What is noted and not flushed yet, with the files behind each flush, so that a failed
    // one can name them.
    struct TFileSystem {
        QString folder; // a folder on it
        QSet<QString> files;
    };
    struct TPending {
        QHash<QString, QSet<QString>> folders;   // folder to the names given in it
        QHash<quint64, TFileSystem> fileSystems; // by device
        bool isEmpty() const { return folders.isEmpty() && fileSystems.isEmpty(); }
        void unite(const TPending &other);
    };

    // Flushes what is noted; the files whose flush failed, in path order.
    QList<TUnconfirmedName> flush();
    // Hands what is noted over to the caller, who flushes it (FlushPending), on any thread.
    TPending takePending();
    // Takes over what a group of another thread noted, to flush it with this group's own.
    void adopt(const TPending &pending);
    static QList<TUnconfirmedName> FlushPending(const TPending &pending);

private:
    friend int SyncFolderOf(const QString &path);
    friend int SyncNewFile(int fd, const QString &path);
    TFolderSyncGroup *FOuter;
    TPending FPending;
};
