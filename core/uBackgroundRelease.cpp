#include "core/uBackgroundRelease.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Gives what was freed back to the system at once: the freed blocks are merged here, on the
// worker, instead of by the next large allocation or free on whatever thread comes next.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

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
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return; // stopping, and everything is freed
            TPending next = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            next.object.reset();
            if (next.after == TAfterRelease::ReturnMemory)
                returnFreedMemory();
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

// Below the smallest size the allocator maps on its own, so that the pieces come from the heap,
// and large enough that taking them costs the caller few faults.
constexpr std::size_t HeapPieceBytes = 64 * 1024;
constexpr std::size_t PageBytes = 4096;

// Pieces of the caller's heap, touched page by page and freed where they are destroyed (on the
// worker). Freed side by side, they merge into one free block of the heap.
class THeapPieces {
public:
    explicit THeapPieces(std::size_t bytes)
    {
        FPieces.reserve(bytes / HeapPieceBytes + 1);
        for (std::size_t taken = 0; taken < bytes; taken += HeapPieceBytes)
            FPieces.push_back(static_cast<char *>(std::malloc(HeapPieceBytes)));
    }
    ~THeapPieces()
    {
        for (char *piece : FPieces) {
            if (!piece)
                continue;
            for (std::size_t offset = 0; offset < HeapPieceBytes; offset += PageBytes)
                static_cast<volatile char *>(piece)[offset] = 0;
            std::free(piece);
        }
    }
    THeapPieces(const THeapPieces &) = delete;
    THeapPieces &operator=(const THeapPieces &) = delete;

private:
    std::vector<char *> FPieces;
};

} // namespace

void PrepareHeap(std::size_t bytes)
{
    auto pieces = std::make_shared<THeapPieces>(bytes);
    // A piece taken after the others keeps them, once freed, from merging into the top of the
    // heap, which the allocator gives back to the system; the thread's next call's fence replaces it.
    thread_local std::unique_ptr<void, decltype(&std::free)> fence(nullptr, &std::free);
    fence.reset(std::malloc(HeapPieceBytes));
    ReleaseInBackground(std::move(pieces), TAfterRelease::KeepMemory);
}

void ReleaseInBackground(std::shared_ptr<void> object, TAfterRelease after)
{
    if (object)
        releaser().release(std::move(object), after);
}
