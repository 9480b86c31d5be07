#pragma once
// Draws the grid's cells: the row backgrounds of the grid's own selection (the current row
// highlighted, other selected rows dark grey), the status icon and the cell text in its verdict
// colour.

#include <QStyledItemDelegate>

class QTableView;
class TFileGridModel;

class TFileGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TFileGridDelegate(QTableView *view, TFileGridModel *model);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QTableView *FView;
    TFileGridModel *FModel;
};
