#include "platform/base/uProcessMemory.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library, before the test below
#ifdef __GLIBC__
#include <malloc.h>
#endif

void KeepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    constexpr int HeapBlocksUpToBytes = 32 * 1024 * 1024;
    constexpr int FreedHeapKeptBytes = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, HeapBlocksUpToBytes);
    mallopt(M_TRIM_THRESHOLD, FreedHeapKeptBytes);
    mallopt(M_MXFAST, 0);
#endif
}
