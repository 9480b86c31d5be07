#pragma once
// Editing in the grid. Twelve columns edit their cell: the file name column renames the file in
// its folder, the others write one tag into the file. Every other column opens a read-only
// editor whose text can be selected and copied. While an editable editor is open the Delete
// shortcuts of the delete and remove commands are parked, so that Delete edits text.
// A file is changed first; its record and row follow only when that succeeded.

#include "core/uFileInfo.h"
#include "ui/uFileGridDelegate.h"

#include <QString>

#include <functional>

class QAction;
class TdmSqlite;
class TFileGrid;

// Whether a column's cells are edited (else they open read-only).
bool IsEditableColumn(int columnId);
// The common tag name an editable column writes; empty for the file name column and the others.
QString EditableColumnTagName(int columnId);
// Why a new file name (without folder) cannot be used; empty when it can.
QString InvalidFileNameReason(const QString &name);

struct TCellEditOutcome {
    bool changed = false;
    // The text for the user when the edit failed; empty on success.
    QString error;
};

// Commits a cell's new text for the record: a rename that never replaces an existing file, or one
// tag written with the file's date and time kept. The record and its database row take the new
// value only after the file did. An unchanged file name does nothing.
TCellEditOutcome CommitCellEdit(TdmSqlite &db, const IMusicFileInfo &record, int columnId, const QString &text);

// The grid's delegate with its editors: an edit box for the editable columns, a read-only one
// for the others.
class TGridEditDelegate : public TFileGridDelegate {
    Q_OBJECT
public:
    using TCommit = std::function<void(int row, int columnId, const QString &text)>;

    TGridEditDelegate(TFileGrid *grid, TCommit commit);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

signals:
    // An editable editor opened (true) or went away (false).
    void editingChanged(bool editing) const;

private:
    TFileGrid *FGrid;
    TCommit FCommit;
};

// Puts the editing delegate on the grid (F2 opens the editor of the current cell), parks and
// gives back the two Delete shortcuts, commits the edits and reports failures.
class TGridEditing : public QObject {
    Q_OBJECT
public:
    // Lets go of a file (stops its playback) before its name is changed.
    using TBeforeRename = std::function<void(const QString &fileName)>;

    TGridEditing(TFileGrid *grid, QAction *deleteAction, QAction *removeAction, TBeforeRename beforeRename);

    // Commits the text of a cell of a row (as a finished editor does) and repaints the row.
    void commit(int row, int columnId, const QString &text);

private:
    void parkShortcuts(bool editing);

    TFileGrid *FGrid;
    QAction *FDelete;
    QAction *FRemove;
    TBeforeRename FBeforeRename;
    QList<QKeySequence> FParkedDelete;
    QList<QKeySequence> FParkedRemove;
    bool FParked = false;
};
