/*
 * Reads and sets a file's modification time by path, through stat and utimensat; both follow
 * symbolic links.
 */
#include "platform/files/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

bool GetFileModificationTime(const QString &fileName, struct timespec &mtime)
{
    struct stat st {};
    // On failure mtime keeps the caller's value.
    if (::stat(fileName.toLocal8Bit().constData(), &st) != 0)
        return false;
    mtime = st.st_mtim;
    return true;
}

bool SetFileModificationTime(const QString &fileName, const struct timespec &mtime)
{
    // Entry 0 is the access time; UTIME_OMIT makes the kernel skip it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    return ::utimensat(AT_FDCWD, fileName.toLocal8Bit().constData(), times, 0) == 0;
}
