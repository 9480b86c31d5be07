/*
 * Renames, copies and moves the files of up to three categories, keeps their database rows in
 * step, and then writes playlists. Run flattens the lists into items and hands them to a batch
 * that works in groups: PlanItem journals a group's operations before ProcessItem carries them
 * out, and the journal is cleared once the group is committed. PlanItem and ProcessItem must
 * therefore derive the same names from the same options. A file that fails adds a line to FErrors
 * and the run goes on; ReportResult shows the outcome afterwards.
 */
#include "operations/uCommitRun.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBatchRun.h"
#include "core/uFileOpJournal.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "operations/uCommitHost.h"
#include "platform/files/CodePages.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileReplace.h"

#include <QCoreApplication>
#include <cerrno>

namespace {

const QString kLogSource = QStringLiteral("TCommitForm");
constexpr int kMinimumProgressMax = 10;
const QString kPlacedByThisRun = QStringLiteral("Another file of this run already went there under this name");

// A path without a slash comes back whole, since lastIndexOf gives -1 and the cut starts at 0.
QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// An empty folder would become "/", the root, so TargetFolder tests for empty before calling this.
QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

TExistingTarget existingTargetRule(bool overwrite)
{
    return overwrite ? TExistingTarget::Replace : TExistingTarget::Keep;
}

} // namespace

QString CommitErrorFileName()
{
    return GetAppDataFolder() + QStringLiteral("error.txt");
}

TCommitLists TCommitRun::ClassifyFiles(const TMusicFileList &files)
{
    TCommitLists lists;
    // The order of the tests puts a record into one list at most: one that is both fake and
    // corrupted counts as fake and is handled once. Processed records with none of the three
    // findings are left out.
    for (const IMusicFileInfo &record : files) {
        if (!record || !record->isProcessed())
            continue;
        if (record->isFake())
            lists.fakes.push_back(record);
        else if (record->isCorrupted())
            lists.corrupted.push_back(record);
        else if (!record->isAnalyzed())
            lists.unanalyzed.push_back(record);
    }
    return lists;
}

TCommitRun::TCommitRun(ICommitHost &host, TdmSqlite &db, const TMarkerTool &markers, const TCommitOptions &options)
    : FHost(host), FDb(db), FMarkerTool(markers), FOptions(options)
{
}

int TCommitRun::FileCount(const TCommitLists &scope) const
{
    // Uses the same process switches as the loop that fills the items in Run, so the progress
    // maximum equals the number of items.
    int count = 0;
    if (FOptions.fakes.process)
        count += int(scope.fakes.size());
    if (FOptions.corrupted.process)
        count += int(scope.corrupted.size());
    if (FOptions.unanalyzed.process)
        count += int(scope.unanalyzed.size());
    return count;
}

void TCommitRun::Run(const TCommitLists &scope)
{
    FErrors.clear();
    FPlacedTargets.clear();
    FCancelled = false;
    FProgress = 0;
    FProgressMax = FileCount(scope);
    // Cleared before the work starts, or a cancel left from an earlier batch would stop this one.
    FHost.SetCancelled(false);
    FHost.ShowProgressPanel();
    Step();

    std::vector<TCommitItem> items;
    // Items point to their category inside FOptions, and WritePlaylists later compares these
    // addresses to find the items of a category.
    items.reserve(size_t(FProgressMax));
    for (const auto &[category, files] :
         {std::pair{&FOptions.fakes, &scope.fakes}, std::pair{&FOptions.corrupted, &scope.corrupted},
          std::pair{&FOptions.unanalyzed, &scope.unanalyzed}})
        if (category->process)
            for (const IMusicFileInfo &record : *files)
                items.push_back({category, record, {}, false});

    // Each group's renames and moves are journalled before they start, so that the next start
    // can bring the rows in line with files handled just before a crash.
    TFileOpJournal journal(FDb.DatabasePath());
    TBatchRun::THooks hooks;
    hooks.progress = [this](int done, int) {
        FProgress = done;
        Step();
    };
    hooks.cancelled = [this] { return FHost.IsCancelled(); };
    // Covers the items from first up to but not including last. Planning happens as the group
    // opens, while the records still carry the names from before its renames.
    hooks.groupOpening = [this, &items, &journal](int first, int last) {
        journal.replayLeftOver(FDb); // what an earlier run left, never written over
        QList<TPlannedFileOp> ops;
        for (int i = first; i < last; ++i)
            PlanItem(items[size_t(i)], ops);
        journal.plan(ops);
    };
    // Marked while the group commits and cleared only after it, so a crash in between still leaves
    // a journal for the next start.
    hooks.groupCommitting = [this, &journal] { journal.markApplied(FDb); };
    hooks.groupCommitted = [&journal] { journal.clear(); };
    {
        // The enclosing block ends the batch, which works on the same connection, before the
        // recovery and the playlists. The hooks refer to items and journal, so both must outlive
        // it.
        TBatchRun batch(int(items.size()), std::move(hooks), &FDb.Connection());
        // The batch is told true even when a file could not be handled; such failures reach the
        // user through FErrors.
        const TBatchRun::TOutcome outcome = batch.run([this, &batch, &items](int i) {
            ProcessItem(batch, items[size_t(i)]);
            return true;
        });
        FCancelled = outcome.cancelled;
        // Logged by the batch already: the report names them with the other failures.
        for (const TUnconfirmedName &file : outcome.unconfirmed)
            FErrors << UnconfirmedNameText(file.path, file.error);
        if (const QString stopText = TBatchRun::StopText(outcome); !stopText.isEmpty())
            AddStoreFailure(stopText);
    }
    TFileOpJournal::RecoverAfterBatch(FDb);
    WritePlaylists(items);

    // A run without items would end at 0 of 0; this makes it 10 of 10, a full bar.
    FProgressMax = std::max(FProgressMax, kMinimumProgressMax);
    FProgress = FProgressMax;
    Step();
    FHost.HideProgressPanel();
}

void TCommitRun::Step()
{
    FHost.SetProgress(FProgress, FProgressMax);
    if (FObserver)
        FObserver(FProgress, FProgressMax);
}

// Gives one folder for both actions: if move and copy each have one, the copy folder wins. An
// empty result makes the callers skip copying and moving.
QString TCommitRun::TargetFolder(const TCommitCategoryOptions &category)
{
    QString targetFolder;
    if (category.move && !category.moveFolder.isEmpty())
        targetFolder = withTrailingSlash(category.moveFolder);
    if (category.copy && !category.copyFolder.isEmpty())
        targetFolder = withTrailingSlash(category.copyFolder);
    return targetFolder;
}

void TCommitRun::PlanItem(const TCommitItem &item, QList<TPlannedFileOp> &ops) const
{
    const TCommitCategoryOptions &category = *item.category;
    const QString old = item.record->filename();
    QString name = old;
    if (category.rename) {
        name = RenamedName(category, item.record);
        if (name != old)
            ops.append({TPlannedFileOp::RowFollows, old, name});
    }
    const QString targetFolder = TargetFolder(category);
    // The rename may fail and the file then move under its old name, so both names are planned.
    // Renaming a.mp3 to b.mp3 and moving it gives three entries: the row follows a to b, the row
    // of b leaves, the row of a leaves. A copy changes no row and needs no entry.
    if (category.move && !targetFolder.isEmpty()) {
        if (name != old)
            ops.append({TPlannedFileOp::RowLeaves, name, {}});
        ops.append({TPlannedFileOp::RowLeaves, old, {}});
    }
}

void TCommitRun::ProcessItem(TBatchRun &batch, TCommitItem &item)
{
    const TCommitCategoryOptions &category = *item.category;
    const QString targetFolder = TargetFolder(category);
    const QString old = item.record->filename();
    QString name = old;
    // Set before any work, so the playlist takes in files whose operations failed but not those a
    // cancelled run never reached.
    item.started = true;
    FHost.StopIfPlaying(old);
    if (category.rename) {
        const QString renamed = RenamedName(category, item.record);
        if (renamed != old) {
            batch.writesRows();
            // The name the file really has now, which is the old one after a failed rename; copy
            // and move must start from it.
            name = RenameWithRow(item.record, renamed);
        }
    }
    // The result is not needed: a failure is already recorded, and the playlist names the source
    // file either way.
    if (category.copy && !targetFolder.isEmpty())
        CopyFileTo(name, targetFolder + fileNameOf(name));
    if (category.move && !targetFolder.isEmpty()) {
        const QString target = targetFolder + fileNameOf(name);
        batch.writesRows();
        // The row goes only after the file has moved. A failed move falls through, so the row
        // stays and the playlist names the file where it still lies.
        if (MoveFileTo(name, target)) {
            item.playlistEntry = target;
            FDb.deleteByFilename(name);
            return;
        }
    }
    item.playlistEntry = name;
}

void TCommitRun::WritePlaylists(const std::vector<TCommitItem> &items)
{
    // A category that is processed but has no items still gets its playlist, an empty one.
    for (const TCommitCategoryOptions *category : {&FOptions.fakes, &FOptions.corrupted, &FOptions.unanalyzed}) {
        if (!category->process || !category->savePlaylist)
            continue;
        QStringList playlist;
        for (const TCommitItem &item : items)
            if (item.category == category && item.started)
                playlist << item.playlistEntry;
        // A cancelled run's list is partial: written, it would replace a complete playlist.
        if (!FCancelled)
            WritePlaylist(*category, playlist);
    }
}

QString TCommitRun::RenamedName(const TCommitCategoryOptions &category, const IMusicFileInfo &record) const
{
    // Stays empty for markers other than these two: a fake carries the record's stated bitrate, a
    // real one the estimated bitrate.
    QString value;
    if (category.marker == mtFake)
        value = QString::number(record->Bitrate());
    else if (category.marker == mtReal)
        value = QString::number(record->EstimatedBitrate());
    // Old markers are removed first so that a second run does not stack them. If the result equals
    // the present name, the callers plan and do no rename.
    return FMarkerTool.AddSuffix(category.marker, FMarkerTool.removeOldMarkers(record->filename()),
                                 FOptions.markerAtEnd, value);
}

// The file is renamed first and the row second, because a failed row update can be answered by
// renaming the file back. The result is the name the file has on disk at the end, whichever step
// failed.
QString TCommitRun::RenameWithRow(const IMusicFileInfo &record, const QString &target)
{
    const QString old = record->filename();
    if (!RenameFileTo(old, target))
        return old;
    // Any difference counts: a row that keeps the old letter case names a missing file.
    try {
        FDb.renameRow(old, target);
    } catch (const std::exception &e) {
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), old, target, QString::fromUtf8(e.what()));
        // The row keeps the old name, so the file goes back to it: row and file still agree.
        if (RenameFileTo(target, old))
            return old;
    }
    // Also reached when the way back failed: the file then lies under the new name, and the record
    // follows the file.
    record->setFilename(target);
    return target;
}

void TCommitRun::WritePlaylist(const TCommitCategoryOptions &category, const QStringList &entries)
{
    QStringList written;
    // Without settings no name is held back here.
    const bool ansi = Settings != nullptr && Settings->PlaylistFormat == pfANSI;
    for (const QString &entry : entries) {
        // A name the code page cannot hold would be written as another, missing file.
        if (ansi && !IsWindows1252Lossless(entry))
            AddFailure(QStringLiteral("MSG_PLAYLIST_FAILED"), entry, category.playlistFile,
                       QStringLiteral("The playlist's encoding (Windows-1252) cannot hold this name"));
        else
            written << entry;
    }
    // Turned into a failure line, so one playlist that cannot be written does not keep the others
    // from being written.
    try {
        SaveStringsInPlaylistEncoding(written, category.playlistFile);
    } catch (const std::exception &e) {
        AddFailure(QStringLiteral("MSG_PLAYLIST_FAILED"), QString(), category.playlistFile,
                   QString::fromUtf8(e.what()));
    }
}

bool TCommitRun::RenameFileTo(const QString &source, const QString &target)
{
    // "[FAKE 128].mp3" without its marker would become ".mp3", a hidden file.
    if (TMarkerTool::HasEmptyBaseName(target)) {
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), source, target, QStringLiteral("The new name is empty"));
        return false;
    }
    const TFileOpResult result = SafeRenameFile(source, target);
    if (!result.ok)
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), source, target, result);
    return result.ok;
}

bool TCommitRun::CopyFileTo(const QString &source, const QString &target)
{
    return PlaceFile(QStringLiteral("MSG_COPY_FAILED"), source, target, SafeCopyFile);
}

bool TCommitRun::MoveFileTo(const QString &source, const QString &target)
{
    return PlaceFile(QStringLiteral("MSG_MOVE_FAILED"), source, target, SafeMoveFile);
}

// With /a/x.mp3 and /b/x.mp3 both bound for /out/, the first is placed and the second fails with
// EEXIST, even when overwriting is on: that option is for files that were there before the run.
bool TCommitRun::PlaceFile(const QString &failureKey, const QString &source, const QString &target,
                           TFileOpResult (*operation)(const QString &, const QString &, TExistingTarget))
{
    // Two files of one name in one run: the second would replace the first, which is then lost.
    if (FPlacedTargets.contains(target)) {
        AddFailure(failureKey, source, target, TFileOpResult::Failure(EEXIST, kPlacedByThisRun));
        return false;
    }
    const TFileOpResult result = operation(source, target, existingTargetRule(FOptions.overwriteFiles));
    if (!result.ok) {
        AddFailure(failureKey, source, target, result);
        return false;
    }
    // Noted only after success, so a failed first file does not block a second one of the same
    // name.
    FPlacedTargets.insert(target);
    return true;
}

// Seven fields parted by tabs, with the error code before its text; the overload for plain
// messages has no code and writes six.
void TCommitRun::AddFailure(const QString &textKey, const QString &source, const QString &target,
                            const TFileOpResult &result)
{
    const QString line =
        QStringList{
            TResourceManager::LoadString(textKey), source,          QStringLiteral("-->"), target, QStringLiteral(":"),
            QString::number(result.errorCode),     result.errorText}
            .join(u'\t');
    FErrors << line;
    TLogger::writelogfile(kLogSource, TLogLevel::ERROR, line);
}

void TCommitRun::AddFailure(const QString &textKey, const QString &source, const QString &target,
                            const QString &message)
{
    const QString line =
        QStringList{
            TResourceManager::LoadString(textKey), source, QStringLiteral("-->"), target, QStringLiteral(":"), message}
            .join(u'\t');
    FErrors << line;
    TLogger::writelogfile(kLogSource, TLogLevel::ERROR, line);
}

void TCommitRun::AddStoreFailure(const QString &line)
{
    FErrors << line;
    TLogger::writelogfile(kLogSource, TLogLevel::ERROR, line);
}

void TCommitRun::ReportResult(const QString &errorFile) const
{
    // Failures come before cancelling: a cancelled run that also had failures shows the failure
    // dialog, not the cancel message.
    if (FErrors.isEmpty()) {
        if (FCancelled)
            ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_COMMIT_CANCELLED")));
        else
            ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_SUCCESS")), mtInformation, mbOK);
        return;
    }
    try {
        // UTF-8, so that no file name loses a character.
        const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF")
                                 + (FErrors.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
        // A report that cannot be written is only logged, and the dialog with the number of
        // failures still appears.
        ReplaceFileWith(errorFile, [&bytes](TFileStream &file) { file.WriteBytes(bytes); });
    } catch (const std::exception &e) {
        TLogger::LogException(kLogSource, QStringLiteral("Failed to write ") + errorFile, e);
    }
    const qsizetype count = FErrors.size();
    const QString text = TResourceManager::LoadString(QStringLiteral("MSG_FAILURE")) + QStringLiteral("\r\n\r\n")
                         + FormatPlural(count, QStringLiteral("MSG_FAILURE_INFO_1"),
                                        QStringLiteral("MSG_FAILURE_INFO_N"), {FormatCount(count)})
                         + QStringLiteral("\r\n") + TResourceManager::LoadString(QStringLiteral("MSG_FAILURE_MORE"));
    // The help button opens the written error list.
    if (ShowMessageDialog(text, mtError, TMsgDlgButtons{mbOK, mbHelp}) == mrHelp)
        ShellOpen(errorFile);
}
