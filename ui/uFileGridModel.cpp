#include "ui/uFileGridModel.h"

#include "core/ResStrings.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "ui/uGridVerdicts.h"
#include "ui/uStatusIcons.h"

#include <algorithm>
#include <unordered_set>

TFileGridModel::TFileGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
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

void TFileGridModel::setRows(TMusicFileList rows)
{
    beginResetModel();
    Fitems = std::move(rows);
    FSelected.assign(Fitems.size(), 0);
    endResetModel();
}

const IMusicFileInfo &TFileGridModel::record(int row) const
{
    static const IMusicFileInfo none;
    return row >= 0 && row < int(Fitems.size()) ? Fitems[row] : none;
}

int TFileGridModel::rowOfFile(const QString &filename) const
{
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (Fitems[i] && Fitems[i]->filename() == filename)
            return int(i);
    return -1;
}

void TFileGridModel::sortRows(int columnId, int direction)
{
    const auto selectedCount = std::count(FSelected.begin(), FSelected.end(), 1);
    std::unordered_set<const TMusicFileInfo *> selected;
    if (selectedCount > 0 && selectedCount < qsizetype(Fitems.size())) {
        selected.reserve(size_t(selectedCount));
        for (size_t i = 0; i < Fitems.size(); ++i)
            if (FSelected[i])
                selected.insert(Fitems[i].get());
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    TFileInfoManager::Sort(Fitems, columnId, direction);
    if (!selected.empty())
        for (size_t i = 0; i < Fitems.size(); ++i)
            FSelected[i] = selected.count(Fitems[i].get()) ? 1 : 0;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool TFileGridModel::isSelected(int row) const
{
    return row >= 0 && row < int(FSelected.size()) && FSelected[row];
}

void TFileGridModel::setSelected(int row, bool value)
{
    if (row >= 0 && row < int(FSelected.size()))
        FSelected[row] = value ? 1 : 0;
}

void TFileGridModel::toggleSelected(int row)
{
    setSelected(row, !isSelected(row));
}

void TFileGridModel::selectRange(int first, int last)
{
    if (first > last)
        std::swap(first, last);
    first = std::max(first, 0);
    last = std::min(last, int(FSelected.size()) - 1);
    for (int row = first; row <= last; ++row)
        FSelected[row] = 1;
}

void TFileGridModel::selectAll()
{
    std::fill(FSelected.begin(), FSelected.end(), 1);
}

void TFileGridModel::selectOnly(int row)
{
    std::fill(FSelected.begin(), FSelected.end(), 0);
    setSelected(row, true);
}

TMusicFileList TFileGridModel::selectedRecords() const
{
    TMusicFileList result;
    for (size_t i = 0; i < Fitems.size(); ++i)
        if (FSelected[i])
            result.push_back(Fitems[i]);
    return result;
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
    case Qt::DisplayRole:
        return TFileInfoManager::GetText(id, fi);
    case Qt::TextAlignmentRole: {
        const TGridColumnDef *def = FindGridColumn(id);
        return QVariant::fromValue(Qt::AlignVCenter | (def && def->rightAligned ? Qt::AlignRight : Qt::AlignLeft));
    }
    case Qt::ForegroundRole:
        return GetCellColor(*fi, id, isSelected(index.row()));
    case Qt::DecorationRole:
        if (id == gcStatus) {
            const int icon = GetStatusImageIndex(*fi, FCheckExistence);
            if (icon >= 0)
                return TStatusIcons::icon(icon);
        }
        return {};
    case Qt::ToolTipRole:
        if (ColumnHasVerdictHint(id)) {
            // The existence test runs first so that a missing file shows its own hint.
            GetStatusImageIndex(*fi, FCheckExistence);
            const QString hint = VerdictHint(*fi);
            if (!hint.isEmpty())
                return QString(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        return {};
    default:
        return {};
    }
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
    case Qt::DisplayRole:
        return TResourceManager::LoadString(QString::fromLatin1(def->headerKey));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (def->rightAligned ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}
