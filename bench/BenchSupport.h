#pragma once
// What the catalogue-scale benchmarks share: timing one run of a piece of code, the "--rows="
// option that sets how many rows they measure at, and the made-up tracks they measure.

#include "core/uFileInfo.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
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

// Track n of a made-up library: 12 tracks an album, 10 albums an artist, each in its own folder.
inline std::shared_ptr<TMusicFileInfo> syntheticTrack(int n)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(QStringLiteral("/home/user/Music/Artist Name %1/Album Title %2/%3 - Track Title %4.mp3")
                        .arg(n / 120, 5, 10, QLatin1Char('0'))
                        .arg(n / 12, 6, 10, QLatin1Char('0'))
                        .arg(n % 12 + 1, 2, 10, QLatin1Char('0'))
                        .arg(n));
    fi->setArtist(QStringLiteral("Artist Name %1").arg(n / 120, 5, 10, QLatin1Char('0')));
    fi->setAlbum(QStringLiteral("Album Title %1").arg(n / 12, 6, 10, QLatin1Char('0')));
    return fi;
}

} // namespace bench
