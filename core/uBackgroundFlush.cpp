#include "core/uBackgroundFlush.h"

#include <QCoreApplication>

#include <chrono>
#include <utility>

TBackgroundFlush::~TBackgroundFlush()
{
    if (FRunning.valid())
        FRunning.wait();
}

void TBackgroundFlush::start(TFolderSyncGroup::TPending pending)
{
    FWaiting.folders.unite(pending.folders);
    FWaiting.fileSystems.insert(pending.fileSystems);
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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TBackgroundFlush::settleBlocking()
{
    if (FRunning.valid())
        FRunning.get();
    TFolderSyncGroup::FlushPending(std::exchange(FWaiting, {}));
}

bool TBackgroundFlush::runningEnded()
{
    if (!FRunning.valid())
        return true;
    if (FRunning.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    FRunning.get();
    return true;
}

void TBackgroundFlush::launchWaiting()
{
    if (FWaiting.isEmpty())
        return;
    FRunning = std::async(std::launch::async, [pending = std::exchange(FWaiting, {})] {
        TFolderSyncGroup::FlushPending(pending);
        // Wakes the UI thread if it waits in settle().
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
}
