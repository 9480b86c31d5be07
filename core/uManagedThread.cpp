#include "core/uManagedThread.h"

#include "core/uInvokeAndWait.h"
#include "core/uLogger.h"

#include <QCoreApplication>
#include <QSet>

namespace {

// The workers made and not yet deleted; both happen on the UI thread.
QSet<TManagedThread *> &madeWorkers()
{
    static QSet<TManagedThread *> workers;
    return workers;
}

} // namespace

TManagedThread::TManagedThread(const QString &id, TThreadEndEvent onTerminate)
    : FId(id), FOnTerminate(std::move(onTerminate))
{
    // The object belongs to the thread that made it (the UI thread), so the deferred delete runs
    // there, after the end notification has been handed over.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    madeWorkers().insert(this);
}

TManagedThread::~TManagedThread()
{
    madeWorkers().remove(this);
}

bool TManagedThread::AllEnded()
{
    const QSet<TManagedThread *> &workers = madeWorkers();
    // isRunning() is false from the moment the body has returned and its end was handed over.
    for (TManagedThread *worker : workers)
        if (worker->isRunning())
            return false;
    for (TManagedThread *worker : workers)
        worker->wait();
    return true;
}

void TManagedThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
    try {
        TerminatedSet();
    } catch (const std::exception &e) {
        TLogger::LogException(QStringLiteral("TManagedThread"), QStringLiteral("Error calling TerminatedSet"), e);
    }
}

void TManagedThread::RunOnUiThread(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        InvokeAndWait(app, fn);
}

void TManagedThread::run()
{
    // Anything escaping a thread's body would end the process, and the end below must come.
    try {
        Execute();
    } catch (...) {
        TLogger::LogCurrentException(QStringLiteral("TManagedThread"), QStringLiteral("Error in thread ") + FId);
    }
    if (!FOnTerminate)
        return;
    RunOnUiThread([this] {
        try {
            FOnTerminate(this);
        } catch (...) {
            TLogger::LogCurrentException(QStringLiteral("TManagedThread"), QStringLiteral("Error calling OnTerminate"));
        }
    });
}
