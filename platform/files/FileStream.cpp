/*
 * Wraps a file descriptor in a stream that finishes short reads and writes in loops and turns
 * system errors into exceptions. position_ and size_ mirror the kernel's state so that Seek and
 * GetSize can skip system calls; a negative size_ means not known. A failed system read or write
 * makes them be taken afresh, but moving the descriptor from outside leaves them stale.
 * Process-wide counters can make a chosen Write fail or raise a signal.
 */
#include "platform/files/FileStream.h"

#include "platform/files/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> gWritesUntilFailure{0};
std::atomic<int> gWritesUntilSignal{0};
std::atomic<int> gInjectedSignal{0};

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Counts a write down on counter: true for the write it was set for.
bool injectedWriteDue(std::atomic<int> &counter)
{
    // With the counter at 3, three calls return false, false and true; it then rests at 0 and
    // further calls return false.
    int left = counter.load();
    while (left > 0) {
        // A failed exchange reloads left, so threads writing at once each take their own step and
        // just one of them sees the 1.
        if (counter.compare_exchange_weak(left, left - 1))
            return left == 1;
    }
    return false;
}

int openFlags(TFileMode mode)
{
    switch (mode) {
    case TFileMode::fmOpenRead: return O_RDONLY;
    case TFileMode::fmOpenReadWrite: return O_RDWR;
    case TFileMode::fmCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case TFileMode::fmCreateNew: return O_RDWR | O_CREAT | O_EXCL;
    // O_TMPFILE expects a folder as the path and creates a nameless file in it.
    case TFileMode::fmCreateUnnamed: return O_RDWR | O_TMPFILE;
    }
    return O_RDONLY;
}

} // namespace

void TFileStream::InjectWriteFailure(int nthWrite)
{
    gWritesUntilFailure.store(nthWrite > 0 ? nthWrite : 0);
}

bool TFileStream::WriteFailurePending()
{
    return gWritesUntilFailure.load() > 0;
}

void TFileStream::InjectSignalAtWrite(int nthWrite, int signal)
{
    // Stored before the counter, so a write that finds the counter set also finds the right
    // signal.
    gInjectedSignal.store(signal);
    gWritesUntilSignal.store(nthWrite > 0 ? nthWrite : 0);
}

TFileStream::TFileStream(const QString &fileName, TFileMode mode, mode_t permissions) : fileName_(fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (mode == TFileMode::fmOpenRead || mode == TFileMode::fmOpenReadWrite) {
        // An existing user's file: never a pipe or device, which would block or never end.
        fd_ = OpenRegularFile(path, openFlags(mode));
    } else {
        do {
            fd_ = ::open(path.constData(), openFlags(mode) | O_CLOEXEC, permissions);
        } while (fd_ < 0 && errno == EINTR);
    }
    if (fd_ < 0) {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, systemError(err)), err);
    }
}

TFileStream::TFileStream(int fd, const QString &fileName) : fileName_(fileName), fd_(fd)
{
    forgetKeptPositionAndSize(); // the descriptor may stand anywhere
}

TFileStream::~TFileStream()
{
    // An error from close is lost here; a caller who needs to know of it calls Close first.
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    auto *dst = static_cast<char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, dst + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            // Earlier rounds have moved the descriptor while position_ was not yet updated, so the
            // real position is asked for.
            forgetKeptPositionAndSize();
            throw EReadError(QStringLiteral("Read error in \"%1\": %2").arg(fileName_, systemError(err)));
        }
        if (n == 0)
            break;
        done += n;
    }
    // At the end of the file done is smaller than count, and this is no error: callers must check
    // the returned number.
    position_ += done;
    return done;
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    // Empty writes return before the counters and so do not count towards the nth write. A larger
    // one counts once, however many system calls it takes.
    if (count <= 0)
        return 0;
    if (injectedWriteDue(gWritesUntilSignal))
        ::raise(gInjectedSignal.load());
    if (injectedWriteDue(gWritesUntilFailure))
        throw EWriteError(QStringLiteral("Write error in \"%1\": %2").arg(fileName_, systemError(ENOSPC)));
    const auto *src = static_cast<const char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, src + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing is treated as a full disk; repeating it could loop for
            // ever.
            const int err = n < 0 ? errno : ENOSPC;
            forgetKeptPositionAndSize();
            throw EWriteError(QStringLiteral("Write error in \"%1\": %2").arg(fileName_, systemError(err)));
        }
        done += n;
    }
    position_ += done;
    // With size 100, 20 bytes written at 90 give 110, while 20 bytes at 10 leave 100. An unknown
    // size stays unknown.
    if (size_ >= 0)
        size_ = std::max(size_, position_);
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : GetSize();
    int64_t target = 0;
    // A length read from a damaged file can be anything: beyond the largest position, the
    // seek fails as the system fails it.
    if (__builtin_add_overflow(base, offset, &target))
        throw EStreamError(QStringLiteral("Seek error in \"%1\": %2").arg(fileName_, systemError(EOVERFLOW)));
    // From position 100, an offset of -100 with soCurrent gives 0 and needs lseek; an offset of 0
    // returns here without a system call.
    if (target == position_)
        return position_;
    // The system refuses a negative target with its own error.
    const off_t pos = ::lseek(fd_, off_t(target), SEEK_SET);
    if (pos < 0)
        throw EStreamError(QStringLiteral("Seek error in \"%1\": %2").arg(fileName_, systemError(errno)));
    position_ = pos;
    return pos;
}

int64_t TFileStream::GetSize()
{
    if (size_ >= 0)
        return size_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw EStreamError(QStringLiteral("Cannot get the size of \"%1\": %2").arg(fileName_, systemError(errno)));
    size_ = st.st_size;
    return size_;
}

void TFileStream::SetSize(int64_t newSize)
{
    if (::ftruncate(fd_, off_t(newSize)) != 0)
        throw EWriteError(QStringLiteral("Cannot set the size of \"%1\": %2").arg(fileName_, systemError(errno)));
    size_ = newSize;
    // Shrinking to 40 with the position at 70 moves it to 40, whereas a position of 30 stays.
    // Growing the file never moves it.
    if (position_ > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::forgetKeptPositionAndSize()
{
    size_ = -1;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    // A descriptor that cannot seek, such as a pipe, starts counting from 0.
    position_ = pos < 0 ? 0 : pos;
}

void TFileStream::Close()
{
    // A second Close does nothing. The exchange below clears fd_ even when close fails, so the
    // destructor cannot close the number again.
    if (fd_ < 0)
        return;
    // Not retried on EINTR: the descriptor is released whatever close returns.
    if (::close(std::exchange(fd_, -1)) != 0) {
        const int err = errno;
        throw EWriteError(QStringLiteral("Cannot close \"%1\": %2").arg(fileName_, systemError(err)), err);
    }
}

void TFileStream::FlushToDisk()
{
    // The stream keeps no buffer of its own, so fsync covers everything Write has returned from.
    if (::fsync(fd_) != 0)
        throw EWriteError(QStringLiteral("Cannot flush \"%1\": %2").arg(fileName_, systemError(errno)));
}
