// The worker pool with real threads and the application's event loop.
#include "core/uThreadManager.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace {

// Shared state of a test's workers; outlives every worker and manager.
struct Gate {
    // While this is false, jobs stay inside Execute() and keep their pool slots, so a test can
    // examine a pool whose state does not move.
    std::atomic<bool> open{false};
    std::atomic<bool> openFirst{false}; // releases only the job with the id "first"
    std::atomic<int> running{0};
    // Highest value that running has reached, raised by the workers themselves, so a short overlap
    // between two polls of the test is still recorded.
    std::atomic<int> maxRunning{0};
    // Counts worker objects from constructor to destructor. Zero therefore means that the objects
    // are deleted, not merely that their bodies have returned.
    std::atomic<int> alive{0};
    std::atomic<int> started{0};
    std::atomic<bool> throwForeign{false}; // the body ends with an exception not derived from std::exception
};

class GatedThread : public TManagedThread {
public:
    GatedThread(const QString &id, TThreadEndEvent onEnd, std::shared_ptr<Gate> gate)
        : TManagedThread(id, std::move(onEnd)), gate_(std::move(gate))
    {
        ++gate_->alive;
    }
    // The destructor body runs before gate_ is released, so the counter still exists even if this
    // worker holds the last reference.
    ~GatedThread() override { --gate_->alive; }

protected:
    void Execute() override
    {
        ++gate_->started;
        // The result of the increment is kept, because a later read of running could already
        // include the changes of other workers.
        const int now = ++gate_->running;
        int seen = gate_->maxRunning.load();
        // A failed exchange loads the current maximum into seen, so the loop ends once this worker
        // has stored its count or another has stored one at least as high. With a maximum of 1 and
        // now at 2, the exchange is tried until it succeeds or seen becomes 2.
        while (now > seen && !gate_->maxRunning.compare_exchange_weak(seen, now)) {
        }
        // Any of three events ends the wait: the gate opening for all, openFirst for the job
        // "first", or the terminate flag. Without the last one a cancelled worker would stay here
        // for as long as the gate is shut.
        while (!gate_->open && !(gate_->openFirst && id() == QLatin1String("first")) && !Terminated())
            QThread::msleep(1);
        // Lowered before the possible throw, so the count is right for a body that ends with an
        // exception too.
        --gate_->running;
        if (gate_->throwForeign)
            throw 42;
    }

private:
    std::shared_ptr<Gate> gate_;
};

class GatedManager : public TThreadManager {
public:
    // The pointer destroyed may be null; if given, its target must outlive the manager, because
    // the destructor writes through it.
    GatedManager(int maxThreads, std::shared_ptr<Gate> gate, TManagerEvent onEmpty, bool *destroyed = nullptr)
        : TThreadManager(maxThreads, std::move(onEmpty)), gate_(std::move(gate)), destroyed_(destroyed)
    {
    }
    ~GatedManager() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override
    {
        // The worker gets its own shared reference to the gate, since it can outlive this manager
        // after Free(). EndNotification() is what ties its end back to the base class.
        return new GatedThread(job->id(), EndNotification(), gate_);
    }

private:
    std::shared_ptr<Gate> gate_;
    bool *destroyed_;
};

using ManagerPtr = TThreadManager::Ptr<GatedManager>;

// Queues a job whose completion appends "id" or "id:param" to the list, for example "b:new". The
// list is captured as a plain pointer and must live until no callback can come.
void queue(TThreadManager &m, const QString &id, QStringList *order, const QString &param = {}, bool onTop = false)
{
    m.execute(
        id, param, {}, 0, nullptr,
        [order, id, param](TManagedThread *) { order->append(param.isEmpty() ? id : id + ':' + param); }, onTop);
}

// Waits for the deletion of the workers, which is later than their completion callbacks: the
// reporting worker still exists while its callback runs.
bool workersGone(const std::shared_ptr<Gate> &gate)
{
    return qvtest::spinUntil([&] { return gate->alive == 0; }, std::chrono::seconds(10));
}

} // namespace

TEST(ThreadManager, RunsAtMostMaxThreadsAndReportsEmptyOnce)
{
    auto gate = std::make_shared<Gate>();
    int empties = 0;
    QStringList done;
    ManagerPtr m(new GatedManager(2, gate, [&](TThreadManager *) { ++empties; }));
    for (const char *id : {"1", "2", "3", "4", "5"})
        queue(*m, QString::fromLatin1(id), &done);

    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 2; }));
    // Two running and three waiting jobs give 5, so this count includes the running ones, unlike
    // ContainsTask() below.
    EXPECT_EQ(m->QueueCount(), 5);
    EXPECT_TRUE(m->ContainsTask("1"));
    EXPECT_FALSE(m->ContainsTask("3")) << "queued jobs do not count as running";

    gate->open = true;
    ASSERT_TRUE(qvtest::spinUntil([&] { return done.size() == 5; }));
    EXPECT_EQ(gate->maxRunning, 2);
    EXPECT_EQ(m->QueueCount(), 0);
    EXPECT_EQ(m->TotalCount(), 5);
    EXPECT_EQ(empties, 1);
    EXPECT_TRUE(workersGone(gate));
}

TEST(ThreadManager, WaitingIdIsReplacedAndRunningIdIsRefused)
{
    auto gate = std::make_shared<Gate>();
    QStringList done;
    ManagerPtr m(new GatedManager(1, gate, {}));
    queue(*m, "a", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 1; }));
    queue(*m, "b", &done, "old");
    queue(*m, "c", &done);
    queue(*m, "b", &done, "new", /*onTop=*/true);
    queue(*m, "a", &done, "again"); // running: dropped without notice
    EXPECT_EQ(m->TotalCount(), 4);
    // One running job "a" and the waiting "b" and "c": the second "b" took the place of the first
    // instead of standing beside it.
    EXPECT_EQ(m->QueueCount(), 3);

    gate->open = true;
    ASSERT_TRUE(qvtest::spinUntil([&] { return m->QueueCount() == 0; }));
    // The replaced job ran with its new parameter and, being queued on top, before "c", although
    // "c" was queued earlier than it.
    EXPECT_EQ(done, QStringList({"a", "b:new", "c"}));
    EXPECT_TRUE(workersGone(gate));
}

TEST(ThreadManager, CancelDropsQueueAndEndsWithoutCallbacksUntilReset)
{
    auto gate = std::make_shared<Gate>();
    QStringList done;
    int empties = 0;
    ManagerPtr m(new GatedManager(1, gate, [&](TThreadManager *) { ++empties; }));
    queue(*m, "a", &done);
    queue(*m, "b", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 1; }));

    m->cancel(); // the running worker sees its terminate flag; the gate stays shut
    queue(*m, "c", &done);
    EXPECT_EQ(m->TotalCount(), 2) << "a cancelled manager refuses jobs";
    // The running job still counts until its end has been handled, hence a wait instead of a
    // direct check.
    ASSERT_TRUE(qvtest::spinUntil([&] { return m->QueueCount() == 0; }));
    EXPECT_TRUE(workersGone(gate));
    EXPECT_TRUE(done.isEmpty());
    EXPECT_EQ(empties, 0);

    m->resetCancel();
    gate->open = true;
    queue(*m, "c", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return done.size() == 1; }));
    // The "c" refused during the cancel was not kept for later; the single entry comes from the
    // job queued after the reset.
    EXPECT_EQ(done, QStringList({"c"}));
    EXPECT_EQ(empties, 1);
    EXPECT_TRUE(workersGone(gate));
}

TEST(ThreadManager, EndsOfAFreedManagersWorkersAreDropped)
{
    auto gate = std::make_shared<Gate>();
    QStringList done;
    bool destroyed = false;
    // A raw pointer, because the test frees the manager by hand and a ManagerPtr would free it a
    // second time.
    auto *m = new GatedManager(
        2, gate, [&](TThreadManager *) { done.append("empty"); }, &destroyed);
    queue(*m, "a", &done);
    queue(*m, "b", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 2; }));

    TThreadManager::Free(m); // does not wait for the workers
    // No callback of the manager is on the stack here, so Free() deletes it before returning.
    EXPECT_TRUE(destroyed);
    gate->open = true;
    EXPECT_TRUE(workersGone(gate));
    EXPECT_TRUE(done.isEmpty());
}

TEST(ThreadManager, FreeInsideItsOwnCallbacksWaitsUntilTheyReturn)
{
    // From the queue-empty callback.
    {
        auto gate = std::make_shared<Gate>();
        // Opened beforehand so that the job runs straight through and the empty callback follows
        // without further help.
        gate->open = true;
        bool destroyed = false;
        QStringList done;
        auto *m = new GatedManager(
            1, gate,
            [&](TThreadManager *sender) {
                TThreadManager::Free(sender);
                EXPECT_FALSE(destroyed) << "deleted while its callback still runs";
            },
            &destroyed);
        queue(*m, "a", &done);
        ASSERT_TRUE(qvtest::spinUntil([&] { return destroyed; }));
        EXPECT_EQ(done, QStringList({"a"}));
        EXPECT_TRUE(workersGone(gate));
    }
    // From a completion callback while another job still runs: that job's end is dropped.
    {
        auto gate = std::make_shared<Gate>();
        bool destroyed = false;
        QStringList done;
        // Two slots for three jobs: "first" and "second" run while "third" waits, which leaves
        // both a running and a queued job when the manager is freed.
        auto *m = new GatedManager(2, gate, {}, &destroyed);
        m->execute("first", {}, {}, 0, nullptr, [&](TManagedThread *) {
            done.append("first");
            TThreadManager::Free(m);
            EXPECT_FALSE(destroyed);
        });
        queue(*m, "second", &done);
        queue(*m, "third", &done);
        ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 2; }));
        // Releases "first" alone; the shared gate stays shut until the manager is gone.
        gate->openFirst = true;
        ASSERT_TRUE(qvtest::spinUntil([&] { return destroyed; }));
        gate->open = true;
        EXPECT_TRUE(workersGone(gate));
        EXPECT_EQ(gate->started, 2) << "a freed manager starts nothing";
        EXPECT_EQ(done, QStringList({"first"}));
    }
}

TEST(ThreadManager, FreedInACallbackThatRunsAnEventLoopForgetsWorkersThatEndedMeanwhile)
{
    // A callback that frees its manager and then runs an event loop (a message box, say) lets
    // the other workers stop and delete themselves before the manager itself goes.
    auto gate = std::make_shared<Gate>();
    bool destroyed = false;
    QStringList done;
    auto *m = new GatedManager(2, gate, {}, &destroyed);
    m->execute("first", {}, {}, 0, nullptr, [&](TManagedThread *) {
        TThreadManager::Free(m);
        QEventLoop loop;
        QTimer poll;
        // The main gate is not opened in this test, so "second" can leave its wait loop solely
        // through the terminate flag that Free() brings about. The loop quits once that worker has
        // been deleted.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (gate->alive == 1)
                loop.quit();
        });
        poll.start(1);
        // Bounds the nested loop: if the second worker stayed, the check below would fail after
        // five seconds instead of the test hanging.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(gate->alive, 1) << "the second worker is gone, only the one reporting remains";
    });
    queue(*m, "second", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 2; }));
    gate->openFirst = true;
    ASSERT_TRUE(qvtest::spinUntil([&] { return destroyed; }));
    EXPECT_TRUE(workersGone(gate));
    // The callback of "first" appends nothing, so an entry could come from "second" alone, whose
    // end must not be reported.
    EXPECT_TRUE(done.isEmpty());
}

namespace {

// Counts its own cancels, as a manager that must stop more than its workers would.
class CancelCountingManager : public GatedManager {
public:
    CancelCountingManager(std::shared_ptr<Gate> gate, int *cancels)
        : GatedManager(1, std::move(gate), {}), cancels_(cancels)
    {
    }
    void cancel() override
    {
        ++*cancels_;
        // The call to the base is what stops the worker; the gate stays shut in the test that uses
        // this class.
        GatedManager::cancel();
    }

private:
    int *cancels_;
};

// Fails to make a worker for every job whose id begins with "bad".
class PickyManager : public GatedManager {
public:
    using GatedManager::GatedManager;

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override
    {
        // A null result tells the pool that no worker exists for the job; the job must then be
        // dropped without holding a slot.
        if (job->id().startsWith(QLatin1String("bad")))
            return nullptr;
        return GatedManager::CreateTaskThread(job);
    }
};

} // namespace

TEST(ThreadManager, FreeingABusyManagerRunsTheSubclassCancel)
{
    auto gate = std::make_shared<Gate>();
    int cancels = 0;
    QStringList done;
    auto *m = new CancelCountingManager(gate, &cancels);
    queue(*m, "a", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return gate->running == 1; }));
    TThreadManager::Free(m);
    // The override is reached because cancel() is called while the object is still whole. A
    // virtual call from the base class destructor would not arrive at the subclass.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(workersGone(gate)) << "the worker saw its terminate flag";
    EXPECT_TRUE(done.isEmpty());
}

TEST(ThreadManager, AJobWithoutWorkerIsDroppedAndThePoolGoesOn)
{
    auto gate = std::make_shared<Gate>();
    gate->open = true;
    int empties = 0;
    QStringList done;
    ManagerPtr m(new PickyManager(1, gate, [&](TThreadManager *) { ++empties; }));
    queue(*m, "bad1", &done);
    // Checked without waiting: the start is attempted, and the failed job removed, within
    // execute() itself.
    EXPECT_EQ(m->QueueCount(), 0);
    EXPECT_EQ(empties, 1) << "the last queued job could not start: the manager is empty";
    queue(*m, "good", &done);
    ASSERT_TRUE(qvtest::spinUntil([&] { return done.size() == 1; }));
    // One notification for "bad1" and one for "good": the pool reports empty each time its work
    // runs out, not once in its life.
    EXPECT_EQ(empties, 2);
    EXPECT_TRUE(workersGone(gate));
}

TEST(ThreadManager, AWorkerEndingWithAForeignExceptionStillEnds)
{
    auto gate = std::make_shared<Gate>();
    gate->open = true;
    gate->throwForeign = true;
    int empties = 0;
    QStringList done;
    ManagerPtr m(new GatedManager(1, gate, [&](TThreadManager *) { ++empties; }));
    queue(*m, "a", &done);
    queue(*m, "b", &done);
    // With a single slot, "b" can start only after the end of "a" was handled, so reaching empty
    // shows that a thrown int still gives the slot back.
    ASSERT_TRUE(qvtest::spinUntil([&] { return empties == 1; }));
    EXPECT_EQ(done, QStringList({"a", "b"}));
    EXPECT_TRUE(workersGone(gate));
}
