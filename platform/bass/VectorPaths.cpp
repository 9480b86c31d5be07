/*
 * Decides whether calls take the AVX2 loops, from a processor check made once and a switch that
 * may change between calls.
 */
#include "platform/bass/VectorPaths.h"

#include <atomic>

namespace qvbass {

namespace {

std::atomic<bool> &wideAllowed()
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

bool processorHasAvx2()
{
#ifdef QV_WIDE_VECTOR_PATHS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

bool WideVectorPathsInUse()
{
    static const bool hasAvx2 = processorHasAvx2();
    // Relaxed order is enough: the flag publishes no other data.
    return hasAvx2 && wideAllowed().load(std::memory_order_relaxed);
}

void SetWideVectorPathsAllowed(bool allowed)
{
    wideAllowed().store(allowed, std::memory_order_relaxed);
}

} // namespace qvbass
