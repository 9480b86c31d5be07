/*
 * Paints a grid cell in layers: row background, status icon, then text. Qt's own item painting is
 * not called, so its selection and focus marks do not appear; the row's state comes from the
 * view's current index and the model's flags. Nothing is stored between calls: each cell is read
 * anew from the model.
 */
#include "ui/uFileGridDelegate.h"

#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridVerdicts.h"
#include "ui/uStatusIcons.h"

#include <QPainter>
#include <QTableView>

namespace {
constexpr int TextMargin = 2;
constexpr int IconSize = 16;
} // namespace

TFileGridDelegate::TFileGridDelegate(QTableView *view, TFileGridModel *model)
    : QStyledItemDelegate(view), FView(view), FModel(model)
{
}

void TFileGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const IMusicFileInfo &fi = FModel->record(row);
    const int id = FModel->columnId(index.column());
    if (!fi || id < 0)
        return;

    const QPalette &palette = option.palette;
    // The current row wins over a selected one, and that over the alternate shade. Rows are
    // compared without columns, so the highlight runs across the whole row.
    if (FView->currentIndex().row() == row)
        painter->fillRect(option.rect, palette.color(QPalette::Active, QPalette::Highlight));
    else if (FModel->isSelected(row))
        painter->fillRect(option.rect, GridColors::SelectedRow);
    else if (option.features & QStyleOptionViewItem::Alternate)
        painter->fillRect(option.rect, palette.color(QPalette::AlternateBase));

    if (id == gcStatus) {
        const int icon = FModel->statusIcon(fi);
        if (icon >= 0) {
            // At most 16, less in a small cell: 12 wide and 20 high gives 10, drawn 1 from the
            // left and 5 from the top.
            const int size = std::min({IconSize, option.rect.height() - 2, option.rect.width() - 2});
            const QRect iconRect(option.rect.x() + (option.rect.width() - size) / 2,
                                 option.rect.y() + (option.rect.height() - size) / 2, size, size);
            TStatusIcons::icon(icon).paint(painter, iconRect);
        }
    }

    const QString text = TFileInfoManager::GetText(id, fi);
    if (text.isEmpty())
        return;
    const QRect textRect = option.rect.adjusted(TextMargin, 0, -TextMargin, 0);
    const TGridColumnDef *def = FindGridColumn(id);
    const Qt::Alignment align = Qt::AlignVCenter | (def && def->rightAligned ? Qt::AlignRight : Qt::AlignLeft);
    // The painter is shared by the cells, so font and pen are put back afterwards.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(GetCellColor(*fi, id, FModel->isSelected(row)));
    painter->drawText(textRect, int(align) | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}
