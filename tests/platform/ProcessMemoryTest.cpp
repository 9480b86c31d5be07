#include "platform/base/uProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void *volatile gBlock = nullptr; // the block escapes, so that its allocation stays

} // namespace

// The program's start-up setting keeps a large block on the heap, whose memory is then kept for
// the next file's work, instead of mapping it apart and giving it back at every free.
TEST(ProcessMemory, LargeBlocksComeFromTheHeapOnceSet)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the setting is the GNU C library's allocator's";
#else
    KeepFreedMemoryForReuse();
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    gBlock = std::malloc(8 * 1024 * 1024);
    const std::size_t mappedWith = mallinfo2().hblkhd;
    std::free(gBlock);
    EXPECT_EQ(mappedWith, mappedBefore);
#endif
}
