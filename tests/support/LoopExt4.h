#pragma once
// An ext4 file system of its own for one test, made in an image file and mounted through a
// loop device while the object lives: inode numbers, their reuse and birth times as a real
// disk gives them. Needs root and mkfs.ext4; a test without them is skipped with reason().

#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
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
        const QString image = scratch_.file(QStringLiteral("disk.img"));
        QDir().mkpath(path());
        if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, qint64(megabytes) << 20)
            || !ran(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image})
            || !ran(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"),
                                              QStringLiteral("loop"), image, path()})) {
            reason_ = QStringLiteral("cannot make and mount an ext4 file system in a loop device: ") + reason_;
            return;
        }
        mounted_ = true;
    }
    ~LoopExt4()
    {
        // The loop device goes with the last use of the file system.
        if (mounted_ && ::umount2(QFile::encodeName(path()).constData(), 0) != 0)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
    }
    LoopExt4(const LoopExt4 &) = delete;
    LoopExt4 &operator=(const LoopExt4 &) = delete;

    bool mounted() const { return mounted_; }
    const QString &reason() const { return reason_; }
    QString path() const { return scratch_.file(QStringLiteral("disk")); }

private:
    bool ran(const QString &program, const QStringList &arguments)
    {
        TSpawnedProgram run(program, arguments);
        if (run.started() && run.waitForFinished(60000) && run.exitCode() == 0)
            return true;
        reason_ = program + QStringLiteral(": ") + QString::fromLocal8Bit(run.standardError()).trimmed();
        return false;
    }

    ScratchDir scratch_;
    bool mounted_ = false;
    QString reason_;
};

} // namespace qvtest
