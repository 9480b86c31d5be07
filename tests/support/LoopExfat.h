#pragma once
// An exFAT file system of its own for one test, as on a USB stick or a phone's card: made in an
// image file and mounted through a loop device with the user-space driver (the kernel may have
// no FAT driver) while the object lives. Such a file system has neither hard links nor renames
// that refuse to replace. Needs root; without it the test is skipped with reason(), and a root
// that cannot make or mount it fails the test with reason().

#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace qvtest {

class LoopExfat {
public:
    explicit LoopExfat(int megabytes = 32)
    {
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("needs root to make and mount an exFAT file system");
            return;
        }
        isRoot_ = true;
        const QString image = scratch_.file(QStringLiteral("stick.img"));
        QDir().mkpath(path());
        if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, qint64(megabytes) << 20)
            || !ran(QStringLiteral("mkfs.exfat"), {image}))
            return;
        TSpawnedProgram attach(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        if (!attach.started() || !attach.waitForFinished(60000) || attach.exitCode() != 0) {
            reason_ = QStringLiteral("losetup: ") + QString::fromLocal8Bit(attach.standardError()).trimmed();
            return;
        }
        device_ = QString::fromLocal8Bit(attach.standardOutput()).trimmed();
        mounted_ = ran(QStringLiteral("mount.exfat-fuse"), {device_, path()});
    }
    ~LoopExfat()
    {
        if (mounted_ && ::umount2(QFile::encodeName(path()).constData(), 0) != 0)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
        // A device still held by the driver is detached once it lets go.
        if (!device_.isEmpty())
            ran(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    LoopExfat(const LoopExfat &) = delete;
    LoopExfat &operator=(const LoopExfat &) = delete;

    bool mounted() const { return mounted_; }
    // Whether the machine could do it at all: a root that cannot mount it is a failure.
    bool canMount() const { return isRoot_; }
    const QString &reason() const { return reason_; }
    QString path() const { return scratch_.file(QStringLiteral("stick")); }

private:
    bool ran(const QString &program, const QStringList &arguments) { return RanToSuccess(program, arguments, reason_); }

    ScratchDir scratch_;
    bool isRoot_ = false;
    bool mounted_ = false;
    QString device_;
    QString reason_;
};

} // namespace qvtest
