/*
 * Shows music records as a table and keeps the current row, the selection and the sort steady
 * while rows are replaced, removed or reordered. Rows and selection flags live in the model; the
 * sort column, its direction and the last two current rows live here. A refill notes the current
 * record before it touches the model, whose reset drops Qt's current index, then looks the record
 * up and moves to it quietly. User moves arrive in currentChanged, which applies the Ctrl and
 * Shift rules; moves by code use setCurrentRowQuietly, which bypasses them.
 */
#include "ui/uFileGrid.h"

#include "core/uColumnAutosize.h"
#include "core/uFileInfoManager.h"
#include "core/ResStrings.h"
#include "ui/uFileGridDelegate.h"
#include "ui/uFileGridModel.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <utility>

TFileGrid::TFileGrid(QWidget *parent) : QTableView(parent), FModel(new TFileGridModel(this))
{
    setModel(FModel);
    setItemDelegate(new TFileGridDelegate(this, FModel));
    // The grid keeps its own selection flags; Qt's selection would disagree with them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);

    QHeaderView *header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(10);
    connect(header, &QHeaderView::sectionClicked, this, &TFileGrid::headerClicked);
    // The model reorders its rows without moving Qt's persistent indexes, so the current index
    // would stay on its row number and point at another file. This pair notes the record before
    // the change and finds its row afterwards.
    connect(FModel, &QAbstractItemModel::layoutAboutToBeChanged, this, &TFileGrid::rememberCurrentRecord);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, &TFileGrid::followCurrentRecord);
    // The rows stay usable while a sort runs in the background; the cursor tells that their
    // order is still to come.
    connect(FModel, &TFileGridModel::sortingChanged, this, [this](bool sorting) {
        if (sorting)
            viewport()->setCursor(Qt::BusyCursor);
        else
            viewport()->unsetCursor();
    });
}

void TFileGrid::applyLayout(const TGridLayout &layout)
{
    // New columns reset the model's indexes: the current row is put back afterwards.
    const int row = currentRow();
    FModel->setColumns(layout.columns);
    QHeaderView *header = horizontalHeader();
    FHiddenWidths.assign(layout.columns.size(), 0);
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const TGridColumnLayout &column = layout.columns[i];
        header->resizeSection(int(i), column.width);
        header->setSectionHidden(int(i), !column.visible);
        FHiddenWidths[i] = column.width;
    }
    FSortColumn = layout.sortColumn;
    // Kept at 1 or -1, since a header click flips it by negation and a stored 0 would never flip.
    // The rows themselves are not sorted here.
    FSortDirection = layout.sortDirection < 0 ? -1 : 1;
    updateSortIndicator();
    if (row >= 0)
        setCurrentRowQuietly(row);
}

std::vector<TGridColumnLayout> TFileGrid::columnLayout() const
{
    const QHeaderView *header = horizontalHeader();
    std::vector<TGridColumnLayout> result;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const bool hidden = header->isSectionHidden(logical);
        const int width =
            hidden && size_t(logical) < FHiddenWidths.size() ? FHiddenWidths[logical] : header->sectionSize(logical);
        result.push_back({FModel->columnId(logical), width, !hidden});
    }
    return result;
}

void TFileGrid::headerClicked(int logicalColumn)
{
    const int id = FModel->columnId(logicalColumn);
    if (id < 0)
        return;
    // A second click on a column that sorts ascending (1) gives -1, a third gives 1 again; another
    // column starts at 1.
    if (id == FSortColumn) {
        FSortDirection = -FSortDirection;
    } else {
        FSortColumn = id;
        FSortDirection = 1;
    }
    FModel->sortRowsInBackground(FSortColumn, FSortDirection);
    updateSortIndicator();
    viewport()->update();
    TGridLayoutStore::SaveSort(FSortColumn, FSortDirection);
}

void TFileGrid::updateSortIndicator()
{
    // Qt flips the indicator on a click by itself; ours follows the sort column's id wherever
    // the column was moved.
    horizontalHeader()->setSortIndicator(FModel->logicalColumnOf(FSortColumn),
                                         FSortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFileGrid::fill(TMusicFileList rows, bool keepSelection)
{
    const IMusicFileInfo current = FModel->record(currentRow());
    const TRecordSet selected = keepSelection ? selectedRecordSet() : TRecordSet();
    // Many rows are sorted in the background: until then they show in the index's order.
    const bool sortNow = rows.size() < TFileGridModel::BackgroundSortFrom;
    if (sortNow)
        TFileInfoManager::Sort(rows, FSortColumn, FSortDirection);
    FModel->setRows(std::move(rows));
    const int row = rowToFollow(current);
    // The order matters: showFilledRows selects the current row when no row is selected, so the
    // kept selection has to be back before it.
    reselect(selected);
    showFilledRows(row);
    // Started last, so that the current row and the selection set above are carried along when the
    // new order arrives.
    if (!sortNow)
        FModel->sortRowsInBackground(FSortColumn, FSortDirection);
}

void TFileGrid::removeRecords(const TMusicFileList &gone)
{
    const int oldRow = currentRow();
    const IMusicFileInfo current = FModel->record(oldRow);
    // Read before the removal, which cancels a running sort.
    const bool wasSorting = FModel->isSorting();
    FModel->removeRecords(gone);
    int row = current ? FModel->rowOfRecord(current) : -1;
    // The current file itself is gone: its row number is kept, limited to the last row. With rows
    // 0 to 9 and row 8 current, taking out rows 7 to 9 leaves 7 rows, so row 6 becomes current; an
    // emptied list gives -1 and no move.
    if (row < 0)
        row = std::min(oldRow, FModel->rowCount() - 1);
    if (row >= 0)
        setCurrentRowQuietly(row);
    if (wasSorting) // the sort that ran was over the rows before
        FModel->sortRowsInBackground(FSortColumn, FSortDirection);
    viewport()->update();
}

void TFileGrid::fillPrepared(TPreparedRows prepared, bool keepSelection)
{
    const IMusicFileInfo current = FModel->record(currentRow());
    // The stamp rises whenever rows are selected, deselected or replaced, so an equal stamp means
    // the prepared flags still hold. Otherwise the selection is gathered here and put back by
    // reselect.
    const bool selectionAsPrepared = !keepSelection || FModel->selectionStamp() == prepared.selectionStamp;
    const TRecordSet selected = selectionAsPrepared ? TRecordSet() : selectedRecordSet();
    const bool sorted = prepared.sortColumn == FSortColumn && prepared.sortDirection == FSortDirection;
    std::vector<char> flags = keepSelection && selectionAsPrepared ? std::move(prepared.selected) : std::vector<char>();
    FModel->setRows(std::move(prepared.rows), std::move(flags));
    // The prepared row number holds only for the record it was worked out for; if another one has
    // become current since, its row is looked up.
    int row = current == prepared.current ? prepared.currentRow : rowToFollow(current);
    if (row < 0 && FModel->rowCount() > 0)
        row = 0;
    reselect(selected);
    showFilledRows(row);
    if (!sorted)
        FModel->sortRowsInBackground(FSortColumn, FSortDirection);
}

TFileGrid::TRecordSet TFileGrid::selectedRecordSet() const
{
    TRecordSet selected;
    for (const TMusicFileInfo *record : FModel->selectedAddresses())
        selected.insert(record);
    return selected;
}

int TFileGrid::rowToFollow(const IMusicFileInfo &record) const
{
    if (FModel->rowCount() == 0)
        return -1;
    int row = record ? FModel->rowOfRecord(record) : -1;
    // A list built anew can hold another record object for the same file; the full name then still
    // finds it. A file that is no longer listed gives row 0.
    if (row < 0 && record)
        row = FModel->rowOfFile(record->filename());
    return std::max(row, 0);
}

void TFileGrid::reselect(const TRecordSet &records)
{
    if (records.empty())
        return;
    const TMusicFileList &all = FModel->rows();
    for (size_t i = 0; i < all.size(); ++i)
        if (records.count(all[i].get()))
            FModel->setSelected(int(i), true);
}

void TFileGrid::showFilledRows(int row)
{
    if (!FModel->anySelected())
        FModel->selectOnly(row);
    setCurrentRowQuietly(row);
}

void TFileGrid::rememberCurrentRecord()
{
    FCurrentBeforeReorder = FModel->record(currentRow());
}

// The model has moved the selection flags along with the rows by now, so only the current row is
// put right, and the quiet move leaves those flags alone.
void TFileGrid::followCurrentRecord()
{
    // A sort moves rows, not records: the current file stays current wherever it went.
    const IMusicFileInfo current = std::exchange(FCurrentBeforeReorder, IMusicFileInfo());
    if (!current)
        return;
    const int row = FModel->rowOfRecord(current);
    if (row >= 0)
        setCurrentRowQuietly(row);
    viewport()->update();
}

int TFileGrid::firstShownColumn() const
{
    const QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return header->logicalIndex(visual);
    return 0;
}

int TFileGrid::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void TFileGrid::setCurrentRowQuietly(int row)
{
    // setCurrentIndex calls currentChanged before it returns; the flag makes that call leave the
    // selection alone. It is cleared before the signal below is sent.
    FQuietMove = true;
    if (row < 0 || row >= FModel->rowCount()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        int column = currentIndex().isValid() ? currentIndex().column() : -1;
        const QHeaderView *header = horizontalHeader();
        // scrollTo also moves sideways, so the current cell's column is kept where it can be; a
        // hidden one gives way to the leftmost shown column.
        if (column < 0 || header->isSectionHidden(column))
            column = firstShownColumn();
        const QModelIndex index = FModel->index(row, column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    }
    FQuietMove = false;
    // Equal values make the next Shift move start its range here: after a quiet move to row 4, a
    // Shift click on row 9 selects 4 to 9.
    FCurrentRow = FLastRow = row;
    viewport()->update();
    emit currentRowChanged(row);
}

void TFileGrid::selectCurrentRowOnly()
{
    FModel->selectOnly(currentRow());
    viewport()->update();
}

void TFileGrid::selectAllRows()
{
    FModel->selectAll();
    viewport()->update();
}

void TFileGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (FQuietMove || current.row() == previous.row())
        return;
    FLastRow = FCurrentRow;
    FCurrentRow = current.isValid() ? current.row() : -1;
    // The call carries no event, so the keys are asked from the application. Ctrl wins when both
    // are held.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    // selectRange adds without clearing: Shift from row 2 to 5 and then to 8 selects 2 to 5, then
    // 5 to 8, in all 2 to 8. A previous row of -1 counts as 0.
    if (modifiers & Qt::ControlModifier)
        FModel->toggleSelected(FCurrentRow);
    else if (modifiers & Qt::ShiftModifier)
        FModel->selectRange(std::max(std::min(FLastRow, FCurrentRow), 0), std::max(FLastRow, FCurrentRow));
    else
        FModel->selectOnly(FCurrentRow);
    // The highlight covers the whole row, not only the cell Qt repaints.
    viewport()->update();
    emit currentRowChanged(FCurrentRow);
}

// The public edit(index) slot passes AllEditTriggers, which opens an editor even though the
// constructor turned the user's triggers off, so such a request goes through the gate too.
bool TFileGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Only a request that would open an editor is asked about.
    const bool opens =
        index.isValid() && state() != EditingState && (trigger == AllEditTriggers || (editTriggers() & trigger));
    if (opens && FEditGate && !FEditGate(index))
        return false;
    return QTableView::edit(index, trigger, event);
}

void TFileGrid::mousePressEvent(QMouseEvent *event)
{
    // A right-click inside the selection opens the menu for the whole selection: the clicked
    // row becomes current and the selection stays, as in a file manager.
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && FModel->isSelected(index.row())) {
            // Handing this press to the base class would make currentChanged select the clicked
            // row alone.
            setCurrentRowQuietly(index.row());
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TColumnSizing::measure(const TFileInfoManager &index)
{
    AutoSizeColumns(columns, gridWidth, font, index, false, true);
}

bool TColumnSizing::sameColumnsAs(const TColumnSizing &other) const
{
    // Widths are left out of the comparison: one side may hold measured ones while the other still
    // has its starting values.
    const auto sameColumn = [](const TColumnDescription &a, const TColumnDescription &b) {
        return a.id == b.id && a.header == b.header;
    };
    return logicals == other.logicals && gridWidth == other.gridWidth && font == other.font
           && std::equal(columns.begin(), columns.end(), other.columns.begin(), other.columns.end(), sameColumn);
}

void TFileGrid::autosizeColumns(const TFileInfoManager &index)
{
    TColumnSizing sizing = columnsToAutosize();
    sizing.measure(index);
    applyAutosize(sizing);
}

TColumnSizing TFileGrid::columnsToAutosize() const
{
    TColumnSizing sizing;
    const QHeaderView *header = horizontalHeader();
    for (int logical = 0; logical < FModel->columnCount(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        // Hidden columns are skipped, so columns[i] belongs to section logicals[i], not to section
        // i: with section 1 of 4 hidden, logicals is 0, 2, 3 and columns[1] describes section 2.
        sizing.columns.push_back(
            {FModel->columnId(logical), 10, FModel->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()});
        sizing.logicals.push_back(logical);
    }
    sizing.gridWidth = viewport()->width();
    sizing.font = font();
    return sizing;
}

// The section numbers date from columnsToAutosize, so the columns must not have been rebuilt
// since; sameColumnsAs can tell.
void TFileGrid::applyAutosize(const TColumnSizing &sizing)
{
    QHeaderView *header = horizontalHeader();
    for (size_t i = 0; i < sizing.columns.size(); ++i) {
        // The header's own measure includes its margins and the room of the sort indicator.
        const int headerWidth = header->sectionSizeHint(sizing.logicals[i]);
        // A measured 83.2 is rounded up to 84, since cutting the fraction could elide the text; a
        // header that needs 90 makes it 90.
        header->resizeSection(sizing.logicals[i], std::max(int(std::ceil(sizing.columns[i].width)), headerWidth));
    }
}
