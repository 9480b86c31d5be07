/*
 * Moves frame stores between finished and new analyzers: GiveBack takes the store out of a spent
 * analyzer, Take hands the latest one to the next, so a store has one owner at a time.
 */
#include "engine/uAnalyzerPool.h"

#include <algorithm>

TAnalyzerPool::TAnalyzerPool(int capacity) : TAnalyzerPool(TAnalyzerOptions::Stored(), capacity)
{
}

TAnalyzerPool::TAnalyzerPool(const TAnalyzerOptions &options, int capacity)
    : FOptions(options), FCapacity(std::max(0, capacity))
{
}

std::unique_ptr<TFileAnalyzer> TAnalyzerPool::Take()
{
    std::unique_ptr<TAnalysisFrames> store;
    {
        const std::lock_guard guard(FLock);
        if (!FStores.empty()) {
            store = std::move(FStores.back());
            FStores.pop_back();
        }
    }
    return std::make_unique<TFileAnalyzer>(FOptions, std::move(store));
}

void TAnalyzerPool::GiveBack(TFileAnalyzer &analyzer)
{
    std::unique_ptr<TAnalysisFrames> store = analyzer.TakeFrameStore();
    if (!store)
        return;
    const std::lock_guard guard(FLock);
    // A surplus store is freed on return, after the lock is released, because the guard was
    // declared later.
    if (int(FStores.size()) < FCapacity)
        FStores.push_back(std::move(store));
}

int TAnalyzerPool::KeptStores() const
{
    const std::lock_guard guard(FLock);
    return int(FStores.size());
}
