#pragma once
// Files and folders dragged from outside the program onto the grid or the folder tree: they are
// imported, unless a single file dropped onto a row of the grid (with overwriting allowed)
// replaces that row's file while keeping its main tags. The row under the pointer is the one
// replaced, not the current row: the user aims at it, and Shift replaces without a question. Only local file names are
// taken from a drop; drags that start in the program and drops while an import runs are refused.

#include "core/uFileInfo.h"

#include <QObject>
#include <QStringList>
#include <Qt>

class QMimeData;
class IMainWindow;

// The local file names of a drop, in its order; other URLs are left out.
QStringList LocalFilesOfDrop(const QMimeData *data);

class TFileDrop : public QObject {
    Q_OBJECT
public:
    // Takes the drops of the form's grid and folder tree.
    explicit TFileDrop(IMainWindow &form);

    // The work of a drop: onto the grid's row of record (none: the tree, or no row under the
    // pointer), with the modifier keys held while dropping.
    void DropFiles(const QStringList &names, const IMusicFileInfo &record, Qt::KeyboardModifiers modifiers);
    // Replaces the record's file by the dropped one after asking (Shift: without asking; Ctrl:
    // the dropped file is moved, not copied); false when the dropped file is to be imported
    // instead, true when the drop was dealt with (replaced, refused or failed).
    bool ReplaceFileKeepTags(const IMusicFileInfo &record, const QString &dropped, Qt::KeyboardModifiers keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Busy() const;
    bool Refused(const QObject *source) const;
    void ImportDropped(const QStringList &names);

    IMainWindow &FForm;
};
