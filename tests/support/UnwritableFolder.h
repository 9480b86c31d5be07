#pragma once
// A folder in which nothing can be created, renamed or deleted while the object lives: the
// permission bits for an ordinary user, and the immutable flag as well for root, whom the
// bits do not stop. Tests check active() and skip where neither works.

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString &folder)
        : path_(QFile::encodeName(folder))
    {
        ::chmod(path_.constData(), 0555);
        if (::geteuid() == 0)
            immutable_ = setImmutable(true);
        active_ = !canCreateIn();
    }
    ~UnwritableFolder()
    {
        if (immutable_)
            setImmutable(false);
        ::chmod(path_.constData(), 0755);
    }
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    bool active() const { return active_; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    bool canCreateIn() const
    {
        const QByteArray probe = path_ + "/.qv-write-probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }

    QByteArray path_;
    bool immutable_ = false;
    bool active_ = false;
};

} // namespace qvtest
