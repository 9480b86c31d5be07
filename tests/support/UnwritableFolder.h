#pragma once
// A folder in which nothing can be created, renamed or deleted while the object lives. Tests
// check active() and skip where the lock does not hold.

#include "tests/support/LockedPath.h"

namespace qvtest {

class UnwritableFolder : public LockedPath {
public:
    explicit UnwritableFolder(const QString &folder) : LockedPath(folder, 0555, 0755), active_(!canCreateIn()) {}

    bool active() const { return active_; }

private:
    bool canCreateIn() const
    {
        const QByteArray probe = path() + "/.qv-write-probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }

    bool active_ = false;
};

} // namespace qvtest
