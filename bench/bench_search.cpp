// The filter pass behind the search box at catalogue scale: the visibility of every record for
// a plain term, a field-prefixed term and a wildcard term, followed by the folder tree's
// rebuild, as the window runs it after a pause in typing.
//
//   bench_search [--rows=100000,1000000] [benchmark options]
//
// Each figure is also reported as a ratio to one plain pass of QString::contains of the same
// term over the same records' upper-case titles, timed beside it in the same process.

#include "BenchSupport.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uSettings.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uSearchFilter.h"
#include "ui/uVisibilityFilter.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using bench::timeOnce;

std::map<int, std::unique_ptr<TFileInfoManager>> indexes;
std::unique_ptr<TFolderTreePanel> tree;

TFileInfoManager &indexOf(int rows)
{
    std::unique_ptr<TFileInfoManager> &index = indexes[rows];
    if (!index) {
        TMusicFileList records;
        records.reserve(size_t(rows));
        for (int i = 0; i < rows; ++i) {
            auto fi = bench::syntheticTrack(i);
            fi->setTitle(QStringLiteral("Track Title Number %1").arg(i));
            fi->setGenre(i % 7 == 0 ? QStringLiteral("Jazz") : QStringLiteral("Rock"));
            fi->setBitrate(320);
            fi->setEstimatedBitrate(i % 5 == 0 ? 128 : 320);
            fi->setDuration(200 / 86400.0);
            records.push_back(std::move(fi));
        }
        index = std::make_unique<TFileInfoManager>();
        index->load(std::move(records));
    }
    return *index;
}

const char *const Searches[] = {"number 12345", "ar:name 0042", "ti:*title*77"};

void BM_FilterPassWithTree(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString search = QString::fromLatin1(Searches[state.range(1)]);
    TFileInfoManager &index = indexOf(rows);
    QStringList terms;
    QStringList fields;
    double total = 0;
    double reference = 0;
    int visible = 0;
    for (auto _ : state) {
        const double seconds = timeOnce([&] {
            ParseSearchText(search, terms, fields);
            visible = ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{}, true, terms, fields);
            tree->BuildFolderTree(index, false, true);
        });
        state.SetIterationTime(seconds);
        total += seconds;
        state.PauseTiming();
        const QString term = terms.isEmpty() ? QString() : terms.front();
        int found = 0;
        reference += timeOnce([&] {
            for (const IMusicFileInfo &fi : index.allFiles())
                found += fi->UpperTitle().contains(term) ? 1 : 0;
        });
        benchmark::DoNotOptimize(found);
        state.ResumeTiming();
    }
    state.SetLabel(search.toStdString());
    state.counters["visible"] = visible;
    state.counters["ratio_to_contains_pass"] = total / reference;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    QApplication app(argc, argv);
    const std::vector<int> rowCounts = bench::takeRowCounts(argc, argv, {100000, 1000000});
    benchmark::Initialize(&argc, argv);
    // The verdicts read the options object, as they do in the program.
    auto db = std::make_unique<TdmSqlite>(scratch.filePath(QStringLiteral("settings.db3")));
    dmSqlite = db.get();
    TSettings settings;
    Settings = &settings;
    tree = std::make_unique<TFolderTreePanel>();

    for (int rows : rowCounts) {
        for (int search = 0; search < 3; ++search)
            benchmark::RegisterBenchmark("FilterPassWithTree", BM_FilterPassWithTree)
                ->Args({rows, search})
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Release", [rows](benchmark::State &state) {
            for (auto _ : state)
                indexes.erase(rows);
        })->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tree.reset();
    Settings = nullptr;
    db.reset();
    return 0;
}
