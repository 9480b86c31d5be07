// The analyzers of one run: options taken once, frame stores passed from job to job.
#include "core/uSettings.h"
#include "engine/uAnalyzerPool.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>

TEST(AnalyzerPool, HandsOnItsStoresUpToItsCapacityWithTheOptionsOfItsCreation)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    Settings = &settings;
    settings.setAggressiveMode(false);
    TAnalyzerPool pool(1);
    settings.setAggressiveMode(true); // a change during the run reaches its next run only

    std::unique_ptr<TFileAnalyzer> first = pool.Take();
    std::unique_ptr<TFileAnalyzer> second = pool.Take();
    const TAnalysisFrames *firstStore = &first->Frames();
    pool.GiveBack(*first);
    pool.GiveBack(*second); // beyond the capacity: freed
    EXPECT_EQ(pool.KeptStores(), 1);

    const std::unique_ptr<TFileAnalyzer> next = pool.Take();
    EXPECT_EQ(&next->Frames(), firstStore);
    EXPECT_FALSE(next->aggressive());
    EXPECT_EQ(pool.KeptStores(), 0);
    Settings = nullptr;
}
