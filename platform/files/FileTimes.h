#pragma once
// Reading and restoring a file's modification time (nanosecond precision), for savers that
// keep the time of the file they change.

#include <QString>
#include <ctime>

// False when the file cannot be examined.
bool GetFileModificationTime(const QString &fileName, struct timespec &mtime);
// Sets the modification time and leaves the access time alone; false on failure.
bool SetFileModificationTime(const QString &fileName, const struct timespec &mtime);
