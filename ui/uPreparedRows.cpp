/*
 * Collects records one by one, then sorts them into a finished set of rows with the current row
 * and the selection worked out. The calls go in order: reserve if the number is known, add for
 * each record, then take once, which moves the gathered rows out. Sort keys are either copied
 * during add or read from the records during take, and the second way needs the records to stay
 * unchanged until take returns.
 */
#include "ui/uPreparedRows.h"

#include <algorithm>

TRowsGathering::TRowsGathering(int sortColumn, int sortDirection, IMusicFileInfo current, std::uint64_t selectionStamp,
                               TSortKeysFrom keysFrom)
    : FKeysFrom(keysFrom), FKeys(sortColumn)
{
    FPrepared.sortColumn = sortColumn;
    // Reduced to -1 or 1: a direction of 0 sorts ascending.
    FPrepared.sortDirection = sortDirection < 0 ? -1 : 1;
    FPrepared.selectionStamp = selectionStamp;
    if (current)
        FCurrentName = current->filePath();
    FPrepared.current = std::move(current);
}

void TRowsGathering::reserve(size_t rows)
{
    FPrepared.rows.reserve(rows);
    if (FKeysFrom == TSortKeysFrom::Copies)
        FKeys.reserve(rows);
}

void TRowsGathering::add(const IMusicFileInfo &record)
{
    // Taken before the push, so it is the index the record is about to get.
    const auto at = std::ptrdiff_t(FPrepared.rows.size());
    // The record itself wins over one with the same path. The path match keeps the first hit and
    // counts in take only when the record itself was not added.
    if (record == FPrepared.current)
        FCurrentAt = at;
    else if (FNameAt < 0 && !FCurrentName.isEmpty() && record->filePath() == FCurrentName)
        FNameAt = at;
    if (FKeysFrom == TSortKeysFrom::Copies)
        FKeys.add(*record);
    FPrepared.rows.push_back(record);
}

namespace {

// Takes the addresses by value because it sorts them for the binary search. The flags follow the
// order of the rows passed in, so it must run after sorting.
std::vector<char> selectedFlags(const TMusicFileList &rows, TRecordAddresses selectedBefore)
{
    if (selectedBefore.empty())
        return {};
    std::sort(selectedBefore.begin(), selectedBefore.end());
    std::vector<char> flags(rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::binary_search(selectedBefore.begin(), selectedBefore.end(), rows[i].get())) {
            flags[i] = 1;
            any = true;
        }
    if (!any)
        flags.clear();
    return flags;
}

} // namespace

TPreparedRows TRowsGathering::take(TRecordAddresses selectedBefore, const std::atomic<bool> *cancelled)
{
    const std::vector<std::uint32_t> order = FKeysFrom == TSortKeysFrom::Records
                                                 ? AscendingOrder(FPrepared.rows, FPrepared.sortColumn, cancelled)
                                                 : FKeys.ascendingOrder(cancelled);
    FKeys = TSortSnapshot(FKeys.column()); // the keys share the records' texts: let go at once
    TPreparedRows prepared = std::move(FPrepared);
    // Checked before the order is used, since a cancelled sort may not have given a full one.
    if (cancelled && cancelled->load())
        return {};
    const std::ptrdiff_t currentAt = FCurrentAt >= 0 ? FCurrentAt : FNameAt;
    TMusicFileList sorted;
    sorted.reserve(order.size());
    // Notes the row while placing it. With the current record gathered at 2 and the order 2, 0, 1,
    // it lands in row 0 ascending and in row 2 descending.
    const auto place = [&](std::uint32_t from) {
        if (std::ptrdiff_t(from) == currentAt)
            prepared.currentRow = int(sorted.size());
        sorted.push_back(std::move(prepared.rows[from]));
    };
    // Descending is the exact reverse of ascending, ties included.
    if (prepared.sortDirection < 0)
        std::for_each(order.rbegin(), order.rend(), place);
    else
        std::for_each(order.begin(), order.end(), place);
    prepared.rows = std::move(sorted);
    prepared.selected = selectedFlags(prepared.rows, std::move(selectedBefore));
    return prepared;
}
