/*
 * Lets the user reorder columns and tick the visible ones in a list that mirrors FChoices row by
 * row. FChoices holds the order, while the check marks live in the list items until Choices()
 * merges them. Each move first folds the marks into FChoices, then changes the order and rebuilds
 * the list. OK passes the merged result to the callback given to FillFromTree, if there is one.
 * Derived dialogs add rows through the top layout and override acceptChoices.
 */
#include "operations/fSelectColumnsFM.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// Drops inside the list follow the dialog's own index rules rather than Qt's, so the list
// reports the drop and the dialog moves the entry.
class TColumnList : public QListWidget {
public:
    std::function<void(int source, int target)> onDrop;

protected:
    // The row under the pointer becomes the target, and a drop on the empty area below the entries
    // means the last row. With 4 entries that is row 3.
    void dropEvent(QDropEvent *event) override
    {
        const int source = currentRow();
        const QListWidgetItem *under = itemAt(event->position().toPoint());
        const int target = under != nullptr ? row(under) : count() - 1;
        // With a move action Qt would remove the dragged row itself once the drag ends.
        // IgnoreAction prevents that, so the list changes through onDrop alone.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (source >= 0 && target != source && onDrop)
            onDrop(source, target);
    }
};

} // namespace

TSelectColumnsForm::TSelectColumnsForm(QWidget *owner) : TSelectColumnsForm(owner, QStringLiteral("TSelectColumnsForm"))
{
}

// A derived dialog has to pass its class name in, because the object still counts as a
// TSelectColumnsForm while this constructor runs.
TSelectColumnsForm::TSelectColumnsForm(QWidget *owner, const QString &className)
    : QDialog(owner), FPlacement(*this, className)
{
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_SELECT_COLUMNS"));
    auto *list = new TColumnList;
    list->onDrop = [this](int source, int target) { dropEntry(source, target); };
    lb = list;
    lb->setDragDropMode(QAbstractItemView::InternalMove);
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setMinimumSize(280, 480);
    connect(lb, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem *item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });

    sbMoveUp = new QToolButton;
    sbMoveUp->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
    sbMoveUp->setToolTip(text("MSG_MOVE_UP"));
    connect(sbMoveUp, &QToolButton::clicked, this, &TSelectColumnsForm::moveSelectedUp);
    sbMoveDown = new QToolButton;
    sbMoveDown->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
    sbMoveDown->setToolTip(text("MSG_MOVE_DOWN"));
    connect(sbMoveDown, &QToolButton::clicked, this, &TSelectColumnsForm::moveSelectedDown);

    btOK = new QPushButton(EscapeAmpersands(text("MSG_OK")));
    btOK->setDefault(true);
    // acceptChoices is virtual, so this connection also reaches the override of a derived dialog.
    connect(btOK, &QPushButton::clicked, this, &TSelectColumnsForm::acceptChoices);
    btCancel = new QPushButton(EscapeAmpersands(text("MSG_CANCEL")));
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *moves = new QVBoxLayout;
    moves->addWidget(sbMoveUp);
    moves->addWidget(sbMoveDown);
    moves->addStretch();
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(lb, 1);
    listRow->addLayout(moves);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    // Stays empty here. It is created in this constructor so that a derived constructor can
    // already fill it.
    FTopLayout = new QVBoxLayout;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(FTopLayout);
    layout->addLayout(listRow, 1);
    layout->addLayout(buttons);
    btOK->setFocus();
    FPlacement.Restore();
}

void TSelectColumnsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FPlacement.RestoreOnFirstShow())
        btOK->setFocus();
}

void TSelectColumnsForm::done(int result)
{
    FPlacement.Save();
    QDialog::done(result);
}

void TSelectColumnsForm::FillFromTree(const TColumnChoices &gridColumns, TApplyToTree applyToTree)
{
    FApplyToTree = std::move(applyToTree);
    setChoices(gridColumns);
}

void TSelectColumnsForm::setChoices(const TColumnChoices &choices)
{
    FChoices = choices;
    rebuildList(0);
}

// Row i of the list belongs to entry i of FChoices, since rebuildList creates them in step. The
// double bound keeps the index valid in both.
TColumnChoices TSelectColumnsForm::Choices() const
{
    TColumnChoices choices = FChoices;
    for (int i = 0; i < lb->count() && i < int(choices.size()); ++i)
        choices[i].visible = lb->item(i)->checkState() == Qt::Checked;
    return choices;
}

void TSelectColumnsForm::rebuildList(int selected)
{
    lb->clear();
    for (const TColumnChoice &choice : FChoices) {
        auto *item = new QListWidgetItem(choice.header, lb);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(choice.visible ? Qt::Checked : Qt::Unchecked);
    }
    // The clamp needs at least one row, as its upper limit would be -1 for an empty list. With 3
    // rows a request for row 5 selects row 2, and -1 selects row 0.
    if (lb->count() > 0)
        lb->setCurrentRow(std::clamp(selected, 0, lb->count() - 1));
}

void TSelectColumnsForm::moveSelectedUp()
{
    // The marks must be taken over before the rebuild, which clears the list and sets them again
    // from FChoices. Without this step a tick made since the last rebuild would be lost.
    FChoices = Choices();
    rebuildList(MoveColumnUp(FChoices, lb->currentRow()));
}

void TSelectColumnsForm::moveSelectedDown()
{
    FChoices = Choices();
    rebuildList(MoveColumnDown(FChoices, lb->currentRow()));
}

void TSelectColumnsForm::dropEntry(int source, int target)
{
    FChoices = Choices();
    // DropColumn changes the order in place and returns the row to select, and it runs before
    // rebuildList clears the list.
    rebuildList(DropColumn(FChoices, source, target));
}

void TSelectColumnsForm::acceptChoices()
{
    if (FApplyToTree)
        FApplyToTree(Choices());
    accept();
}
