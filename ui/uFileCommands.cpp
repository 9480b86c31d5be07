#include "ui/uFileCommands.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uDialogStartPath.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uUiServices.h"
#include "operations/uCopyClashes.h"
#include "operations/uDeleteTools.h"
#include "operations/uMarkerTools.h"
#include "operations/uRecentList.h"
#include "platform/files/FileOperations.h"
#include "platform/shell/FileManagerShow.h"
#include "ui/fImportOptionsFM.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <QToolButton>

#include <cerrno>
#include <cstring>

namespace {

const QString kSource = QStringLiteral("TMainForm");
const QString CrLf = QStringLiteral("\r\n");
// A delete report lists every name up to this many; longer ones list one less and the rest.
constexpr int kListedFailures = 9;
// The footer appears once a batch has run this long and is not a quarter done.
constexpr double kProgressDelaySeconds = 0.3;
// The data of acMarkAsFalsePositive that the grid's menu leaves for the command.
constexpr int kTagMark = 1;
constexpr int kTagUnmark = 2;

TFolderChooser &folderChooser()
{
    static TFolderChooser chooser;
    return chooser;
}

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

void logError(const QString &message)
{
    TLogger::writelogfile(kSource, TLogLevel::ERROR, message);
}

// The window's controls off for the life of the object, so that no other command can start
// on the same files while this one lets events run.
class TControlsDisabled {
public:
    explicit TControlsDisabled(TMainForm &form) : FForm(form) { FForm.DisableControls(); }
    ~TControlsDisabled() { FForm.EnableControls(); }
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    TMainForm &FForm;
};

// The footer of a batch: shown once the batch turns out to take a while, always hidden at the
// end.
class TBatchProgress {
public:
    TBatchProgress(TMainForm &form, int total) : FForm(form), FTotal(total), FStart(TLogger::HighResTimer())
    {
        FForm.setCancelled(false);
        FForm.Footer()->startSteps(total);
    }
    ~TBatchProgress() { FForm.HideProgressPanel(); }
    TBatchProgress(const TBatchProgress &) = delete;
    TBatchProgress &operator=(const TBatchProgress &) = delete;

    // Before the file numbered done + 1; false once the user cancelled.
    bool step(int done)
    {
        if (!FShown && TLogger::HighResTimer() - FStart > kProgressDelaySeconds && done < FTotal / 4.0) {
            FShown = true;
            FForm.ShowProgressPanel();
        }
        FForm.Footer()->setStepsDone(done + 1, FTotal);
        return !FForm.Cancelled();
    }

private:
    TMainForm &FForm;
    int FTotal;
    double FStart;
    bool FShown = false;
};

// The grid's painting held back for the life of the object.
class TGridUpdatesSuspended {
public:
    explicit TGridUpdatesSuspended(TFileGrid *grid) : FGrid(grid) { FGrid->setUpdatesEnabled(false); }
    ~TGridUpdatesSuspended()
    {
        FGrid->setUpdatesEnabled(true);
        FGrid->viewport()->update();
    }
    TGridUpdatesSuspended(const TGridUpdatesSuspended &) = delete;
    TGridUpdatesSuspended &operator=(const TGridUpdatesSuspended &) = delete;

private:
    TFileGrid *FGrid;
};

bool TreeFocused(TMainForm &form)
{
    return form.TreeView()->isVisible() && form.TreeView()->hasFocus();
}

bool IsMarkedFalsePositive(const TMusicFileInfo &fi)
{
    return (fi.userflag() & 1) != 0;
}

QStringList StillExisting(const QStringList &names)
{
    QStringList existing;
    for (const QString &name : names)
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            existing.append(name);
    return existing;
}

QString DeleteQuestion(int count, bool removeOnly, bool useTrash)
{
    if (removeOnly)
        return FormatPlural(count, QStringLiteral("MSG_REMOVE_1"), QStringLiteral("MSG_REMOVE_N"), {double(count)});
    QString question = FormatPlural(count, QStringLiteral("MSG_CONFIRM_DELETE_1"),
                                    QStringLiteral("MSG_CONFIRM_DELETE_N"), {double(count)});
    if (!useTrash)
        question += CrLf + text("MSG_NO_UNDO");
    return question;
}

// Gives the record's file the new name, and its row with it; a row that cannot follow takes
// the file back to its old name, so file and row always agree. Returns false on a failure.
bool RenameWithRow(const IMusicFileInfo &fi, const QString &newName)
{
    const QString old = fi->filename();
    const TFileOpResult renamed = SafeRenameFile(old, newName);
    if (!renamed.ok) {
        logError(QStringLiteral("Failed to rename file ") + old + QStringLiteral(": ") + renamed.errorText);
        return false;
    }
    try {
        dmSqlite->renamefile(old, newName);
    } catch (const std::exception &e) {
        logError(QStringLiteral("Failed to rename file ") + old + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        SafeRenameFile(newName, old);
        return false;
    }
    fi->setFilename(newName);
    return true;
}

// A new name that changes nothing but letter case, or would leave only an extension, is no
// rename at all and no failure either.
bool IsRenameWanted(const QString &old, const QString &newName)
{
    return QString::compare(old, newName, Qt::CaseInsensitive) != 0 && !TMarkerTool::HasEmptyBaseName(newName);
}

// Mark unless Shift is held or everything chosen is marked already.
bool MarkModeFromKeys(const TMusicFileList &files)
{
    return !IsShiftDown() && !AllSelectedMarked(files);
}

void SetFalsePositiveFlag(const IMusicFileInfo &fi, bool mark)
{
    if (!fi)
        return;
    if (mark && !fi->isFake() && !fi->isCorrupted())
        return;
    if (!mark && !IsMarkedFalsePositive(*fi))
        return;
    dmSqlite->updateUserflag(fi->filename(), 1, mark, fi);
}

// The row the grid lands on after marking: the first unselected one after the current row,
// else going back while the rows are selected.
int LandingRow(const TMainForm &form)
{
    const TFileGridModel *model = form.ListView()->gridModel();
    const int current = form.ListView()->currentRow();
    for (int row = current + 1; row < model->rowCount(); ++row)
        if (!model->isSelected(row))
            return row;
    int row = current - 1;
    while (row > 0 && model->isSelected(row))
        --row;
    return row;
}

QString ChooseFolder(TMainForm &form, const QString &start)
{
    if (folderChooser())
        return folderChooser()(start);
    return QFileDialog::getExistingDirectory(&form, text("MSG_SELECT_DIR"), DialogStartFolder(start));
}

void CopyOrMoveCommand(TMainForm &form, bool move)
{
    const QString chosen =
        ChooseFolder(form, TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("LastExportDir"), {}));
    if (chosen.isEmpty())
        return;
    CopyOrMoveFiles(form, chosen, move);
}

// The folders the catalogue was imported from, as the import dialog remembers them: removing
// emptied folders after a delete never takes these or anything above them.
QStringList ImportedFolders()
{
    QStringList folders = TRecentList::Load(TImportOptionsForm::RecentSection);
    folders << TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("ImportFolder"), QString());
    folders.removeAll(QString());
    return folders;
}

} // namespace

QString FailedDeletionList(const QStringList &failed)
{
    const qsizetype listed = failed.size() <= kListedFailures ? failed.size() : kListedFailures - 1;
    QString list;
    for (qsizetype i = 0; i < listed; ++i)
        list += failed[i] + CrLf;
    if (listed < failed.size())
        list += FormatText(text("MSG_FAILED_TO_DELETE_MORE"), {double(failed.size() - listed)});
    return list;
}

void ShowFailureCount(int count)
{
    if (count <= 0)
        return;
    if (count == 1)
        ShowInfoMessage(text("MSG_FAILURE_INFO_1"));
    else
        ShowInfoMessage(FormatText(text("MSG_FAILURE_INFO_N"), {FormatText(QStringLiteral("%1.0n"), {double(count)})}));
}

void DeleteOrRemoveFiles(TMainForm &form, bool removeOnly)
{
    // The keys of these commands also reach the window from the search box and the cell
    // editors, where they mean something else.
    QWidget *focus = QApplication::focusWidget();
    const bool fromButton = qobject_cast<QToolButton *>(focus) != nullptr;
    if (QApplication::activeWindow() != &form ||
        !(focus == form.ListView() || focus == form.TreeView() || fromButton))
        return;
    QWidget *refocus = fromButton ? form.ListView() : focus;
    const bool useTrash = !IsShiftDown();

    const TMusicFileList files = form.GetSelectedFiles();
    if (files.empty())
        return;
    const QString landOn = form.GetNextUnselectedFileName();
    if (ShowMessageDialog(DeleteQuestion(int(files.size()), removeOnly, useTrash), mtConfirmation, mbYes | mbNo) != mrYes)
        return;

    {
        const TControlsDisabled disabled(form);
        const TBusyCursor busy;
        QStringList names;
        for (const IMusicFileInfo &fi : files) {
            form.StopIfPlaying(fi->filename());
            names.append(fi->filename());
        }
        QStringList failed;
        QString error;
        if (!removeOnly) {
            try {
                TBatchProgress progress(form, int(names.size()));
                DeleteFileList(names, useTrash, true, failed, [&progress](int done, int) { return progress.step(done); },
                               ImportedFolders());
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
                failed = StillExisting(names);
            }
        }
        // Only the rows of files that are gone: a file still on disk keeps its row.
        const QSet<QString> kept(failed.begin(), failed.end());
        QStringList gone;
        for (const QString &name : std::as_const(names))
            if (!kept.contains(name))
                gone.append(name);
        if (!gone.isEmpty())
            dmSqlite->deleteByFilenames(gone);
        if (!error.isEmpty())
            failed.append(error);
        if (!failed.isEmpty())
            ShowInfoMessage(text("MSG_FAILED_TO_DELETE") + CrLf + FailedDeletionList(failed));
        form.SelectFileInGrid(landOn);
        form.ReloadData(QString());
    }
    refocus->setFocus();
    form.UpdateActions();
}

void CopyOrMoveFiles(TMainForm &form, const QString &folder, bool move)
{
    const QString targetFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QDir().mkpath(targetFolder);
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("LastExportDir"), targetFolder);

    const TMusicFileList files = form.GetSelectedFiles();
    QStringList names;
    for (const IMusicFileInfo &fi : files)
        names.append(fi->filename());
    const QSet<QString> chosen(names.begin(), names.end());
    // A move never replaces a file; a copy does so only when the user says so.
    TExistingTarget existing = TExistingTarget::Keep;
    QSet<QString> keptTargets;
    if (!move) {
        const std::vector<TCopyClash> clashes = FindCopyClashes(names, targetFolder);
        const TClashAnswer answer = AskAboutClashes(clashes);
        if (answer == TClashAnswer::Cancel)
            return;
        if (answer == TClashAnswer::Replace)
            existing = TExistingTarget::Replace;
        if (answer == TClashAnswer::Skip)
            for (const TCopyClash &clash : clashes)
                keptTargets.insert(clash.target);
    }

    int failures = 0;
    {
        const TGridUpdatesSuspended suspended(form.ListView());
        const TBusyCursor busy;
        TBatchProgress progress(form, int(files.size()));
        // What this batch put into the folder: a later chosen file of the same name must not
        // replace a file the user has just copied or moved there.
        QSet<QString> written;
        bool movedAny = false;
        for (int i = 0; i < int(files.size()); ++i) {
            if (!progress.step(i))
                break;
            const QString source = files[size_t(i)]->filename();
            const QString target = targetFolder + files[size_t(i)]->filenameOnly();
            try {
                if (keptTargets.contains(target))
                    continue; // the user chose to keep the file that is there
                TFileOpResult result;
                const QString refusal = CopyRefusal(source, target, chosen);
                if (!refusal.isEmpty())
                    result = TFileOpResult::Failure(EINVAL, refusal);
                else if (written.contains(target))
                    result = TFileOpResult::Failure(EEXIST, QString::fromLocal8Bit(std::strerror(EEXIST)));
                else if (move)
                    result = SafeMoveFile(source, target, existing);
                else
                    result = SafeCopyFile(source, target, existing);
                if (!result.ok) {
                    logError(QStringLiteral("Failed to %1 file ").arg(move ? QStringLiteral("move") : QStringLiteral("copy")) +
                             source + QStringLiteral(" to ") + target + QStringLiteral(": ") + result.errorText);
                    ++failures;
                    continue;
                }
                written.insert(target);
                if (move) {
                    dmSqlite->deleteByFilename(source);
                    movedAny = true;
                }
            } catch (const std::exception &e) {
                TLogger::LogException(kSource, QStringLiteral("Failed to copy/move file ") + source, e);
                ++failures;
            }
        }
        if (movedAny)
            form.ReloadData(QString());
    }
    ShowFailureCount(failures);
}

void RenameWithMarker(TMainForm &form, const TMusicFileList &files, bool real, bool markerAtEnd)
{
    const TMarkerTool tool;
    int failures = 0;
    {
        const TBusyCursor busy;
        TBatchProgress progress(form, int(files.size()));
        for (int i = 0; i < int(files.size()); ++i) {
            const IMusicFileInfo &fi = files[size_t(i)];
            form.StopIfPlaying(fi->filename());
            if (!progress.step(i))
                break;
            const QString value = QString::number(real ? fi->EstimatedBitrate() : fi->Bitrate());
            QString newName = tool.removeOldMarkers(fi->filename());
            if (fi->isCorrupted())
                newName = tool.AddSuffix(mtCorrupted, newName, markerAtEnd, value);
            newName = tool.AddSuffix(real ? mtReal : mtFake, newName, markerAtEnd, value);
            if (IsRenameWanted(fi->filename(), newName) && !RenameWithRow(fi, newName))
                ++failures;
        }
        form.ListView()->viewport()->update();
    }
    ShowFailureCount(failures);
}

void RemoveAllMarkers(TMainForm &form)
{
    const TMarkerTool tool;
    int failures = 0;
    {
        const TBusyCursor busy;
        bool renamedAny = false;
        for (const IMusicFileInfo &fi : form.GetSelectedFiles()) {
            form.StopIfPlaying(fi->filename());
            const QString newName = tool.removeOldMarkers(fi->filename());
            if (!IsRenameWanted(fi->filename(), newName))
                continue;
            if (RenameWithRow(fi, newName))
                renamedAny = true;
            else
                ++failures;
        }
        if (renamedAny)
            form.ListView()->viewport()->update();
    }
    ShowFailureCount(failures);
}

bool AllSelectedMarked(const TMusicFileList &files)
{
    for (const IMusicFileInfo &fi : files)
        if (!IsMarkedFalsePositive(*fi))
            return false;
    return true;
}

void MarkAsFalsePositive(TMainForm &form)
{
    QAction *action = form.actions().acMarkAsFalsePositive;
    const TMusicFileList files = form.GetSelectedFiles();
    bool mark = MarkModeFromKeys(files);
    if (const int tag = action->data().toInt(); tag == kTagMark || tag == kTagUnmark)
        mark = tag == kTagMark;
    action->setData(0);

    TFileGrid *grid = form.ListView();
    const int landing = LandingRow(form);
    const TGridUpdatesSuspended suspended(grid);
    for (const IMusicFileInfo &fi : files)
        SetFalsePositiveFlag(fi, mark);
    form.SelectCurrentRowOnly();
    if (grid->currentRow() != landing && landing >= 0 && landing < grid->gridModel()->rowCount())
        grid->setCurrentRowQuietly(landing);
}

void UpdateFalsePositiveAction(TMainForm &form)
{
    const TMusicFileList files = form.GetSelectedFiles();
    const bool mark = MarkModeFromKeys(files);
    bool changes = false;
    for (const IMusicFileInfo &fi : files) {
        changes = mark ? (fi->isFake() || fi->isCorrupted()) && !IsMarkedFalsePositive(*fi) : IsMarkedFalsePositive(*fi);
        if (changes)
            break;
    }
    QAction *action = form.actions().acMarkAsFalsePositive;
    form.actions().setAllowed(action, changes);
    // The grid's menu names what the command will do and leaves that choice for it.
    action->setText(EscapeAmpersands(
        TResourceManager::LoadString(mark ? QStringLiteral("MSG_MARK_AS_FALSE_POSITIVE") : QStringLiteral("MSG_MARK_AS_FAKE"))));
    action->setData(mark ? kTagMark : kTagUnmark);
}

void ShowInFileManagerCommand(TMainForm &form)
{
    QString path;
    bool exists = false;
    if (TreeFocused(form)) {
        const IDirectoryInfo folder = form.TreeView()->GetSelectedDirectoryInfo();
        if (!folder || folder->fullpath().isEmpty())
            return;
        path = folder->fullpath().endsWith(QLatin1Char('/')) ? folder->fullpath() : folder->fullpath() + QLatin1Char('/');
        if (path == QStringLiteral("/"))
            return;
        exists = QFileInfo(path).isDir();
    } else {
        const IMusicFileInfo current = form.GetCurrentFileInfo(0);
        if (!current)
            return;
        path = current->filename();
        exists = QFileInfo(path).isFile();
    }
    if (!exists) {
        ShowInfoMessage(QString::fromLocal8Bit(std::strerror(ENOENT)) + CrLf + CrLf + path);
        return;
    }
    QString error;
    if (!ShowInFileManager(path, &error))
        ShowInfoMessage(error + CrLf + CrLf + path);
}

void SetFolderChooser(TFolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

void BindFileCommands(TMainForm &form)
{
    TMainActions &a = form.actions();
    a.bind(a.acDelete, [&form] { DeleteOrRemoveFiles(form, false); });
    a.bind(a.acRemoveFromDB, [&form] { DeleteOrRemoveFiles(form, true); });
    a.bind(a.acCopyToDirectory, [&form] { CopyOrMoveCommand(form, false); });
    a.bind(a.acMoveToDirectory, [&form] { CopyOrMoveCommand(form, true); });
    const auto markerCommand = [&form, &a](QAction *action, bool real, bool atEnd) {
        a.bind(action, [&form, real, atEnd] { RenameWithMarker(form, form.GetSelectedFiles(), real, atEnd); });
    };
    markerCommand(a.acInsertFakeToBeginning, false, false);
    markerCommand(a.acInsertRealToBeginning, true, false);
    markerCommand(a.acAppendFakeToEnd, false, true);
    markerCommand(a.acAppendRealToEnd, true, true);
    a.bind(a.acRemoveAllMarkers, [&form] { RemoveAllMarkers(form); });
    a.bind(a.acMarkAsFalsePositive, [&form] { MarkAsFalsePositive(form); });
    a.bind(a.acOpenWithWindowsExplorer, [&form] { ShowInFileManagerCommand(form); });
    // Delete works only from the grid or the tree: its state follows the focus.
    QObject::connect(qApp, &QApplication::focusChanged, &form, [&form] { form.UpdateActions(); });
    // After the grid's menu has opened and the window's rules ran: the command must be able to
    // change one of the chosen files.
    QObject::connect(form.ListView(), &QWidget::customContextMenuRequested, &form,
                     [&form] { UpdateFalsePositiveAction(form); });
}
