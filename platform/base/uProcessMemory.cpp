#include "platform/base/uProcessMemory.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library, before the test below
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <new>
#include <utility>
#include <cstdint>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it
#endif

namespace {

constexpr int HeapBlocksUpToBytes = 32 * 1024 * 1024;
constexpr int FreedHeapKeptBytes = 64 * 1024 * 1024;
// Blocks taken by PrepareHeap: well below the largest heap block, so that they come from the
// heap, and below what freed stays in it.
constexpr std::size_t PreparedBlockBytes = HeapBlocksUpToBytes / 2;
constexpr std::uintptr_t PageBytes = 4096;
// What THeapAhead readies at a time, and the least it bothers with.
constexpr std::size_t AheadStepBytes = 16 * 1024 * 1024;
constexpr std::size_t AheadFromBytes = 32 * 1024 * 1024;
constexpr std::uintptr_t HugePageBytes = 2 * 1024 * 1024;

std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t unit)
{
    return value / unit * unit;
}

std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t unit)
{
    return roundDown(value + unit - 1, unit);
}

// Makes the whole pages of the block present, in huge pages where whole ones fit.
void makePresent(char *block, std::size_t bytes)
{
    const std::uintptr_t start = roundUp(reinterpret_cast<std::uintptr_t>(block), PageBytes);
    const std::uintptr_t end = roundDown(reinterpret_cast<std::uintptr_t>(block) + bytes, PageBytes);
    if (end <= start)
        return;
    const std::uintptr_t hugeStart = roundUp(start, HugePageBytes);
    const std::uintptr_t hugeEnd = roundDown(end, HugePageBytes);
    if (hugeEnd > hugeStart)
        madvise(reinterpret_cast<void *>(hugeStart), hugeEnd - hugeStart, MADV_HUGEPAGE);
    if (madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE) == 0)
        return;
    // A kernel before 5.14: the pages fault in one by one here.
    for (std::uintptr_t page = start; page < end; page += PageBytes)
        *reinterpret_cast<volatile char *>(page) = 0;
}

} // namespace

void KeepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, HeapBlocksUpToBytes);
    mallopt(M_TRIM_THRESHOLD, FreedHeapKeptBytes);
    mallopt(M_MXFAST, 0);
#endif
}

void ReturnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void PrepareHeap(std::size_t bytes)
{
    // Held until all are present, so that each is a block of its own rather than the last one
    // again; freed side by side, they merge into one free block of the heap.
    std::vector<char *> blocks;
    blocks.reserve(bytes / PreparedBlockBytes + 1);
    for (std::size_t taken = 0; taken < bytes; taken += PreparedBlockBytes) {
        const std::size_t size = std::min(PreparedBlockBytes, bytes - taken);
        char *block = static_cast<char *>(std::malloc(size));
        if (!block)
            break;
        makePresent(block, size);
        blocks.push_back(block);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
}

THeapAhead::THeapAhead(std::size_t expectedItems, std::size_t bytesPerItem)
    : FExpected(expectedItems * bytesPerItem >= AheadFromBytes ? expectedItems : 0),
      FBytesPerItem(std::max<std::size_t>(bytesPerItem, 1)),
      FStepItems(std::max<std::size_t>(AheadStepBytes / FBytesPerItem, 1))
{
}

void THeapAhead::beforeItems(std::size_t count)
{
    FDone += count;
    while (FReadied < std::min(FDone, FExpected)) {
        const std::size_t items = std::min(FStepItems, FExpected - FReadied);
        PrepareHeap(items * FBytesPerItem);
        FReadied += items;
    }
}

TMappedMemory::TMappedMemory(std::size_t bytes) : FBytes(roundUp(std::max<std::size_t>(bytes, 1), PageBytes))
{
    void *data = mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    FData = static_cast<char *>(data);
#ifdef __SANITIZE_ADDRESS__
    // The leak check looks for pointers to heap blocks in mapped memory of ours too.
    __lsan_register_root_region(FData, FBytes);
#endif
}

TMappedMemory::~TMappedMemory()
{
    if (!FData)
        return;
#ifdef __SANITIZE_ADDRESS__
    __lsan_unregister_root_region(FData, FBytes);
#endif
    munmap(FData, FBytes);
}

TMappedMemory::TMappedMemory(TMappedMemory &&other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FBytes(std::exchange(other.FBytes, 0))
{
}

TMappedMemory &TMappedMemory::operator=(TMappedMemory &&other) noexcept
{
    if (this != &other) {
        TMappedMemory gone(std::move(*this));
        FData = std::exchange(other.FData, nullptr);
        FBytes = std::exchange(other.FBytes, 0);
    }
    return *this;
}
