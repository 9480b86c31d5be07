#include "ui/uFileGridModel.h"

#include "core/ResStrings.h"
#include "core/uBackgroundRelease.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "ui/uGridVerdicts.h"
#include "ui/uStatusIcons.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <unordered_set>

// A sort in the background: the keys and the rows are copied in slices on the UI thread, then a
// worker orders them and puts the rows into that order, so that the UI thread only swaps them in
// (gathering a million rows in a new order takes it longer than a step may: a cache miss per row,
// and on the first sort a fault per page of the new list).
struct TFileGridModel::TSortJob {
    std::shared_ptr<TSortSnapshot> keys;
    std::shared_ptr<TMusicFileList> rows = std::make_shared<TMusicFileList>();
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    int direction = 1;
    size_t copied = 0; // rows whose keys are copied
};

// What the worker hands back: the rows in their new order, the old positions they came from,
// and room for the selection flags, made on the worker for the same reason.
struct TFileGridModel::TSorted {
    TMusicFileList rows;
    std::vector<std::uint32_t> from;
    std::vector<char> selected;
};

namespace {

// How long one slice of copying keys may hold the UI thread.
constexpr std::chrono::milliseconds SortSliceTime{20};

// Whether gone holds rows of the list in the list's order, each once.
bool InRowOrder(const TMusicFileList &gone, const TMusicFileList &rows)
{
    auto next = gone.begin();
    for (const IMusicFileInfo &row : rows)
        if (next != gone.end() && *next == row)
            ++next;
    return next == gone.end();
}

} // namespace

TFileGridModel::TFileGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    FSorters.setMaxThreadCount(1);
    connect(&FExistenceChecks, &TExistenceChecks::answered, this, &TFileGridModel::statusAnswered);
}

TFileGridModel::~TFileGridModel()
{
    blockSignals(true); // the grid that listens is gone already
    cancelSort();
    FSorters.waitForDone();
}

void TFileGridModel::setColumns(std::vector<TGridColumnLayout> columns)
{
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

int TFileGridModel::columnId(int logicalColumn) const
{
    return logicalColumn >= 0 && logicalColumn < int(FColumns.size()) ? FColumns[logicalColumn].id : -1;
}

int TFileGridModel::logicalColumnOf(int id) const
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].id == id)
            return int(i);
    return -1;
}

void TFileGridModel::setRows(TMusicFileList rows, std::vector<char> selected)
{
    cancelSort();
    beginResetModel();
    TMusicFileList before = std::exchange(Fitems, std::move(rows));
    if (selected.size() == Fitems.size())
        FSelected = std::move(selected);
    else
        FSelected.assign(Fitems.size(), 0);
    ++FSelectionStamp;
    ++FRowsStamp;
    endResetModel();
    FExistenceChecks.dropWaiting();
    // Letting go of a million records touches each of them once more.
    if (before.size() >= BackgroundReleaseFrom)
        ReleaseInBackground(std::make_shared<TMusicFileList>(std::move(before)));
}

bool TFileGridModel::selectionIs(const TRecordAddressSet &records) const
{
    if (selectedCount() != records.size())
        return false;
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (FSelected[i] && !records.contains(Fitems[i].get()))
            return false;
    return true;
}

void TFileGridModel::removeRecords(const TMusicFileList &gone)
{
    cancelSort();
    beginResetModel();
    if (InRowOrder(gone, Fitems)) {
        // A selection or a folder's rows come in the grid's order: one walk along both lists
        // tells them apart, with no look-up for a million rows.
        auto next = gone.begin();
        keepRowsWhere([&](std::size_t i) {
            if (next == gone.end() || *next != Fitems[i])
                return true;
            ++next;
            return false;
        });
    } else {
        // The rows that go are mostly the selected ones: then a million rows are told apart by
        // their flags, and only the selected ones are looked up.
        const TRecordAddressSet set(gone);
        const bool selectedGo = selectionIs(set);
        keepRowsWhere([&](std::size_t i) { return selectedGo ? FSelected[i] == 0 : !set.contains(Fitems[i].get()); });
    }
    ++FSelectionStamp;
    ++FRowsStamp;
    endResetModel();
}

template <typename TKeep>
void TFileGridModel::keepRowsWhere(TKeep keep)
{
    size_t kept = 0;
    for (size_t i = 0; i < Fitems.size(); ++i) {
        if (!keep(i))
            continue;
        if (kept != i) {
            Fitems[kept] = std::move(Fitems[i]);
            FSelected[kept] = FSelected[i];
        }
        ++kept;
    }
    // The rows past the kept ones are mostly let go: a million of them take a while. The smaller
    // part is the one copied out: when most rows go, the kept ones move into a list of their own
    // and the old list goes whole.
    const size_t dropped = Fitems.size() - kept;
    if (dropped >= BackgroundReleaseFrom) {
        auto released = std::make_shared<TMusicFileList>();
        if (kept < dropped) {
            released->swap(Fitems);
            Fitems.assign(std::make_move_iterator(released->begin()),
                          std::make_move_iterator(released->begin() + std::ptrdiff_t(kept)));
        } else {
            released->assign(std::make_move_iterator(Fitems.begin() + std::ptrdiff_t(kept)),
                             std::make_move_iterator(Fitems.end()));
        }
        ReleaseInBackground(std::move(released));
    }
    Fitems.resize(kept);
    FSelected.resize(kept);
}

const IMusicFileInfo &TFileGridModel::record(int row) const
{
    static const IMusicFileInfo none;
    return row >= 0 && row < int(Fitems.size()) ? Fitems[row] : none;
}

int TFileGridModel::rowOfFile(const QString &filename) const
{
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (Fitems[i] && Fitems[i]->filePath() == filename)
            return int(i);
    return -1;
}

int TFileGridModel::rowOfRecord(const IMusicFileInfo &record) const
{
    const auto it = std::find(Fitems.begin(), Fitems.end(), record);
    return it == Fitems.end() ? -1 : int(it - Fitems.begin());
}

void TFileGridModel::sortRows(int columnId, int direction)
{
    const std::size_t chosen = selectedCount();
    std::unordered_set<const TMusicFileInfo *> selected;
    if (chosen > 0 && chosen < Fitems.size()) {
        selected.reserve(chosen);
        for (size_t i = 0; i < Fitems.size(); ++i)
            if (FSelected[i])
                selected.insert(Fitems[i].get());
    }
    cancelSort();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    TFileInfoManager::Sort(Fitems, columnId, direction);
    ++FRowsStamp;
    if (!selected.empty())
        for (size_t i = 0; i < Fitems.size(); ++i)
            FSelected[i] = selected.count(Fitems[i].get()) ? 1 : 0;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileGridModel::sortRowsInBackground(int columnId, int direction)
{
    if (Fitems.size() < BackgroundSortFrom) {
        sortRows(columnId, direction);
        return;
    }
    cancelSort();
    FSortJob = std::make_unique<TSortJob>();
    FSortJob->keys = std::make_shared<TSortSnapshot>(columnId);
    FSortJob->keys->reserve(Fitems.size());
    FSortJob->rows->reserve(Fitems.size());
    FSortJob->direction = direction;
    emit sortingChanged(true);
    copySortKeys();
}

void TFileGridModel::cancelSort()
{
    if (!FSortJob)
        return;
    FSortJob->cancelled->store(true);
    // Keys and rows copied so far share a text or a record with every row they reached: they
    // are let go on the sorting thread, behind the sort they belonged to, not here.
    if (FSortJob->keys)
        FSorters.start([keys = std::move(FSortJob->keys), rows = std::move(FSortJob->rows)]() mutable {
            keys.reset();
            rows.reset();
        });
    FSortJob.reset();
    emit sortingChanged(false);
}

void TFileGridModel::copySortKeys()
{
    TSortJob &job = *FSortJob;
    const auto until = std::chrono::steady_clock::now() + SortSliceTime;
    while (job.copied < Fitems.size()) {
        const size_t end = std::min(Fitems.size(), job.copied + 1024);
        for (; job.copied < end; ++job.copied) {
            if (!Fitems[job.copied]) {
                // Only the index's records are ever rows; anything else sorts the plain way.
                sortRows(job.keys->column(), job.direction);
                return;
            }
            job.keys->add(*Fitems[job.copied]);
            job.rows->push_back(Fitems[job.copied]);
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    if (job.copied < Fitems.size()) {
        // The event loop runs before the next slice.
        QTimer::singleShot(0, this, [this, cancelled = job.cancelled] {
            if (!cancelled->load())
                copySortKeys();
        });
        return;
    }
    // The worker alone holds the keys and the copied rows from now on and lets them go there; the
    // result comes back queued, and only while this job is still the model's.
    FSorters.start([this, keys = std::move(job.keys), rows = std::move(job.rows), cancelled = job.cancelled,
                    reversed = job.direction < 0]() mutable {
        auto sorted = std::make_shared<TSorted>();
        sorted->from = keys->ascendingOrder(cancelled.get());
        keys.reset();
        if (cancelled->load())
            return;
        if (reversed)
            std::reverse(sorted->from.begin(), sorted->from.end());
        sorted->rows.reserve(rows->size());
        for (const std::uint32_t from : sorted->from)
            sorted->rows.push_back(std::move((*rows)[from]));
        rows.reset();
        sorted->selected.assign(sorted->from.size(), 0);
        QMetaObject::invokeMethod(
            this,
            [this, cancelled, sorted] {
                if (!cancelled->load() && FSortJob && FSortJob->cancelled == cancelled)
                    applySort(std::move(*sorted));
                else
                    ReleaseInBackground(sorted);
            },
            Qt::QueuedConnection);
    });
}

void TFileGridModel::applySort(TSorted sorted)
{
    FSortJob.reset();
    emit sortingChanged(false);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    for (size_t i = 0; i < sorted.from.size(); ++i)
        sorted.selected[i] = FSelected[sorted.from[i]];
    FSelected.swap(sorted.selected);
    Fitems.swap(sorted.rows);
    ++FRowsStamp;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rows of before are the same records: only the list and its references go.
    ReleaseAllInBackground(std::move(sorted));
}

bool TFileGridModel::isSelected(int row) const
{
    return row >= 0 && row < int(FSelected.size()) && FSelected[row];
}

void TFileGridModel::setSelected(int row, bool value)
{
    ++FSelectionStamp;
    if (row >= 0 && row < int(FSelected.size()))
        FSelected[row] = value ? 1 : 0;
}

void TFileGridModel::toggleSelected(int row)
{
    setSelected(row, !isSelected(row));
}

void TFileGridModel::selectRange(int first, int last)
{
    ++FSelectionStamp;
    if (first > last)
        std::swap(first, last);
    first = std::max(first, 0);
    last = std::min(last, int(FSelected.size()) - 1);
    for (int row = first; row <= last; ++row)
        FSelected[row] = 1;
}

void TFileGridModel::selectAll()
{
    ++FSelectionStamp;
    std::fill(FSelected.begin(), FSelected.end(), 1);
}

void TFileGridModel::selectOnly(int row)
{
    ++FSelectionStamp;
    std::fill(FSelected.begin(), FSelected.end(), 0);
    setSelected(row, true);
}

TMusicFileList TFileGridModel::selectedRecords() const
{
    TMusicFileList result;
    result.reserve(selectedCount());
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (FSelected[i])
            result.push_back(Fitems[i]);
    return result;
}

TRecordAddresses TFileGridModel::selectedAddresses() const
{
    TRecordAddresses result;
    result.reserve(selectedCount());
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (FSelected[i])
            result.push_back(Fitems[i].get());
    return result;
}

std::size_t TFileGridModel::selectedCount() const
{
    return std::size_t(std::count(FSelected.begin(), FSelected.end(), char(1)));
}

bool TFileGridModel::anySelected() const
{
    return std::find(FSelected.begin(), FSelected.end(), char(1)) != FSelected.end();
}

int TFileGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Fitems.size());
}

int TFileGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TFileGridModel::data(const QModelIndex &index, int role) const
{
    const IMusicFileInfo &fi = record(index.row());
    const int id = columnId(index.column());
    if (!fi || id < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole: return TFileInfoManager::GetText(id, fi);
    case Qt::TextAlignmentRole: {
        const TGridColumnDef *def = FindGridColumn(id);
        return QVariant::fromValue(Qt::AlignVCenter | (def && def->rightAligned ? Qt::AlignRight : Qt::AlignLeft));
    }
    case Qt::ForegroundRole: return GetCellColor(*fi, id, isSelected(index.row()));
    case Qt::DecorationRole:
        if (id == gcStatus) {
            const int icon = statusIcon(fi);
            if (icon >= 0)
                return TStatusIcons::icon(icon);
        }
        return {};
    case Qt::ToolTipRole:
        if (ColumnHasVerdictHint(id)) {
            // A missing file shows its own hint once its test has answered.
            statusIcon(fi);
            const QString hint = VerdictHint(*fi);
            if (!hint.isEmpty())
                return QString(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        return {};
    default: return {};
    }
}

int TFileGridModel::statusIcon(const IMusicFileInfo &fi) const
{
    if (FCheckExistence && fi->existingStatus() < 0)
        FExistenceChecks.ask(fi);
    return GetStatusImageIndex(*fi, FCheckExistence);
}

void TFileGridModel::statusAnswered()
{
    if (FStatusChangePending)
        return;
    FStatusChangePending = true;
    QTimer::singleShot(0, this, [this] {
        FStatusChangePending = false;
        const int column = logicalColumnOf(gcStatus);
        if (column >= 0 && !Fitems.empty())
            emit dataChanged(index(0, column), index(int(Fitems.size()) - 1, column), {Qt::DecorationRole});
    });
}

Qt::ItemFlags TFileGridModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QVariant TFileGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const TGridColumnDef *def = FindGridColumn(columnId(section));
    if (!def)
        return {};
    switch (role) {
    case Qt::DisplayRole: return TResourceManager::LoadString(QString::fromLatin1(def->headerKey));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (def->rightAligned ? Qt::AlignRight : Qt::AlignLeft));
    default: return {};
    }
}
