#pragma once
// The program's own temporary files beside the user's, and their removal after a killed
// process. A new file is written without a name where the file system allows; where it
// cannot, and for the moment between naming and renaming, it carries a hidden name that says
// that this program made it: ".NAME.qvtmp-RANDOM-PID-MARK", where MARK is a hash of the folder,
// the rest of the name, this machine and this user. A file counts as a leftover only when all
// of these hold: the name has that form, its mark is right (a user's file that merely looks
// like one never is), the process that made it is gone, it is a regular file with no other
// names, and it has not been changed for some time (its status change time: a copy's
// modification time is its source's). Leftovers are removed before the first new
// file the process writes into their folder.

#include <QString>

#include <ctime>
#include <sys/types.h>

// The folder part of path: "." when it has none, "/" for a file in the root.
QString FolderOfPath(const QString &path);

// A hidden name beside target (same folder) that ends in extension, marked as this process's
// temporary file and short enough for the file system however long target's name is.
QString TemporaryNameBeside(const QString &target, const QString &extension = {});

// Whether the file name (no folder) in folder is one this program gave a temporary file on
// this machine, by its form and mark alone.
bool IsOwnTemporaryName(const QString &folder, const QString &fileName);

// Whether the process pid, which last changed a file of its own at changed, is gone: no
// process has its number, or the change came before this boot.
bool CreatorGone(pid_t pid, time_t changed);

// Removes the leftovers in folder that have not been changed for minimumAgeSeconds; returns
// how many.
int RemoveOwnLeftoversIn(const QString &folder, qint64 minimumAgeSeconds);

// The same with the usual age, once per folder in the life of the process: called before a new
// file is written into folder.
void RemoveOwnLeftoversOnce(const QString &folder);

// How long a leftover must have been left alone before it is removed.
constexpr qint64 kLeftoverMinimumAgeSeconds = 10 * 60;

// Test hook: the age RemoveOwnLeftoversOnce asks for (a kill test's next start looks at once);
// negative restores kLeftoverMinimumAgeSeconds. Also forgets the folders already looked at.
void SetLeftoverMinimumAgeForTests(qint64 seconds);
