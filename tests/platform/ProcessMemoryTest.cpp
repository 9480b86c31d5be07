#include "platform/base/uProcessMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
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

// A readied heap takes a load's many small blocks without a fault for each page they fill: the
// memory is present before they come (a million records fault a gigabyte page by page otherwise,
// at tens of microseconds a page on a virtual machine), and it stays free in the heap for them.
TEST(ProcessMemory, AReadiedHeapTakesManySmallBlocksWithoutFaulting)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is the GNU C library's allocator's";
#else
    KeepFreedMemoryForReuse();
    constexpr std::size_t Blocks = 160000;
    constexpr std::size_t BlockBytes = 120; // 20 MB in all, some 4,700 pages
    PrepareHeap(32 * 1024 * 1024);
    EXPECT_GE(mallinfo2().fordblks, 30u * 1024 * 1024) << "the readied memory stays free in the heap";

    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    std::vector<void *> blocks(Blocks);
    const long before = faults();
    for (void *&block : blocks)
        std::memset(block = std::malloc(BlockBytes), 1, BlockBytes);
    const long faulted = faults() - before;
    for (void *block : blocks)
        std::free(block);
    EXPECT_LT(faulted, 200) << "pages faulted while the blocks were filled";
#endif
}
