#pragma once
// Ending the background work of the window before what it calls into is freed: every piece of
// work is asked to stop, then the event loop runs (so that workers blocked in a hand-over to
// the UI thread can finish) until all report idle, and every worker of the job pools has ended
// (TManagedThread::AllEnded), or the time is up. The UI thread never waits on a worker that may
// still need it.

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class TShutdownDrain {
public:
    struct TWork {
        QString name;
        std::function<void()> cancel;
        std::function<bool()> idle;
    };

    void add(TWork work) { FWork.push_back(std::move(work)); }

    // Cancels everything, then spins the event loop until all is idle or the timeout passes;
    // what is still busy then is logged by name. Returns whether everything ended.
    bool run(std::chrono::milliseconds timeout);

private:
    std::vector<TWork> FWork;
};
