#include "core/uBackgroundRelease.h"

#include "platform/base/uProcessMemory.h"
#include "platform/base/uThreadName.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class TReleaser {
public:
    ~TReleaser()
    {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

    void release(std::shared_ptr<void> object, TAfterRelease after)
    {
        {
            std::lock_guard guard(mutex_);
            pending_.push_back({std::move(object), after});
            if (!worker_.joinable())
                worker_ = std::thread(&TReleaser::run, this);
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        NameThisThread("qv-release");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return; // stopping, and everything is freed
            TPending next = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            next.object.reset();
            // The freed blocks are merged here, on the worker, instead of by the next large
            // allocation or free on whatever thread comes next.
            if (next.after == TAfterRelease::ReturnMemory)
                ReturnFreedMemory();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    struct TPending {
        std::shared_ptr<void> object;
        TAfterRelease after;
    };
    std::deque<TPending> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

TReleaser &releaser()
{
    static TReleaser instance;
    return instance;
}

} // namespace

void ReleaseInBackground(std::shared_ptr<void> object, TAfterRelease after)
{
    if (object)
        releaser().release(std::move(object), after);
}
