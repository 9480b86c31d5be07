#pragma once
// Starts another program for a test, through posix_spawn. QProcess starts children with a clone
// that shares the parent's memory until the exec; ThreadSanitizer's bookkeeping is not told and
// loses the locks taken before it, so that every later lock looks like a race. The C library's
// spawn keeps to calls the sanitizer follows.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace qvtest {

class TSpawnedProgram {
public:
    // Starts the program with the test's own environment plus `environment` ("NAME=value"
    // entries, replacing a variable of the same name). Its standard output and error are kept.
    TSpawnedProgram(const QString &program, const QStringList &arguments, const QStringList &environment = {});
    // A child still running is killed and reaped.
    ~TSpawnedProgram();
    TSpawnedProgram(const TSpawnedProgram &) = delete;
    TSpawnedProgram &operator=(const TSpawnedProgram &) = delete;

    bool started() const { return pid_ > 0; }
    // Whether the child still runs (reaps it once it has ended).
    bool running();
    // Waits for the end, reading the output meanwhile; false when the time was up first.
    bool waitForFinished(int timeoutMs);
    // Ends the child at once (SIGKILL): no destructor and no commit of its own runs.
    void kill();

    bool crashed() const { return ended_ && signal_ != 0; }
    // The exit code; -1 when the child ended by a signal or has not ended.
    int exitCode() const { return ended_ && signal_ == 0 ? code_ : -1; }
    const QByteArray &standardOutput() const { return out_; }
    const QByteArray &standardError() const { return err_; }

private:
    // Reads what one wait of at most waitMs brings; false when nothing came.
    bool readOutput(int waitMs);
    bool reap(int options);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    int code_ = 0;
    int signal_ = 0;
    QByteArray out_;
    QByteArray err_;
};

// Runs a tool to its end (a minute at most): true when it exited 0; otherwise failure gets the
// tool's name and what it said on its standard error.
bool RanToSuccess(const QString &program, const QStringList &arguments, QString &failure);

} // namespace qvtest
