#pragma once
// Flushes the folders and file systems that a batch noted (TFolderSyncGroup) on a worker
// thread: a whole file system's flush waits for everything written to it, by any program, and
// can take a second on a busy disk, which the UI thread must not sit through. One flush runs
// at a time; what is handed over meanwhile waits for the next. When the UI thread must know
// everything is on the disk (before it commits the rows that name the new places), it waits
// by running its event loop, and the worker wakes it when it is done. A flush that fails is
// kept, with the files behind it, for the batch's report.

#include "platform/files/FileReplace.h"

#include <atomic>
#include <future>

class TBackgroundFlush {
public:
    TBackgroundFlush() = default;
    // Waits for a running flush.
    ~TBackgroundFlush();
    TBackgroundFlush(const TBackgroundFlush &) = delete;
    TBackgroundFlush &operator=(const TBackgroundFlush &) = delete;

    // Flushes pending on the worker, after the flush that runs now if one does.
    void start(TFolderSyncGroup::TPending pending);
    // Returns once everything handed over is on the disk, running the event loop meanwhile.
    void settle();
    // The same without the event loop, for a commit that another part of the program forces
    // while the event loop runs (rare): the UI thread waits.
    void settleBlocking();
    // The files whose flush failed among those settled so far, handed over once.
    QList<TUnconfirmedName> takeUnconfirmed();

private:
    // Whether the running flush (if any) has ended; takes it over when it has.
    bool runningEnded();
    void launchWaiting();

    std::future<QList<TUnconfirmedName>> FRunning;
    // Set by the worker before it wakes the UI thread: the future turns ready only once the
    // worker's function has returned, after the wake, and settle() must not sleep in between.
    std::atomic<bool> FRunningFlushed{true};
    TFolderSyncGroup::TPending FWaiting;
    QList<TUnconfirmedName> FUnconfirmed;
};
