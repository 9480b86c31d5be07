/*
 * Takes files and folders dragged in from another program onto the grid or the folder tree, and
 * either imports them or lets a single file replace a catalogued one. An event filter on both
 * viewports answers the drag and, at the drop, notes the names, the grid row under the pointer and
 * the modifier keys. The work itself starts later from the event loop, so the busy state is tested
 * a second time there. Replacement is tried first, and the names go to the import only when it
 * reports that it has not dealt with the drop.
 */
#include "ui/uFileDrop.h"

#include "ui/uCatalogueGate.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uAppFolders.h"
#include "core/uImportRoots.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "operations/uReplaceKeepingTags.h"
#include "platform/files/FileOperations.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uFooterBatch.h"
#include "ui/uImportCommand.h"
#include "ui/uMainWindow.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace {

const QString kSource = QStringLiteral("TMainForm");

} // namespace

// Keeps the order of the drop and skips web links: two files and one link give two names. An empty
// list, also the answer for null data, makes the event filter refuse the drag.
QStringList LocalFilesOfDrop(const QMimeData *data)
{
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            names << url.toLocalFile();
    return names;
}

TFileDrop::TFileDrop(IMainWindow &form) : QObject(&form.widget()), FForm(form)
{
    // Qt delivers the drag events of a scrolling view to its viewport, so the filter has to sit
    // there and not on the view.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(form.ListView()), static_cast<QAbstractItemView *>(form.TreeView())}) {
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
}

bool TFileDrop::Busy() const
{
    // A batch command lets the event loop run between its files: a drop meanwhile would work on
    // its files and replace the journal of its file operations.
    return FForm.Importing() || FForm.ExportingSpectrograms() || TFooterBatch::Running();
}

bool TFileDrop::Refused(const QObject *source) const
{
    // A drag from inside the program, or a drop while an import or a spectrogram export runs
    // (the import would refuse it, after a drop had already emptied the catalogue).
    return source || Busy();
}

bool TFileDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The test is
        // repeated on each move, so a drag is refused as soon as a batch starts.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (Refused(drag->source()) || LocalFilesOfDrop(drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            // Never a move: the file manager would delete what it dragged here.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // True keeps the event from the view, whose own drag handling could otherwise change the
        // answer.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList names = LocalFilesOfDrop(drop->mimeData());
        if (Refused(drop->source()) || names.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Stays empty for a drop on the tree or below the last row, which later rules out a
        // replacement.
        IMusicFileInfo record;
        if (watched == FForm.ListView()->viewport()) {
            const QModelIndex index = FForm.ListView()->indexAt(drop->position().toPoint());
            if (index.isValid())
                record = FForm.ListView()->gridModel()->record(index.row());
        }
        // Questions and the import run after the drag has ended, not inside it.
        const Qt::KeyboardModifiers modifiers = drop->modifiers();
        // The event is gone when the timer fires, so the lambda holds copies. Passing this as the
        // context drops the call if the object is destroyed first.
        QTimer::singleShot(0, this, [this, names, record, modifiers] { DropFiles(names, record, modifiers); });
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

void TFileDrop::DropFiles(const QStringList &names, const IMusicFileInfo &record, Qt::KeyboardModifiers modifiers)
{
    if (names.isEmpty() || Busy() || !CatalogueTakesChanges())
        return;
    // A folder dropped onto a row is imported like any other folder: only a file replaces.
    const bool replacement = names.size() == 1 && record && Settings && Settings->allowOverwriteFiles
                             && FForm.TreeView()->GetSelectedDirectoryInfo() && QFileInfo(names.first()).isFile();
    if (replacement && ReplaceFileKeepTags(record, names.first(), modifiers))
        return;
    ImportDropped(names);
}

void TFileDrop::ImportDropped(const QStringList &names)
{
    if (Settings && Settings->ClearDatabaseOnDND) {
        // The spectrogram files go only after the catalogue was cleared: if clearing throws, they
        // are kept.
        try {
            dmSqlite->cleardatabase();
            DeleteFilesInFolder(GetAppDataFolder() + QStringLiteral("Spec/"), false, false);
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            ShowMessageDialog(message.isEmpty() ? QStringLiteral("Failed to clear database!") : message, mtError, mbOK);
        }
    }
    if (FForm.importCommand().ImportFiles(names, true))
        TImportRoots::Record(names);
}

// True means the drop is finished, whether replaced, refused, cancelled or failed; false hands the
// file to the normal import.
bool TFileDrop::ReplaceFileKeepTags(const IMusicFileInfo &record, const QString &dropped, Qt::KeyboardModifiers keys)
{
    if (!record)
        return false;
    const QString oldName = record->filename();
    // The row's own file: imported again.
    if (oldName.compare(dropped, Qt::CaseInsensitive) == 0 || IsSameFile(oldName, dropped))
        return false;
    const QString newName = ReplacementFileName(oldName, dropped);
    QString files = QStringLiteral("\r\n\r\n") + oldName + QStringLiteral("\r\n<-- ") + dropped;
    if (newName != oldName)
        files += QStringLiteral("\r\n--> ") + newName;
    const QString refusal = ReplacementRefusal(oldName, dropped, newName);
    if (!refusal.isEmpty()) {
        ShowInfoMessage(refusal + files);
        return true;
    }
    // Read while the old file is still in place, since the replacement needs its tags afterwards.
    const TCarriedTags carried = ReadCarriedOverTags(oldName);
    // Shift replaces without asking.
    const int answer =
        keys.testFlag(Qt::ShiftModifier)
            ? int(mrYes)
            : ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_QUERY_OVERWRITE_FILE")) + files,
                                mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
    // No still imports the dropped file as a further one; closing the box without an answer ends
    // the drop with nothing done.
    if (answer == mrNo)
        return false;
    if (answer != mrYes)
        return true;
    FForm.StopIfPlaying(oldName);
    // Control is independent of Shift: with both held, the source is moved and no question is
    // asked.
    const bool moveSource = keys.testFlag(Qt::ControlModifier);
    const TReplaceOutcome outcome =
        dmSqlite ? ReplaceCataloguedFileKeepingTags(*dmSqlite, oldName, dropped, newName, carried, moveSource)
                 : ReplaceFileKeepingTags(oldName, dropped, newName, carried, moveSource);
    // An error and a replacement are reported separately, so a message here does not by itself
    // stop the import below.
    if (!outcome.error.isEmpty()) {
        TLogger::writelogfile(kSource, TLogLevel::ERROR, outcome.error);
        ShowInfoMessage(outcome.error + QStringLiteral("\r\n\r\n") + oldName);
    }
    if (!outcome.replaced)
        return true;
    // Imports newName, since the replacement need not carry the old name.
    FForm.importCommand().ImportFiles({newName}, false);
    return true;
}
