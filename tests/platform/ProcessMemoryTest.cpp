#include "platform/base/uProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>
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

// Small blocks freed on another thread than the one that took them (as the background releaser
// frees the window's) do not wait in the allocator's fast lists for a later request to sort
// them out.
TEST(ProcessMemory, SmallBlocksFreedElsewhereGoStraightBackToTheHeap)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the setting is the GNU C library's allocator's";
#else
    KeepFreedMemoryForReuse();
    std::vector<void *> blocks;
    for (int i = 0; i < 10000; ++i)
        blocks.push_back(std::malloc(48));
    std::thread([&] {
        for (void *block : blocks)
            std::free(block);
    }).join();
    EXPECT_EQ(mallinfo2().fsmblks, 0u);
#endif
}
