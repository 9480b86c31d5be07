// The real main window over a generated catalogue of 100,000 or 1,000,000 rows, offscreen: each
// step a user takes is driven through the window's own commands, and for each the longest time
// the UI thread did not come back to its event loop is printed (a 1 ms heartbeat timer on the UI
// thread: its longest gap is the longest stall), with the time until the step's result showed.
// The process starts as the program does (the same application object and start-up steps).
// Then the load the window runs (TCatalogueLoad: its worker reads, a second thread builds the
// records, a third indexes them, the index is handed over) is timed against the fair sqlite3
// reference (each column by its declared type) in turns in the same process, and the resident
// size that the window's load added, and that one load's index added, is divided by the rows.
//
//   bench_window [--rows=1000000] [--shape=library|dense] [--vocabulary] [--dir=/tmp/qv-bench-ROWS-SHAPE-wordsN]
//                [--rounds=3] [--load-only] [--start-only] [--no-sorts] [--no-removals] [--removals-only] [--busy]
//
// --shape picks the catalogue (see GeneratedCatalogue.h; QV_BENCH_SHAPE sets it too): "library",
// 12 tracks in each album folder, or "dense", 100 in each at a million rows. --vocabulary takes
// instead a catalogue made independently of that generator, of the system's word lists, by
// bench/make-vocabulary-catalogue.py (in /tmp/qv-bench-ROWS-vocabulary by default). --load-only skips
// the window and times the load against the reference alone; --start-only starts the window and
// measures its load, without the other steps; --no-sorts leaves out the header clicks. Then rows
// are removed from the catalogue (Ctrl+D answered Yes) in a second window over a copy of the
// catalogue, so that the generated one stays whole: 1, 100 and 100,000 rows selected in the grid,
// then an album's, an artist's and the folder above the artist's rows (the whole library in the
// library shape) chosen in the tree; --no-removals leaves them out, --removals-only runs them
// alone. --busy keeps every core busy with another program meanwhile (one counting process per
// core). Beside each stall, the processor time the UI thread spent in it tells the window's own
// work from waiting for a processor on a loaded machine.
// The catalogue is generated once into the folder (the window's application-data folder is a
// subfolder of it) and reused by later runs; delete the folder to make it anew.

#include "GeneratedCatalogue.h"
#include "MachineLoad.h"
#include "MedianRatio.h"
#include "SqliteReference.h"
#include "UiHeartbeat.h"
#include "WindowLoad.h"

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "ui/uAppearance.h"
#include "ui/uApplication.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProcessStartup.h"
#include "ui/uSearchBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kQuietMs = 300;        // a step is over once its result shows and this passed quietly
constexpr int kStepLimitMs = 600000; // a step that takes longer is reported as not finished

struct TOptions {
    int rows = 1000000;
    bench::TCatalogueShape shape = bench::TCatalogueShape::Library;
    QString dir;
    int rounds = 3;
    bool loadOnly = false;
    bool startOnly = false;
    bool sorts = true;
    bool removals = true;
    bool removalsOnly = false;
    bool vocabulary = false;
};

TOptions parseOptions(int &argc, char **argv)
{
    TOptions options;
    options.shape = bench::takeShape(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--rows=")))
            options.rows = arg.mid(7).toInt();
        else if (arg.startsWith(QLatin1String("--dir=")))
            options.dir = arg.mid(6);
        else if (arg == QLatin1String("--start-only"))
            options.startOnly = true;
        else if (arg == QLatin1String("--no-sorts"))
            options.sorts = false;
        else if (arg == QLatin1String("--no-removals"))
            options.removals = false;
        else if (arg == QLatin1String("--removals-only"))
            options.removalsOnly = true;
        else if (arg == QLatin1String("--vocabulary"))
            options.vocabulary = true;
        else if (arg == QLatin1String("--load-only"))
            options.loadOnly = true;
        else if (arg.startsWith(QLatin1String("--rounds=")))
            options.rounds = std::max(1, arg.mid(9).toInt());
    }
    if (options.dir.isEmpty())
        options.dir = options.vocabulary ? QStringLiteral("/tmp/qv-bench-%1-vocabulary").arg(options.rows)
                                         : bench::windowCatalogueFolder(options.rows, options.shape);
    return options;
}

struct TStepResult {
    double stallMs = 0;
    double stallCpuMs = 0;
    double doneMs = 0;
    bool finished = false;
};

// Runs one step from the event loop: the action is queued, then the loop runs until done() holds
// and the loop has been quiet for a while (work the step left behind counts as the step's).
TStepResult runStep(bench::TUiHeartbeat &heartbeat, const std::function<void()> &action,
                    const std::function<bool()> &done)
{
    heartbeat.reset();
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        action();
        started = true;
    });
    TStepResult result;
    qint64 doneAt = -1;
    while (clock.elapsed() < kStepLimitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!started)
            continue;
        if (doneAt < 0 && done())
            doneAt = clock.elapsed();
        if (doneAt >= 0 && clock.elapsed() - doneAt >= kQuietMs && heartbeat.sinceLastBeatMs() < 5) {
            result.finished = true;
            break;
        }
    }
    result.stallMs = heartbeat.longestMs();
    result.stallCpuMs = heartbeat.longestCpuMs();
    result.doneMs = double(std::max<qint64>(doneAt, 0));
    return result;
}

void printStep(const QString &name, const TStepResult &r)
{
    std::printf("%-44s %10.1f %10.1f %10.1f%s\n", qPrintable(name), r.stallMs, r.stallCpuMs, r.doneMs,
                r.finished ? "" : "  (not finished)");
    std::fflush(stdout);
}

class TWindowBench {
public:
    TWindowBench(bench::TUiHeartbeat &heartbeat, int rows) : heartbeat_(heartbeat), rows_(rows) {}

    // Starts the window and lets it load; returns the resident bytes the load added.
    long long start()
    {
        long long before = 0;
        const TStepResult r = runStep(
            heartbeat_,
            [&] {
                form_ = std::make_unique<TMainForm>();
                form_->TimerLoadData().stop();
                // The status icons test whether each shown file exists, as by default (a
                // catalogue generated by an older version of this program turned it off). None
                // of the generated files exists.
                Settings->CheckExistance = true;
                form_->ListView()->gridModel()->setCheckExistence(true);
                form_->show();
                QCoreApplication::processEvents();
                before = bench::residentBytes();
                form_->TimerLoadData().start();
            },
            [&] { return form_ && !form_->TimerLoadData().isActive() && !form_->isLoading() && rowCount() > 0; });
        printStep(QStringLiteral("start: window, load, filter and fill"), r);
        std::printf("rows in the grid: %d of %d\n", rowCount(), rows_);
        return bench::residentBytes() - before;
    }

    void steps(bool sorts)
    {
        TFileGrid *grid = form_->ListView();
        TFileGridModel *model = grid->gridModel();
        // Every column of the grid, clicked twice: ascending, then descending.
        for (int logical = 0; sorts && logical < model->columnCount(); ++logical) {
            const int id = model->columnId(logical);
            const QString caption = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
            for (int click = 0; click < 2; ++click) {
                const int direction = grid->sortColumn() == id ? -grid->sortDirection() : 1;
                printStep(QStringLiteral("sort %1 %2 (%3)").arg(id).arg(direction > 0 ? "up" : "down", caption),
                          runStep(
                              heartbeat_, [&] { emit grid->horizontalHeader()->sectionClicked(logical); },
                              [&] {
                                  return grid->sortColumn() == id && grid->sortDirection() == direction
                                         && !model->isSorting();
                              }));
            }
        }

        TSearchBox *search = form_->SearchBox();
        const int unsearched = rowCount();
        printStep(QStringLiteral("search keystroke (\"w\", 200 ms delay incl.)"),
                  runStep(
                      heartbeat_, [&] { typeInto(search, Qt::Key_W, QStringLiteral("w")); },
                      [&] { return rowCount() != unsearched; }));
        const int afterW = rowCount();
        printStep(QStringLiteral("search keystroke (\"o\" after \"w\")"),
                  runStep(
                      heartbeat_, [&] { typeInto(search, Qt::Key_O, QStringLiteral("o")); },
                      [&] { return rowCount() != afterW; }));
        printStep(QStringLiteral("search cleared"),
                  runStep(
                      heartbeat_, [&] { form_->ClearSearch(); }, [&] { return rowCount() == unsearched; }));

        TMainActions &a = form_->actions();
        for (QAction *filter : {a.acShowFake, a.acShowCorrupted, a.acShowUnanalyzed, a.acShowOK}) {
            for (const char *flip : {"1st", "2nd"}) {
                const int rowsBefore = rowCount();
                printStep(QStringLiteral("filter switch %1, %2 click").arg(filter->objectName(), flip),
                          runStep(
                              heartbeat_, [&] { filter->trigger(); }, [&] { return rowCount() != rowsBefore; }));
            }
        }

        TFolderTreePanel *tree = form_->TreeView();
        QTreeWidgetItem *folder = deepestFirstFolder(tree);
        printStep(QStringLiteral("folder change (one album)"),
                  runStep(
                      heartbeat_, [&] { tree->setCurrentItem(folder); }, [&] { return rowCount() < rows_ / 100 + 1; }));
        printStep(
            QStringLiteral("folder change (back to all)"),
            runStep(
                heartbeat_, [&] { tree->setCurrentItem(tree->rootNode()); }, [&] { return rowCount() == unsearched; }));
        // As the settings dialog's OK does it when the file counts are switched.
        printStep(QStringLiteral("tree rebuild with counts"),
                  runStep(
                      heartbeat_, [&] { form_->ApplyFilterAndSearchInSlices(false); },
                      [&] { return !form_->isRefilling(); }));

        printStep(QStringLiteral("reload (the refresh command, as an import ends)"),
                  runStep(
                      heartbeat_, [&] { a.acRefresh->trigger(); }, [&] { return !form_->isReloading(); }));

        grid->setFocus();
        printStep(QStringLiteral("select all"),
                  runStep(
                      heartbeat_, [&] { a.acSelectAll->trigger(); }, [] { return true; }));
        std::printf("selected rows: %zu\n", model->selectedAddresses().size());
        // The refill keeps the selection of every row still listed.
        const int beforeSearch = rowCount();
        printStep(QStringLiteral("search keystroke with every row selected"),
                  runStep(
                      heartbeat_, [&] { typeInto(search, Qt::Key_W, QStringLiteral("w")); },
                      [&] { return rowCount() != beforeSearch; }));
        printStep(QStringLiteral("search cleared with the selection kept"),
                  runStep(
                      heartbeat_, [&] { form_->ClearSearch(); }, [&] { return rowCount() == beforeSearch; }));
        const int top = grid->verticalScrollBar()->value();
        printStep(QStringLiteral("scroll a page"),
                  runStep(
                      heartbeat_, [&] { grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); },
                      [&] { return grid->verticalScrollBar()->value() != top; }));
    }

    // Rows removed from the catalogue as a user removes them, the question answered Yes: first
    // the leading rows of the whole catalogue selected in the grid, then the rows of a folder
    // chosen in the tree (an album, an artist, the folder above the artist: a genre, or the whole
    // library in the library shape). Each step ends once the grid and the tree show the catalogue
    // without the rows.
    void removals()
    {
        SetMessageDialogResponder([](const QString &, TMsgDlgType) { return int(mrYes); });
        QApplication::setActiveWindow(form_.get());
        TFileGrid *grid = form_->ListView();
        TFileGridModel *model = grid->gridModel();
        TFolderTreePanel *tree = form_->TreeView();
        for (const int count : {1, 100, 100000}) {
            showFolder(tree->rootNode());
            grid->setFocus();
            grid->setCurrentRowQuietly(0);
            model->selectRange(0, count - 1);
            removeStep(QStringLiteral("remove %1 rows selected in the grid").arg(count));
        }
        // The album is the first folder down the first branch, the artist and its parent above it.
        for (const int up : {0, 1, 2}) {
            QTreeWidgetItem *folder = deepestFirstFolder(tree);
            for (int i = 0; i < up && folder; ++i)
                folder = folder->parent();
            showFolder(folder);
            tree->setFocus();
            removeStep(QStringLiteral("remove the %1 chosen in the tree")
                           .arg(QLatin1String(up == 0   ? "album"
                                              : up == 1 ? "artist"
                                                        : "folder above the artist")));
        }
        SetMessageDialogResponder({});
    }

    void close()
    {
        printStep(QStringLiteral("close"), runStep(
                                               heartbeat_, [&] { form_.reset(); }, [] { return true; }));
    }

private:
    // Chooses the folder in the tree and waits until the grid shows its rows.
    void showFolder(QTreeWidgetItem *folder)
    {
        TFolderTreePanel *tree = form_->TreeView();
        tree->setCurrentItem(folder);
        QElapsedTimer clock;
        clock.start();
        while (form_->isRefilling() && clock.elapsed() < kStepLimitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    void removeStep(const QString &name)
    {
        const size_t before = form_->GetAllFiles().size();
        const int chosen = int(form_->GetSelectedFiles().size());
        TMainActions &a = form_->actions();
        const TStepResult r = runStep(
            heartbeat_, [&] { a.acRemoveFromDB->trigger(); },
            [&] { return !form_->isRefilling() && !form_->isReloading(); });
        printStep(name, r);
        std::printf("  rows chosen %d, removed from the index %zu, rows in the grid now %d\n", chosen,
                    before - form_->GetAllFiles().size(), rowCount());
        std::fflush(stdout);
    }

    int rowCount() const { return form_ ? form_->ListView()->gridModel()->rowCount() : 0; }

    static void typeInto(QWidget *widget, Qt::Key key, const QString &text)
    {
        widget->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &release);
    }

    // The first folder down the first branch that holds tracks and no subfolder: an album.
    static QTreeWidgetItem *deepestFirstFolder(TFolderTreePanel *tree)
    {
        QTreeWidgetItem *node = tree->rootNode();
        while (node && node->childCount() > 0)
            node = node->child(0);
        return node;
    }

    bench::TUiHeartbeat &heartbeat_;
    int rows_;
    std::unique_ptr<TMainForm> form_;
};

// Fills the empty catalogue at path with rows of a real vocabulary, by the script beside this file.
void fillWithVocabulary(const QString &path, int rows)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("python3"),
                 {QString::fromUtf8(QV_BENCH_SOURCE_DIR "/make-vocabulary-catalogue.py"), path, QString::number(rows)});
    if (!script.waitForFinished(-1) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        qFatal("make-vocabulary-catalogue.py failed: %s", qPrintable(script.errorString()));
}

// The load as the window runs it (TCatalogueLoad) timed against the fair reference, in turns
// (the order swapped every round) in this process, wall time and the processor time of every
// thread, and the resident size one load's index added.
void loadRatio(const QString &databasePath, int rounds)
{
    std::vector<double> loads, references, loadCpus, referenceCpus;
    std::size_t records = 0;
    long long indexBytes = 0;
    // Wall time of fn into times, and the processor time the process used meanwhile into cpus.
    const auto measure = [](std::vector<double> &times, std::vector<double> &cpus, const std::function<void()> &fn) {
        const double cpuBefore = bench::processCpuSeconds();
        times.push_back(bench::secondsOf(fn));
        cpus.push_back(bench::processCpuSeconds() - cpuBefore);
    };
    for (int round = 0; round < rounds; ++round) {
        const auto timeLoad = [&] {
            // The program holds its catalogue open alone: the reference runs while it is closed.
            TdmSqlite db(databasePath);
            malloc_trim(0); // what the previous round freed is no part of this one's growth
            const long long before = bench::residentBytes();
            std::unique_ptr<TFileInfoManager> index;
            measure(loads, loadCpus, [&] { index = bench::loadAsTheWindowDoes(db); });
            indexBytes = bench::residentBytes() - before;
            records = index->allFiles().size();
        };
        const auto timeReference = [&] {
            measure(references, referenceCpus, [&] { (void)bench::typedTitlePass(databasePath); });
        };
        if (round % 2 == 0) {
            timeLoad();
            timeReference();
        } else {
            timeReference();
            timeLoad();
        }
    }
    const double load = bench::medianOf(loads);
    const double reference = bench::medianOf(references);
    const double loadCpu = bench::medianOf(loadCpus);
    const double referenceCpu = bench::medianOf(referenceCpus);
    std::printf("load: TCatalogueLoad (as the window loads: worker, records, index) %.2f s, sqlite3 pass reading each "
                "column by its declared type %.2f s, ratio %.2f (medians of %d rounds, %zu records)\n",
                load, reference, load / reference, rounds, records);
    std::printf("load's processor time (every thread): %.2f s, the pass's %.2f s, ratio %.2f\n", loadCpu, referenceCpu,
                loadCpu / referenceCpu);
    std::printf("index: %.0f bytes per record (resident size with the loaded index minus before, last round)\n",
                records ? double(indexBytes) / double(records) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::TBusyCores busy(bench::TBusyCores::takeOption(argc, argv));
    bench::printLoadAverage("at the start");
    const TOptions options = parseOptions(argc, argv);
    const QString dataHome = options.dir + QStringLiteral("/xdg");
    QDir().mkpath(dataHome);
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TQvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarvelstone"));
    InstallWidgetUiServices();
    ApplyDarkAppearance(app);
    TProcessStartup processStartup;

    const QString databasePath = TdmSqlite::DefaultDatabasePath();
    if (!QFile::exists(databasePath) && options.vocabulary)
        bench::writeWindowCatalogueWith(databasePath,
                                        [&](const QString &part) { fillWithVocabulary(part, options.rows); });
    else if (!QFile::exists(databasePath))
        bench::writeWindowCatalogue(databasePath, options.rows, options.shape);
    std::printf("catalogue %s, %s\n", qPrintable(databasePath),
                options.vocabulary ? "made of the system's word lists by make-vocabulary-catalogue.py"
                                   : qPrintable(bench::shapeDescription(options.shape, options.rows)));
    if (options.loadOnly) {
        loadRatio(databasePath, options.rounds);
        bench::printLoadAverage("at the end");
        return 0;
    }
    std::printf("%-44s %10s %10s %10s\n", "step", "stall ms", "of it cpu", "done ms");

    bench::TUiHeartbeat heartbeat;
    if (!options.removalsOnly) {
        long long loadBytes = 0;
        {
            TWindowBench window(heartbeat, options.rows);
            loadBytes = window.start();
            if (!options.startOnly)
                window.steps(options.sorts);
            window.close();
        }
        std::printf("memory: %.0f bytes per record (resident size after the load minus before)\n",
                    double(loadBytes) / options.rows);
    }
    if ((options.removals || options.removalsOnly) && !options.startOnly) {
        // Over a copy, in an application-data folder of its own: the removals change the catalogue.
        const QString copyHome = options.dir + QStringLiteral("/removals");
        QDir(copyHome).removeRecursively();
        const auto dropCopy = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
            QDir(copyHome).removeRecursively();
        });
        qputenv("XDG_DATA_HOME", (copyHome + QStringLiteral("/xdg")).toLocal8Bit());
        if (!QFile::copy(databasePath, TdmSqlite::DefaultDatabasePath())) {
            std::fprintf(stderr, "could not copy the catalogue into %s\n", qPrintable(copyHome));
            return 1;
        }
        std::printf("removals over a copy of the catalogue:\n");
        TWindowBench window(heartbeat, options.rows);
        window.start();
        window.removals();
        window.close();
    }
    if (!options.removalsOnly)
        loadRatio(databasePath, options.rounds);
    bench::printLoadAverage("at the end");
    return 0;
}
