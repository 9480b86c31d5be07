#pragma once
// The longest time the UI thread did not come back to its event loop: a 1 ms timer beats on the
// UI thread, and the longest gap between two beats since the last reset is the longest stall.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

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
        last_ = clock_.nsecsElapsed();
    }
    void reset()
    {
        last_ = clock_.nsecsElapsed();
        longest_ = 0;
    }
    // The gap up to now counts too: a command that never lets the loop run stalls throughout.
    double longestMs() const { return std::max(longest_, clock_.nsecsElapsed() - last_) / 1e6; }
    qint64 sinceLastBeatMs() const { return (clock_.nsecsElapsed() - last_) / 1000000; }

private:
    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace bench
