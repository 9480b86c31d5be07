#pragma once
// The one way every tag writer replaces a file by a newly written one:
// the new content is written completely into a fresh file in the same folder (a file without a
// name where the file system allows it, so that a killed process leaves nothing behind; else
// one created with O_EXCL under a unique hidden name, so no user's file can be hit, that a later
// run removes if it is left behind: OwnLeftovers.h), flushed to
// the disk, given the original's permissions, owner, extended attributes and access control
// lists and optionally its modification time, and then renamed over the original in one step.
// When the path is a symbolic link, the link's target is replaced and the link stays. A file
// that has further names (hard links), or whose owner a new file could not be given, is never
// split from its other names or given to the editor: the new content is written into the file's
// own inode instead, with what that overwrites kept aside until it is done (InPlaceRewrite.h).
// On any failure the original is as it was and the temporary files are removed.

#include "platform/files/NewFileBeside.h"

#include <QString>

#include <functional>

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

// Why the last ReplaceFileWith on the calling thread could not put the new content in place,
// in words naming the file; empty when it could, or after ForgetReplaceFailure. The tag
// writers report a code only: a save's caller tells the user this instead.
QString LastReplaceFailure();
void ForgetReplaceFailure();
