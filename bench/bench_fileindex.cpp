// The file index at catalogue scale: loading N rows from a real database file, sorting by every
// grid column, the files below the root, and the visible folders.
//
//   bench_fileindex [--rows=100000,1000000] [benchmark options]
//
// Loading is reported as a ratio to a plain pass of the sqlite3 C API over the same rows (each
// column read by its declared type), timed beside it. Each sort is also reported as a ratio to
// std::sort of the same rows' file names as plain QStrings, timed in the same process on the
// same input order, so the figure does not depend on the machine. Memory per record is the heap
// growth of reading the rows into records (records), and of indexing them (index), divided by
// the number of rows.
//
// The database is made once per row count in a temporary folder (removed at the end), by SQL
// that writes rows like a real catalogue: 12 tracks per album folder, 10 albums per artist.

#include "BenchSupport.h"
#include "SqliteReference.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using bench::timeOnce;

std::unique_ptr<QTemporaryDir> scratch;

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

const char *const kFillSql = R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1)
INSERT INTO title (trackId, filename, filesize64, imported, filedate, TrackNumber, piccount, duration,
  trackGain, albumGain, bitrate, userflag, isVbr, SampleRate, Channelmode, rating, id3year, TrackName,
  Genre, bpm, Artist, Album, AlbumArtist, comment, vendor, frequency, EstimatedBitrate, hasHole, bps,
  actualDuration, md5sum, clippingcount, clippingpercentage, maxSilence)
SELECT i + 1,
  printf('/home/user/Music/Artist Name %05d/Album Title %06d (%d)/%02d - Track Title Number %d.%s',
         i / 120, i / 12, 1960 + (i / 12) % 60, i % 12 + 1, i, CASE i % 5 WHEN 0 THEN 'flac' ELSE 'mp3' END),
  3000000 + (i * 7919) % 9000000, 45000.5, 40000 + (i * 31) % 5000 + 0.25, i % 12 + 1, i % 2,
  (120 + (i * 13) % 300) / 86400.0, -((i * 17) % 100) / 10.0, -((i * 7) % 100) / 10.0,
  CASE i % 3 WHEN 0 THEN 320 WHEN 1 THEN 256 ELSE 192 END, 0, i % 4 = 0,
  CASE i % 4 WHEN 0 THEN 48000 ELSE 44100 END, i % 4, 0, 1960 + (i / 12) % 60,
  printf('Track Title Number %d', i), CASE i % 7 WHEN 0 THEN 'Rock' WHEN 1 THEN 'Jazz' WHEN 2 THEN 'Pop'
  WHEN 3 THEN 'Classical' WHEN 4 THEN 'Electronic' WHEN 5 THEN 'Folk' ELSE 'Blues' END,
  CASE i % 3 WHEN 0 THEN printf('%d', 80 + i % 100) ELSE '' END,
  printf('Artist Name %05d', i / 120), printf('Album Title %06d', i / 12), printf('Artist Name %05d', i / 120),
  CASE i % 10 WHEN 0 THEN 'ripped' ELSE '' END, 'LAME3.100',
  15000 + (i * 37) % 7000, CASE i % 3 WHEN 0 THEN 320 WHEN 1 THEN 256 ELSE 192 END - (i % 5) * 32, i % 50 = 0, 16,
  (120 + (i * 13) % 300) / 86400.0, lower(hex(randomblob(16))), (i * 3) % 40, ((i * 3) % 40) / 100000.0,
  ((i * 11) % 300) / 100.0
FROM n
)SQL";

struct Catalogue {
    QString databasePath;
    std::unique_ptr<TFileInfoManager> index;
    double bytesPerRecord = 0;     // the records alone
    double bytesPerIndexEntry = 0; // the lookups on top of them
};

std::map<int, Catalogue> catalogues;

QString makeDatabase(int rows)
{
    const QString path = scratch->filePath(QStringLiteral("catalogue-%1.db3").arg(rows));
    TdmSqlite db(path);
    db.Connection().execute(QString::fromUtf8(kFillSql).arg(rows));
    return path;
}

Catalogue &catalogue(int rows)
{
    Catalogue &c = catalogues[rows];
    if (c.databasePath.isEmpty())
        c.databasePath = makeDatabase(rows);
    return c;
}

// The order the grid gets its list in: the index's own.
TMusicFileList unsortedList(Catalogue &c)
{
    return c.index->GetFilesForFolder(QStringLiteral("/"), true);
}

void BM_Load(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Catalogue &c = catalogue(rows);
    double total = 0;
    double readTotal = 0;
    double reference = 0;
    for (auto _ : state) {
        c.index.reset();
        malloc_trim(0);
        const std::size_t before = heapInUse();
        TMusicFileList records;
        auto db = std::make_unique<TdmSqlite>(c.databasePath);
        const double readSeconds = timeOnce([&] { records = db->read(); });
        db.reset(); // its page cache is no part of the records
        malloc_trim(0);
        const std::size_t afterRead = heapInUse();
        auto index = std::make_unique<TFileInfoManager>();
        const double indexSeconds = timeOnce([&] { index->load(std::move(records)); });
        const double seconds = readSeconds + indexSeconds;
        const std::size_t afterIndex = heapInUse();
        c.bytesPerRecord = double(afterRead - before) / rows;
        c.bytesPerIndexEntry = double(afterIndex - afterRead) / rows;
        c.index = std::move(index);
        state.SetIterationTime(seconds);
        total += seconds;
        readTotal += readSeconds;
        // The reference runs beside each load, so that a machine shared with other work slows
        // both alike.
        reference += timeOnce([&] { benchmark::DoNotOptimize(bench::typedTitlePass(c.databasePath)); });
    }
    state.counters["ratio_to_sqlite_typed_pass"] = total / reference;
    state.counters["reading_share"] = readTotal / total; // the rest is indexing
    state.counters["records_B_per_row"] = c.bytesPerRecord;
    state.counters["index_B_per_row"] = c.bytesPerIndexEntry;
}

void BM_Sort(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const int column = int(state.range(1));
    Catalogue &c = catalogue(rows);
    if (!c.index) {
        state.SkipWithError("load first");
        return;
    }
    const TMusicFileList base = unsortedList(c);
    std::vector<QString> baseNames;
    baseNames.reserve(base.size());
    for (const IMusicFileInfo &fi : base)
        baseNames.push_back(fi->filename());
    double total = 0;
    double reference = 0;
    for (auto _ : state) {
        TMusicFileList list = base;
        const double seconds = timeOnce([&] { TFileInfoManager::Sort(list, column, 1); });
        state.SetIterationTime(seconds);
        total += seconds;
        // The reference runs beside each sort, so that a machine shared with other work
        // slows both alike.
        state.PauseTiming();
        std::vector<QString> names = baseNames;
        reference += timeOnce([&] { std::sort(names.begin(), names.end()); });
        state.ResumeTiming();
    }
    state.counters["ratio_to_qstring_sort"] = total / reference;
}

void BM_GetFilesForFolder(benchmark::State &state)
{
    Catalogue &c = catalogue(int(state.range(0)));
    for (auto _ : state) {
        TMusicFileList list = c.index->GetFilesForFolder(QStringLiteral("/"), true);
        benchmark::DoNotOptimize(list.data());
    }
}

void BM_GetVisibleFolders(benchmark::State &state)
{
    Catalogue &c = catalogue(int(state.range(0)));
    for (auto _ : state) {
        TDirectoryMap map;
        TDirectoryList folders = c.index->GetVisibleFolders(map);
        benchmark::DoNotOptimize(folders.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    scratch = std::make_unique<QTemporaryDir>();
    // The database module and the log write into the application-data folder: keep it private.
    qputenv("XDG_DATA_HOME", scratch->path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    const std::vector<int> rowCounts = bench::takeRowCounts(argc, argv, {100000, 1000000});
    benchmark::Initialize(&argc, argv);

    // The verdicts read the options object, as they do in the program.
    auto settingsDb = std::make_unique<TdmSqlite>(scratch->filePath(QStringLiteral("settings.db3")));
    dmSqlite = settingsDb.get();
    TSettings settings;
    Settings = &settings;

    for (int rows : rowCounts) {
        const int sortRuns = rows >= 1000000 ? 1 : 3;
        benchmark::RegisterBenchmark("Load", BM_Load)
            ->Arg(rows)
            ->Iterations(rows >= 1000000 ? 1 : 3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (int column = 0; column < GridColumnCount; ++column)
            benchmark::RegisterBenchmark("Sort", BM_Sort)
                ->Args({rows, column})
                ->Iterations(sortRuns)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("GetFilesForFolder(root, subfolders)", BM_GetFilesForFolder)
            ->Arg(rows)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("GetVisibleFolders", BM_GetVisibleFolders)
            ->Arg(rows)
            ->Unit(benchmark::kMillisecond);
        // Frees this count's records before the next count loads its own.
        benchmark::RegisterBenchmark("Release", [rows](benchmark::State &state) {
            for (auto _ : state)
                catalogues.erase(rows);
        })->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Settings = nullptr;
    settingsDb.reset();
    catalogues.clear();
    scratch.reset();
    return 0;
}
