/*
 * Opens a path first and judges it afterwards: the descriptor is taken without blocking, then
 * fstat on that same descriptor decides whether it stays open. The QFile overload and the
 * readability test both go through the descriptor version, so they share its refusals. The write
 * test opens nothing and asks by path instead, with the same read-only rule.
 */
#include "platform/files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool markedReadOnly(mode_t mode)
{
    // Mode 0444 counts as read-only and 0464 does not, whoever the write bit is for.
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

int OpenRegularFile(const QByteArray &path, int access)
{
    int fd;
    do {
        fd = ::open(path.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refusal = ENXIO;
    else if ((access & O_ACCMODE) != O_RDONLY && markedReadOnly(st.st_mode))
        refusal = EACCES;
    else {
        // O_NONBLOCK was wanted for the open alone; the caller gets a descriptor whose reads and
        // writes wait as usual.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
            refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = refusal;
        return -1;
    }
    return fd;
}

bool OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *error)
{
    const int access = mode & QIODevice::WriteOnly ? ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) : O_RDONLY;
    const int fd = OpenRegularFile(QFile::encodeName(file.fileName()), access);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        // A failed open leaves the descriptor to us.
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool IsReadableRegularFile(const QString &fileName)
{
    const int fd = OpenRegularFile(QFile::encodeName(fileName), O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool IsWritableRegularFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !markedReadOnly(st.st_mode)
           && ::access(path.constData(), W_OK) == 0;
}
