#pragma once
// The desktop's request to end the program: SIGTERM (sent at a logout, before SIGKILL) and
// SIGINT (Ctrl+C in a terminal) close the window as its close button does, so that a running
// batch stops as its cancel does and the settings and layout are stored. A second such signal
// while that close runs ends the process at once.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (one object at a time); onRequest runs on the UI thread, once, at the
    // first signal.
    explicit TTerminationSignals(std::function<void()> onRequest, QObject *parent = nullptr);
    // Gives both signals their default action back.
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

    // The exit code of a process ended at once by the second signal: the shell's 128 + signal.
    static int ImmediateExitCode(int signal) { return 128 + signal; }

private:
    void Received();

    std::function<void()> FOnRequest;
    QSocketNotifier *FNotifier = nullptr;
};
