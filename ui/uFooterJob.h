#pragma once
// What the import and the spectrogram export share while one of them holds the footer: the
// timer by which the command follows its running job, and the commands kept off meanwhile
// (import, ReplayGain and the refresh commands), since the two exclude each other.

#include <QTimer>

#include <functional>

class IMainWindow;

class TFooterJob {
public:
    static constexpr int ProgressIntervalMs = 250;

    // onTick runs on each tick while the job is followed.
    TFooterJob(IMainWindow &form, std::function<void()> onTick);
    TFooterJob(const TFooterJob &) = delete;
    TFooterJob &operator=(const TFooterJob &) = delete;

    // The job starts: the commands go off and the ticks begin.
    void Begin();
    // Ticks again after a pause (a cancelled job waiting for its workers).
    void Follow();
    void StopTicks();
    // The job is over: no more ticks, and the commands are on again as the window allows.
    void End();

private:
    void AllowCommands(bool allowed);

    IMainWindow &FForm;
    QTimer FTimer;
};
