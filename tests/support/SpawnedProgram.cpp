/*
 * Starts a child process with its standard output and error tied to two pipes, and gathers what it
 * writes while waiting for its end. The constructor spawns the child and keeps the read ends;
 * waitForFinished() then alternates a non-blocking reap() with short reads by readOutput(). Once
 * reap() has collected the child, ended_ keeps every later call off the process number, which the
 * system may give to another process.
 */
#include "tests/support/SpawnedProgram.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace qvtest {
namespace {

// The test's environment with the given entries put in place of variables of the same name.
std::vector<QByteArray> environmentWith(const QStringList &entries)
{
    std::vector<QByteArray> result;
    // The "=" stays in the name, so "PATH=/bin" gives "PATH=" and does not match "PATHS=x".
    const auto nameOf = [](const QByteArray &entry) { return entry.left(entry.indexOf('=') + 1); };
    std::vector<QByteArray> added;
    for (const QString &entry : entries)
        added.push_back(QFile::encodeName(entry));
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const bool replaced =
            std::any_of(added.begin(), added.end(), [&](const QByteArray &a) { return nameOf(a) == nameOf(entry); });
        if (!replaced)
            result.push_back(entry);
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn; the null at the end marks where argv and envp stop.
std::vector<char *> pointersTo(std::vector<QByteArray> &strings)
{
    std::vector<char *> pointers;
    for (QByteArray &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

TSpawnedProgram::TSpawnedProgram(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    // Close-on-exec keeps the pipes' own descriptors out of the child; the copies that dup2 makes
    // on 1 and 2 lack the flag and survive.
    if (::pipe2(out.data(), O_CLOEXEC) != 0)
        return;
    if (::pipe2(err.data(), O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argumentBytes.push_back(QFile::encodeName(a));
    std::vector<QByteArray> environmentBytes = environmentWith(environment);
    std::vector<char *> argv = pointersTo(argumentBytes);
    std::vector<char *> envp = pointersTo(environmentBytes);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    // pid_ is set only on success; otherwise it stays -1 and started() is false.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = pid;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, a read returns 0 once the last outside writer is gone.
    outFd_ = out[0];
    errFd_ = err[0];
}

TSpawnedProgram::~TSpawnedProgram()
{
    if (started() && !ended_) {
        kill();
        // This blocks until the killed child is collected, so that no zombie is left.
        reap(0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

bool TSpawnedProgram::reap(int options)
{
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG, waitpid gives 0 while the child still runs.
    if (r != pid_)
        return false;
    ended_ = true;
    // An exit with 3 gives code_ 3 and signal_ 0; a SIGKILL gives code_ 0 and signal_ 9, which
    // exitCode() reports as -1.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

bool TSpawnedProgram::running()
{
    // started() must come first: waitpid with a pid of -1 would collect any child of the test.
    return started() && !ended_ && !reap(WNOHANG);
}

bool TSpawnedProgram::readOutput(int waitMs)
{
    // poll skips negative descriptors, so a closed stream drops out; with both closed it merely
    // sleeps for waitMs.
    std::array<pollfd, 2> fds{pollfd{outFd_, POLLIN, 0}, pollfd{errFd_, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), waitMs) <= 0)
        return false;
    const std::array<QByteArray *, 2> sinks{&out_, &err_};
    const std::array<int *, 2> ends{&outFd_, &errFd_};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // A hang-up counts as readable too, since the read that returns 0 is what closes the
        // stream here.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            *ends[i] = -1;
        }
    }
    return true;
}

bool TSpawnedProgram::waitForFinished(int timeoutMs)
{
    if (!started())
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The reap comes before the deadline check, so even a timeout of 0 notices a child that has
    // ended. After a timeout the child runs on, and the wait can be repeated.
    while (!ended_ && !reap(WNOHANG)) {
        // Read while it runs: a child whose pipe is full would wait for ever.
        readOutput(20);
        if (Clock::now() >= deadline)
            return false;
    }
    // What the pipes still hold; a grandchild that keeps them open does not hold this up.
    while (readOutput(0)) {
    }
    return true;
}

void TSpawnedProgram::kill()
{
    if (started() && !ended_)
        ::kill(pid_, SIGKILL);
}

bool RanToSuccess(const QString &program, const QStringList &arguments, QString &failure)
{
    TSpawnedProgram run(program, arguments);
    if (run.started() && run.waitForFinished(60000) && run.exitCode() == 0)
        return true;
    // After a timeout or a failed start the error text may be partial or empty, leaving just
    // "mkfs.ext4: ", for example.
    failure = program + QStringLiteral(": ") + QString::fromLocal8Bit(run.standardError()).trimmed();
    return false;
}

} // namespace qvtest
