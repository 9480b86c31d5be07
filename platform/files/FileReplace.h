#pragma once
// The one way every tag writer replaces a file by a newly written one:
// the new content is written completely into a fresh file in the same folder (created with
// O_EXCL under a unique name, so no user's file can be hit), flushed to the disk, given the
// original's permissions, owner (where allowed) and optionally its modification time, and then
// renamed over the original in one step. When the path is a symbolic link, the link's target
// is replaced and the link stays. On any failure the original is untouched and the temporary
// file is removed.

#include "platform/files/FileStream.h"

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

// The file a path finally names: symbolic links followed, also when the target is missing.
QString ResolveReplaceTarget(const QString &fileName);

// Runs writeContent on the new file (positioned at 0), then puts it in place of fileName.
// fileName need not exist yet. Errors of writeContent pass through unchanged; failures of
// the replacement itself raise EFileReplaceError. Either way nothing is left behind.
void ReplaceFileWith(const QString &fileName, const std::function<void(TFileStream &newFile)> &writeContent,
                     const TFileReplaceOptions &options = {});

// A new, empty file beside target (same folder) under a unique hidden name, created with O_EXCL
// and mode 0600; tempName receives its path. Raises EFOpenError or EFileReplaceError.
std::unique_ptr<TFileStream> CreateTemporaryFileBeside(const QString &target, QString &tempName);

// Flushes the folder that holds path, so that a rename or new name in it reaches the disk.
// While a TFolderSyncGroup lives on the calling thread, the folder is only noted for it.
void SyncFolderOf(const QString &path);

// A batch of renames and moves on one thread: instead of one disk flush per file, each folder
// they touched is flushed once by flush() (and at the end of the object's life). A batch
// flushes before it stores the rows that name the new places.
class TFolderSyncGroup {
public:
    TFolderSyncGroup();
    ~TFolderSyncGroup();
    TFolderSyncGroup(const TFolderSyncGroup &) = delete;
    TFolderSyncGroup &operator=(const TFolderSyncGroup &) = delete;

    void flush();

private:
    friend void SyncFolderOf(const QString &path);
    TFolderSyncGroup *FOuter;
    QSet<QString> FFolders;
};
