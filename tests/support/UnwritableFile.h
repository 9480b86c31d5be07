#pragma once
// A file that cannot be written, renamed or deleted while the object lives: read-only bits for
// an ordinary user, and the immutable flag as well for root, whom the bits do not stop. Tests
// check active() and skip where neither works.

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class UnwritableFile {
public:
    explicit UnwritableFile(const QString &file)
        : path_(QFile::encodeName(file))
    {
        ::chmod(path_.constData(), 0444);
        if (::geteuid() == 0)
            immutable_ = setImmutable(true);
        const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
        active_ = fd < 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~UnwritableFile()
    {
        if (immutable_)
            setImmutable(false);
        ::chmod(path_.constData(), 0644);
    }
    UnwritableFile(const UnwritableFile &) = delete;
    UnwritableFile &operator=(const UnwritableFile &) = delete;

    bool active() const { return active_; }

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
    bool immutable_ = false;
    bool active_ = false;
};

} // namespace qvtest
