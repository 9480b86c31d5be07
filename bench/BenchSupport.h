#pragma once
// What the catalogue-scale benchmarks share: timing one run of a piece of code, and the
// "--rows=" option that sets how many rows they measure at.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Whole seconds of one run of fn, on a steady clock.
template <class Fn>
double timeOnce(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The row counts of "--rows=a,b,...", which is then taken out of the arguments (so that the
// benchmark library does not see it); the defaults when it is not given.
inline std::vector<int> takeRowCounts(int &argc, char **argv, std::vector<int> defaults)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(QLatin1String("--rows=")))
            continue;
        std::vector<int> rows;
        for (const QString &n : arg.mid(7).split(QLatin1Char(',')))
            rows.push_back(n.toInt());
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        return rows;
    }
    return defaults;
}

} // namespace bench
