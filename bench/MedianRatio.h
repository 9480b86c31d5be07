#pragma once
// Timing a piece of work against a reference in one process: both run the same number of
// times, in turns (the order swapped every round, so that neither always finds the caches the
// other left), and the figure is the ratio of their medians. A median ignores the odd run that
// a busy machine slows down; the ratio does not depend on the machine's speed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

struct TMedianRatio {
    double work = 0;      // median seconds of the work
    double reference = 0; // median seconds of the reference
    double ratio() const { return reference > 0 ? work / reference : 0; }
};

inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Fn>
double secondsOf(Fn &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Work, class Reference>
TMedianRatio medianRatio(int rounds, Work &&work, Reference &&reference)
{
    std::vector<double> workTimes, referenceTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            workTimes.push_back(secondsOf(work));
            referenceTimes.push_back(secondsOf(reference));
        } else {
            referenceTimes.push_back(secondsOf(reference));
            workTimes.push_back(secondsOf(work));
        }
    }
    return {medianOf(workTimes), medianOf(referenceTimes)};
}

// One line of the table the save benchmarks print.
inline void printRatioHeader(const char *what)
{
    std::printf("%-34s %12s %12s %7s   %s\n", what, "median ms", "ref. ms", "ratio", "reference");
}

inline void printRatio(const char *name, const TMedianRatio &r, const char *referenceName)
{
    std::printf("%-34s %12.2f %12.2f %7.2f   %s\n", name, r.work * 1e3, r.reference * 1e3, r.ratio(), referenceName);
}

} // namespace bench
