#pragma once
// The grid's rows (the records of the shown folder, in display order) and columns, with the
// grid's own selection flags. Cell texts are asked of the file index when a cell is drawn;
// nothing is copied into items, so a million rows cost one pointer each.

#include "core/uExistenceChecks.h"
#include "core/uFileInfo.h"
#include "core/uRecordAddressSet.h"
#include "ui/uPreparedRows.h"
#include "ui/uGridColumnLayout.h"

#include <QAbstractTableModel>
#include <QThreadPool>

#include <cstdint>
#include <memory>

#include <vector>

class TFileGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileGridModel(QObject *parent = nullptr);

    // Columns in logical order; the view may show them in another order.
    void setColumns(std::vector<TGridColumnLayout> columns);
    const std::vector<TGridColumnLayout> &columns() const { return FColumns; }
    // The column id of a logical column, -1 outside.
    int columnId(int logicalColumn) const;
    // The logical column of an id, -1 when the grid has none.
    int logicalColumnOf(int id) const;

    // Replaces the rows; every selection flag is cleared, or set as given (a flag per row).
    // Many rows of before are let go on a worker.
    void setRows(TMusicFileList rows, std::vector<char> selected = {});
    // Takes these records' rows out; the others keep their order and selection.
    void removeRecords(const TMusicFileList &gone);
    // Whether the selected rows are exactly these records'.
    bool selectionIs(const TRecordAddressSet &records) const;
    const TMusicFileList &rows() const { return Fitems; }
    // The record of a row, none outside the rows.
    const IMusicFileInfo &record(int row) const;
    // The first row whose record has exactly this full name, -1 when none.
    int rowOfFile(const QString &filename) const;
    // The row of this very record, -1 when none.
    int rowOfRecord(const IMusicFileInfo &record) const;

    // Sorts the rows by a column id (+1 ascending, -1 descending). The selection flags move
    // with their records, so a later command acts on the files the user chose.
    void sortRows(int columnId, int direction);
    // The same order, worked out away from the UI thread when the rows are many: the rows keep
    // their present order, usable, until the new one is applied in one step. New rows or
    // another sort cancel a sort still running.
    void sortRowsInBackground(int columnId, int direction);
    bool isSorting() const { return FSortJob != nullptr; }

    bool isSelected(int row) const;
    void setSelected(int row, bool value);
    void toggleSelected(int row);
    // Sets the flags of every row from first to last (either order, clipped to the rows).
    void selectRange(int first, int last);
    void selectAll();
    // Only this row's flag is set (none when it is outside the rows).
    void selectOnly(int row);
    // The records of the selected rows, in row order.
    TMusicFileList selectedRecords() const;
    // Their addresses, for telling which records were selected without holding them.
    TRecordAddresses selectedAddresses() const;
    bool anySelected() const;
    std::size_t selectedCount() const;
    // Changes whenever a selection flag may have changed.
    std::uint64_t selectionStamp() const { return FSelectionStamp; }
    // Changes whenever the rows or their order may have changed.
    std::uint64_t rowsStamp() const { return FRowsStamp; }

    // Whether the status icons test once whether each shown file still exists.
    void setCheckExistence(bool value) { FCheckExistence = value; }
    bool checkExistence() const { return FCheckExistence; }
    // The status icon of a record (TStatusIcon). A record whose existence is still to be tested
    // shows its verdict and has its test asked for; the status column changes when it answers.
    int statusIcon(const IMusicFileInfo &fi) const;
    TExistenceChecks &existenceChecks() { return FExistenceChecks; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Every cell opens an editor; the delegate decides whether it may change anything.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ~TFileGridModel() override;

signals:
    // A sort in the background began (true) or ended, applied or cancelled (false).
    void sortingChanged(bool sorting);

public:
    // Up to this many rows a sort runs at once: it takes less time than the event loop may wait.
    static constexpr size_t BackgroundSortFrom = 50000;
    // From this many rows replaced rows are let go on a worker.
    static constexpr size_t BackgroundReleaseFrom = 10000;

private:
    struct TSortJob;
    struct TSorted;
    void cancelSort();
    // Keeps the rows keep(row) holds for, in their order, with their selection flags.
    template <typename TKeep>
    void keepRowsWhere(TKeep keep);
    void copySortKeys();
    // Takes the rows in the order the worker gave them, moving their selection flags along.
    void applySort(TSorted sorted);
    // Tells the view that status icons changed, once for all answers that came in one turn.
    void statusAnswered();

    std::vector<TGridColumnLayout> FColumns;
    TMusicFileList Fitems;
    std::vector<char> FSelected; // one flag per row
    std::uint64_t FSelectionStamp = 0;
    std::uint64_t FRowsStamp = 0;
    bool FCheckExistence = true;
    mutable TExistenceChecks FExistenceChecks;
    bool FStatusChangePending = false;
    std::unique_ptr<TSortJob> FSortJob;
    QThreadPool FSorters;
};
