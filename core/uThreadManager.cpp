#include "core/uThreadManager.h"

#include "platform/base/uExceptions.h"
#include "core/uLogger.h"

#include <QMutexLocker>
#include <unordered_map>

namespace {

const QString kSource = QStringLiteral("TThreadManager");

// Live managers by serial number. Touched on the UI thread only; a serial is never reused, so
// the end of a worker whose manager is gone finds nothing here.
std::unordered_map<quint64, TThreadManager *> &liveManagers()
{
    static std::unordered_map<quint64, TThreadManager *> managers;
    return managers;
}

quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

} // namespace

// Counts the operations of a manager on the stack, so that a deletion requested inside one of
// them waits until the outermost has returned. Declared first in each operation, it is destroyed
// last; nothing of the manager is touched after it deleted the manager.
class TThreadManager::TCallGuard {
public:
    explicit TCallGuard(TThreadManager *manager) : FManager(manager) { ++FManager->FCallDepth; }
    ~TCallGuard()
    {
        if (--FManager->FCallDepth == 0 && FManager->FDeletePending)
            delete FManager;
    }
    TCallGuard(const TCallGuard &) = delete;
    TCallGuard &operator=(const TCallGuard &) = delete;

private:
    TThreadManager *FManager;
};

QRecursiveMutex &TThreadManager::managerLock()
{
    static QRecursiveMutex lock;
    return lock;
}

void TThreadManager::Lock()
{
    managerLock().lock();
}

void TThreadManager::Unlock()
{
    managerLock().unlock();
}

TThreadManager::TThreadManager(int maxThreads, TManagerEvent onQueueEmpty)
    : FMaxThreads(maxThreads), FOnQueueEmpty(std::move(onQueueEmpty)), FSerial(nextSerial())
{
    liveManagers()[FSerial] = this;
}

TThreadManager::~TThreadManager()
{
    liveManagers().erase(FSerial);
    if (QueueCount() > 0)
        cancel();
}

void TThreadManager::Free(TThreadManager *manager)
{
    if (!manager)
        return;
    if (manager->FCallDepth > 0) {
        manager->FDeletePending = true;
        manager->cancel();
        liveManagers().erase(manager->FSerial);
        // From here on the workers' ends are dropped, so a worker that ends before the deferred
        // deletion (the callback may run an event loop) frees itself unseen: its record would
        // point at a deleted thread.
        manager->FProcessingThreads.clear();
        return;
    }
    // Cancelled here, not in the destructor: there a subclass's own cancel is already gone.
    if (manager->QueueCount() > 0)
        manager->cancel();
    delete manager;
}

TThreadEndEvent TThreadManager::EndNotification() const
{
    const quint64 serial = FSerial;
    return [serial](TManagedThread *sender) { DeliverEnd(serial, sender); };
}

std::function<TThreadManager *()> TThreadManager::LiveHandle() const
{
    const quint64 serial = FSerial;
    return [serial]() -> TThreadManager * {
        const auto it = liveManagers().find(serial);
        return it == liveManagers().end() ? nullptr : it->second;
    };
}

void TThreadManager::DeliverEnd(quint64 serial, TManagedThread *sender)
{
    const auto it = liveManagers().find(serial);
    if (it == liveManagers().end())
        return; // the manager was freed: nobody is left to tell
    TThreadManager *manager = it->second;
    TCallGuard guard(manager);
    manager->OnThreadTerminated(sender);
}

bool TThreadManager::execute(const QString &id, const QString &param, const QString &param2, int integerParam,
                             const QStringList *list, TJobDoneEvent onTerminated, bool insertOnTop)
{
    if (ContainsTask(id) || FCancelled)
        return false;
    TCallGuard guard(this);
    bool replaced = false;
    {
        QMutexLocker locker(&managerLock());
        const auto waiting = FTaskMap.find(id);
        if (waiting != FTaskMap.end()) {
            replaced = true;
            const IThreadInfo old = waiting->second;
            FTaskMap.erase(waiting);
            std::erase(FTasks, old);
        }
        ++FTotalCount;
        auto job = std::make_shared<TThreadInfo>();
        job->setId(id);
        job->setParam(param);
        job->setParam2(param2);
        job->setIntegerParam(integerParam);
        if (list) {
            job->setParamList(*list);
            job->setCounter(int(list->size()));
        }
        job->setTerminated(false);
        job->setOnDone(std::move(onTerminated));
        if (insertOnTop)
            FTasks.push_front(job);
        else
            FTasks.push_back(job);
        FTaskMap[id] = job;
    }
    ProcessQueue();
    return !replaced;
}

void TThreadManager::ProcessQueue()
{
    TCallGuard guard(this);
    try {
        {
            QMutexLocker locker(&managerLock());
            while (!FCancelled && !FTasks.empty() && int(FProcessingThreads.size()) < FMaxThreads) {
                const IThreadInfo job = FTasks.front();
                FTasks.pop_front();
                FTaskMap.erase(job->id());
                try {
                    TManagedThread *worker = CreateTaskThread(job);
                    if (!worker)
                        throw EQvError(QStringLiteral("No worker for job ") + job->id());
                    job->setThread(worker);
                    FProcessingThreads[job->id()] = job;
                    worker->start();
                } catch (const std::exception &e) {
                    TLogger::LogException(kSource, QStringLiteral("Failed to create new thread"), e);
                }
            }
        }
        if (!FCancelled && FTasks.empty() && FProcessingThreads.empty() && FOnQueueEmpty) {
            const TManagerEvent onQueueEmpty = FOnQueueEmpty; // the callback may free this manager
            try {
                onQueueEmpty(this);
            } catch (const std::exception &e) {
                TLogger::LogException(kSource, QStringLiteral("Error in callback OnQueueEmptty"), e);
            }
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Error in ProcessQueue"), e);
    }
}

void TThreadManager::OnThreadTerminated(TManagedThread *sender)
{
    TCallGuard guard(this);
    QMutexLocker locker(&managerLock());
    try {
        if (!sender) {
            TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("Unexpected sender of classtype nil"),
                                  true);
            return;
        }
        const auto it = FProcessingThreads.find(sender->id());
        if (it == FProcessingThreads.end() || it->second->Thread() != sender) {
            TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("Not in queue: ") + sender->id(), true);
            return;
        }
        const IThreadInfo job = it->second; // keeps the callback alive while it runs
        FProcessingThreads.erase(it);
        if (FCancelled)
            return;
        job->setTerminated(true);
        if (job->OnDone()) {
            try {
                job->OnDone()(sender);
            } catch (const std::exception &e) {
                TLogger::LogException(kSource, QStringLiteral("OnDone"), e);
            }
        }
        if (!FCancelled)
            ProcessQueue();
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Error in OnTerminate"), e);
    }
}

void TThreadManager::cancel()
{
    FCancelled = true;
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Cancel requested, Running threads: %1, queue: %2")
                              .arg(FProcessingThreads.size())
                              .arg(FTasks.size()));
    {
        QMutexLocker locker(&managerLock());
        FTasks.clear();
        FTaskMap.clear();
        for (const auto &[id, job] : FProcessingThreads) {
            try {
                if (job->Thread())
                    job->Thread()->Terminate();
            } catch (...) {
                // a worker that cannot be asked is left to end on its own
            }
        }
    }
    TLogger::writelogfile(kSource, TLogLevel::INFO, QStringLiteral("Notification for running threads done!"));
}
