/*
 * Exports spectrogram images of the chosen files and shows the progress in the footer. Start opens
 * a run or adds to the running one, SaveSpectrograms queues the files with FManager, and
 * OnSpectrogramSaved counts each finished image. A run ends in EndExport once the queue is empty,
 * which is checked after queueing, on each completion and on the footer's tick.
 * FAddingFilesToManager holds back the last two while files are being added. FManager can vanish
 * whenever events are processed, so code that follows such a point tests it again.
 */
#include "ui/uSpectrogramExport.h"

#include "core/uBatchRun.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uUiServices.h"
#include "engine/uFileAnalyzerThread.h"
#include "operations/fSpectrogramOptionsFM.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uProgressFooter.h"
#include "ui/uRemainingTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kSource = QStringLiteral("TMainForm");
constexpr double MsPerDay = 86400000.0;

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

QString countText(int count)
{
    return FormatText(QStringLiteral("%1.0n"), {count});
}

// A fraction of a day, the unit RoundRemainingTime takes: 43200000 ms give 0.5.
double daysBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / MsPerDay;
}

} // namespace

TSpectrogramExport::TSpectrogramExport(IMainWindow &form)
    : FForm(form), FFooterJob(form, [this] { WaitForSaveSpectrumTimerTimer(); })
{
}

TSpectrogramExport::~TSpectrogramExport()
{
    // The ticks go first, because their handler uses FManager.
    FFooterJob.StopTicks();
    FManager.reset();
}

void TSpectrogramExport::Bind()
{
    TMainActions &a = FForm.actions();
    a.bind(a.acSaveSpectrum, [this] {
        // The argument is false only while the tree is visible and has the focus; otherwise the
        // export is limited to the selection.
        const TFolderTreePanel *tree = FForm.TreeView();
        StartSpectrogramExport(!(tree->isVisible() && tree->hasFocus()));
    });
    // A missing manager is what the shutdown takes as idle, so EndExport has to drop it.
    FForm.AddShutdownWork(
        {QStringLiteral("spectrogram export"), [this] { CancelSpectrogramSave(); }, [this] { return !FManager; }});
}

void TSpectrogramExport::StartSpectrogramExport(bool onlySelected)
{
    if (FForm.Importing())
        return;
    const TMusicFileList records = FForm.CollectSelectedFiles(onlySelected, false);
    QStringList files;
    files.reserve(qsizetype(records.size()));
    for (const IMusicFileInfo &fi : records)
        files << fi->filename();
    if (isRunning()) {
        Start(files, FUnified, FMode, FFolder); // joins the running export with its options
        return;
    }
    TSpectogramOptionsForm dialog(&FForm.widget());
    if (dialog.exec() != QDialog::Accepted)
        return;
    Start(files, dialog.Overlay(), TSpectrogramTargets::TMode(dialog.TargetMode()), dialog.Folder());
}

void TSpectrogramExport::Start(const QStringList &files, bool unified, TSpectrogramTargets::TMode mode,
                               const QString &folder)
{
    // Tested again because the options dialog runs its own event loop, in which an import may have
    // begun.
    if (FForm.Importing())
        return;
    // If the first image is finished before the second file is queued, the queue is empty for a
    // moment; without this flag that completion would end the export. The guard resets it on each
    // way out, exceptions included.
    FAddingFilesToManager = true;
    const auto restore = qScopeGuard([this] { FAddingFilesToManager = false; });
    // A joining call keeps the counts, the start time and the options of the running export; its
    // own options are not used.
    if (!isRunning()) {
        FDone = 0;
        FMaximum = 0;
        FStarted = QDateTime::currentDateTime();
        FElapsedUpdate = FStarted;
        FUnified = unified;
        FMode = mode;
        FFolder = folder;
        FForm.setCancelled(false);
        CreateSpectrogramManager(unified);
    }
    SaveSpectrograms(files);
    // This also ends a run whose images were all finished during queueing, as their completions
    // were held back by the flag.
    if (FManager && FManager->QueueCount() == 0)
        EndExport(); // nothing was queued
}

void TSpectrogramExport::CreateSpectrogramManager(bool unified)
{
    FManager.reset();
    // One or two workers: a machine with eight processors gets two, one with a single processor
    // gets one.
    auto *manager = new TSaveSpectogramManager(
        std::min(GetProcessorCount(), 2), [this](std::int64_t, std::int64_t) { OnSpectrogramProgress(); }, 0,
        ImageWindowSec, unified);
    FManager.reset(manager);
}

void TSpectrogramExport::SaveSpectrograms(const QStringList &files)
{
    if (files.isEmpty() || !FManager)
        return;
    TProgressFooter *footer = FForm.Footer();
    footer->setCancelled(false);
    QString folder = FFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (FMode == TSpectrogramTargets::SpecificFolder)
        QDir().mkpath(folder);
    // The common path is worked out from this call's files alone, and is needed only for mirrored
    // folders.
    const int common = FMode == TSpectrogramTargets::MirroredFolders ? GetCommonPathLength(files) : 0;
    FFooterJob.Begin();
    TSpectrogramTargets targets(FMode, folder, common, !FUnified, [](const QString &audio) {
        return dmSqlite ? dmSqlite->getSpectrumFilename(audio) : QString();
    });
    // Files are queued in slices, so that the first images start at once and the window stays
    // responsive; their target names are stored a group at a time. A missing file is skipped.
    TBatchRun::THooks hooks;
    // A cancel handled between two slices drops the manager, and the rest of the files must then
    // not be queued.
    hooks.cancelled = [this] { return !FManager || FForm.Cancelled(); };
    TBatchRun batch(int(files.size()), std::move(hooks), dmSqlite ? &dmSqlite->Connection() : nullptr);
    batch.run([&](int i) {
        const QString &file = files[i];
        if (!QFileInfo(file).isFile())
            return true;
        const QString target = targets.Next(file);
        if (dmSqlite) {
            batch.writesRows();
            dmSqlite->updateSpectrumFilename(file, target);
        }
        // Only files the manager accepts raise the total, so that FDone can reach FMaximum.
        if (FManager->execute(file, file, target, 0, nullptr,
                              [this](TManagedThread *sender) { OnSpectrogramSaved(sender); }))
            ++FMaximum;
        return true;
    });
    // The export was cancelled while queueing and EndExport has hidden the panel; going on would
    // show it again with nothing left to close it.
    if (!FManager)
        return;
    footer->setProgress(FDone, FMaximum,
                        FormatText(text("MSG_SPECTROGRAM_PROGRESS"), {countText(FDone), countText(FMaximum)}));
    footer->setTimeStats(EscapeAmpersands(text("CALCULATING_REMAINING_TIME")));
    FForm.ShowProgressPanel();
}

void TSpectrogramExport::OnSpectrogramProgress()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - FlastUpdateTs <= EventsIntervalMs)
        return;
    // Set before the events are processed, so that a progress call arriving from within them
    // returns at once until the interval has passed again.
    FlastUpdateTs = now;
    try {
        QCoreApplication::processEvents();
    } catch (...) {
        // a failing handler must not stop the images
    }
}

void TSpectrogramExport::OnSpectrogramSaved(TManagedThread * /*sender*/)
{
    // The moment of the latest finished image, from which the tick works out the average time per
    // image.
    FElapsedUpdate = QDateTime::currentDateTime();
    ++FDone;
    FForm.Footer()->setProgress(FDone, FMaximum,
                                FormatText(text("MSG_SPECTROGRAM_PROGRESS"), {countText(FDone), countText(FMaximum)}));
    // The success message belongs to this path alone; a cancelled export ends without it. With
    // this object as the timer's context, the message is dropped if the export is destroyed first.
    if (FManager && FManager->QueueCount() == 0 && !FAddingFilesToManager) {
        EndExport();
        // After this completion has returned to its manager.
        QTimer::singleShot(0, this, [] { ShowMessageDialog(text("MSG_SUCCESS"), mtInformation, mbOK); });
    }
}

void TSpectrogramExport::WaitForSaveSpectrumTimerTimer()
{
    TProgressFooter *footer = FForm.Footer();
    if (FDone <= 1) {
        footer->setTimeStats(EscapeAmpersands(text("CALCULATING_REMAINING_TIME")));
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        const double elapsed = daysBetween(FStarted, now);
        // The average uses the time of the last finished image, not the present, so the estimate
        // counts down between images. With 4 of 10 done after 20 s, at 22 s it is 20 / 4 * 10 - 22
        // = 28 s, and a second later 27 s. An image that takes longer than expected would push it
        // below zero, hence the lower bound.
        const double remaining = std::max(0.0, daysBetween(FStarted, FElapsedUpdate) / FDone * FMaximum - elapsed);
        footer->setTimeStats(EscapeAmpersands(
            FormatText(text("MSG_TIMESTATS"),
                       {FormatDuration(elapsed), FormatDuration(RoundRemainingTime(elapsed, elapsed + remaining))})));
    }
    // Catches an empty queue that a completion saw while files were still being added.
    if (FManager && FManager->QueueCount() == 0 && !FAddingFilesToManager)
        EndExport();
}

void TSpectrogramExport::EndExport()
{
    // No tick may come in while the run is taken down, as it could call this method again.
    FFooterJob.StopTicks();
    FForm.HideProgressPanel();
    FFooterJob.End();
    if (FManager) {
        FManager->cancel();
        FManager.reset(); // deferred by the manager while inside its own completion
    }
}

void TSpectrogramExport::CancelSpectrogramSave()
{
    if (!FManager)
        return;
    // A failure here is only logged, since the panel and the manager have to go in any case.
    try {
        FManager->UnlinkRunningThreads();
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("UnlinkRunningThreads"), e, false);
    }
    EndExport();
}
