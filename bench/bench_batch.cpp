// The window's batch commands at a real library's scale: every row of a catalogue of generated
// files selected, then each command run from its action as the user runs it. For each command
// the program prints one line:
//
//   <command> files=<n> seconds=<s> files_per_second=<f> longest_stall_ms=<ms> ... stall_after_ms=<ms>
//
// The longest stall is the longest time the UI thread went without handling its events (a 1 ms
// timer measures the gaps), from the click to the end of the command, including the reload of
// the catalogue that some commands end with. After it, stall_after_ms is the longest stall in the
// next 1.5 s, while the workers free what the command left them.
//
//   bench_batch [--rows=100000] [--only=name,...] [--screenshot=file.png]
//
// With --screenshot, the window is grabbed into the file two seconds into the first command, to
// look at its footer while the command runs.
//
// Files (two silent MP3 frames each, 1000 a folder), the database and the trash live in a
// temporary folder beside the build, removed at the end. Commands: false-positive,
// marker-rename, remove-markers, tag-command, cover-write, spectrogram-export (the window's
// part: naming and queueing the images), copy, remove-rows, move, delete.

#include "BenchSupport.h"
#include "UiHeartbeat.h"

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/widgets/uWidgetUiServices.h"
#include "core/uSettings.h"
#include "platform/base/uProcessMemory.h"
#include "ui/uCoverPanel.h"
#include "ui/uFileCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uSpectrogramExport.h"
#include "ui/uUserButtons.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kFilesPerFolder = 1000;
// How long the event loop runs after a command to see the stalls of what it left behind.
constexpr qint64 kSettleMs = 1500;

// Two silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each): small, and a file
// the tag writers take for an MP3.
QByteArray tinyMp3()
{
    constexpr int frameBytes = 417;
    QByteArray frame(frameBytes, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x00);
    return frame + frame;
}

void writeFile(const QString &path)
{
    static const QByteArray content = tinyMp3();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// The names of count files under root; the files themselves only when create is set (the
// commands that touch only rows need none).
QStringList makeFiles(const QString &root, int count, bool create = true)
{
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/Artist %1").arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        names << folder + QStringLiteral("/%1 - Title.mp3").arg(i, 7, 10, QLatin1Char('0'));
        if (create)
            writeFile(names.last());
    }
    return names;
}

// Rows for the files as fakes (320 kbit/s claimed, 128 real), in one transaction.
void catalogue(const QStringList &names)
{
    dmSqlite->StartTransaction();
    for (const QString &name : names) {
        auto fi = std::make_shared<TMusicFileInfo>();
        fi->setFilename(name);
        fi->setSize(5);
        fi->setBitrate(320);
        fi->setEstimatedBitrate(128);
        fi->setMaxfq(16000);
        fi->setSampleRate(44100);
        fi->setDuration(180 / 86400.0);
        dmSqlite->importFile(fi);
    }
    dmSqlite->Commit();
}

// Runs the event loop until the window has no load of the catalogue running or waiting.
void waitForLoads(TMainForm &form)
{
    while (form.TimerLoadData().isActive() || form.isLoading() || form.isReloading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void selectEverything(TMainForm &form)
{
    form.ReloadData(QString());
    waitForLoads(form);
    QApplication::setActiveWindow(&form);
    form.ListView()->setFocus();
    form.ListView()->selectAllRows();
    // The selection's own repaint happens before the user's next key, so it is not the
    // command's stall.
    QCoreApplication::processEvents();
}

QString screenshotFile;

// The first user-defined button runs this template.
void setTagButton(TMainForm &form, const QString &command)
{
    auto &items = Settings->userDefinedItems();
    items.clear();
    items.push_back(TUserDefinedItem::create(command, QStringLiteral("Tag"), QString(), 0));
    form.UserButtons().LoadUserButtonIcons();
    form.UserButtons().InitUserButtons();
}

// Runs the command as the user starts it on every row, until it and the loads it started have
// ended (done tells when the command itself has; by default when the action returns).
void runCommand(
    TMainForm &form, const char *name, const std::function<void()> &start,
    const std::function<bool()> &done = [] { return true; })
{
    selectEverything(form);
    const int files = form.ListView()->gridModel()->rowCount();
    if (!screenshotFile.isEmpty())
        QTimer::singleShot(2000, &form,
                           [&form, file = std::exchange(screenshotFile, QString())] { form.grab().save(file); });
    bench::TUiHeartbeat stall;
    const double seconds = bench::timeOnce([&] {
        start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        waitForLoads(form);
    });
    const double longestMs = stall.longestMs();
    const double endedAtS = stall.longestEndedAtMs() / 1000.0;
    const double busyMs = stall.longestCpuMs();
    // What the command left to workers (freeing its lists) may still hold the UI thread.
    stall.reset();
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::printf("%s files=%d seconds=%.2f files_per_second=%.0f longest_stall_ms=%.1f stall_ended_at_s=%.2f "
                "longest_busy_ms=%.1f stall_after_ms=%.1f\n",
                name, files, seconds, seconds > 0 ? files / seconds : 0.0, longestMs, endedAtS, busyMs,
                stall.longestMs());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = bench::takeRowCounts(argc, argv, {100000}).front();
    QStringList only;
    for (int i = 1; i < argc; ++i)
        if (QString arg = QString::fromLocal8Bit(argv[i]); arg.startsWith(QLatin1String("--only=")))
            only = arg.mid(7).split(QLatin1Char(','));
        else if (arg.startsWith(QLatin1String("--screenshot=")))
            screenshotFile = QFileInfo(arg.mid(13)).absoluteFilePath();
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/qv-bench-XXXXXX"));
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (scratch.path() + QStringLiteral("/runtime")).toLocal8Bit());
    QDir().mkpath(scratch.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    KeepFreedMemoryForReuse(); // as the program does at its start
    QApplication app(argc, argv);
    InstallUiServices(std::make_shared<TWidgetUiServices>());
    SetMessageDialogResponder([](const QString &, TMsgDlgType) { return mrYes; });
    const QString music = scratch.path() + QStringLiteral("/music");
    const QString target = scratch.path() + QStringLiteral("/target");
    SetFolderChooser([&target](const QString &) { return target; });

    const auto wanted = [&only](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    const QStringList rowsOnly = {QStringLiteral("false-positive"), QStringLiteral("remove-rows")};
    const bool filesNeeded = only.isEmpty() || std::any_of(only.begin(), only.end(), [&](const QString &name) {
                                 return !rowsOnly.contains(name);
                             });
    QStringList names = makeFiles(music, rows, filesNeeded);
    auto form = std::make_unique<TMainForm>();
    form->resize(1280, 800);
    form->show();
    waitForLoads(*form);
    catalogue(names);
    TMainActions &a = form->actions();
    const auto trigger = [](QAction *action) { return [action] { action->trigger(); }; };
    if (wanted("false-positive"))
        runCommand(*form, "false-positive", trigger(a.acMarkAsFalsePositive));
    if (wanted("marker-rename"))
        runCommand(*form, "marker-rename", trigger(a.acAppendFakeToEnd));
    if (wanted("remove-markers"))
        runCommand(*form, "remove-markers", trigger(a.acRemoveAllMarkers));
    if (wanted("tag-command")) {
        setTagButton(*form, QStringLiteral("tag:set comment checked"));
        runCommand(*form, "tag-command", trigger(a.acUser[0]));
    }
    if (wanted("cover-write")) {
        const QString picture = scratch.path() + QStringLiteral("/cover.png");
        QImage(64, 64, QImage::Format_RGB32).save(picture);
        runCommand(*form, "cover-write", [&form, picture] { form->CoverPanel()->AddCoverArts({picture}); });
    }
    if (wanted("spectrogram-export")) {
        // The window's part: every file's image named in its row and queued; the images
        // themselves are drawn on workers, so the export is cancelled once all are queued.
        TSpectrogramExport &exporter = form->spectrogramExport();
        runCommand(
            *form, "spectrogram-export",
            [&] {
                exporter.Start(names, true, TSpectrogramTargets::SpecificFolder, target + QStringLiteral("/images"));
                exporter.CancelSpectrogramSave();
            },
            [&exporter] { return !exporter.isRunning(); });
    }
    if (wanted("copy"))
        runCommand(*form, "copy", trigger(a.acCopyToDirectory));
    if (wanted("remove-rows")) {
        runCommand(*form, "remove-rows", trigger(a.acRemoveFromDB));
        catalogue(names);
    }
    if (wanted("move")) {
        QDir(target).removeRecursively();
        runCommand(*form, "move", trigger(a.acMoveToDirectory));
        // the files back where they were, with their rows, for the delete
        QDir(music).removeRecursively();
        names = makeFiles(music, rows);
        catalogue(names);
    }
    if (wanted("delete"))
        runCommand(*form, "delete", trigger(a.acDelete));
    form->close();
    form.reset();
    SetMessageDialogResponder({});
    return 0;
}
