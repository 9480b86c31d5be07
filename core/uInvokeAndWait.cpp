#include "core/uInvokeAndWait.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>

TPostedCall::TPostedCall(std::function<void()> work) : QEvent(Type()), FWork(std::move(work))
{
    FReady.store(true, std::memory_order_release);
}

QEvent::Type TPostedCall::Type()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TPostedCall *TPostedCall::Received(QEvent *e)
{
    if (e->type() != Type())
        return nullptr;
    auto *call = static_cast<TPostedCall *>(e);
    (void)call->FReady.load(std::memory_order_acquire);
    return call;
}

bool TPostedCall::RunIfOne(QEvent *e)
{
    TPostedCall *call = Received(e);
    if (call)
        call->Run();
    return call != nullptr;
}

namespace {

// Lives on the receiver's thread for one call; it was made before the call was released, so
// the call's acquire covers it too. The receiver is looked at on its own thread only.
class TRunner : public QObject {
public:
    explicit TRunner(QObject *receiver) : FReceiver(receiver) {}
    bool event(QEvent *e) override
    {
        TPostedCall *call = TPostedCall::Received(e);
        if (!call) // such as the move to the receiver's thread
            return QObject::event(e);
        if (FReceiver)
            call->Run();
        deleteLater();
        return true;
    }

private:
    QPointer<QObject> FReceiver;
};

} // namespace

void PostToThreadOf(QObject *receiver, std::function<void()> work)
{
    // The runner is made before the call is released.
    auto *runner = new TRunner(receiver);
    runner->moveToThread(receiver->thread());
    QCoreApplication::postEvent(runner, new TPostedCall(std::move(work)));
}

void InvokeAndWait(QObject *receiver, const std::function<void()> &work)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    PostToThreadOf(receiver, [&] {
        work();
        // Told under the lock: the waiting side may end, and take
        // these with it, as soon as it can take the lock again.
        const std::lock_guard guard(mutex);
        done = true;
        ended.notify_all();
    });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
}
