#pragma once
// A file that cannot be written, renamed or deleted while the object lives. Tests check
// active() and skip where the lock does not hold.

#include "tests/support/LockedPath.h"

namespace qvtest {

class UnwritableFile : public LockedPath {
public:
    explicit UnwritableFile(const QString &file) : LockedPath(file, 0444, 0644)
    {
        const int fd = ::open(path().constData(), O_WRONLY | O_CLOEXEC);
        active_ = fd < 0;
        if (fd >= 0)
            ::close(fd);
    }

    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace qvtest
