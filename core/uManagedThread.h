#pragma once
// A worker thread of a pool: carries the id of its job, hands its end synchronously to the
// UI thread and deletes itself afterwards. Every worker made is known until it is deleted, so
// that the shutdown can tell when none of them runs any more.

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

class TManagedThread;

// End notification of a worker; always runs on the UI thread.
using TThreadEndEvent = std::function<void(TManagedThread *sender)>;

class TManagedThread : public QThread {
    Q_OBJECT
public:
    // The owner starts the worker with start() once it is fully constructed; it deletes itself
    // (on the UI thread) after its end notification has run.
    TManagedThread(const QString &id, TThreadEndEvent onTerminate);
    ~TManagedThread() override;

    const QString &id() const { return FId; }

    // Asks the worker to stop: sets the flag its body polls. Never kills the thread.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // Runs fn on the UI thread and waits until it has run; calls it directly when already there.
    static void RunOnUiThread(const std::function<void()> &fn);

    // UI thread. Whether no worker runs any more: each one made has returned from its body and
    // handed over its end, or was never started. Those that have are then waited for to the
    // end of their thread, which takes no hand-over any more, so that nothing of theirs is left
    // running when the process exits.
    static bool AllEnded();

protected:
    // The job's work, on the worker thread.
    virtual void Execute() {}
    // Called after the terminate flag was set, on the caller's thread (e.g. to stop a decoder).
    virtual void TerminatedSet() {}

private:
    void run() final;

    QString FId;
    TThreadEndEvent FOnTerminate;
    std::atomic<bool> FTerminated{false};
};
