#pragma once
// Sets the level of the log for this and later runs.

#include <QDialog>

class QPushButton;
class QRadioButton;

class TLogLevelForm : public QDialog {
    Q_OBJECT
public:
    explicit TLogLevelForm(QWidget *owner);

    // OK: the checked level goes to the log and the store.
    void Button1Click();

    QRadioButton *rDebug = nullptr, *rInfo = nullptr, *RWarn = nullptr, *RError = nullptr, *ROff = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
