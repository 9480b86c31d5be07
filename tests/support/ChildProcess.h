#pragma once
// Runs a piece of a test in a forked child process: to kill it midway (a resource limit that
// ends it with a signal) or to run it as another user. The child only calls the code under
// test and leaves with _exit, so nothing of the test program's own state runs twice.

#include <functional>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// How a child ended: its exit code, or 128 + the signal that ended it.
inline int RunInChild(const std::function<int()> &body, const std::function<bool()> &prepare = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 125;
        if (!prepare || prepare())
            code = body();
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The child runs as the given user and group with no supplementary groups (root only), as
// that user's own process would (its /proc entries its own).
inline int RunInChildAs(uid_t uid, gid_t gid, const std::function<int()> &body)
{
    return RunInChild(body, [=] {
        return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0
               && ::prctl(PR_SET_DUMPABLE, 1) == 0;
    });
}

// The child is killed by SIGXFSZ as soon as it writes past maxBytes into any file.
inline int RunInChildKilledAfterWriting(rlim_t maxBytes, const std::function<int()> &body)
{
    return RunInChild(body, [=] {
        const struct rlimit limit {
            maxBytes, maxBytes
        };
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
}

// Whether this test program can act as other users.
inline bool CanActAsOtherUsers()
{
    return ::geteuid() == 0;
}

} // namespace qvtest
