// The window's file grid at a million rows: refilling it, sorting it by a header click on three
// columns (with a few hundred rows selected, whose flags follow their records), the model calls
// that one screen of rows costs, and painting one screen of the grid.
//
//   bench_grid [--rows=1000000] [benchmark options]
//
// Each figure is also reported as a ratio to std::sort of the same rows' file names as plain
// QStrings, timed in the same process beside it, so that it does not depend on the machine.

#include "BenchSupport.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/widgets/uWidgetUiServices.h"
#include "core/uSettings.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridColumnLayout.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using bench::timeOnce;

int rowCount = 1000000;
TMusicFileList records;
std::vector<QString> names;
std::unique_ptr<TFileGrid> grid;

// The reference: a plain sort of the file names, in the order the grid gets its rows in.
double referenceSort()
{
    std::vector<QString> copy = names;
    return timeOnce([&] { std::sort(copy.begin(), copy.end()); });
}

// The grid's work as a ratio to the reference sort, summed over a benchmark's iterations.
class RatioToReference {
public:
    // Times one run of fn as the iteration's time, then, outside the timing, one reference sort.
    template <class Fn>
    void measure(benchmark::State &state, Fn fn)
    {
        const double seconds = timeOnce(fn);
        state.SetIterationTime(seconds);
        total_ += seconds;
        state.PauseTiming();
        reference_ += referenceSort();
        state.ResumeTiming();
    }
    void report(benchmark::State &state) const { state.counters["ratio_to_qstring_sort"] = total_ / reference_; }

private:
    double total_ = 0;
    double reference_ = 0;
};

void makeRecords()
{
    records.reserve(size_t(rowCount));
    names.reserve(size_t(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        // Scattered, as the index hands them over: not already in name order.
        const int n = int((std::int64_t(i) * 7919) % rowCount);
        auto fi = bench::syntheticTrack(n);
        fi->setTitle(QStringLiteral("Track Title %1").arg(n));
        fi->setBitrate(n % 3 == 0 ? 320 : 256);
        fi->setEstimatedBitrate(n % 5 == 0 ? 128 : 320);
        fi->setDuration((120 + n % 300) / 86400.0);
        fi->setSampleRate(44100);
        fi->setExistingStatus(1);
        fi->setIsVisible(true);
        names.push_back(fi->filename());
        records.push_back(std::move(fi));
    }
}

void BM_Refill(benchmark::State &state)
{
    RatioToReference ratio;
    for (auto _ : state) {
        TMusicFileList rows = records;
        ratio.measure(state, [&] { grid->fill(std::move(rows), false); });
    }
    state.counters["rows"] = grid->gridModel()->rowCount();
    ratio.report(state);
}

void BM_HeaderClickSort(benchmark::State &state)
{
    const int column = int(state.range(0));
    TFileGridModel &model = *grid->gridModel();
    RatioToReference ratio;
    for (auto _ : state) {
        state.PauseTiming();
        for (int row = 0; row < model.rowCount(); row += 3000)
            model.setSelected(row, true);
        state.ResumeTiming();
        ratio.measure(state, [&] { grid->headerClicked(model.logicalColumnOf(column)); });
    }
    ratio.report(state);
}

// Every cell of one screen of rows, with the roles the view and its tool tips ask for.
void BM_OneScreenOfData(benchmark::State &state)
{
    const int screenRows = 40;
    TFileGridModel &model = *grid->gridModel();
    RatioToReference ratio;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const int first = int((std::int64_t(state.iterations()) * 104729) % (model.rowCount() - screenRows));
        ratio.measure(state, [&] {
            for (int row = first; row < first + screenRows; ++row)
                for (int column = 0; column < model.columnCount(); ++column) {
                    const QModelIndex index = model.index(row, column);
                    for (int role : {int(Qt::DisplayRole), int(Qt::ForegroundRole), int(Qt::TextAlignmentRole),
                                     int(Qt::DecorationRole)}) {
                        benchmark::DoNotOptimize(model.data(index, role));
                        ++calls;
                    }
                }
        });
    }
    state.counters["data_calls_per_screen"] = double(calls) / double(state.iterations());
    ratio.report(state);
}

// Painting the grid as it stands on screen, scrolled somewhere into the rows.
void BM_PaintOneScreen(benchmark::State &state)
{
    RatioToReference ratio;
    for (auto _ : state) {
        grid->verticalScrollBar()->setValue(int(state.iterations() * 7919) % rowCount);
        ratio.measure(state, [&] { benchmark::DoNotOptimize(grid->grab()); });
    }
    ratio.report(state);
}

// The first start's autosize of every shown column over the whole index.
void BM_AutosizeColumns(benchmark::State &state)
{
    TFileInfoManager index;
    index.load(records);
    RatioToReference ratio;
    for (auto _ : state) {
        ratio.measure(state, [&] { grid->autosizeColumns(index); });
    }
    ratio.report(state);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A header click stores the sort in the settings: a database of our own, in a folder of our own.
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    QApplication app(argc, argv);
    auto db = std::make_unique<TdmSqlite>(scratch.filePath(QStringLiteral("settings.db3")));
    dmSqlite = db.get();
    InstallWidgetUiServices(); // text widths measured in the grid's font, as in the program
    rowCount = std::max(bench::takeRowCounts(argc, argv, {rowCount}).front(), 100);
    benchmark::Initialize(&argc, argv);
    makeRecords();
    grid = std::make_unique<TFileGrid>();
    grid->applyLayout(TGridLayoutStore::Default());
    grid->resize(1400, 900);
    grid->show();

    benchmark::RegisterBenchmark("Refill", BM_Refill)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int column : {gcArtist, gcRealBitrate, gcFileName})
        benchmark::RegisterBenchmark("HeaderClickSort", BM_HeaderClickSort)
            ->Arg(column)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OneScreenOfData", BM_OneScreenOfData)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PaintOneScreen", BM_PaintOneScreen)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AutosizeColumns", BM_AutosizeColumns)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    grid.reset();
    db.reset();
    return 0;
}
