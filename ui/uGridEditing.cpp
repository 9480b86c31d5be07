#include "ui/uGridEditing.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "operations/uTagUtil.h"
#include "platform/files/FileOperations.h"
#include "tags/formats2/TagsLibrary.h"
#include "ui/uCatalogueGate.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct TEditableColumn {
    int id;
    const char *tagName; // null for the file name column
    void (TMusicFileInfo::*setField)(const QString &);
};

const TEditableColumn EditableColumns[] = {
    {gcFileName, nullptr, nullptr},
    {gcArtist, "ARTIST", qOverload<const QString &>(&TMusicFileInfo::setArtist)},
    {gcAlbum, "ALBUM", qOverload<const QString &>(&TMusicFileInfo::setAlbum)},
    {gcTitle, "TITLE", &TMusicFileInfo::setTitle},
    {gcComment, "COMMENT", qOverload<const QString &>(&TMusicFileInfo::setComment)},
    {gcGenre, "GENRE", qOverload<const QString &>(&TMusicFileInfo::setGenre)},
    {gcConductor, "CONDUCTOR", &TMusicFileInfo::setConductor},
    {gcComposer, "COMPOSER", &TMusicFileInfo::setComposer},
    {gcYear, "YEAR", &TMusicFileInfo::setYear},
    {gcTrackNumber, "TRACKNUMBER", &TMusicFileInfo::setNumber},
    {gcAlbumArtist, "ALBUMARTIST", &TMusicFileInfo::setAlbumArtist},
    {gcBpm, "BPM", &TMusicFileInfo::setBpm},
};

const TEditableColumn *FindEditableColumn(int columnId)
{
    for (const TEditableColumn &column : EditableColumns)
        if (column.id == columnId)
            return &column;
    return nullptr;
}

// Why the row could not be written, in words: the catalogue's state when it is the database's.
QString CatalogueFailureText(const TdmSqlite &db, const std::exception &error)
{
    if (const auto *databaseError = dynamic_cast<const EDatabaseError *>(&error))
        return CatalogueWriteFailureText(*databaseError, db.DatabasePath());
    return QString::fromUtf8(error.what());
}

QString RenameFailureText(const QString &reason, const QString &oldName, const QString &newName)
{
    return reason + QStringLiteral("\r\n\r\n") + oldName + QStringLiteral("\r\n--> \r\n") + newName;
}

TCellEditOutcome RenameRecordFile(TdmSqlite &db, const IMusicFileInfo &record, const QString &name)
{
    const QString oldPath = record->filename();
    const QString oldName = record->filenameOnly();
    const QString reason = InvalidFileNameReason(name);
    if (!reason.isEmpty())
        return {false, RenameFailureText(reason, oldName, name)};
    // The folder with its trailing "/", as the old name has it.
    const QString newPath = oldPath.left(oldPath.size() - oldName.size()) + name;
    if (newPath == oldPath)
        return {};
    const TFileOpResult renamed = SafeRenameFile(oldPath, newPath);
    if (!renamed.ok)
        return {false, RenameFailureText(renamed.errorText, oldName, name)};
    try {
        db.renamefile(oldPath, newPath);
    } catch (const std::exception &e) {
        // The row keeps the old name, so the file goes back to it: row and file still agree.
        SafeRenameFile(newPath, oldPath);
        return {false, RenameFailureText(CatalogueFailureText(db, e), oldName, name)};
    }
    record->setFilename(newPath);
    return {true, {}};
}

// The row takes the record's new value; the record only once the row has.
void StoreTagInRow(TdmSqlite &db, const IMusicFileInfo &record, const TEditableColumn &column, const QString &value)
{
    const auto updated = std::make_shared<TMusicFileInfo>(*record);
    ((*updated).*column.setField)(value);
    db.importFile(updated);
    ((*record).*column.setField)(value);
}

// The row could not take the file's new value: the file gets back the value it held, so that
// file and row agree again; where even that fails, the user is told that they differ.
TCellEditOutcome PutTagBack(TdmSqlite &db, const IMusicFileInfo &record, const QString &tagName,
                            const std::optional<QString> &before, const std::exception &rowError)
{
    const QString reason = CatalogueFailureText(db, rowError);
    const QString catalogue = QDir::toNativeSeparators(db.DatabasePath());
    const QString file = QDir::toNativeSeparators(record->filename());
    const bool putBack = before && TTagUtil::WriteTags(record->filename(), [&](TTags &tags) {
                                       tags.SetTag(tagName, *before);
                                   }).isEmpty();
    const char *key = putBack ? "MSG_TAG_PUT_BACK" : "MSG_TAG_NOT_IN_CATALOGUE";
    return {false, FormatText(TResourceManager::LoadString(QString::fromLatin1(key)), {catalogue, reason, file})};
}

TCellEditOutcome WriteRecordTag(TdmSqlite &db, const IMusicFileInfo &record, const TEditableColumn &column,
                                const QString &text)
{
    const QString tagName = QString::fromLatin1(column.tagName);
    const std::optional<QString> before = TTagUtil::ReadTagValue(record->filename(), tagName);
    const QString error = TTagUtil::WriteTags(record->filename(), [&](TTags &tags) { tags.SetTag(tagName, text); });
    try {
        if (error.isEmpty()) {
            StoreTagInRow(db, record, column, text);
            return {true, {}};
        }
        // A failed save may still have written some of the file's formats: the row shows what
        // the file holds now.
        if (const std::optional<QString> held = TTagUtil::ReadTagValue(record->filename(), tagName))
            StoreTagInRow(db, record, column, *held);
    } catch (const std::exception &e) {
        return PutTagBack(db, record, tagName, before, e);
    }
    return {false, error + QStringLiteral("\r\n\r\n") + record->filename()};
}

} // namespace

bool IsEditableColumn(int columnId)
{
    return FindEditableColumn(columnId) != nullptr;
}

QString EditableColumnTagName(int columnId)
{
    const TEditableColumn *column = FindEditableColumn(columnId);
    return column && column->tagName ? QString::fromLatin1(column->tagName) : QString();
}

QString InvalidFileNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("The new name is empty.");
    if (name == u"." || name == u"..")
        return QStringLiteral("\"%1\" is not a file name.").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QStringLiteral("A file name cannot contain \"/\".");
    return {};
}

TCellEditOutcome CommitCellEdit(TdmSqlite &db, const IMusicFileInfo &record, int columnId, const QString &text)
{
    const TEditableColumn *column = FindEditableColumn(columnId);
    if (!record || !column)
        return {};
    if (!column->tagName)
        return RenameRecordFile(db, record, text);
    return WriteRecordTag(db, record, *column, text);
}

// ---- the delegate ----

TGridEditDelegate::TGridEditDelegate(TFileGrid *grid, TCommit commit)
    : TFileGridDelegate(grid, grid->gridModel()), FGrid(grid), FCommit(std::move(commit))
{
}

QWidget *TGridEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    const int id = FGrid->gridModel()->columnId(index.column());
    if (IsEditableColumn(id)) {
        editor->setObjectName(QStringLiteral("CellEditor"));
        // Framed in the highlighted text's colour: without it an empty cell's editor is a dark
        // hole in the current row that does not look like a field to type into.
        editor->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(highlighted-text); }"));
        emit editingChanged(true);
    } else {
        // Text to select and copy, never to change.
        editor->setObjectName(QStringLiteral("CellViewer"));
        editor->setReadOnly(true);
    }
    return editor;
}

void TGridEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const TFileGridModel *model = FGrid->gridModel();
    static_cast<QLineEdit *>(editor)->setText(
        TFileInfoManager::GetText(model->columnId(index.column()), model->record(index.row())));
}

void TGridEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    const auto *edit = static_cast<QLineEdit *>(editor);
    const int id = FGrid->gridModel()->columnId(index.column());
    if (edit->isReadOnly() || !IsEditableColumn(id))
        return;
    // Leaving a cell unchanged writes nothing into the file.
    if (edit->text() == TFileInfoManager::GetText(id, FGrid->gridModel()->record(index.row())))
        return;
    FCommit(index.row(), id, edit->text());
}

void TGridEditDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    const bool editable = !static_cast<QLineEdit *>(editor)->isReadOnly();
    TFileGridDelegate::destroyEditor(editor, index);
    if (editable)
        emit editingChanged(false);
}

// ---- the grid's editing ----

TGridEditing::TGridEditing(TFileGrid *grid, QAction *deleteAction, QAction *removeAction, TBeforeRename beforeRename)
    : QObject(grid), FGrid(grid), FDelete(deleteAction), FRemove(removeAction), FBeforeRename(std::move(beforeRename))
{
    auto *delegate =
        new TGridEditDelegate(grid, [this](int row, int id, const QString &text) { commit(row, id, text); });
    QAbstractItemDelegate *previous = grid->itemDelegate();
    grid->setItemDelegate(delegate);
    delete previous;
    grid->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A catalogue that cannot take the change says so before the user types into a cell whose
    // edit it would refuse; a cell that only shows its text opens as ever.
    grid->setEditGate([grid](const QModelIndex &index) {
        return !IsEditableColumn(grid->gridModel()->columnId(index.column())) || CatalogueTakesChanges();
    });
    connect(delegate, &TGridEditDelegate::editingChanged, this, &TGridEditing::parkShortcuts);
}

void TGridEditing::commit(int row, int columnId, const QString &text)
{
    const IMusicFileInfo record = FGrid->gridModel()->record(row);
    if (!record || !dmSqlite || !CatalogueTakesChanges())
        return;
    // The engine lets go of a file before it gets a new name.
    if (columnId == gcFileName)
        FBeforeRename(record->filename());
    const TCellEditOutcome outcome = CommitCellEdit(*dmSqlite, record, columnId, text);
    if (!outcome.error.isEmpty())
        ShowMessageDialog(outcome.error, columnId == gcFileName ? mtInformation : mtError, mbOK);
    if (outcome.changed)
        FGrid->viewport()->update();
}

void TGridEditing::parkShortcuts(bool editing)
{
    if (editing && !FParked) {
        FParkedDelete = FDelete->shortcuts();
        FParkedRemove = FRemove->shortcuts();
        FDelete->setShortcuts({});
        FRemove->setShortcuts({});
        FParked = true;
    } else if (!editing && FParked) {
        FDelete->setShortcuts(FParkedDelete);
        FRemove->setShortcuts(FParkedRemove);
        FParked = false;
    }
}
