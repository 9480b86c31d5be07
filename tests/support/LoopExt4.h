#pragma once
// An ext4 file system of its own for one test, made in an image file and mounted through a
// loop device while the object lives: inode numbers, their reuse and birth times as a real
// disk gives them; it can be taken away and mounted again through another device, as a
// removable disk. Needs root and mkfs.ext4; a test without them is skipped with reason().

#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

class LoopExt4 {
public:
    explicit LoopExt4(int megabytes = 64)
    {
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("needs root to make and mount an ext4 file system");
            return;
        }
        const QString image = this->image();
        QDir().mkpath(path());
        if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, qint64(megabytes) << 20)
            || !ran(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image})
            || !ran(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"),
                                              QStringLiteral("loop"), image, path()})) {
            reason_ = QStringLiteral("cannot make and mount an ext4 file system in a loop device: ") + reason_;
            return;
        }
        mounted_ = true;
        noteDevice();
    }
    ~LoopExt4() { unmount(); }

    // Takes the disk away, as a user pulls out a removable one: false when it stays mounted.
    bool unmount()
    {
        // The first loop device goes with the last use of the file system.
        const QByteArray where = QFile::encodeName(path());
        if (mounted_ && ::umount2(where.constData(), 0) != 0 && ::umount2(where.constData(), MNT_DETACH) != 0)
            return false;
        mounted_ = false;
        if (!device_.isEmpty())
            ran(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
        device_.clear();
        return true;
    }

    // Mounts the disk again through a loop device other than the one it last had, as a
    // removable disk plugged in again gets another device number: false, with reason(), when
    // it cannot.
    bool mountThroughAnotherDevice()
    {
        const dev_t before = deviceNumber_;
        QStringList attached;
        for (int attempt = 0; attempt < 4 && !mounted_; ++attempt) {
            const QString device = attach();
            if (device.isEmpty())
                break;
            struct stat st {};
            if (::stat(QFile::encodeName(device).constData(), &st) == 0 && st.st_rdev == before) {
                attached << device; // held, so that the next one is another
                continue;
            }
            if (ran(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), device, path()})) {
                device_ = device;
                mounted_ = true;
                noteDevice();
            } else {
                attached << device;
            }
        }
        for (const QString &device : attached)
            ran(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        return mounted_;
    }

    // The device number that files on the disk have now.
    dev_t deviceNumber() const { return deviceNumber_; }
    LoopExt4(const LoopExt4 &) = delete;
    LoopExt4 &operator=(const LoopExt4 &) = delete;

    bool mounted() const { return mounted_; }
    const QString &reason() const { return reason_; }
    QString path() const { return scratch_.file(QStringLiteral("disk")); }

private:
    QString attach()
    {
        TSpawnedProgram run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image()});
        if (!run.started() || !run.waitForFinished(60000) || run.exitCode() != 0) {
            reason_ = QStringLiteral("losetup: ") + QString::fromLocal8Bit(run.standardError()).trimmed();
            return {};
        }
        return QString::fromLocal8Bit(run.standardOutput()).trimmed();
    }
    void noteDevice()
    {
        struct stat st {};
        ::stat(QFile::encodeName(path()).constData(), &st);
        deviceNumber_ = st.st_dev;
    }
    QString image() const { return scratch_.file(QStringLiteral("disk.img")); }

    bool ran(const QString &program, const QStringList &arguments) { return RanToSuccess(program, arguments, reason_); }

    ScratchDir scratch_;
    bool mounted_ = false;
    QString device_; // the loop device of a mount again, detached at the end
    dev_t deviceNumber_ = 0;
    QString reason_;
};

} // namespace qvtest
