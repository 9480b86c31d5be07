/*
 * Runs one import at a time for the window: it creates the importer, follows it in the footer and,
 * once it is idle, frees it and reloads the grid. A non-null FImporter is what counts as running.
 * The importer's callbacks may let the event loop run, so FInImporterEvent counts the calls still
 * on the stack and the footer's tick frees nothing until it is zero. What the end of a run needs
 * (folders to reveal, the wish for statistics) is set before the start and taken with
 * std::exchange, so it does not leak into the next run.
 */
#include "ui/uImportCommand.h"

#include "core/uBatchRun.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uFormat.h"
#include "core/uImportRoots.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "engine/uImporter.h"
#include "ui/fImportOptionsFM.h"
#include "ui/uCatalogueGate.h"
#include "ui/uFileGrid.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uImportStatistics.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uProgressFooter.h"
#include "ui/uRemainingTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <filesystem>
#include <system_error>

namespace {

const TLogSource kLog(QStringLiteral("TMainForm"));
// Turns milliseconds into days, the unit ShowAnalysisProgress passes on as elapsed time: 43200000
// ms give 0.5.
constexpr double MsPerDay = 86400000.0;

QString caption(const char *key)
{
    return EscapeAmpersands(TResourceManager::LoadString(QString::fromLatin1(key)));
}

QString countText(qint64 count)
{
    return FormatText(QStringLiteral("%1.0n"), {count});
}

// Queued handlers run before this returns, a timer tick among them, so a caller inside an importer
// event must hold its TEventScope across the call.
void processPendingEvents()
{
    try {
        QCoreApplication::processEvents();
    } catch (...) {
        // a failing handler must not end the listing
    }
}

// Counts one event of the importer for its whole run.
class TEventScope {
public:
    // The destructor takes the count back even when the event throws. Scopes nest: StartImport
    // raises it to 1, a folder event inside import() to 2, and it falls to 0 when both have
    // returned.
    explicit TEventScope(int &depth) : FDepth(depth) { ++FDepth; }
    ~TEventScope() { --FDepth; }
    // A copy would lower the count a second time for one increase.
    TEventScope(const TEventScope &) = delete;
    TEventScope &operator=(const TEventScope &) = delete;

private:
    int &FDepth;
};

} // namespace

TImportCommand::TImportCommand(IMainWindow &form) : FForm(form), FFooterJob(form, [this] { WaitForImportTimerTimer(); })
{
}

TImportCommand::~TImportCommand()
{
    // Ticks stop first, because their handler reads FImporter, which is freed next.
    FFooterJob.StopTicks();
    // Freed with the window: the managers drop the ends of workers still running.
    FImporter.reset();
}

void TImportCommand::Bind()
{
    TMainActions &a = FForm.actions();
    a.bind(a.acImport, [this] { acImportExecute(); });
    a.bind(a.acRefreshFolder, [this] { acRefreshFolderExecute(); });
    a.bind(a.acRefreshSelected, [this] { acRefreshFolderExecute(); });
    a.setAllowed(a.acImport, true);
    FForm.AddShutdownWork({QStringLiteral("import"),
                           [this] {
                               // Nothing here sets this back: from now on StartImport and
                               // ImportFiles refuse and a tick returns early, so FinishImport does
                               // not run while the window closes. The last callback reports when
                               // the importer is idle.
                               FClosing = true;
                               FFooterJob.StopTicks();
                               if (FImporter)
                                   FImporter->cancel();
                           },
                           [this] { return !FImporter || FImporter->Idle(); }});
}

// ---- starting ----

void TImportCommand::acImportExecute()
{
    if (isRunning())
        return;
    FLastOnDirChange = 0;
    FForm.setCancelled(false);
    TImportOptionsForm dialog(&FForm.widget());
    if (dialog.exec() != QDialog::Accepted)
        return;
    StartImport(dialog.Folder(), dialog.FileTypes(), dialog.Recurse(), false);
}

void TImportCommand::PrepareFooter()
{
    TProgressFooter *footer = FForm.Footer();
    footer->setCancelled(false);
    footer->setProgress(0, 0, QString());
    footer->setTimeStats(QString());
    // The bar stays hidden during the listing, while the number of files is still growing;
    // OnImportScanDone shows it.
    footer->showProgress(false);
    footer->show();
    footer->setStatusDetail(QString());
    footer->detailLabel()->setVisible(true);
    footer->setStatusText(caption("MSG_WAIT_FOR_SCAN_FOLDERS"));
}

void TImportCommand::CreateImporter()
{
    // Must be false before the listing starts, since OnImportScanDone acts on the first call of a
    // run and ignores the rest.
    FListingDone = false;
    FImporter = std::make_unique<TImporter>([this](TImporter *, const QString &folder) { OnImportFolder(folder); },
                                            TManagerEvent());
    FImporter->setOnTerminate([this](TImporter *) { OnImportScanDone(); });
    FImporter->setOnStoreFailed([this](TImporter *) { ShowStopping(); });
    FFooterJob.Begin();
    FStarted = QDateTime::currentDateTime();
    kLog.info(QStringLiteral("Import started"));
}

bool TImportCommand::StartImport(const QString &folder, const QString &fileTypes, bool recurse, bool refreshAll,
                                 const TImportDecisions::TStoredFacts *existingFiles)
{
    // Refuses before any state is changed, so a false result leaves the running import, the footer
    // and the folders to reveal as they were.
    if (isRunning() || FClosing || FForm.ExportingSpectrograms()) {
        kLog.info(QStringLiteral("An import is running already: ") + folder + QStringLiteral(" is not imported"));
        return false;
    }
    TImportRoots::Record({folder});
    // With zero here the first folder event is far beyond the label interval, so its folder is
    // shown at once.
    FLastOnDirChange = 0;
    FForm.setCancelled(false);
    PrepareFooter();
    // Read before the import, because the selection may have changed by the time
    // RevealImportedFolder uses it.
    FFolderToFocus = SelectedTreeFolder();
    FFolderToExpand = folder;
    CreateImporter();
    // Begin and End must balance, which is why the catch below ends the busy cursor too before it
    // rethrows.
    UiServices()->BeginBusyCursor();
    if (existingFiles)
        FImporter->SetExistingFiles(*existingFiles);
    FForm.widget().update();
    // import() can raise the folder and end-of-listing events before it returns. The count keeps a
    // tick that arrives meanwhile from freeing the importer under this call.
    TEventScope scope(FInImporterEvent);
    try {
        FImporter->import(folder, recurse, refreshAll, fileTypes, QString());
    } catch (...) {
        UiServices()->EndBusyCursor();
        throw;
    }
    UiServices()->EndBusyCursor();
    return true;
}

bool TImportCommand::ImportFiles(const QStringList &files, bool showStats)
{
    // The empty list is refused as well, so files.first() below has an element to return.
    if (isRunning() || FClosing || files.isEmpty() || FForm.ExportingSpectrograms())
        return false;
    // Holds for this run only: FinishImport sets it back to true.
    FShowStats = showStats;
    PrepareFooter();
    FFolderToFocus = SelectedTreeFolder();
    FFolderToExpand.clear();
    try {
        const QFileInfo first(files.first());
        // The parent folder of a file, or the folder itself: "/m/a/x.mp3" gives "/m/a", and the
        // folder "/m/a//" loses its slashes to give "/m/a". The size test in the loop keeps the
        // root "/" from becoming empty.
        FFolderToExpand = first.isDir() ? files.first() : first.absolutePath();
        while (FFolderToExpand.size() > 1 && FFolderToExpand.endsWith(QLatin1Char('/')))
            FFolderToExpand.chop(1);
    } catch (...) {
        FFolderToExpand.clear();
    }
    CreateImporter();
    TEventScope scope(FInImporterEvent);
    FImporter->import(files, true, QString(), QString());
    return true;
}

void TImportCommand::acRefreshFolderExecute()
{
    if (isRunning())
        return;
    // The tree's folder when the tree has the focus; the root node has no path, and the file
    // system's root is no folder to refresh as a whole.
    const TFolderTreePanel *tree = FForm.TreeView();
    const QString folder = tree->isVisible() && tree->hasFocus() ? SelectedTreeFolder() : QString();
    if (folder.size() > 1 && QFileInfo(folder).isDir()) {
        // Set before the start: the listing may end inside it.
        FForgetGone = {folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'), {}};
        // A refused start must drop the scope, or the next ordinary import would remove rows under
        // it.
        if (!StartImport(folder, QString(), true, false))
            FForgetGone = {};
        return;
    }
    QStringList files;
    for (const IMusicFileInfo &fi : FForm.GetSelectedFiles())
        files << fi->filename();
    if (files.isEmpty())
        return;
    // With an empty prefix, ForgetGoneFiles tests just these names and does not load the
    // catalogue's rows.
    FForgetGone = {QString(), files};
    if (!ImportFiles(files, Settings && Settings->ShowStats))
        FForgetGone = {};
}

// ---- the importer's events ----

void TImportCommand::OnImportFolder(const QString &folder)
{
    TEventScope scope(FInImporterEvent);
    if (!FForm.Cancelled()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Limits repaints when folders pass quickly: of events at 0, 60 and 130 ms the first and
        // the third reach the label, as 60 is not above 100.
        if (now - FLastOnDirChange > FolderLabelIntervalMs) {
            FLastOnDirChange = now;
            FForm.Footer()->setStatusDetail(folder);
            ShowListingProgress();
        }
    }
    // Lets the user act (cancel among it) while the listing runs.
    processPendingEvents();
}

void TImportCommand::OnImportScanDone()
{
    TEventScope scope(FInImporterEvent);
    // The importer's end of listing can arrive again from a folder event that let the event loop
    // run meanwhile: the listing ends once.
    if (FListingDone)
        return;
    FListingDone = true;
    const double seconds = FStarted.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    kLog.info(FormatText(QStringLiteral("Scanned %1.0n files in %1.2ns"), {FImporter->pendingCount(), seconds}));
    kLog.debug(QStringLiteral("waiting for fq: %1, ti: %2")
                   .arg(FImporter->FQManager()->QueueCount())
                   .arg(FImporter->TIManager()->QueueCount()));
    // A run the catalogue stopped forgets nothing either.
    if (FForm.Cancelled() || FClosing || FImporter->Cancelled())
        return;
    // Runs with the scope above still held, so no tick can free the importer while the files are
    // being tested.
    ForgetGoneFiles();
    FForm.Footer()->showProgress(true);
    FForm.Footer()->setTimeStats(caption("CALCULATING_REMAINING_TIME"));
    ShowAnalysisProgress();
}

// ---- progress ----

void TImportCommand::ShowListingProgress()
{
    if (!FImporter)
        return;
    QString text = caption("MSG_WAIT_FOR_SCAN_FOLDERS");
    if (const int found = FImporter->pendingCount(); found > 0)
        text += QStringLiteral("  ")
                + EscapeAmpersands(
                    FormatText(TResourceManager::LoadString(QStringLiteral("MSG_FILES_FOUND")), {countText(found)}));
    FForm.Footer()->setStatusText(text);
}

void TImportCommand::ShowAnalysisProgress()
{
    try {
        const TImporter &importer = *FImporter;
        // The larger of the two counts serves as the total, as files found may not be queued yet.
        // Found 100, FQManager total 60 with 20 queued, SpecManager total 30 with 10 queued:
        // maximum is 30 + 100 = 130 and value is 60 + 30 - 20 - 10 = 60. Taking the maximum also
        // keeps value from passing the end of the bar.
        const int analysed = std::max(importer.pendingCount(), importer.FQManager()->TotalCount());
        const int images = importer.SpecManager()->TotalCount();
        const int maximum = images + analysed;
        const int value = importer.FQManager()->TotalCount() + images - importer.FQManager()->QueueCount()
                          - importer.SpecManager()->QueueCount();
        const double elapsed = FStarted.msecsTo(QDateTime::currentDateTime()) / MsPerDay;
        TProgressFooter *footer = FForm.Footer();
        footer->setProgress(
            value, maximum,
            EscapeAmpersands(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_IMPORT_PROGRESS")),
                                        {countText(value), countText(maximum)})));
        footer->setTimeStats(TimeStatsText(elapsed, value, maximum));
    } catch (const std::exception &e) {
        // the next tick tries again
        TLogger::LogException(kLog.name(), QStringLiteral("Import progress"), e, false);
    }
}

// Called at the footer's ticks, this is the one place that leads to FinishImport. An importer that
// is not idle gets its progress shown, and the next tick looks again.
void TImportCommand::WaitForImportTimerTimer()
{
    // Inside an event of the importer (the folder event lets the event loop run) it must stay.
    if (!FImporter || FInImporterEvent > 0 || FClosing)
        return;
    if (!FImporter->Idle()) {
        // Once the form is cancelled neither branch runs, so the text set by ShowStopping stays
        // until the importer is idle.
        if (FListingDone && !FForm.Cancelled())
            ShowAnalysisProgress();
        else if (!FListingDone && !FForm.Cancelled())
            ShowListingProgress();
        return;
    }
    FinishImport();
}

void TImportCommand::Cancel()
{
    if (!FImporter)
        return;
    // This asks the jobs to stop and does not free the importer; the ticks go on until it is idle
    // and then end the run as usual.
    FImporter->cancel();
    ShowStopping();
}

void TImportCommand::ShowStopping()
{
    TProgressFooter *footer = FForm.Footer();
    footer->showProgress(false);
    footer->detailLabel()->setVisible(false);
    footer->setStatusText(caption("MSG_WAIT_FOR_BACKGROUND_PROCESSES"));
    kLog.debug(QStringLiteral("Scan cancelled, waiting for threads to terminate..."));
    FFooterJob.Follow();
}

// ---- the end ----

void TImportCommand::ForgetGoneFiles()
{
    // Taken out at once, so the scope is used up even when one of the tests below returns early.
    const TForgetGone scope = std::exchange(FForgetGone, {});
    if (scope.isEmpty() || !dmSqlite || !FForm.fim())
        return;
    // Only a file the system reports missing is gone: an unreadable folder or disk says
    // nothing about the files in it.
    const auto isGone = [](const QString &name) {
        // symlink_status does not follow a link, so a link whose target is missing still counts as
        // present. Denied access gives a different error and keeps the row. The overload with an
        // error code reports a failing path instead of throwing.
        std::error_code error;
        (void)std::filesystem::symlink_status(std::filesystem::path(QFile::encodeName(name).toStdString()), error);
        return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    };
    // Every row of the folder, then every file named, tested in slices; the rows of the files
    // that are gone leave the catalogue a group at a time.
    const TMusicFileList rows = scope.folderPrefix.isEmpty() ? TMusicFileList() : FForm.fim()->allFiles();
    const int rowCount = int(rows.size());
    int forgotten = 0;
    TBatchRun::THooks hooks;
    hooks.cancelled = [this] { return FForm.Cancelled() || FClosing; };
    TBatchRun batch(rowCount + int(scope.files.size()), std::move(hooks), &dmSqlite->Connection());
    batch.run([&](int i) {
        // One index runs over both lists: with 500 rows, i = 499 is the last row and i = 501 is
        // scope.files[1].
        const QString &name = i < rowCount ? rows[size_t(i)]->filename() : scope.files[i - rowCount];
        // The prefix ends in a slash, so refreshing "/m/a" leaves "/m/ab/x.mp3" alone. Named files
        // skip this test.
        if (i < rowCount && !name.startsWith(scope.folderPrefix, Qt::CaseSensitive))
            return true;
        if (!isGone(name))
            return true;
        batch.writesRows();
        forgotten += dmSqlite->deleteRow(name) ? 1 : 0;
        return true;
    });
    if (forgotten > 0)
        kLog.info(QStringLiteral("Removed %1 rows of files that are gone").arg(forgotten));
}

void TImportCommand::FinishImport()
{
    FFooterJob.StopTicks();
    const double seconds = FStarted.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    // Everything the end still reports is read here, before reset() destroys the importer. After
    // that isRunning() is false and a new import may start.
    const int files = FImporter->pendingCount();
    const QStringList skipped = FImporter->skippedNames();
    const QString storeFailure = FImporter->StoreFailure();
    const int storedFiles = FImporter->StoredFiles();
    FImporter.reset();
    // A cancelled listing returns before ForgetGoneFiles, so its scope would still be set here.
    FForgetGone = {};
    FFooterJob.End();
    kLog.info(FormatText(QStringLiteral("Import finished, total duration: %1.2ns"), {seconds}));
    kLog.debug(QStringLiteral("Imported files: %1").arg(files));
    FForm.HideProgressPanel();
    kLog.debug(QStringLiteral("All tasks have finished, refreshing listview"));
    // The exchange stands first so that it runs even after a store failure, when the counts are
    // not shown.
    const bool showStats = std::exchange(FShowStats, true) && storeFailure.isEmpty();
    // The locals are captured by value, so the callback does not depend on this call still being
    // on the stack.
    FForm.ReloadData(QString(), [this, showStats, skipped, storeFailure, storedFiles, files] {
        kLog.debug(QStringLiteral("Check expand folder..."));
        RevealImportedFolder();
        if (!storeFailure.isEmpty())
            ShowNotStored(storeFailure, storedFiles, files);
        if (showStats)
            kLog.debug(QStringLiteral("Showing stats..."));
        ShowStatistics(showStats, skipped);
        kLog.debug(QStringLiteral("Import DONE."));
    });
}

void TImportCommand::ShowNotStored(const QString &reason, int storedFiles, int foundFiles)
{
    const QString catalogue = dmSqlite ? QDir::toNativeSeparators(dmSqlite->DatabasePath()) : QString();
    // With 120 files found and 100 stored, the message names 100 and 20. The maximum keeps the
    // second number from going below zero.
    ShowErrorMessage(
        FormatText(TResourceManager::LoadString(QStringLiteral("MSG_IMPORT_NOT_STORED")),
                   {reason, catalogue, countText(storedFiles), countText(std::max(0, foundFiles - storedFiles))}));
    TellWhenCatalogueDamaged();
}

void TImportCommand::ShowStatistics(bool withCounts, const QStringList &skipped)
{
    QString text;
    if (withCounts && Settings && Settings->ShowStats) {
        // Lives for this block, so the busy cursor is gone before the message box opens.
        const TBusyCursor busy;
        text = StatisticsText(CountFileStates(FForm.GetAllFiles()));
    }
    // Files left out are told whether or not the counts are wanted.
    if (!skipped.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n")) + SkippedNamesText(skipped);
    if (!text.isEmpty())
        ShowMessageDialog(text, mtInformation, mbOK);
}

// ---- the folder tree ----

QString TImportCommand::SelectedTreeFolder() const
{
    const IDirectoryInfo folder = FForm.TreeView()->GetSelectedDirectoryInfo();
    // Without a selected folder the result is empty, and RevealImportedFolder then has nothing to
    // go back to.
    return folder ? folder->fullpath() : QString();
}

void TImportCommand::RevealImportedFolder()
{
    TFolderTreePanel *tree = FForm.TreeView();
    const QString toExpand = FolderKey(std::exchange(FFolderToExpand, {}));
    const QString toFocus = FolderKey(std::exchange(FFolderToFocus, {}));
    try {
        if (!toExpand.isEmpty()) {
            tree->SelectFolderInTree(tree->rootNode(), toExpand, true);
            // The folder selected before, when it lies on the way to the imported one.
            if (!toFocus.isEmpty()) {
                // With "/m/a" imported and "/m" selected before, the selection returns to "/m";
                // with "/v" selected before, it ends on "/m/a". A failed search for the old folder
                // also ends on the imported one.
                const bool onTheWay = IsFolderOrBelow(toExpand, toFocus);
                if (!onTheWay || !tree->SelectFolderInTree(tree->rootNode(), toFocus, false))
                    tree->SelectFolderInTree(tree->rootNode(), toExpand, true);
            }
        }
        if (QTreeWidgetItem *root = tree->rootNode())
            root->setExpanded(true);
    } catch (const std::exception &e) {
        // Logged and not passed on, so the failure message and the statistics that follow in the
        // reload callback still appear.
        TLogger::LogException(kLog.name(), QStringLiteral("Expand imported folder"), e, false);
    }
}
