#include "ui/uTerminationSignals.h"

#include "core/uLogger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT};

// The handler may only do what is safe in a signal handler: it writes one byte into a pipe that
// the event loop watches, or, the second time, ends the process.
int gWakePipe[2] = {-1, -1};
volatile std::sig_atomic_t gReceived = 0;

void onSignal(int signal)
{
    if (gReceived)
        _exit(TTerminationSignals::ImmediateExitCode(signal));
    gReceived = 1;
    const int savedErrno = errno;
    const char byte = 1;
    (void)!write(gWakePipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onRequest, QObject *parent)
    : QObject(parent), FOnRequest(std::move(onRequest))
{
    if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        TLogger::writelogfile(QStringLiteral("TTerminationSignals"), TLogLevel::ERROR,
                              QStringLiteral("No pipe for the termination signals: ")
                                  + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    gReceived = 0;
    FNotifier = new QSocketNotifier(gWakePipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::Received);
    // Replaces what a library installed before (the audio layer's own handlers only note a quit
    // request that nobody reads).
    for (const int signal : HandledSignals)
        setHandler(signal, onSignal);
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FNotifier)
        return;
    for (const int signal : HandledSignals)
        setHandler(signal, SIG_DFL);
    delete FNotifier;
    close(gWakePipe[0]);
    close(gWakePipe[1]);
    gWakePipe[0] = gWakePipe[1] = -1;
}

void TTerminationSignals::Received()
{
    char byte = 0;
    while (read(gWakePipe[0], &byte, 1) > 0) {
    }
    FNotifier->setEnabled(false); // the first signal alone asks; the next one ends the process
    TLogger::writelogfile(QStringLiteral("TTerminationSignals"), TLogLevel::INFO,
                          QStringLiteral("Asked to end by a signal: closing the window"));
    if (FOnRequest)
        FOnRequest();
}
