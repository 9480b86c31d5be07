#pragma once
// The picker of a ready-made template for a user-defined item's URL field.

#include "operations/uDialogPlacement.h"

#include <QDialog>

class QListWidget;
class QPushButton;

class TSelectDefaultUrlForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDefaultUrlForm(QWidget *owner);

    // Selects the first template equal to text ignoring case; otherwise the selection stays.
    void trySelectitem(const QString &text);
    // The selected template; empty when none is selected.
    QString SelectedUrl() const;

    QListWidget *lbDefaultUrls = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *BtCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    TDialogPlacement FPlacement;
};
