#pragma once
// The made-up catalogues the catalogue-scale benchmarks load, written by SQL into a real
// database. Two shapes: "library", as a music library is laid out (12 tracks in each album
// folder, 10 albums per artist: 8,334 artists and 83,334 folders at a million rows), and
// "dense" (10,000 album folders whatever the row count, so 100 tracks in each at a million rows,
// five albums per artist). The names are made of words (artists, albums, titles, genres), three
// tracks in ten are mp3 at 320 kbit/s, most are analysed and OK, about one in ten fake, one in
// twenty too short, a few clipped, one in eight not analysed yet.
//
// The shape is chosen with "--shape=library" or "--shape=dense", else by the environment variable
// QV_BENCH_SHAPE, else it is "library".

#include "core/dm.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace bench {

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

// The rows, with the genre, artist and "year - album" folders in every file's path. The SQL's
// numbers are filled in by name ("{rows}"), so that its printf formats ("%.2d") stay as written.
inline const char *const kCatalogueFillSql = R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {rows}),
words(prefixes, firsts, seconds, bands, heads, tails, titles, genres) AS (SELECT
  '["","The ","DJ ","Los ","Sister "]',
  '["Black","Silver","Velvet","Northern","Electric","Broken","Golden","Midnight","Crimson","Hollow","Wild","Quiet","Lost","Bright","Cold","Paper","Iron","Glass","Stone","Neon"]',
  '["Harbour","Lanterns","Owls","Rivers","Machines","Foxes","Tides","Engines","Pilots","Saints","Echoes","Wolves","Gardens","Signals","Horses","Mirrors","Sparrows","Citizens","Monks","Satellites"]',
  '["",""," Trio"," Collective"," Orchestra"]',
  '["Songs","Nights","Letters","Stories","Dreams","Lights","Roads","Days","Waves","Voices"]',
  '["of the Sea","from Home","in Blue","for Winter","Under Glass","of Tomorrow","at Dawn","in the Dark"]',
  '["Intro","Home","Falling","Run","Morning","Shadows","Fire","Alone","Light","Heart","Storm","River","Gold","Silence","Rain","Sky"]',
  '["Rock","Jazz","Pop","Classical","Electronic","Folk","Blues","Hip-Hop"]'),
r AS (SELECT i, min(i / {per_folder}, {folders} - 1) AS f, i % {per_folder} AS t, (i * 7919 + (i / 97) * 31) % 100 AS v,
  CASE (i * 13) % 20 WHEN 0 THEN 'm4a' WHEN 1 THEN 'ogg' WHEN 2 THEN 'flac' WHEN 3 THEN 'flac' WHEN 4 THEN 'flac'
    WHEN 5 THEN 'flac' ELSE 'mp3' END AS ext FROM n),
s AS (SELECT r.*, f / {albums_per_artist} AS a,
  CASE ext WHEN 'flac' THEN 850 + (i * 37) % 300 WHEN 'm4a' THEN 256 WHEN 'ogg' THEN 192
    ELSE CASE i % 10 WHEN 0 THEN 192 WHEN 1 THEN 256 ELSE 320 END END AS br,
  (150 + (i * 53) % 240) / 86400.0 AS dur FROM r),
u AS (SELECT s.*,
  json_extract(prefixes, '$[' || ((a / 2000) % 5) || ']') || json_extract(firsts, '$[' || (a % 20) || ']') || ' '
    || json_extract(seconds, '$[' || ((a / 20) % 20) || ']') || json_extract(bands, '$[' || ((a / 400) % 5) || ']') AS artist,
  json_extract(heads, '$[' || ((f * 7) % 10) || ']') || ' ' || json_extract(tails, '$[' || ((f * 3) % 8) || ']') AS album,
  1965 + (a % 40) + (f % {albums_per_artist}) * 2 AS year,
  json_extract(genres, '$[' || (a % 8) || ']') AS genre,
  json_extract(titles, '$[' || (i % 16) || ']') || ' ' || json_extract(titles, '$[' || ((i / 16 + t) % 16) || ']') AS title
  FROM s, words)
INSERT INTO title (trackId, filename, filesize64, imported, filedate, TrackNumber, piccount, duration, trackGain,
  albumGain, bitrate, userflag, isVbr, SampleRate, Channelmode, rating, id3year, TrackName, Genre, bpm, Fingerprint,
  Artist, Album, AlbumArtist, comment, vendor, conductor, composer, frequency, EstimatedBitrate, hasHole, bps,
  actualDuration, md5sum, clippingcount, clippingpercentage, maxSilence)
SELECT i + 1,
  printf('/home/user/Music/%s/%s/%d - %s/%.2d - %s.%s', genre, artist, year, album, t + 1, title, ext),
  CAST(dur * 86400 * br * 125 AS INTEGER) + (i * 7919) % 4096, 46000.5, 42000 + (i * 31) % 5000 + 0.25,
  t + 1, (i / {per_folder}) % 3 = 0, dur, -((i * 17) % 100) / 10.0, -((f * 7) % 100) / 10.0,
  CASE WHEN v >= 12 AND v < 22 AND ext = 'mp3' THEN 320 ELSE br END, 0, ext = 'ogg', CASE ext WHEN 'flac' THEN 44100 + (i % 3 = 0) * 51900 ELSE 44100 END,
  CASE ext WHEN 'mp3' THEN 1 ELSE 0 END, 0, year, title, genre, CASE i % 3 WHEN 0 THEN printf('%d', 80 + i % 100) ELSE '' END, '',
  artist, album, artist, CASE i % 9 WHEN 0 THEN 'ripped from CD' ELSE '' END,
  CASE ext WHEN 'mp3' THEN 'LAME3.100' WHEN 'flac' THEN 'reference libFLAC 1.3.4' WHEN 'ogg' THEN 'Xiph.Org libVorbis I' ELSE '' END,
  CASE genre WHEN 'Classical' THEN 'Herbert Marek' ELSE '' END, CASE genre WHEN 'Classical' THEN 'Anton Weiss' ELSE '' END,
  CASE WHEN v < 12 THEN 0 WHEN v < 22 THEN 16000 ELSE 19500 + (i * 11) % 2500 END,
  CASE WHEN v < 12 THEN 0 WHEN v < 22 THEN 128 ELSE br END, 0,
  CASE WHEN v < 12 THEN -1 WHEN ext = 'flac' THEN 16 ELSE 0 END,
  CASE WHEN v < 12 THEN -1 WHEN v < 27 AND v >= 22 THEN dur - 12 / 86400.0 ELSE dur END,
  CASE WHEN v < 12 THEN '' ELSE lower(hex(randomblob(16))) END,
  CASE WHEN v < 12 THEN -1 WHEN v < 30 AND v >= 27 THEN 400 ELSE (i * 3) % 5 END,
  CASE WHEN v < 12 THEN -1 WHEN v < 30 AND v >= 27 THEN 0.5 ELSE 0 END,
  CASE WHEN v < 12 THEN -1 ELSE ((i * 11) % 150) / 100.0 END
FROM u
)SQL";

// Writes the rows into the database's title table.
inline void fillCatalogue(TdmSqlite &db, int rows, TCatalogueShape shape)
{
    const TShapeNumbers n = shapeNumbers(shape, rows);
    QString sql = QString::fromUtf8(kCatalogueFillSql);
    const std::pair<const char *, int> numbers[] = {{"{rows}", rows},
                                                    {"{per_folder}", n.perFolder},
                                                    {"{folders}", n.folders},
                                                    {"{albums_per_artist}", n.albumsPerArtist}};
    for (const auto &[name, value] : numbers)
        sql.replace(QLatin1String(name), QString::number(value));
    db.Connection().execute(sql);
}

// Writes a catalogue of this shape to path under a temporary name and puts it in place only once
// it is complete, so that a run stopped midway never leaves half a catalogue to be reused;
// finish runs on the filled database before it is closed.
inline void writeCatalogueFile(const QString &path, int rows, TCatalogueShape shape,
                               const std::function<void(TdmSqlite &)> &finish = {})
{
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    {
        TdmSqlite db(part);
        fillCatalogue(db, rows, shape);
        if (finish)
            finish(db);
    }
    if (!QFile::rename(part, path))
        qFatal("cannot put the catalogue in place at %s", qPrintable(path));
}

} // namespace bench
