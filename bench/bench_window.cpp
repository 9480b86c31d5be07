// The real main window over a generated catalogue of 100,000 or 1,000,000 rows, offscreen: each
// step a user takes is driven through the window's own commands, and for each the longest time
// the UI thread did not come back to its event loop is printed (a 1 ms heartbeat timer on the UI
// thread: its longest gap is the longest stall), with the time until the step's result showed.
// Then the load is timed against the fair sqlite3 reference (each column by its declared type)
// in the same process, and the resident size the window's load added is divided by the rows.
//
//   bench_window [--rows=1000000] [--dir=/tmp/qv-bench-1m] [--rounds=2] [--load-only] [--start-only]
//                [--no-sorts]
//
// --load-only skips the window and times the load against the reference alone; --start-only
// starts the window and measures its load, without the other steps; --no-sorts leaves out the
// header clicks. Beside each stall, the processor time the UI thread spent in it tells the
// window's own work from waiting for a processor on a loaded machine.
// The catalogue is generated once by SQL into the folder (the window's application-data folder
// is a subfolder of it) and reused by later runs; delete the folder to make it anew. The SQL's
// numbers are filled in by name ("{rows}"), so that its printf formats ("%.2d") stay as written.

#include "SqliteReference.h"
#include "UiHeartbeat.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uRegistry.h"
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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kAlbumFolders = 10000; // the tree's folders with tracks, whatever the row count
constexpr int kAlbumsPerArtist = 5;
constexpr int kQuietMs = 300;        // a step is over once its result shows and this passed quietly
constexpr int kStepLimitMs = 600000; // a step that takes longer is reported as not finished

// Rows like a real library: 2,000 artists in eight genres, five albums each, every album in a
// folder of its own; three tracks in ten are mp3 at 320 kbit/s, most are analysed and OK, about
// one in ten fake, one in twenty too short, a few clipped, one in eight not analysed yet.
const char *const kFillSql = R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {rows}),
words(firsts, seconds, bands, heads, tails, titles, genres) AS (SELECT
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
  json_extract(firsts, '$[' || (a % 20) || ']') || ' ' || json_extract(seconds, '$[' || ((a / 20) % 20) || ']')
    || json_extract(bands, '$[' || ((a / 400) % 5) || ']') AS artist,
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

struct TOptions {
    int rows = 1000000;
    QString dir;
    int rounds = 2;
    bool loadOnly = false;
    bool startOnly = false;
    bool sorts = true;
};

TOptions parseOptions(int argc, char **argv)
{
    TOptions options;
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
        else if (arg == QLatin1String("--load-only"))
            options.loadOnly = true;
        else if (arg.startsWith(QLatin1String("--rounds=")))
            options.rounds = std::max(1, arg.mid(9).toInt());
    }
    if (options.dir.isEmpty())
        options.dir = options.rows >= 1000000 ? QStringLiteral("/tmp/qv-bench-1m")
                                              : QStringLiteral("/tmp/qv-bench-%1").arg(options.rows);
    return options;
}

// Resident size of the process in bytes.
long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Makes the catalogue under a temporary name and puts it in place only once it is complete, so
// that a run stopped midway never leaves half a catalogue to be reused.
void generateCatalogue(const QString &path, int rows)
{
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    std::printf("generating %d rows into %s ...\n", rows, qPrintable(path));
    std::fflush(stdout);
    {
        TdmSqlite db(part);
        dmSqlite = &db;
        const int perFolder = std::max(1, rows / kAlbumFolders);
        QString sql = QString::fromUtf8(kFillSql);
        const std::pair<const char *, int> numbers[] = {{"{rows}", rows},
                                                        {"{per_folder}", perFolder},
                                                        {"{folders}", std::max(1, std::min(kAlbumFolders, rows))},
                                                        {"{albums_per_artist}", kAlbumsPerArtist}};
        for (const auto &[name, value] : numbers)
            sql.replace(QLatin1String(name), QString::number(value));
        db.Connection().execute(sql);
        // The window starts as a user's second start would, with file counts in the tree.
        const QString section = QStringLiteral("Settings");
        TRegistryEx::WriteBoolean(section, QStringLiteral("AutoShowDisclaimer"), false);
        TRegistryEx::WriteBoolean(section, QStringLiteral("AutoShowDialog"), false);
        TRegistryEx::WriteBoolean(section, QStringLiteral("ShowFileCount"), true);
        db.DataModuleDestroy(); // the weekly maintenance now, not in a later run's measurement
        dmSqlite = nullptr;
    }
    if (!QFile::rename(part, path))
        qFatal("cannot put the catalogue in place at %s", qPrintable(path));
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
                before = residentBytes();
                form_->TimerLoadData().start();
            },
            [&] { return form_ && !form_->TimerLoadData().isActive() && !form_->isLoading() && rowCount() > 0; });
        printStep(QStringLiteral("start: window, load, filter and fill"), r);
        std::printf("rows in the grid: %d of %d\n", rowCount(), rows_);
        return residentBytes() - before;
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

    void close()
    {
        printStep(QStringLiteral("close"), runStep(
                                               heartbeat_, [&] { form_.reset(); }, [] { return true; }));
    }

private:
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

// Loads of the index timed beside the fair reference, alternately, in this process.
void loadRatio(const QString &databasePath, int rounds)
{
    double load = 0;
    double reference = 0;
    std::size_t records = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const std::uint64_t sum = bench::typedTitlePass(databasePath);
        reference += clock.nsecsElapsed() / 1e9;
        (void)sum;
        TdmSqlite db(databasePath);
        TFileInfoManager index;
        clock.restart();
        index.refresh(db);
        load += clock.nsecsElapsed() / 1e9;
        records = index.allFiles().size();
    }
    std::printf(
        "load: TFileInfoManager.refresh %.2f s, typed sqlite3 pass %.2f s, ratio %.2f (%zu records, %d rounds)\n",
        load / rounds, reference / rounds, load / reference, records, rounds);
}

} // namespace

int main(int argc, char **argv)
{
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
    if (!QFile::exists(databasePath))
        generateCatalogue(databasePath, options.rows);
    std::printf("catalogue %s, %d rows\n", qPrintable(databasePath), options.rows);
    if (options.loadOnly) {
        loadRatio(databasePath, options.rounds);
        return 0;
    }
    std::printf("%-44s %10s %10s %10s\n", "step", "stall ms", "of it cpu", "done ms");

    bench::TUiHeartbeat heartbeat;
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
    loadRatio(databasePath, options.rounds);
    return 0;
}
