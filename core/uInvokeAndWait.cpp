#include "core/uInvokeAndWait.h"

#include <atomic>

void InvokeAndWait(QObject *receiver, const std::function<void()> &work)
{
    std::atomic<bool> handedOver{false};
    std::atomic<bool> done{false};
    handedOver.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(
        receiver,
        [&] {
            (void)handedOver.load(std::memory_order_acquire);
            work();
            done.store(true, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    (void)done.load(std::memory_order_acquire);
}
