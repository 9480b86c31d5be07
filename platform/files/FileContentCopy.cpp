/*
 * Copies the rest of one descriptor to another in chunks of up to 1 MiB, with copy_file_range at
 * first and with read and write once that call is refused.
 */
#include "platform/files/FileContentCopy.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kCopyChunk = size_t(1) << 20;

} // namespace

int CopyFileContent(int from, int to)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            // Null offsets make the call advance both descriptors' own positions, so a fallback in
            // a later round continues exactly where the kernel stopped.
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyChunk, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
                return errno;
            kernelCopy = false;
            buffer.resize(kCopyChunk);
        }
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        // write may take less than asked: with n = 1000 and 600 written, the next round sends 400
        // bytes from offset 600.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}
