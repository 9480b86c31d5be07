#pragma once
// A file or folder locked against changes while the object lives: the permission bits for an
// ordinary user, and the immutable flag as well for root, whom the bits do not stop. The
// unwritable file and folder of the tests are made of it.

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class LockedPath {
public:
    LockedPath(const LockedPath &) = delete;
    LockedPath &operator=(const LockedPath &) = delete;

protected:
    LockedPath(const QString &path, mode_t lockedMode, mode_t restoredMode)
        : path_(QFile::encodeName(path)), restoredMode_(restoredMode)
    {
        ::chmod(path_.constData(), lockedMode);
        if (::geteuid() == 0)
            immutable_ = setImmutable(true);
    }
    ~LockedPath()
    {
        if (immutable_)
            setImmutable(false);
        ::chmod(path_.constData(), restoredMode_);
    }

    const QByteArray &path() const { return path_; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray path_;
    mode_t restoredMode_;
    bool immutable_ = false;
};

} // namespace qvtest
