#pragma once
// The program's own message box as a widget; ShowMessageDialog shows it through the widget
// user-interface services.

#include "core/QVS.Dialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The box itself. One per call; ShowMessageDialog creates, shows and releases it.
class TMessageDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageDialogForm(QWidget *parent = nullptr);

    // Header, picture, text, buttons, size and position for one message.
    void Prepare(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons);

    QLabel *header() const { return lHeader; }
    QLabel *message() const { return lMessage; }
    QLabel *picture() const { return Image1; }
    // bt1 is the rightmost button, bt3 the leftmost.
    QPushButton *button(int index) const;

public slots:
    void done(int result) override;
    // Closing through the window frame answers mrCancel.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Role { Yes, No, OK, Cancel, Help };
    void setRole(QPushButton *button, Role role);
    void setPicture(TMsgDlgType kind);
    void doResize();
    void placeButtons();
    void moveFocus(bool left);

    QLabel *Image1;
    QLabel *lHeader;
    QLabel *lMessage;
    QPushButton *bt1;
    QPushButton *bt2;
    QPushButton *bt3;
    QPushButton *cancelButton = nullptr; // the button that Escape presses
    QPushButton *okButton = nullptr;
    QPushButton *foc = nullptr; // the button focused when shown
    bool FResizing = false;
};
