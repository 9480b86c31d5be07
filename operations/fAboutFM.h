#pragma once
// The about box: version, credits and links. A double click on the version opens today's log
// file, one on the slogan the log-level dialog.

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *owner);

    // Opens today's log file through the shell, which reports a missing file itself.
    static void OpenLogFile();
    // The log-level dialog, owned by this box.
    void Label7DblClick();

    QLabel *LabelVersion = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *btClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
