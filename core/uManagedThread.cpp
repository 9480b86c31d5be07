#include "core/uManagedThread.h"

#include "core/uInvokeAndWait.h"
#include "core/uLogger.h"

#include <QCoreApplication>

TManagedThread::TManagedThread(const QString &id, TThreadEndEvent onTerminate)
    : FId(id), FOnTerminate(std::move(onTerminate))
{
    // The object belongs to the thread that made it (the UI thread), so the deferred delete runs
    // there, after the end notification has been handed over.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TManagedThread::~TManagedThread() = default;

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
