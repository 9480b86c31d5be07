// The file index at catalogue scale: loading N rows from a real database file as the window
// loads them, sorting by every grid column, the files below the root, and the visible folders.
//
//   bench_fileindex [--rows=100000,1000000] [--shape=library|dense] [--dir=FOLDER] [--busy]
//                   [benchmark options]
//
// Loading runs TCatalogueLoad, as the window does (its worker reads the rows, a second thread
// builds the records, a third indexes them, the index is handed over to this thread), and is
// reported as a ratio to a plain pass of the sqlite3 C API over the same rows (each column read
// by its declared type), timed beside it, in wall time and in the processor time of every
// thread. --busy keeps every core busy with another program meanwhile. Each sort is also
// reported as a ratio to std::sort of the same rows' file names as plain QStrings, timed in the
// same process on the same input order, so the figure does not depend on the machine. Memory
// per record is the growth of the heap in use, and of the resident size, that a load's index
// brought, divided by the number of rows.
//
// The database is made once per row count with rows like a real library's (the shapes and the
// vocabulary of GeneratedCatalogue.h, "library" by default: 12 tracks per album folder, 10
// albums per artist); with --dir it is kept in that folder and reused by later runs, else it is
// made in a temporary folder removed at the end.

#include "BenchSupport.h"
#include "GeneratedCatalogue.h"
#include "MachineLoad.h"
#include "SqliteReference.h"
#include "WindowLoad.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

struct Catalogue {
    QString databasePath;
    std::unique_ptr<TFileInfoManager> index;
};

std::map<int, Catalogue> catalogues;
bench::TCatalogueShape shape = bench::TCatalogueShape::Library;
QString keptDir; // where catalogues are kept for later runs; none: the scratch folder

// The catalogue of this many rows: a kept one, or one made now.
QString makeDatabase(int rows)
{
    const QString name = QStringLiteral("catalogue-%1-%2-words%3.db3")
                             .arg(bench::shapeName(shape))
                             .arg(rows)
                             .arg(bench::kGeneratorVersion);
    const QString path = keptDir.isEmpty() ? scratch->filePath(name) : QDir(keptDir).filePath(name);
    if (!QFile::exists(path))
        bench::writeCatalogueFile(path, rows, shape);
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
    double reference = 0;
    double cpu = 0;
    double referenceCpu = 0;
    double heapPerRow = 0;
    double residentPerRow = 0;
    for (auto _ : state) {
        c.index.reset();
        malloc_trim(0);
        const std::size_t heapBefore = heapInUse();
        const long long residentBefore = bench::residentBytes();
        double seconds = 0;
        {
            // The program holds its catalogue open alone: the reference runs while it is closed.
            TdmSqlite db(c.databasePath);
            const double cpuBefore = bench::processCpuSeconds();
            seconds = timeOnce([&] { c.index = bench::loadAsTheWindowDoes(db); });
            cpu += bench::processCpuSeconds() - cpuBefore;
        }
        heapPerRow = double(heapInUse() - heapBefore) / rows;
        residentPerRow = double(bench::residentBytes() - residentBefore) / rows;
        state.SetIterationTime(seconds);
        total += seconds;
        // The reference runs beside each load, so that a machine shared with other work slows
        // both alike.
        const double cpuBefore = bench::processCpuSeconds();
        reference += timeOnce([&] { benchmark::DoNotOptimize(bench::typedTitlePass(c.databasePath)); });
        referenceCpu += bench::processCpuSeconds() - cpuBefore;
    }
    state.counters["ratio_to_sqlite_typed_pass"] = total / reference;
    state.counters["cpu_ratio_to_sqlite_typed_pass"] = cpu / referenceCpu;
    state.counters["heap_B_per_row"] = heapPerRow;
    state.counters["resident_B_per_row"] = residentPerRow;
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

// The folder of "--dir=FOLDER" (made when missing), taken out of the arguments; none without it.
QString takeDir(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) != 0)
            continue;
        const QString dir = QString::fromLocal8Bit(argv[i] + 6);
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        QDir().mkpath(dir);
        return dir;
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    const bench::TBusyCores busy(bench::TBusyCores::takeOption(argc, argv));
    bench::printLoadAverage("at the start");
    scratch = std::make_unique<QTemporaryDir>();
    // The database module and the log write into the application-data folder: keep it private.
    qputenv("XDG_DATA_HOME", scratch->path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    const std::vector<int> rowCounts = bench::takeRowCounts(argc, argv, {100000, 1000000});
    shape = bench::takeShape(argc, argv);
    keptDir = takeDir(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Load: TCatalogueLoad, as the window loads, against a sqlite3 pass reading each column by its declared "
                "type\n");
    for (int rows : rowCounts)
        std::printf("catalogue: %s\n", qPrintable(bench::shapeDescription(shape, rows)));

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
    bench::printLoadAverage("at the end");
    return 0;
}
