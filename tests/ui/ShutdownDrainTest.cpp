/*
 * Checks that a drain cancels its registered work, lets the UI thread serve queued calls while it
 * waits, and gives up at the timeout. The worker blocks in a call to the UI thread at each step,
 * so it can report done only if the waiting side handles events.
 */
#include "tests/support/TestSupport.h"
#include "ui/uShutdownDrain.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A worker that hands every step to the UI thread and waits for it, as the job threads do,
// until it is cancelled.
class HandingOverWorker {
public:
    HandingOverWorker()
        : thread_([this] {
              while (!cancelled_) {
                  // The lambda runs in the thread that owns context_, the same one that calls
                  // steps(), so steps_ needs no atomic.
                  QMetaObject::invokeMethod(
                      &context_, [this] { ++steps_; }, Qt::BlockingQueuedConnection);
                  std::this_thread::sleep_for(1ms);
              }
              done_ = true;
          })
    {
    }
    ~HandingOverWorker()
    {
        cancelled_ = true;
        // Lets a blocked hand-over finish before joining.
        while (!done_)
            QCoreApplication::processEvents();
        thread_.join();
    }
    TShutdownDrain::TWork work()
    {
        return {QStringLiteral("worker"), [this] { cancelled_ = true; }, [this] { return done_.load(); }};
    }
    int steps() const { return steps_; }

private:
    QObject context_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    int steps_ = 0;
    // Declared last, so the flags and context_ exist before the thread starts to use them.
    std::thread thread_;
};

} // namespace

TEST(ShutdownDrain, CancelsAndLetsHandOversFinishWithoutBlockingTheUiThread)
{
    HandingOverWorker worker;
    ASSERT_TRUE(qvtest::spinUntil([&] { return worker.steps() > 2; }, 5s));
    TShutdownDrain drain;
    drain.add(worker.work());
    EXPECT_TRUE(drain.run(5s));
}

TEST(ShutdownDrain, GivesUpAfterTheTimeoutAndReportsIt)
{
    std::atomic<bool> stuck{true};
    TShutdownDrain drain;
    int cancels = 0;
    // This work never reports done, so run can end only by the timeout; cancel is still called
    // once.
    drain.add({QStringLiteral("stuck"), [&] { ++cancels; }, [&] { return !stuck; }});
    drain.add({QStringLiteral("idle"), nullptr, [] { return true; }});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(drain.run(150ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(TShutdownDrain().run(0ms)); // nothing to wait for
}
