#pragma once
// The column chooser: which grid columns are shown and in which order. It edits a copy of the
// grid's columns; OK hands the list back to the grid through applyToTree.

#include "operations/uColumnChoices.h"
#include "operations/uDialogPlacement.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QListWidgetItem;
class QToolButton;
class QPushButton;
class QVBoxLayout;

class TSelectColumnsForm : public QDialog {
    Q_OBJECT
public:
    using TApplyToTree = std::function<void(const TColumnChoices &)>;

    explicit TSelectColumnsForm(QWidget *owner);

    // Fills the list from the grid's columns in display order; a non-empty applyToTree makes OK
    // write the list back into the grid.
    void FillFromTree(const TColumnChoices &gridColumns, TApplyToTree applyToTree = {});
    // The list as edited: order, and visibility from the check marks.
    TColumnChoices Choices() const;

    // For tests and the keyboard: the list's own moves.
    void moveSelectedUp();
    void moveSelectedDown();
    void dropEntry(int source, int target);

protected:
    // A derived dialog keeps its window position under its own class name.
    TSelectColumnsForm(QWidget *owner, const QString &className);
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // Derived dialogs put their own rows above the list.
    QVBoxLayout *topLayout() const { return FTopLayout; }
    void setChoices(const TColumnChoices &choices);
    QPushButton *okButton() const { return btOK; }
    virtual void acceptChoices();

private:
    void rebuildList(int selected);

    QVBoxLayout *FTopLayout = nullptr;
    QListWidget *lb = nullptr;
    QToolButton *sbMoveUp = nullptr;
    QToolButton *sbMoveDown = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    TColumnChoices FChoices;
    TApplyToTree FApplyToTree;
    TDialogPlacement FPlacement;
};
