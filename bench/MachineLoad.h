#pragma once
// The load of the machine a benchmark runs on: its load average, printed with every figure, and
// a machine whose every core is busy with another program: "--busy" starts one process per core
// that only counts, for as long as the object lives, so that a benchmark shows what a user's
// machine under full load does to the program (a thread that spins or yields while it waits
// then takes processor time from the threads that work). The processes are killed and reaped
// when it goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {

// Prints the load average (/proc/loadavg) with what the moment is.
inline void printLoadAverage(const char *when)
{
    char text[128] = "unknown";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            std::strcpy(text, "unknown");
        std::fclose(f);
    }
    text[std::strcspn(text, "\n")] = 0;
    std::printf("load average %s: %s\n", when, text);
    std::fflush(stdout);
}

class TBusyCores {
public:
    // One busy process per core when busy is set, else none.
    explicit TBusyCores(bool busy)
    {
        if (!busy)
            return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // Touches nothing of the parent: only counts until it is killed.
                volatile unsigned long long n = 0;
                for (;;)
                    n = n + 1;
            }
            if (child > 0)
                children_.push_back(child);
        }
        std::printf("busy: %zu processes that only count, one per core\n", children_.size());
    }
    ~TBusyCores()
    {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    TBusyCores(const TBusyCores &) = delete;
    TBusyCores &operator=(const TBusyCores &) = delete;

    // Whether "--busy" is among the arguments; it is taken out of them.
    static bool takeOption(int &argc, char **argv)
    {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--busy") != 0)
                continue;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return true;
        }
        return false;
    }

private:
    std::vector<pid_t> children_;
};

} // namespace bench
