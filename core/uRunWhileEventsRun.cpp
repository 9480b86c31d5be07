/*
 * Starts the work on a worker thread and turns the caller's event loop until the worker has set a
 * shared flag and posted an empty event to wake that loop.
 */
#include "core/uRunWhileEventsRun.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>

void RunWhileEventsRun(const std::function<void()> &work, const std::function<void()> &afterEachTurn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::atomic<bool> ended{false};
    const auto wake = [&ended, app] {
        ended.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    };
    // Declared after the flag and wake, so if afterEachTurn throws, the future's destructor waits
    // for the worker before they are destroyed.
    std::future<void> running = std::async(std::launch::async, [&work, &wake] {
        try {
            work();
        } catch (...) {
            wake();
            throw;
        }
        wake();
    });
    // The wake-up is posted after the flag is set, so this cannot sleep past the end.
    while (!ended.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (afterEachTurn)
            afterEachTurn();
    }
    // Raises here whatever work threw, which the future has carried over from the worker.
    running.get();
}
