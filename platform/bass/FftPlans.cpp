#include "platform/bass/FftPlans.h"

#include <map>
#include <memory>
#include <mutex>

namespace qvbass {

FftPlan::FftPlan(int size) : transform_(size), window_(size_t(size))
{
    // The cosine of our own, not the system's: the window is the same on every processor.
    for (int n = 0; n < size; ++n)
        window_[size_t(n)] = float(0.5 - 0.5 * TurnCosSin(n, size).first);
}

const FftPlan &FftPlan::forSize(int size)
{
    // Plans live until process exit; they are never destroyed while a stream may use them.
    static std::mutex lock;
    static std::map<int, std::unique_ptr<FftPlan>> *plans = new std::map<int, std::unique_ptr<FftPlan>>();
    std::lock_guard guard(lock);
    auto &slot = (*plans)[size];
    if (!slot)
        slot.reset(new FftPlan(size));
    return *slot;
}

} // namespace qvbass
