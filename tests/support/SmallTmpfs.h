#pragma once
// A tmpfs of a few hundred kilobytes mounted on a scratch folder while the object lives, and a
// filler that takes its room: a full disk made on purpose. Mounting needs root; tests check
// mounted() and skip with a message otherwise.

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qvtest {

class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes)
    {
        if (::geteuid() != 0)
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        mounted_ =
            ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return scratch_.path(); }
    QString file(const QString &name) const { return scratch_.file(name); }

    // Fills the file system with a filler file, then gives back `leave` bytes of it.
    bool fillLeaving(qint64 leave)
    {
        const QByteArray filler = QFile::encodeName(file(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, '\0');
        qint64 size = 0;
        for (ssize_t n; (n = ::write(fd, block.constData(), size_t(block.size()))) > 0;)
            size += n;
        const bool done = ::ftruncate(fd, std::max<qint64>(0, size - leave)) == 0;
        ::close(fd);
        return done;
    }
    // Frees the room the filler took.
    void empty() { QFile::remove(file(QStringLiteral(".filler"))); }

private:
    ScratchDir scratch_;
    bool mounted_ = false;
};

} // namespace qvtest
