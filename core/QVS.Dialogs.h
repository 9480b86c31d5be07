#pragma once
// The program's own modal message box.

#include <QDialog>
#include <QFlags>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// Kind of message: chooses the header text and the picture.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a box; combine them as a set: mbYes | mbNo, or TMsgDlgButtons{mbOK, mbHelp}.
enum TMsgDlgBtn : unsigned { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbHelp = 0x10 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Modal results of the box.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrHelp = 9;

// Shows the box and returns the modal result of the button pressed (mrOk, mrCancel, mrYes, mrNo,
// mrHelp); closing the window through its frame gives mrCancel. The help context is ignored.
// Called from a worker thread, the box is shown on the UI thread and the worker waits for it.
int ShowMessageDialog(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext = 0);
// ShowMessageDialog(text, mtInformation, mbOK).
int ShowInfoMessage(const QString &text);
// ShowMessageDialog(text, mtError, mbOK).
int ShowErrorMessage(const QString &text);

// Test hook: while set, ShowMessageDialog shows no window and returns the responder's answer.
// Pass an empty function to show real boxes again.
using TMessageDialogResponder = std::function<int(const QString &text, TMsgDlgType kind)>;
void SetMessageDialogResponder(TMessageDialogResponder responder);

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
    QPushButton *foc = nullptr;          // the button focused when shown
    bool FResizing = false;
};
