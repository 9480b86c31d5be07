/*
 * Runs folder flushes as one std::async task at a time. The calling thread alone touches FWaiting
 * and FUnconfirmed; the worker owns its captured batch and reports through FRunningFlushed and the
 * future. Failures gather in FUnconfirmed until takeUnconfirmed empties it.
 */
#include "core/uBackgroundFlush.h"

#include <QCoreApplication>

#include <utility>

TBackgroundFlush::~TBackgroundFlush()
{
    if (FRunning.valid())
        FRunning.wait();
}

void TBackgroundFlush::start(TFolderSyncGroup::TPending pending)
{
    if (FWaiting.isEmpty())
        FWaiting = std::move(pending);
    else
        FWaiting.unite(pending);
    if (runningEnded())
        launchWaiting();
}

void TBackgroundFlush::settle()
{
    for (;;) {
        if (runningEnded()) {
            if (FWaiting.isEmpty())
                return;
            launchWaiting();
        }
        // The worker sets the flag before posting its wake, so after a false check that event is
        // still to come.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TBackgroundFlush::settleBlocking()
{
    if (FRunning.valid())
        FUnconfirmed += FRunning.get();
    FUnconfirmed += TFolderSyncGroup::FlushPending(std::exchange(FWaiting, {}));
}

QList<TUnconfirmedName> TBackgroundFlush::takeUnconfirmed()
{
    return std::exchange(FUnconfirmed, {});
}

bool TBackgroundFlush::runningEnded()
{
    if (!FRunning.valid())
        return true;
    if (!FRunningFlushed.load(std::memory_order_acquire))
        return false;
    // get() leaves FRunning invalid, so each result is added once.
    FUnconfirmed += FRunning.get();
    return true;
}

void TBackgroundFlush::launchWaiting()
{
    if (FWaiting.isEmpty())
        return;
    // Reset before the launch: afterwards it could erase the worker's true and leave settle()
    // waiting.
    FRunningFlushed.store(false, std::memory_order_relaxed);
    FRunning = std::async(std::launch::async, [this, pending = std::exchange(FWaiting, {})] {
        QList<TUnconfirmedName> unconfirmed = TFolderSyncGroup::FlushPending(pending);
        FRunningFlushed.store(true, std::memory_order_release);
        // Wakes the UI thread if it waits in settle().
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
        return unconfirmed;
    });
}
