/*
 * Drops shared objects on one thread that the first release starts. Callers queue them under
 * mutex_, and the worker takes them in order. At exit the static instance's destructor sets
 * stopping_, and the worker empties the queue before it is joined.
 */
#include "core/uBackgroundRelease.h"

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

    void release(std::shared_ptr<void> object)
    {
        {
            // The lock also covers the thread's start, so two first callers cannot create two
            // workers.
            std::lock_guard guard(mutex_);
            pending_.push_back(std::move(object));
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
            std::shared_ptr<void> next = std::move(pending_.front());
            pending_.pop_front();
            // Freeing the object may take long; with the mutex unlocked, release() can queue more
            // meanwhile.
            lock.unlock();
            next.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<void>> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

TReleaser &releaser()
{
    static TReleaser instance;
    return instance;
}

} // namespace

void ReleaseInBackground(std::shared_ptr<void> object)
{
    if (object)
        releaser().release(std::move(object));
}
