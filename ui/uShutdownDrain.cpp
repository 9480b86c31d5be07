/*
 * Cancels all registered work, then alternates between handling events and short sleeps until
 * everything is idle or the time is up, and finally logs what still runs.
 */
#include "ui/uShutdownDrain.h"

#include "core/uLogger.h"
#include "core/uManagedThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

bool TShutdownDrain::run(std::chrono::milliseconds timeout)
{
    for (const TWork &work : FWork) {
        // Caught one by one, so that a failing cancel does not keep the remaining work from being
        // asked to stop.
        try {
            if (work.cancel)
                work.cancel();
        } catch (const std::exception &e) {
            TLogger::LogException(QStringLiteral("TShutdownDrain"), QStringLiteral("Cancel ") + work.name, e, false);
        }
    }
    // The pools' workers are waited for whoever made them: a cancelled job may still be in its
    // last step, and once the process exits it would run on into freed state.
    const auto allIdle = [this] {
        // Work without an idle function counts as idle.
        for (const TWork &work : FWork)
            if (work.idle && !work.idle())
                return false;
        return TManagedThread::AllEnded();
    };
    QElapsedTimer clock;
    clock.start();
    // The time is checked between rounds only, so a slow event handler can stretch the wait beyond
    // the timeout.
    while (!allIdle() && clock.elapsed() < timeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    bool ended = true;
    // Asked afresh, since work may have ended in the last round; the result does not depend on why
    // the loop stopped.
    for (const TWork &work : FWork)
        if (work.idle && !work.idle()) {
            ended = false;
            TLogger::writelogfile(
                QStringLiteral("TShutdownDrain"), TLogLevel::ERROR,
                QStringLiteral("Still running after %1 ms at shutdown: %2").arg(timeout.count()).arg(work.name), true);
        }
    if (!TManagedThread::AllEnded()) {
        ended = false;
        TLogger::writelogfile(QStringLiteral("TShutdownDrain"), TLogLevel::ERROR,
                              QStringLiteral("Still running after %1 ms at shutdown: job workers").arg(timeout.count()),
                              true);
    }
    return ended;
}
