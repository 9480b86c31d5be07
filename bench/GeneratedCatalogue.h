#pragma once
// The made-up catalogues the catalogue-scale benchmarks load, written by SQL into a real
// database. Two shapes: "library", as a music library is laid out (12 tracks in each album
// folder, 10 albums per artist: 8,334 artists and 83,334 folders at a million rows), and
// "dense" (10,000 album folders whatever the row count, so 100 tracks in each at a million rows,
// five albums per artist). Both speak as a user's library does (see TLibraryRows): nearly every
// title its own, tens of thousands of album names, compilations, composers, paths of about 90
// characters. Most tracks are analysed and OK, about one in ten fake, one in twenty too short,
// a few clipped, one in eight not analysed yet.
//
// The shape is chosen with "--shape=library" or "--shape=dense", else by the environment variable
// QV_BENCH_SHAPE, else it is "library".

#include "core/dm.h"
#include "core/uRegistry.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Raised whenever the generated rows change: the kept catalogues are named after it.
inline constexpr int kGeneratorVersion = 2;

enum class TCatalogueShape { Library, Dense };

struct TShapeNumbers {
    int perFolder = 0;
    int folders = 0;
    int albumsPerArtist = 0;
    int artists() const { return (folders + albumsPerArtist - 1) / albumsPerArtist; }
};

inline TShapeNumbers shapeNumbers(TCatalogueShape shape, int rows)
{
    rows = std::max(1, rows);
    if (shape == TCatalogueShape::Library)
        return {12, (rows + 11) / 12, 10};
    constexpr int kDenseFolders = 10000;
    return {std::max(1, rows / kDenseFolders), std::min(kDenseFolders, rows), 5};
}

inline const char *shapeName(TCatalogueShape shape)
{
    return shape == TCatalogueShape::Library ? "library" : "dense";
}

// What a run's output says of its catalogue.
inline QString shapeDescription(TCatalogueShape shape, int rows)
{
    const TShapeNumbers n = shapeNumbers(shape, rows);
    return QStringLiteral("%1 shape: %2 rows, about %3 tracks per album folder, %4 albums per artist (%5 folders, %6 "
                          "artists)")
        .arg(QString::fromLatin1(shapeName(shape)))
        .arg(rows)
        .arg(n.perFolder)
        .arg(n.albumsPerArtist)
        .arg(n.folders)
        .arg(n.artists());
}

// The shape "--shape=NAME" names (taken out of the arguments, so that a benchmark library does
// not see it), else QV_BENCH_SHAPE's; a name that is neither ends the program.
inline TCatalogueShape takeShape(int &argc, char **argv)
{
    const char *name = std::getenv("QV_BENCH_SHAPE");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--shape=", 8) != 0)
            continue;
        name = argv[i] + 8;
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        break;
    }
    if (!name || std::strcmp(name, "library") == 0)
        return TCatalogueShape::Library;
    if (std::strcmp(name, "dense") == 0)
        return TCatalogueShape::Dense;
    std::fprintf(stderr, "unknown catalogue shape \"%s\": library or dense\n", name);
    std::exit(2);
}

// 64 well-mixed bits of a number and a salt (splitmix64's finaliser): every field of a row is
// drawn from its own salt, so that a row is the same whatever else is generated.
inline std::uint64_t mix(std::uint64_t value, std::uint64_t salt)
{
    std::uint64_t z = value * 0x9E3779B97F4A7C15ull + salt * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The words the names are made of: one word each of a text split at spaces, or phrases listed.
class TWordList {
public:
    TWordList(std::initializer_list<const char *> phrases) : words_(phrases.begin(), phrases.end()) {}
    explicit TWordList(const char *spaced)
    {
        for (const char *p = spaced; *p;) {
            const char *end = std::strchr(p, ' ');
            if (!end)
                end = p + std::strlen(p);
            if (end > p)
                words_.emplace_back(p, end);
            p = *end ? end + 1 : end;
        }
    }
    const std::string &operator[](std::uint64_t n) const { return words_[n % words_.size()]; }
    std::size_t size() const { return words_.size(); }

private:
    std::vector<std::string> words_;
};

// One row of the title table as the generator makes it.
struct TGeneratedRow {
    std::string filename, title, artist, album, albumArtist, genre, composer, conductor, comment, vendor, bpm, md5;
    int track = 0, year = 0, bitrate = 0, sampleRate = 0, channelmode = 0, frequency = 0, estimatedBitrate = 0;
    int bps = 0, clippingCount = 0;
    bool vbr = false, pictures = false;
    long long filesize = 0;
    double filedate = 0, duration = 0, actualDuration = 0, trackGain = 0, albumGain = 0, clippingPercentage = 0;
    double maxSilence = 0;
};

// The vocabulary of a user's library, as a catalogue of a million tracks holds it: titles that
// differ for about seven tracks in ten, about 60,000 album names for the 83,334 album folders
// (common ones like "Greatest Hits" recur), one album in twenty a compilation whose tracks each
// name their own artist, composers on three tracks in ten (a few per artist), paths of about 90
// characters, and mp3, flac, m4a, ogg and opus folders about 60, 25, 7, 5 and 3 in a hundred.
// Each folder is one album in one format.
class TLibraryRows {
public:
    TLibraryRows(int rows, TCatalogueShape shape) : n_(shapeNumbers(shape, rows)) {}

    static constexpr const char *kVariousArtists = "Various Artists";

    TGeneratedRow row(int i) const
    {
        const std::uint64_t u = std::uint64_t(i);
        const int folder = std::min(i / n_.perFolder, n_.folders - 1);
        const int t = i % n_.perFolder;
        const int artistIndex = folder / n_.albumsPerArtist;
        const bool compilation = mix(std::uint64_t(folder), 1) % 100 < 5;
        TGeneratedRow r;
        r.track = t + 1;
        r.year = 1960 + int(mix(std::uint64_t(folder), 2) % 65);
        r.album = albumName(folder);
        r.albumArtist = compilation ? std::string(kVariousArtists) : artistName(std::uint64_t(artistIndex));
        // A compilation's tracks come from anywhere in the library.
        const std::uint64_t trackArtist =
            compilation ? mix(u, 3) % std::uint64_t(n_.artists()) : std::uint64_t(artistIndex);
        r.artist = artistName(trackArtist);
        r.genre = words().genres[mix(trackArtist, 4)];
        r.title = titleOf(u);
        if (mix(u, 5) % 100 < 30) // the band's songwriters, or a cover's
            r.composer = personName(mix(trackArtist * 4 + mix(u, 6) % 4, 7));
        if (r.genre == "Classical")
            r.conductor = personName(mix(std::uint64_t(folder), 8));
        const std::string ext = extensionOf(folder);
        char number[8];
        std::snprintf(number, sizeof number, "%.2d - ", r.track);
        const std::string folderPath =
            compilation ? "/home/user/Music/Compilations/" + r.album + " (" + std::to_string(r.year) + ")/"
                        : "/home/user/Music/" + r.albumArtist + "/" + r.album + " (" + std::to_string(r.year) + ")/";
        r.filename = folderPath + number + (compilation ? r.artist + " - " : std::string()) + r.title + "." + ext;
        fillStream(r, u, ext);
        fillAnalysis(r, u);
        return r;
    }

private:
    struct TWords {
        TWordList words = TWordList(
            "Love Heart Night Day Rain Fire Gold Silver River Road Home Light Dark Shadow Storm Sky Sun Moon Star "
            "Ocean Sea Wind Stone Glass Iron Paper Velvet Electric Broken Golden Midnight Crimson Hollow Wild Quiet "
            "Lost Bright Cold Northern Southern Blue Red Black White Green Summer Winter Autumn Spring Morning "
            "Evening Dream Dreams Letter Letters Story Stories Voice Voices Wave Waves Echo Echoes Harbour Lantern "
            "Owl Machine Fox Tide Engine Pilot Saint Wolf Garden Signal Horse Mirror Sparrow Citizen Monk Satellite "
            "Train Station City Town Street Avenue Bridge Tower Window Door Room House Hotel Motel Highway Desert "
            "Mountain Valley Forest Island Coast Shore Beach Harbor Lake Field Meadow Orchard Vineyard Kingdom Empire "
            "Angel Devil Ghost Spirit Soul Mind Body Blood Bone Skin Eyes Hands Lips Tears Smile Kiss Promise Secret "
            "Lie Truth Memory Future Past Yesterday Tomorrow Tonight Forever Never Always Again Alone Together Apart "
            "Falling Running Dancing Singing Waiting Walking Driving Flying Burning Drowning Breaking Leaving "
            "Coming Going Holding Chasing Fading Shining Rising Sinking Turning Calling Crying Laughing Sleeping "
            "Waking Dying Living Loving Missing Needing Wanting Believing Hoping Lonely Happy Sad Crazy Sweet Bitter "
            "Honey Sugar Candy Cherry Lemon Orange Apple Wine Whiskey Coffee Smoke Ash Dust Snow Ice Frost Thunder "
            "Lightning Rainbow Cloud Clouds Horizon Paradise Heaven Hell Eden Babylon Memphis Chicago Berlin Paris "
            "London Tokyo Avalon Atlantis Orbit Planet Galaxy Comet Rocket Radio Television Telephone Camera Picture "
            "Photograph Song Melody Rhythm Blues Rhapsody Serenade Lullaby Anthem Hymn Prayer Sermon Gospel Ballad "
            "Requiem Overture Prelude Interlude Reprise Finale Revolution Rebellion Freedom Liberty Justice Glory "
            "Honour Pride Shame Fear Hope Faith Grace Mercy Chance Fortune Luck Destiny Fate Magic Mystery Wonder");
        TWordList joins{"of the",    "in the", "for",  "and",  "without",    "under the",
                        "after the", "on the", "from", "with", "beyond the", "across the"};
        TWordList commonAlbums{"Greatest Hits",   "Live",          "Unplugged",      "The Best Of", "Demos",
                               "B-Sides",         "Anthology",     "Collected",      "Essentials",  "Acoustic",
                               "Live at the BBC", "Remixes",       "Singles",        "Rarities",    "The Early Years",
                               "Debut",           "Christmas",     "Soundtrack",     "Sessions",    "Untitled",
                               "Volume One",      "Volume Two",    "Gold",           "Love Songs",  "Live in Concert",
                               "Covers",          "Instrumentals", "Deluxe Edition", "Remastered",  "EP"};
        TWordList firstNames = TWordList(
            "John Paul George Mary Anna Maria Peter David Michael Sarah Laura James Robert Linda Elena Marco Luca "
            "Sophie Emma Oliver Jack Harry Charlie Thomas William Daniel Lucas Noah Liam Mia Ella Grace Chloe Lily "
            "Hannah Julia Clara Nina Eva Ingrid Astrid Lars Sven Erik Karl Hans Franz Johann Wolfgang Ludwig Antonio "
            "Giuseppe Pietro Carlos Juan Pedro Miguel Diego Rosa Carmen Isabel Lucia Yuki Hiro Kenji Aiko Ravi Priya "
            "Amir Omar Leila Fatima Kwame Ama Kofi Zoe Ruby Iris Ivy Hazel Felix Oscar Hugo Leo Max Otto Bruno Nils");
        TWordList lastNames = TWordList(
            "Smith Jones Brown Taylor Wilson Davies Evans Thomas Johnson Roberts Walker Wright Robinson Thompson "
            "White Hughes Edwards Green Hall Wood Harris Martin Jackson Clarke Clark Turner Hill Scott Cooper Morris "
            "Ward Moore King Watson Baker Harrison Morgan Patel Young Allen Mitchell James Anderson Phillips Lee "
            "Bell Parker Davis Miller Weiss Marek Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann "
            "Koch Richter Klein Wolf Neumann Schwarz Braun Zimmermann Hartmann Rossi Russo Ferrari Esposito Bianchi "
            "Romano Colombo Ricci Marino Greco Garcia Martinez Lopez Sanchez Perez Gomez Fernandez Diaz Moreno "
            "Alvarez Romero Dubois Durand Leroy Moreau Laurent Lefebvre Girard Bonnet Mercier Tanaka Suzuki Sato "
            "Watanabe Ito Nakamura Kobayashi Yamamoto Singh Kumar Sharma Gupta Khan Ali Hassan Okafor Mensah "
            "Nielsen Hansen Larsen Andersen Johansson Karlsson Nilsson Lindqvist Novak Horvat Kowalski Nowak");
        TWordList genres = TWordList("Rock Pop Jazz Classical Electronic Folk Blues Hip-Hop Soul Country Metal Punk "
                                     "Reggae Ambient Indie Soundtrack R&B Latin World Alternative");
    };
    static const TWords &words()
    {
        static const TWords instance;
        return instance;
    }

    // One word of the list, picked by the bits of h.
    static const std::string &word(std::uint64_t h) { return words().words[h]; }

    // Bands ("The Velvet Owl", "Midnight Harbour Trio") and people ("Anna Weiss").
    static std::string artistName(std::uint64_t artist)
    {
        const std::uint64_t h = mix(artist, 10);
        switch (h % 10) {
        case 0:
        case 1:
        case 2:
        case 3: return personName(h >> 8);
        case 4:
        case 5: return "The " + word(h >> 8) + " " + word(h >> 24);
        case 6: return word(h >> 8) + " " + word(h >> 24) + (h >> 40 & 1 ? " Trio" : " Collective");
        default: return word(h >> 8) + " " + word(h >> 24);
        }
    }

    static std::string personName(std::uint64_t h) { return words().firstNames[h] + " " + words().lastNames[h >> 20]; }

    // About 60,000 names for 83,334 folders: a fifth of the albums take a common name.
    static std::string albumName(int folder)
    {
        const std::uint64_t h = mix(std::uint64_t(folder), 11);
        const std::uint64_t form = h % 10;
        if (form < 2)
            return words().commonAlbums[h >> 8];
        if (form < 6)
            return word(h >> 8) + " " + word(h >> 24);
        return word(h >> 8) + " " + words().joins[h >> 24] + " " + word(h >> 40);
    }

    // About 700,000 distinct titles for a million tracks: short titles recur, long ones rarely.
    static std::string titleOf(std::uint64_t track)
    {
        const std::uint64_t h = mix(track, 12);
        const std::uint64_t form = h % 100;
        if (form < 10)
            return word(h >> 8);
        if (form < 35)
            return word(h >> 8) + " " + word(h >> 24);
        if (form < 70)
            return word(h >> 8) + " " + words().joins[h >> 24] + " " + word(h >> 40);
        return word(h >> 8) + " " + word(h >> 24) + " " + word(h >> 40);
    }

    static std::string extensionOf(int folder)
    {
        const std::uint64_t share = mix(std::uint64_t(folder), 13) % 100;
        return share < 60 ? "mp3" : share < 85 ? "flac" : share < 92 ? "m4a" : share < 97 ? "ogg" : "opus";
    }

    // What the file's stream claims.
    void fillStream(TGeneratedRow &r, std::uint64_t u, const std::string &ext) const
    {
        const int seconds = 150 + int(u * 53 % 240);
        r.duration = seconds / 86400.0;
        r.sampleRate = 44100;
        if (ext == "flac") {
            r.bitrate = 850 + int(u * 37 % 300);
            r.vendor = "reference libFLAC 1.3.4";
            if (u % 3 == 0)
                r.sampleRate = 96000;
        } else if (ext == "m4a") {
            r.bitrate = 256;
            r.vendor = u % 2 ? "iTunes 12.9.1.4" : "";
        } else if (ext == "ogg") {
            r.bitrate = 192;
            r.vbr = true;
            r.vendor = "Xiph.Org libVorbis I 20200704";
        } else if (ext == "opus") {
            r.bitrate = 160;
            r.vbr = true;
            r.vendor = "libopus 1.3.1";
            r.sampleRate = 48000;
        } else {
            r.bitrate = u % 10 == 0 ? 192 : u % 10 == 1 ? 256 : 320;
            r.vendor = u % 4 ? "LAME3.100" : "LAME3.99r";
            r.channelmode = 1;
        }
        r.filesize = (long long)(seconds)*r.bitrate * 125 + (long long)(u * 7919 % 4096);
        r.filedate = 42000 + double(u * 31 % 5000) + 0.25;
        r.trackGain = -double(u * 17 % 100) / 10.0;
        r.albumGain = -double(mix(u / std::uint64_t(n_.perFolder), 14) % 100) / 10.0;
        r.pictures = (u / std::uint64_t(n_.perFolder)) % 3 == 0;
        if (u % 3 == 0)
            r.bpm = std::to_string(80 + u % 100);
        if (u % 9 == 0)
            r.comment = "ripped from CD";
    }

    // Most files analysed and OK, about one in ten fake, one in twenty too short, a few
    // clipped, one in eight not analysed yet.
    void fillAnalysis(TGeneratedRow &r, std::uint64_t u) const
    {
        const int v = int((u * 7919 + (u / 97) * 31) % 100);
        if (v < 12) {
            r.frequency = 0;
            r.estimatedBitrate = 0;
            r.bps = -1;
            r.actualDuration = -1;
            r.clippingCount = -1;
            r.clippingPercentage = -1;
            r.maxSilence = -1;
            return;
        }
        const bool fake = v < 22 && r.vendor.rfind("LAME", 0) == 0;
        if (fake)
            r.bitrate = 320;
        r.frequency = v < 22 ? 16000 : 19500 + int(u * 11 % 2500);
        r.estimatedBitrate = v < 22 ? 128 : r.bitrate;
        r.bps = r.vendor.rfind("reference", 0) == 0 ? 16 : 0;
        r.actualDuration = v >= 22 && v < 27 ? r.duration - 12 / 86400.0 : r.duration;
        r.clippingCount = v >= 27 && v < 30 ? 400 : int(u * 3 % 5);
        r.clippingPercentage = v >= 27 && v < 30 ? 0.5 : 0;
        r.maxSilence = double(u * 11 % 150) / 100.0;
        static constexpr char kHex[] = "0123456789abcdef";
        r.md5.resize(32);
        const std::uint64_t halves[] = {mix(u, 15), mix(u, 16)};
        for (int d = 0; d < 32; ++d)
            r.md5[std::size_t(d)] = kHex[(halves[d / 16] >> (4 * (d % 16))) & 0xF];
    }

    TShapeNumbers n_;
};

// Writes the rows into the database's title table, in one transaction.
inline void fillCatalogue(TdmSqlite &db, int rows, TCatalogueShape shape)
{
    sqlite3 *handle = db.Connection().handle();
    const auto check = [handle](int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            qFatal("generating the catalogue: %s", sqlite3_errmsg(handle));
    };
    check(sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(
        handle,
        "INSERT INTO title (trackId, filename, filesize64, imported, filedate, TrackNumber, piccount, duration, "
        "trackGain, albumGain, bitrate, userflag, isVbr, SampleRate, Channelmode, rating, id3year, TrackName, Genre, "
        "bpm, Fingerprint, Artist, Album, AlbumArtist, comment, vendor, conductor, composer, frequency, "
        "EstimatedBitrate, hasHole, bps, actualDuration, md5sum, clippingcount, clippingpercentage, maxSilence) "
        "VALUES (?1, ?2, ?3, 46000.5, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, ?13, 0, ?14, ?15, ?16, ?17, '', ?18, "
        "?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, 0, ?27, ?28, ?29, ?30, ?31, ?32)",
        -1, &insert, nullptr));
    const TLibraryRows library(rows, shape);
    for (int i = 0; i < rows; ++i) {
        const TGeneratedRow r = library.row(i);
        int at = 0;
        const auto integer = [&](long long value) { sqlite3_bind_int64(insert, ++at, value); };
        const auto real = [&](double value) { sqlite3_bind_double(insert, ++at, value); };
        const auto text = [&](const std::string &value) {
            sqlite3_bind_text(insert, ++at, value.data(), int(value.size()), SQLITE_STATIC);
        };
        integer(i + 1);
        text(r.filename);
        integer(r.filesize);
        real(r.filedate);
        integer(r.track);
        integer(r.pictures);
        real(r.duration);
        real(r.trackGain);
        real(r.albumGain);
        integer(r.bitrate);
        integer(r.vbr);
        integer(r.sampleRate);
        integer(r.channelmode);
        integer(r.year);
        text(r.title);
        text(r.genre);
        text(r.bpm);
        text(r.artist);
        text(r.album);
        text(r.albumArtist);
        text(r.comment);
        text(r.vendor);
        text(r.conductor);
        text(r.composer);
        integer(r.frequency);
        integer(r.estimatedBitrate);
        integer(r.bps);
        real(r.actualDuration);
        text(r.md5);
        integer(r.clippingCount);
        real(r.clippingPercentage);
        real(r.maxSilence);
        check(sqlite3_step(insert));
        check(sqlite3_reset(insert));
    }
    check(sqlite3_finalize(insert));
    check(sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
}

// Writes a catalogue to path under a temporary name and puts it in place only once it is
// complete, so that a run stopped midway never leaves half a catalogue to be reused: fill gets the
// temporary file's path, made with the program's schema and closed; finish then runs on the filled
// database before it is closed.
inline void writeCatalogueFileWith(const QString &path, const std::function<void(const QString &)> &fill,
                                   const std::function<void(TdmSqlite &)> &finish = {})
{
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    {
        TdmSqlite schema(part);
    }
    fill(part);
    {
        TdmSqlite db(part);
        if (finish)
            finish(db);
    }
    if (!QFile::rename(part, path))
        qFatal("cannot put the catalogue in place at %s", qPrintable(path));
}

// The same for a catalogue of this shape.
inline void writeCatalogueFile(const QString &path, int rows, TCatalogueShape shape,
                               const std::function<void(TdmSqlite &)> &finish = {})
{
    writeCatalogueFileWith(
        path,
        [&](const QString &part) {
            TdmSqlite db(part);
            fillCatalogue(db, rows, shape);
        },
        finish);
}

// Where the window's benchmarks keep the catalogue of this size and shape: the window's
// application-data folder is its subfolder "xdg". The name changes with the generator, so that
// a catalogue an older generator made is not reused.
inline QString windowCatalogueFolder(int rows, TCatalogueShape shape)
{
    return QStringLiteral("/tmp/qv-bench-%1-%2-words%3")
        .arg(rows)
        .arg(QLatin1String(shapeName(shape)))
        .arg(kGeneratorVersion);
}

// Writes the catalogue as writeCatalogueFile does, with the settings of a user who started the
// program before: no disclaimer, no settings dialog, file counts in the tree, and the weekly
// maintenance done (so that it is no part of a later run's measurement).
inline void writeWindowCatalogueWith(const QString &path, const std::function<void(const QString &)> &fill)
{
    std::printf("writing the catalogue %s ...\n", qPrintable(path));
    std::fflush(stdout);
    writeCatalogueFileWith(path, fill, [](TdmSqlite &db) {
        dmSqlite = &db;
        const QString section = QStringLiteral("Settings");
        TRegistryEx::WriteBoolean(section, QStringLiteral("AutoShowDisclaimer"), false);
        TRegistryEx::WriteBoolean(section, QStringLiteral("AutoShowDialog"), false);
        TRegistryEx::WriteBoolean(section, QStringLiteral("ShowFileCount"), true);
        db.DataModuleDestroy();
        dmSqlite = nullptr;
    });
}

inline void writeWindowCatalogue(const QString &path, int rows, TCatalogueShape shape)
{
    writeWindowCatalogueWith(path, [&](const QString &part) {
        TdmSqlite db(part);
        fillCatalogue(db, rows, shape);
    });
}

} // namespace bench
