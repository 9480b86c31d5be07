// The window's batch commands at a real library's scale: every row of a catalogue of generated
// files selected, then each command run from its action as the user runs it. For each command
// the program prints one line:
//
//   <command> files=<n> seconds=<s> files_per_second=<f> longest_stall_ms=<ms>
//
// The longest stall is the longest time the UI thread went without handling its events (a 1 ms
// timer measures the gaps), from the click to the end of the command, including the reload of
// the catalogue that some commands end with.
//
//   bench_batch [--rows=100000] [--only=name,...] [--screenshot=file.png]
//
// With --screenshot, the window is grabbed into the file two seconds into the first command, to
// look at its footer while the command runs.
//
// Files (a few bytes each, 1000 a folder), the database and the trash live in a temporary folder
// beside the build, removed at the end. Commands: false-positive, marker-rename, remove-markers,
// copy, move, remove-rows, delete.

#include "BenchSupport.h"
#include "UiHeartbeat.h"

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/widgets/uWidgetUiServices.h"
#include "ui/uFileCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kFilesPerFolder = 1000;

void writeFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("audio");
}

QStringList makeFiles(const QString &root, int count)
{
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/Artist %1").arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        names << folder + QStringLiteral("/%1 - Title.mp3").arg(i, 7, 10, QLatin1Char('0'));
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

void selectEverything(TMainForm &form)
{
    form.ReloadData(QString());
    QApplication::setActiveWindow(&form);
    form.ListView()->setFocus();
    form.ListView()->selectAllRows();
}

QString screenshotFile;

void runCommand(TMainForm &form, const char *name, QAction *action)
{
    selectEverything(form);
    const int files = form.ListView()->gridModel()->rowCount();
    if (!screenshotFile.isEmpty())
        QTimer::singleShot(2000, &form, [&form, file = std::exchange(screenshotFile, QString())] { form.grab().save(file); });
    bench::TUiHeartbeat stall;
    const double seconds = bench::timeOnce([&] { action->trigger(); });
    std::printf("%s files=%d seconds=%.2f files_per_second=%.0f longest_stall_ms=%.1f\n", name, files, seconds,
                seconds > 0 ? files / seconds : 0.0, stall.longestMs());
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
    QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    InstallUiServices(std::make_shared<TWidgetUiServices>());
    SetMessageDialogResponder([](const QString &, TMsgDlgType) { return mrYes; });
    const QString music = scratch.path() + QStringLiteral("/music");
    const QString target = scratch.path() + QStringLiteral("/target");
    SetFolderChooser([&target](const QString &) { return target; });

    const auto wanted = [&only](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    QStringList names = makeFiles(music, rows);
    auto form = std::make_unique<TMainForm>();
    form->resize(1280, 800);
    form->show();
    while (form->TimerLoadData().isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    catalogue(names);
    TMainActions &a = form->actions();
    if (wanted("false-positive"))
        runCommand(*form, "false-positive", a.acMarkAsFalsePositive);
    if (wanted("marker-rename"))
        runCommand(*form, "marker-rename", a.acAppendFakeToEnd);
    if (wanted("remove-markers"))
        runCommand(*form, "remove-markers", a.acRemoveAllMarkers);
    if (wanted("copy"))
        runCommand(*form, "copy", a.acCopyToDirectory);
    if (wanted("remove-rows")) {
        runCommand(*form, "remove-rows", a.acRemoveFromDB);
        catalogue(names);
    }
    if (wanted("move")) {
        QDir(target).removeRecursively();
        runCommand(*form, "move", a.acMoveToDirectory);
        // the files back where they were, with their rows, for the delete
        QDir(music).removeRecursively();
        names = makeFiles(music, rows);
        catalogue(names);
    }
    if (wanted("delete"))
        runCommand(*form, "delete", a.acDelete);
    form->close();
    form.reset();
    SetMessageDialogResponder({});
    return 0;
}
