#pragma once
// The longest time the UI thread did not come back to its event loop: a 1 ms timer beats on the
// UI thread, and the longest gap between two beats since the last reset is the longest stall.
// On a machine shared with other work a gap also holds the time the thread waited for a
// processor, so the processor time the UI thread itself spent in its longest gap is kept too:
// it tells the program's own work from the machine's load (waits for the disk count in neither).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace bench {

class TUiHeartbeat : public QObject {
public:
    TUiHeartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { beat(); });
        timer_.start();
        clock_.start();
        reset();
    }
    void reset()
    {
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuNs();
        longest_ = 0;
        longestEnd_ = 0;
        longestCpu_ = 0;
    }
    // The gap up to now counts too: a command that never lets the loop run stalls throughout.
    double longestMs() const { return std::max(longest_, clock_.nsecsElapsed() - last_) / 1e6; }
    // The longest processor time of the UI thread between two beats.
    double longestCpuMs() const { return std::max(longestCpu_, threadCpuNs() - lastCpu_) / 1e6; }
    // When the longest stall ended, counted from the start: tells a command's first steps from
    // its last.
    double longestEndedAtMs() const
    {
        const qint64 now = clock_.nsecsElapsed();
        return (now - last_ > longest_ ? now : longestEnd_) / 1e6;
    }
    qint64 sinceLastBeatMs() const { return (clock_.nsecsElapsed() - last_) / 1000000; }

private:
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestEnd_ = now;
        }
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestEnd_ = 0;
    qint64 longestCpu_ = 0;
};

} // namespace bench
