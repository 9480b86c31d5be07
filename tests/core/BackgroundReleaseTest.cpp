// Freeing on the worker: what is handed over is freed away from the calling thread, in turn, and
// an object still held elsewhere lives on.

#include "core/uBackgroundRelease.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct TNoteFreeing {
    TNoteFreeing(std::atomic<int> &freedCount, std::atomic<bool> &freedOnCaller)
        : freed(freedCount), freedHere(freedOnCaller)
    {
    }
    std::atomic<int> &freed;
    std::atomic<bool> &freedHere;
    std::thread::id caller = std::this_thread::get_id();
    ~TNoteFreeing()
    {
        if (std::this_thread::get_id() == caller)
            freedHere = true;
        ++freed;
    }
};

TEST(BackgroundRelease, FreesOnTheWorkerUnlessStillHeld)
{
    std::atomic<int> freed{0};
    std::atomic<bool> freedHere{false};
    for (int i = 0; i < 3; ++i)
        ReleaseInBackground(std::make_shared<TNoteFreeing>(freed, freedHere));
    auto kept = std::make_shared<TNoteFreeing>(freed, freedHere);
    ReleaseInBackground(kept);
    ReleaseInBackground(nullptr);
    EXPECT_TRUE(qvtest::spinUntil([&] { return freed == 3; }));
    EXPECT_FALSE(freedHere);
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(freed, 3) << "a holder keeps its object";
    kept.reset();
    EXPECT_EQ(freed, 4);
}

} // namespace
