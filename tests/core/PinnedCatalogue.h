#pragma once
// A small catalogue whose sort orders, search matches, filter classes and folder counts are
// pinned in tests/core/data/pinned-*.txt: every field takes values that tie, differ only in
// case, mix numbers with texts, or lie at the edges (empty, negative, NaN, non-ASCII), so that
// a faster sort, search or count that changes any result shows as a changed line.

#include "core/uFileInfo.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace qvtest {

// Record n's name in the pinned files: its position in pinnedCatalogue().
inline QString pinnedName(const TMusicFileList &catalogue, const IMusicFileInfo &fi)
{
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i] == fi)
            return QString::number(i);
    return QStringLiteral("?");
}

inline QString pinnedNames(const TMusicFileList &catalogue, const TMusicFileList &list)
{
    QStringList names;
    for (const IMusicFileInfo &fi : list)
        names << pinnedName(catalogue, fi);
    return names.join(QLatin1Char(' '));
}

inline TMusicFileList pinnedCatalogue()
{
    constexpr int Records = 48;
    // A fixed generator, so the catalogue is the same with every standard library.
    std::uint32_t state = 20241;
    const auto next = [&state](int n) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % std::uint32_t(n));
    };
    const QStringList folders = {"/m/Abba/Gold/",     "/m/abba/Gold/", "/m/Abba/Gold/CD 2/", "/m/Zed & Co/",
                                 "/m/Zed & Co/Live/", "/music/",       "/m/Émile/",          "/"};
    const QStringList names = {"01 Song.mp3", "01 song.mp3", "10 Intro.FLAC", "2 Outro.flac", "a.b.Ogg",
                               "noext",       "Track.MP3",   "track.mp3",     "Été.m4a",      "x"};
    const QStringList texts = {
        "",   "Abba", "abba", "ABBA",    "Zed",   "The Band", "the band", "Émile", "émile", "Live at the Hall",
        "10", "9",    "2001", "MCMXCIX", "Ärger", "straße",   "x"};
    const QStringList numbers = {"", "2", "10", "07", "7", " 7", "A1", "a1", "-3", "2/12", "0", "2147483648"};
    const QStringList tempos = {"", "120 BPM", "128.6", "abc", "90", "1e400", "-5", "nan", "7"};
    const QStringList comments = {"", "one\r\ntwo", "one/two", "remaster", "REMASTER", "a\rb"};
    const double reals[] = {0.0, -0.0, 1.5, -1.0, 2.5e-5, 0.002, std::nan(""), std::numeric_limits<double>::infinity()};
    const int bitrates[] = {0, -1, 128, 192, 320, 320};
    const int estimates[] = {-1, 0, 128, 192, 320, 400};

    TMusicFileList catalogue;
    for (int i = 0; i < Records; ++i) {
        auto fi = std::make_shared<TMusicFileInfo>();
        // Every record names its own file, as in the index.
        fi->setFilename(folders[i % folders.size()] + names[(i / folders.size()) % names.size()]);
        fi->setArtist(texts[next(int(texts.size()))]);
        fi->setAlbum(texts[next(int(texts.size()))]);
        fi->setTitle(texts[next(int(texts.size()))]);
        fi->setYear(next(3) == 0 ? numbers[next(int(numbers.size()))] : texts[next(int(texts.size()))]);
        fi->setGenre(texts[next(int(texts.size()))]);
        fi->setComment(comments[next(int(comments.size()))]);
        fi->setConductor(texts[next(int(texts.size()))]);
        fi->setComposer(texts[next(int(texts.size()))]);
        fi->setAlbumArtist(texts[next(int(texts.size()))]);
        fi->setVendor(texts[next(int(texts.size()))]);
        fi->setNumber(numbers[next(int(numbers.size()))]);
        fi->setBpm(tempos[next(int(tempos.size()))]);
        fi->setMd5(next(2) ? QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") : QStringLiteral("D41D8CD9"));
        fi->setSampleRate(next(3) == 0 ? -1 : 44100 + 1900 * next(3));
        fi->setBps(next(3) * 8 - 1);
        fi->setBitrate(bitrates[next(int(std::size(bitrates)))]);
        fi->setEstimatedBitrate(estimates[next(int(std::size(estimates)))]);
        fi->setMaxfq(next(4) == 0 ? -1 : 16000 + 500 * next(4));
        fi->setChannelmode(next(4));
        fi->setPictureCount(next(3));
        fi->setIsVBR(next(2) == 1);
        fi->setSize(std::int64_t(next(4)) << 31);
        fi->setDate(45000.0 + next(3) * 0.5);
        fi->setDuration(reals[next(int(std::size(reals)))]);
        fi->setActualDuration(next(2) ? -1.0 : reals[next(int(std::size(reals)))]);
        fi->setMaxSilenceSec(next(2) ? -1.0 : next(30) * 0.25);
        fi->setClippingCount(next(3) - 1 + next(2) * 5000);
        fi->setClippingPercentage(next(2) ? -1.0 : next(20) * 0.01);
        fi->setTrackgain(reals[next(int(std::size(reals)))]);
        fi->setAlbumgain(reals[next(int(std::size(reals)))]);
        fi->setHasHole(next(5) == 0);
        fi->setUserflag(next(6) == 0 ? 1 : 0);
        fi->setExistingStatus(1);
        catalogue.push_back(fi);
    }
    return catalogue;
}

// The pinned lines of a file under tests/core/data, by their key (the text before ": ").
inline std::map<QString, QString> pinnedLines(const QString &fileName)
{
    std::map<QString, QString> lines;
    QFile file(sourceFile(QStringLiteral("tests/core/data/") + fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            lines[line.left(colon)] = line.mid(colon + 2);
    }
    return lines;
}

} // namespace qvtest
