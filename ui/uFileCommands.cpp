#include "ui/uFileCommands.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBackgroundRelease.h"
#include "core/uDialogStartPath.h"
#include "core/uFileInfoManager.h"
#include "core/uFormat.h"
#include "core/uImportRoots.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uRunWhileEventsRun.h"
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
#include "ui/uFooterBatch.h"
#include "ui/uImportCommand.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uNameList.h"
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

const TLogSource kLog(QStringLiteral("TMainForm"));
const QString CrLf = QStringLiteral("\r\n");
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

bool TreeFocused(IMainWindow &form)
{
    return form.TreeView()->isVisible() && form.TreeView()->hasFocus();
}

bool IsMarkedFalsePositive(const TMusicFileInfo &fi)
{
    return (fi.userflag() & 1) != 0;
}

// The question names what goes: the file when it is one, the folder when the tree chose the
// files, and where a folder's files go.
QString DeleteQuestion(const TMusicFileList &files, bool removeOnly, bool useTrash, const QString &folder)
{
    const int count = int(files.size());
    const QString key1 = removeOnly ? QStringLiteral("MSG_REMOVE_1") : QStringLiteral("MSG_CONFIRM_DELETE_1");
    const QString keyN = removeOnly ? QStringLiteral("MSG_REMOVE_N") : QStringLiteral("MSG_CONFIRM_DELETE_N");
    QString question = FormatPlural(count, key1, keyN, {double(count)});
    if (!folder.isEmpty())
        question += CrLf + CrLf + FormatText(text("MSG_DELETE_FOLDER_FILES"), {folder});
    else if (count == 1)
        question += CrLf + CrLf + files.front()->filename();
    if (!removeOnly && !folder.isEmpty() && useTrash)
        question += CrLf + text("MSG_FILES_GO_TO_TRASH");
    if (!removeOnly && !useTrash)
        question += CrLf + text("MSG_NO_UNDO");
    return question;
}

// Gives the record's file the new name, and its row with it in the batch's open group; a row
// that cannot follow takes the file back to its old name, so file and row always agree.
// Returns false on a failure.
bool RenameWithRow(TBatchRun &batch, const IMusicFileInfo &fi, const QString &newName)
{
    const QString old = fi->filename();
    batch.writesRows();
    const TFileOpResult renamed = SafeRenameFile(old, newName);
    if (!renamed.ok) {
        kLog.error(QStringLiteral("Failed to rename file ") + old + QStringLiteral(": ") + renamed.errorText);
        return false;
    }
    try {
        dmSqlite->renameRow(old, newName);
    } catch (const std::exception &e) {
        kLog.error(QStringLiteral("Failed to rename file ") + old + QStringLiteral(": ") + QString::fromUtf8(e.what()));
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

void SetFalsePositiveFlag(TBatchRun &batch, const IMusicFileInfo &fi, bool mark)
{
    if (!fi)
        return;
    if (mark && !fi->isFake() && !fi->isCorrupted())
        return;
    if (!mark && !IsMarkedFalsePositive(*fi))
        return;
    batch.writesRows();
    dmSqlite->updateUserflag(fi->filename(), 1, mark, fi);
}

// The row the grid lands on after marking: the first unselected one after the current row,
// else going back while the rows are selected.
int LandingRow(const IMainWindow &form)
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

// Gives each file the name that newNameOf makes of its record, with its row. The new names are
// made a group at a time, when the group's journal is written.
void RenameFiles(IMainWindow &form, const TMusicFileList &files,
                 const std::function<QString(const TMusicFileInfo &)> &newNameOf)
{
    std::vector<QString> newNames(files.size());
    const auto planner = [&files, &newNames, &newNameOf](int first, int last) {
        QList<TPlannedFileOp> ops;
        for (int i = first; i < last; ++i) {
            const TMusicFileInfo &fi = *files[size_t(i)];
            if (newNames[size_t(i)].isNull())
                newNames[size_t(i)] = newNameOf(fi);
            if (IsRenameWanted(fi.filename(), newNames[size_t(i)]))
                ops.append({TPlannedFileOp::RowFollows, fi.filename(), newNames[size_t(i)]});
        }
        return ops;
    };
    TBatchRun::TOutcome outcome;
    {
        TFooterBatch batch(form, int(files.size()), planner);
        outcome = batch.run().run([&](int i) {
            const IMusicFileInfo &fi = files[size_t(i)];
            QString &newName = newNames[size_t(i)];
            if (newName.isNull())
                newName = newNameOf(*fi);
            if (!IsRenameWanted(fi->filename(), newName))
                return true;
            form.StopIfPlaying(fi->filename());
            return RenameWithRow(batch.run(), fi, newName);
        });
    }
    form.ListView()->viewport()->update();
    TFooterBatch::ReportOutcome(form, outcome);
    ShowFailureCount(outcome.failed);
}

// The window forgets the records whose rows a batch removed. When the catalogue could not store
// them, the report reads the catalogue again instead.
void ForgetRemovedRecords(IMainWindow &form, const TBatchRun::TOutcome &outcome, TMusicFileList removed)
{
    if (outcome.storeError.isEmpty())
        form.RemoveRecords(std::move(removed));
}

// The clashes of copying the chosen files into targetFolder, looked for on a worker while the
// footer shows progress and takes a cancel; false when the user cancelled the look.
bool FindCopyClashes(IMainWindow &form, const QStringList &names, const QString &targetFolder,
                     const QSet<QString> &chosen, std::vector<TCopyClash> &clashes)
{
    TBatchRun::TFileWork work;
    // The worker goes through the files in order, and nothing else touches clashes meanwhile.
    work.onFile = [&](int i) {
        if (std::optional<TCopyClash> clash = FindCopyClash(names[i], targetFolder, chosen))
            clashes.push_back(std::move(*clash));
        return true;
    };
    work.rowStep = [](int, bool) { return true; };
    TBatchRun::TOutcome outcome;
    {
        TFooterBatch batch(form, int(names.size()));
        outcome = batch.run().runWithFileWork(work);
    }
    return !outcome.cancelled;
}

// A copy or move of the chosen files into one folder, a file at a time.
struct TCopyInto {
    QString folder;                // with "/" at its end
    QSet<QString> chosen;          // the full names of every chosen file
    QSet<QString> keptTargets;     // files there that the user chose to keep
    QSet<QString> replacedTargets; // files there that the user chose to replace: the only ones replaced
    // What the command put into the folder: a later chosen file of the same name must not
    // replace a file the user has just copied or moved there.
    QSet<QString> written;
};

// Copies or moves source into the folder through place (given source and target), unless the
// user chose to keep the file there or the copy is refused. Returns false on a failure, which
// is logged.
bool PutIntoFolder(TCopyInto &into, const QString &source, bool move,
                   const std::function<TFileOpResult(const QString &source, const QString &target)> &place)
{
    const QString target = CopyTarget(source, into.folder);
    if (into.keptTargets.contains(target))
        return true;
    TFileOpResult result;
    const QString refusal = CopyRefusal(source, target, into.chosen);
    if (!refusal.isEmpty())
        result = TFileOpResult::Failure(EINVAL, refusal);
    else if (into.written.contains(target))
        result = TFileOpResult::Failure(EEXIST, QString::fromLocal8Bit(std::strerror(EEXIST)));
    else
        result = place(source, target);
    if (!result.ok) {
        kLog.error(QStringLiteral("Failed to %1 file ").arg(move ? QStringLiteral("move") : QStringLiteral("copy"))
                   + source + QStringLiteral(" to ") + target + QStringLiteral(": ") + result.errorText);
        return false;
    }
    into.written.insert(target);
    return true;
}

// The copies are made on a worker a slice at a time: they need nothing of the records, and the
// window keeps turning while the disk works. A replaced file's row goes with the batch's group,
// since it describes the old audio; its name goes into reread.
TBatchRun::TOutcome CopyIntoFolder(IMainWindow &form, TCopyInto &into, const QStringList &names, QStringList &reread)
{
    TBatchRun::TFileWork work;
    work.onFile = [&into, &names](int i) {
        // A name that another program takes while the command runs is no clash the user answered:
        // that copy fails with "file exists".
        return PutIntoFolder(into, names[i], false, [&into](const QString &source, const QString &target) {
            return SafeCopyFile(source, target,
                                into.replacedTargets.contains(target) ? TExistingTarget::Replace
                                                                      : TExistingTarget::Keep);
        });
    };
    TFooterBatch batch(form, int(names.size()));
    work.rowStep = [&](int i, bool copied) {
        const QString target = CopyTarget(names[i], into.folder);
        if (copied && into.replacedTargets.contains(target) && dmSqlite) {
            batch.run().writesRows();
            if (dmSqlite->deleteRow(target))
                reread.append(target);
        }
        return copied;
    };
    return batch.run().runWithFileWork(work);
}

// Marks the clashes whose targets the catalogue holds.
void MarkCataloguedTargets(IMainWindow &form, std::vector<TCopyClash> &clashes)
{
    if (const TFileInfoManager *index = form.fim())
        for (TCopyClash &clash : clashes)
            clash.catalogued = index->GetItem(clash.target) != nullptr;
}

// The rows of replaced files are read again from their new audio by an import of them; while
// another import runs they stay out of the catalogue, and the log says so.
void ReadReplacedFilesAgain(IMainWindow &form, const QStringList &reread)
{
    if (reread.isEmpty())
        return;
    TMusicFileList gone;
    if (const TFileInfoManager *index = form.fim())
        for (const QString &name : reread)
            if (IMusicFileInfo record = index->GetItem(name))
                gone.push_back(std::move(record));
    form.RemoveRecords(std::move(gone));
    if (!form.importCommand().ImportFiles(reread, false))
        TLogger::writelogfile(
            kLog.name(), TLogLevel::WARN,
            QStringLiteral("%1 replaced file(s) left the catalogue and are not read again while another "
                           "import runs; import them again later, the first: %2")
                .arg(reread.size())
                .arg(reread.first()));
}

// A moved file leaves the catalogue: its row goes in the batch's group, and the record into moved.
TBatchRun::TOutcome MoveIntoFolder(IMainWindow &form, TCopyInto &into, const TMusicFileList &files,
                                   TMusicFileList &moved)
{
    // The journal lets the next start remove the rows of files moved just before a crash.
    const auto planner = [&files](int first, int last) {
        QList<TPlannedFileOp> ops;
        for (int i = first; i < last; ++i)
            ops.append({TPlannedFileOp::RowLeaves, files[size_t(i)]->filename(), {}});
        return ops;
    };
    TFooterBatch batch(form, int(files.size()), planner);
    return batch.run().run([&](int i) {
        const QString source = files[size_t(i)]->filename();
        const bool placed = PutIntoFolder(into, source, true, [&form, &batch](const QString &from, const QString &to) {
            form.StopIfPlaying(from);
            batch.run().writesRows();
            return SafeMoveFile(from, to, TExistingTarget::Keep);
        });
        if (!placed)
            return false;
        dmSqlite->deleteRow(source);
        moved.push_back(files[size_t(i)]);
        return true;
    });
}

QString ChooseFolder(IMainWindow &form, const QString &start)
{
    if (folderChooser())
        return folderChooser()(start);
    return QFileDialog::getExistingDirectory(&form.widget(), text("MSG_SELECT_DIR"), DialogStartFolder(start));
}

void CopyOrMoveCommand(IMainWindow &form, bool move)
{
    const QString chosen = ChooseFolder(
        form, TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("LastExportDir"), {}));
    if (chosen.isEmpty())
        return;
    CopyOrMoveFiles(form, chosen, move);
}

// The folders the catalogue was imported from, however its files came in (with what the import
// dialog remembers of imports made before the roots were recorded): removing emptied folders
// after a delete never takes these or anything above them.
QStringList ImportedFolders()
{
    QStringList folders = TImportRoots::Load();
    folders << TRecentList::Load(TImportOptionsForm::RecentSection);
    folders << TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("ImportFolder"), QString());
    folders.removeAll(QString());
    return folders;
}

} // namespace

void ShowFailureCount(int count)
{
    if (count <= 0)
        return;
    if (count == 1)
        ShowInfoMessage(text("MSG_FAILURE_INFO_1"));
    else
        ShowInfoMessage(FormatText(text("MSG_FAILURE_INFO_N"), {FormatText(QStringLiteral("%1.0n"), {double(count)})}));
}

void DeleteOrRemoveFiles(IMainWindow &form, bool removeOnly)
{
    // The keys of these commands also reach the window from the search box and the cell
    // editors, where they mean something else.
    QWidget *focus = QApplication::focusWidget();
    const bool fromButton = qobject_cast<QToolButton *>(focus) != nullptr;
    if (QApplication::activeWindow() != &form.widget()
        || !(focus == form.ListView() || focus == form.TreeView() || fromButton))
        return;
    QWidget *refocus = fromButton ? form.ListView() : focus;
    const bool useTrash = !IsShiftDown();

    TMusicFileList files = form.GetSelectedFiles();
    if (files.empty())
        return;
    const QString landOn = form.GetNextUnselectedFileName();
    QString folder;
    if (focus == form.TreeView())
        if (const IDirectoryInfo info = form.TreeView()->GetSelectedDirectoryInfo())
            folder = info->fullpath().isEmpty() ? text("MSG_MY_COMPUTER") : info->fullpath();
    if (ShowMessageDialog(DeleteQuestion(files, removeOnly, useTrash, folder), mtConfirmation, mbYes | mbNo) != mrYes)
        return;

    // The names are taken file by file as the batch goes: a million of them at once would hold
    // the window.
    QStringList visited; // the files a delete went through, whose folders may be left empty
    QStringList failed;
    TMusicFileList removed; // the records whose rows left the catalogue
    TBatchRun::TOutcome outcome;
    {
        // A deleted file leaves the catalogue with it; the journal lets the next start remove
        // the rows of files deleted just before a crash.
        const auto planner = [&files, removeOnly](int first, int last) {
            QList<TPlannedFileOp> ops;
            if (!removeOnly)
                for (int i = first; i < last; ++i)
                    ops.append({TPlannedFileOp::RowLeaves, files[size_t(i)]->filename(), {}});
            return ops;
        };
        TFooterBatch batch(form, int(files.size()), planner);
        outcome = batch.run().run([&](int i) {
            const QString name = files[size_t(i)]->filename();
            batch.run().writesRows();
            if (!removeOnly) {
                visited.append(name);
                form.StopIfPlaying(name);
                QStringList stillThere;
                try {
                    DeleteFileList({name}, useTrash, false, stillThere);
                } catch (const std::exception &e) {
                    failed.append(name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                    return false;
                }
                // Only the row of a file that is gone: a file still on disk keeps its row.
                if (!stillThere.isEmpty()) {
                    failed.append(name);
                    return false;
                }
            }
            dmSqlite->deleteRow(name);
            removed.push_back(files[size_t(i)]);
            return true;
        });
    }
    ForgetRemovedRecords(form, outcome, std::move(removed));
    form.SelectFileInGrid(landOn);
    if (!removeOnly) {
        // Looking at every folder the files left waits for the disk.
        const QStringList kept = ImportedFolders();
        RunWhileEventsRun([&visited, &kept] { RemoveEmptyFolders(visited, kept); });
    }
    // The command's lists are the last holders of many records and names.
    ReleaseAllInBackground(std::move(files), std::move(visited));
    TFooterBatch::ReportOutcome(form, outcome);
    if (!failed.isEmpty())
        ShowInfoMessage(text("MSG_FAILED_TO_DELETE") + CrLf + FormatNameList(failed));
    refocus->setFocus();
    form.UpdateActions();
}

namespace {

// The chosen files into into.folder: the question about clashes, the work, the report.
void PutChosenFilesInto(IMainWindow &form, TCopyInto into, bool move)
{
    TMusicFileList files = form.GetSelectedFiles();
    QStringList names;
    names.reserve(qsizetype(files.size()));
    for (const IMusicFileInfo &fi : files)
        names.append(fi->filename());
    // Hashing every chosen name takes a while with a large selection.
    RunWhileEventsRun([&into, &names] { into.chosen = QSet<QString>(names.begin(), names.end()); });
    // A move never replaces a file; a copy does so only when the user says so.
    if (!move) {
        std::vector<TCopyClash> clashes;
        if (!FindCopyClashes(form, names, into.folder, into.chosen, clashes))
            return; // cancelled before any file was copied
        MarkCataloguedTargets(form, clashes);
        const TClashAnswer answer = AskAboutClashes(clashes);
        if (answer == TClashAnswer::Cancel)
            return;
        for (const TCopyClash &clash : clashes)
            (answer == TClashAnswer::Skip ? into.keptTargets : into.replacedTargets).insert(clash.target);
    }

    TMusicFileList moved;
    QStringList reread;
    const TBatchRun::TOutcome outcome =
        move ? MoveIntoFolder(form, into, files, moved) : CopyIntoFolder(form, into, names, reread);
    ForgetRemovedRecords(form, outcome, std::move(moved));
    if (outcome.storeError.isEmpty())
        ReadReplacedFilesAgain(form, reread);
    // The command's lists and sets are the last holders of many records and names.
    ReleaseAllInBackground(std::move(files), std::move(names), std::move(into));
    TFooterBatch::ReportOutcome(form, outcome);
    ShowFailureCount(outcome.failed);
}

} // namespace

void CopyOrMoveFiles(IMainWindow &form, const QString &folder, bool move)
{
    TCopyInto into;
    into.folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString chosenFolder = into.folder;
    QDir().mkpath(into.folder);
    PutChosenFilesInto(form, std::move(into), move);
    // Remembered once the files are through: the setting's commit waits for the disk, which
    // the command before may still keep busy when this one starts.
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("LastExportDir"), chosenFolder);
}

void RenameWithMarker(IMainWindow &form, const TMusicFileList &files, bool real, bool markerAtEnd)
{
    const TMarkerTool tool;
    RenameFiles(form, files, [&tool, real, markerAtEnd](const TMusicFileInfo &fi) {
        const QString value = QString::number(real ? fi.EstimatedBitrate() : fi.Bitrate());
        QString newName = tool.removeOldMarkers(fi.filename());
        if (fi.isCorrupted())
            newName = tool.AddSuffix(mtCorrupted, newName, markerAtEnd, value);
        return tool.AddSuffix(real ? mtReal : mtFake, newName, markerAtEnd, value);
    });
}

void RemoveAllMarkers(IMainWindow &form)
{
    const TMarkerTool tool;
    RenameFiles(form, form.GetSelectedFiles(),
                [&tool](const TMusicFileInfo &fi) { return tool.removeOldMarkers(fi.filename()); });
}

bool AllSelectedMarked(const TMusicFileList &files)
{
    for (const IMusicFileInfo &fi : files)
        if (!IsMarkedFalsePositive(*fi))
            return false;
    return true;
}

void MarkAsFalsePositive(IMainWindow &form)
{
    QAction *action = form.actions().acMarkAsFalsePositive;
    const TMusicFileList files = form.GetSelectedFiles();
    bool mark = MarkModeFromKeys(files);
    if (const int tag = action->data().toInt(); tag == kTagMark || tag == kTagUnmark)
        mark = tag == kTagMark;
    action->setData(0);

    TFileGrid *grid = form.ListView();
    const int landing = LandingRow(form);
    TBatchRun::TOutcome outcome;
    {
        TFooterBatch batch(form, int(files.size()));
        outcome = batch.run().run([&](int i) {
            SetFalsePositiveFlag(batch.run(), files[size_t(i)], mark);
            return true;
        });
    }
    grid->viewport()->update();
    // The selection follows the landing row, so the next command acts on the highlighted file.
    if (grid->currentRow() != landing && landing >= 0 && landing < grid->gridModel()->rowCount())
        grid->setCurrentRowQuietly(landing);
    form.SelectCurrentRowOnly();
    TFooterBatch::ReportOutcome(form, outcome);
}

void UpdateFalsePositiveAction(IMainWindow &form)
{
    const TMusicFileList files = form.GetSelectedFiles();
    const bool mark = MarkModeFromKeys(files);
    bool changes = false;
    for (const IMusicFileInfo &fi : files) {
        changes =
            mark ? (fi->isFake() || fi->isCorrupted()) && !IsMarkedFalsePositive(*fi) : IsMarkedFalsePositive(*fi);
        if (changes)
            break;
    }
    QAction *action = form.actions().acMarkAsFalsePositive;
    form.actions().setAllowed(action, changes);
    // The grid's menu names what the command will do and leaves that choice for it.
    action->setText(EscapeAmpersands(TResourceManager::LoadString(mark ? QStringLiteral("MSG_MARK_AS_FALSE_POSITIVE")
                                                                       : QStringLiteral("MSG_MARK_AS_FAKE"))));
    action->setData(mark ? kTagMark : kTagUnmark);
}

void ShowInFileManagerCommand(IMainWindow &form)
{
    QString path;
    bool exists = false;
    if (TreeFocused(form)) {
        const IDirectoryInfo folder = form.TreeView()->GetSelectedDirectoryInfo();
        if (!folder || folder->fullpath().isEmpty())
            return;
        path =
            folder->fullpath().endsWith(QLatin1Char('/')) ? folder->fullpath() : folder->fullpath() + QLatin1Char('/');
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

void BindFileCommands(IMainWindow &form)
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
    QObject::connect(qApp, &QApplication::focusChanged, &form.widget(), [&form] { form.UpdateActions(); });
    // After the grid's menu has opened and the window's rules ran: the command must be able to
    // change one of the chosen files.
    QObject::connect(form.ListView(), &QWidget::customContextMenuRequested, &form.widget(),
                     [&form] { UpdateFalsePositiveAction(form); });
}
