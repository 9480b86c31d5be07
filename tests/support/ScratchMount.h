#pragma once
// A file system of its own mounted on a folder for one test, and unmounted with the object:
// what a second disk does to paths, devices and trash folders. Mounting needs root; a test
// without it is skipped with reason().

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace qvtest {

class ScratchMount {
public:
    // type: "ramfs" (which desktop tools treat as a disk of the user's) or "tmpfs"; options
    // as mount(8) takes them ("size=16m").
    ScratchMount(const QString &folder, const char *type, const char *options = nullptr)
        : FFolder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        if (::mount("qvtest", FFolder.constData(), type, 0, options) == 0)
            FMounted = true;
        else
            FReason = QStringLiteral("cannot mount a scratch %1 (needs root): %2")
                          .arg(QString::fromLatin1(type), QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~ScratchMount()
    {
        if (FMounted)
            ::umount2(FFolder.constData(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    bool mounted() const { return FMounted; }
    const QString &reason() const { return FReason; }

private:
    QByteArray FFolder;
    bool FMounted = false;
    QString FReason;
};

} // namespace qvtest
