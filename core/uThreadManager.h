#pragma once
// A bounded pool of worker threads that queues jobs by id, runs at most FMaxThreads at once,
// hands each finished job to its completion callback on the UI thread and reports when it has
// run empty. Each kind of job derives its own manager and supplies CreateTaskThread.
//
// Lifetime: a worker reaches its manager only through EndNotification(), which looks the
// manager up by a serial number on the UI thread, so ends of a freed manager's workers are
// dropped. Free a manager with TThreadManager::Free (or hold it in TThreadManager::Ptr): from
// inside one of its own callbacks the deletion is deferred until that callback has returned.

#include "core/uManagedThread.h"
#include "core/uThreadInfo.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class TThreadManager;

using TManagerEvent = std::function<void(TThreadManager *sender)>;

class TThreadManager {
public:
    struct Deleter {
        void operator()(TThreadManager *manager) const { TThreadManager::Free(manager); }
    };
    template <class T>
    using Ptr = std::unique_ptr<T, Deleter>;

    TThreadManager(int maxThreads, TManagerEvent onQueueEmpty = {});
    TThreadManager(const TThreadManager &) = delete;
    TThreadManager &operator=(const TThreadManager &) = delete;

    // Deletes the manager now, or - when called inside one of its own callbacks - cancels it now
    // and deletes it once the outermost of its running operations returns.
    static void Free(TThreadManager *manager);

    // Queues a job unless one with this id runs or the manager is cancelled; a waiting job with
    // this id is replaced. list may be null. Returns whether the job adds one completion to wait
    // for: false when it was dropped, or when it took the place of a waiting job (whose
    // completion then never comes), so that callers counting pending jobs stay exact.
    bool execute(const QString &id, const QString &param, const QString &param2, int integerParam,
                 const QStringList *list, TJobDoneEvent onTerminated, bool insertOnTop = false);
    void ProcessQueue();
    virtual void cancel();
    void resetCancel() { FCancelled = false; }
    bool isCancelled() const { return FCancelled; }

    bool ContainsTask(const QString &id) const { return FProcessingThreads.count(id) != 0; }
    int QueueCount() const { return int(FProcessingThreads.size() + FTasks.size()); }
    int TotalCount() const { return FTotalCount; }
    int MaxThreads() const { return FMaxThreads; }

    // The process-wide re-entrant lock of all managers (UI thread only).
    static void Lock();
    static void Unlock();

protected:
    virtual ~TThreadManager();

    // Creates (but does not start) the worker of one job; pass EndNotification() as its end event.
    virtual TManagedThread *CreateTaskThread(const IThreadInfo &job) = 0;
    // End of a job, on the UI thread, under the manager lock.
    virtual void OnThreadTerminated(TManagedThread *sender);
    // The end event that subclasses give their workers; safe after this manager is freed.
    TThreadEndEvent EndNotification() const;
    // For other calls of a worker into its manager: on the UI thread it gives this manager, or
    // null once it is freed.
    std::function<TThreadManager *()> LiveHandle() const;

    std::map<QString, IThreadInfo> FProcessingThreads;
    std::deque<IThreadInfo> FTasks;
    std::map<QString, IThreadInfo> FTaskMap;

private:
    class TCallGuard;
    static QRecursiveMutex &managerLock();
    static void DeliverEnd(quint64 serial, TManagedThread *sender);

    int FMaxThreads;
    bool FCancelled = false;
    TManagerEvent FOnQueueEmpty;
    int FTotalCount = 0;
    quint64 FSerial;
    int FCallDepth = 0;
    bool FDeletePending = false;
};
