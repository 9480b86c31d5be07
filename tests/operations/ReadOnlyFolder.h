#pragma once
// A folder whose entries cannot be deleted or renamed for the life of the object: mode 0555,
// and for root (whom modes do not stop) the file system's immutable flag as well. works()
// says whether the folder really refuses, so a test can skip where neither is possible.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : FFolder(QFile::encodeName(folder))
    {
        ::chmod(FFolder.constData(), 0555);
        if (::geteuid() == 0)
            FImmutable = setImmutable(true);
        const QByteArray probe = FFolder + "/.probe";
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY, 0600);
        FWorks = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
        }
    }
    ~ReadOnlyFolder()
    {
        if (FImmutable)
            setImmutable(false);
        ::chmod(FFolder.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool works() const { return FWorks; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(FFolder.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray FFolder;
    bool FImmutable = false;
    bool FWorks = false;
};

} // namespace qvtest
