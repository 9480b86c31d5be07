#pragma once
// The grid's rows made ready away from the UI thread: gathered with their sort keys on the
// thread that owns the records, then put in the order of the sort, with the row of the current
// file and the selection they keep worked out, on any thread, so that the grid takes them in
// one step.

#include "core/uFileInfo.h"
#include "core/uGridColumns.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct TPreparedRows {
    TMusicFileList rows; // in the order of the sort below
    int sortColumn = 0;
    int sortDirection = 1;
    // The grid's current record when the rows were asked for, and the row of that record (else
    // of the first record of its full name) here; -1 when neither is listed.
    IMusicFileInfo current;
    int currentRow = -1;
    // A flag per row for the records selected before that are still listed; empty when none is.
    std::vector<char> selected;
    // The grid's selection the flags were worked out from (TFileGridModel::selectionStamp).
    std::uint64_t selectionStamp = 0;
};

// Records by address, compared and never read: which rows were selected before a refill.
using TRecordAddresses = std::vector<const TMusicFileInfo *>;

// Where a gathering reads the sort keys when it orders its rows: copies taken as the rows are
// added, so that the records' thread may go on changing them; or the records themselves, which
// spares a copy of each row's texts where no thread changes the records until the rows are
// taken (a freshly loaded catalogue that its worker still holds alone).
enum class TSortKeysFrom { Copies, Records };

class TRowsGathering {
public:
    TRowsGathering(int sortColumn, int sortDirection, IMusicFileInfo current, std::uint64_t selectionStamp,
                   TSortKeysFrom keysFrom = TSortKeysFrom::Copies);

    void reserve(size_t rows);
    // A record to list, on the thread that owns the records.
    void add(const IMusicFileInfo &record);
    size_t size() const { return FPrepared.rows.size(); }
    // The rows in the order of the sort, the selected ones among them flagged. Runs on any
    // thread; gives no rows when cancelled turns true meanwhile.
    TPreparedRows take(TRecordAddresses selectedBefore, const std::atomic<bool> *cancelled = nullptr);

private:
    TPreparedRows FPrepared;
    TSortKeysFrom FKeysFrom;
    TSortSnapshot FKeys; // empty when the keys are read from the records
    TFilePath FCurrentName;
    std::ptrdiff_t FCurrentAt = -1; // gathered position of the current record
    std::ptrdiff_t FNameAt = -1;    // gathered position of the first record of its name
};
