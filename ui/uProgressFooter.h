#pragma once
// The footer below the grid that long operations share: a status line, or a progress bar with
// its text and a cancel button. Hidden while nothing runs. Pressing cancel sets the flag that
// every long operation tests after each file.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressFooter : public QWidget {
    Q_OBJECT
public:
    explicit TProgressFooter(QWidget *parent = nullptr);

    // Shows the progress part (progress bar, text, cancel button) or the status part.
    void showProgress(bool progress);
    void setProgress(int position, int maximum, const QString &text);
    void setStatusText(const QString &text);
    void translate();

    bool cancelled() const { return FCancelled; }
    // Each command clears the flag when it starts.
    void setCancelled(bool value) { FCancelled = value; }

signals:
    void cancelClicked();

private:
    QWidget *PanelStatus;
    QWidget *PanelProgress;
    QLabel *lStatus;
    QLabel *lProgress;
    QProgressBar *ProgressBar;
    QPushButton *btCancel;
    bool FCancelled = false;
};
