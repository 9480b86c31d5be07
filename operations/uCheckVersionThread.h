#pragma once
// Asks the program's web server whether a newer version exists, on a thread of its own, and
// hands the answer to the UI thread. The automatic check (at start-up) is throttled and
// compares major, minor and sub number; the manual check always asks and compares the build too.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TCheckVersionThread {
public:
    using TNotifyEvent = std::function<void(TCheckVersionThread *sender)>;

    struct TVersion {
        int major = 0, minor = 0, sub = 0, build = 0;
    };

    // Starts a check at once. The events run on the UI thread, synchronously for the thread;
    // either may be empty. The returned handle lets the owner stop the check and detach its
    // events; the thread keeps itself alive until it ends.
    static std::shared_ptr<TCheckVersionThread> create(TNotifyEvent onNewVersion, bool compareBuild,
                                                       TNotifyEvent onNoNewVersion = {});

    // Asks the check to stop (looked at once, before the request) and drops both events, so
    // an owner that goes away is never called. UI thread.
    void Terminate();
    bool Finished() const { return FFinished; }

    // Before the database closes: stops every running check and waits until none of them
    // touches the settings store any more. No check started afterwards reads or writes it.
    static void ShutdownAll();
    // Whether a check of either kind is still on its thread (also one whose owner dropped it).
    static bool AnyRunning();
    // Lets checks use the settings store again (a new database after ShutdownAll; tests).
    static void ReopenDatabaseAccess();

    // The four numbers of a version text "a.b.c.d"; raises when one is missing or no number.
    static TVersion ParseVersion(const QString &text);
    // Whether the JSON reply names a newer version; raises (after a WARN line) on a reply that
    // is not a JSON object with the four members.
    static bool IsNewerVersion(const QString &reply, const TVersion &own, bool compareBuild);

    // Stored times are whole minutes since 30 December 1899, local time.
    static int MinutesNow();

    static inline const QString kVersionPath = QStringLiteral("/versionfmx.php");

private:
    TCheckVersionThread(TNotifyEvent onNewVersion, bool compareBuild, TNotifyEvent onNoNewVersion);
    void Execute();
    QString GetVersionText();
    // Runs the event on the UI thread and waits for it; skipped when it was dropped meanwhile.
    void notify(TNotifyEvent TCheckVersionThread::*event);

    std::mutex FEventsLock;
    TNotifyEvent FOnNotifyNewVersion;
    TNotifyEvent FOnNotifyNoNewVersion;
    const bool FCompareBuild;
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FFinished{false};
};
