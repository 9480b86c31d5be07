#pragma once
// The file grid: a table view over TFileGridModel with movable, resizable columns from the
// stored layout, sorting by a header click, and the grid's own multi-selection: a plain move
// of the current row selects that row only, Ctrl toggles it, Shift selects from the previous
// current row to the new one; a right-click inside the selection keeps it.

#include "core/uColumnAutosize.h"
#include "core/uFileInfo.h"
#include "core/uRecordAddressSet.h"
#include "ui/uGridColumnLayout.h"
#include "ui/uPreparedRows.h"

#include <QFont>
#include <QTableView>

#include <functional>
#include <unordered_set>

class TFileGridModel;
class TFileInfoManager;

// The shown columns to size by their texts with all that the sizing reads of the grid, so that
// the measuring can run away from the grid (a worker measures with its own copy of the font).
struct TColumnSizing {
    std::vector<int> logicals;
    std::vector<TColumnDescription> columns; // their widths are the measured ones
    double gridWidth = 0;
    QFont font;

    // Measures the columns' texts over the index.
    void measure(const TFileInfoManager &index);
    // Whether the widths measured for one fit the grid as the other describes it.
    bool sameColumnsAs(const TColumnSizing &other) const;
};

class TFileGrid : public QTableView {
    Q_OBJECT
public:
    explicit TFileGrid(QWidget *parent = nullptr);

    TFileGridModel *gridModel() const { return FModel; }

    // Builds the columns of a layout (display order, widths, visibility) and takes its sort.
    void applyLayout(const TGridLayout &layout);
    // The columns in display order with their widths and visibility, as the store keeps them.
    std::vector<TGridColumnLayout> columnLayout() const;
    int sortColumn() const { return FSortColumn; }
    int sortDirection() const { return FSortDirection; }

    // Sorting as a header click does it: the clicked column sorts ascending, a second click on
    // it flips the direction; the current file stays current and the sort is stored at once.
    // Many rows are sorted in the background and take their new order when it is ready.
    void headerClicked(int logicalColumn);

    // Replaces the rows (sorted by the grid's sort). The file that was current stays current
    // when it is still listed, else row 0. With keepSelection the selected files that are still
    // listed stay selected; otherwise only the current row is.
    void fill(TMusicFileList rows, bool keepSelection);
    // Takes the records' rows out, in place: the other rows keep their order and selection, and
    // the current file stays current (else the row that took its place).
    void removeRecords(const TMusicFileList &gone);
    // The same with rows made ready away from the UI thread: taken as they are when the grid's
    // current row, selection and sort are still those they were made for; otherwise what
    // changed meanwhile is worked out here.
    void fillPrepared(TPreparedRows prepared, bool keepSelection);

    // -1 without rows.
    int currentRow() const;
    // Makes a row current without applying the Ctrl/Shift rules, and scrolls it into view.
    void setCurrentRowQuietly(int row);
    int lastRow() const { return FLastRow; }
    void selectCurrentRowOnly();
    void selectAllRows();

    // Widens every shown column to its typical text width over the index (never narrower than
    // its header).
    void autosizeColumns(const TFileInfoManager &index);
    // The same in two steps: what to measure, then the measured widths applied.
    TColumnSizing columnsToAutosize() const;
    void applyAutosize(const TColumnSizing &sizing);

    // Asked before an editor opens on a cell: none opens when it answers false.
    using TEditGate = std::function<bool(const QModelIndex &index)>;
    void setEditGate(TEditGate gate) { FEditGate = std::move(gate); }

signals:
    // The current row moved (after the selection rules ran).
    void currentRowChanged(int row);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    using TRecordSet = std::unordered_set<const TMusicFileInfo *>;
    TRecordSet selectedRecordSet() const;
    // The row of the record, else of the first record of its full name, else 0 (-1 without rows).
    int rowToFollow(const IMusicFileInfo &record) const;
    // Selects the rows of these records.
    void reselect(const TRecordSet &records);
    // Makes the row current, and the only one selected unless a row kept its selection.
    void showFilledRows(int row);
    void rememberCurrentRecord();
    void followCurrentRecord();
    void updateSortIndicator();
    // The logical column shown leftmost.
    int firstShownColumn() const;

    TFileGridModel *FModel;
    int FSortColumn = 0;
    int FSortDirection = 1;
    int FCurrentRow = 0;
    int FLastRow = 0;
    bool FQuietMove = false;
    IMusicFileInfo FCurrentBeforeReorder; // while the rows are being reordered
    // Widths of hidden columns (a hidden section reports 0), by logical column.
    std::vector<int> FHiddenWidths;
    TEditGate FEditGate;
};
