#pragma once
// The footer below the grid that long operations share: a status part (what is being done and
// on which folder) or a progress part (what is being done, a bar with the files done of the
// files found, elapsed and remaining time), and a cancel button beside either. Hidden while
// nothing runs. Pressing cancel sets the flag that every long operation tests after each file
// and disables the button until the next operation clears the flag.

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressFooter : public QWidget {
    Q_OBJECT
public:
    explicit TProgressFooter(QWidget *parent = nullptr);

    // Shows the progress part or the status part.
    void showProgress(bool progress);
    bool progressShown() const;
    // The bar and the text before it.
    void setProgress(int position, int maximum, const QString &text);
    // The text after the bar (elapsed and remaining time).
    void setTimeStats(const QString &text);
    // A run over a known number of files: startSteps shows none done and starts the clock;
    // setStepsDone shows "done / maximum" with the elapsed and remaining time since then.
    void startSteps(int maximum);
    void setStepsDone(int done, int maximum);
    // The status part's two lines: what is being done, and where.
    void setStatusText(const QString &text);
    void setStatusDetail(const QString &text);
    void translate();

    bool cancelled() const { return FCancelled; }
    // Each command clears the flag when it starts, which enables the button again.
    void setCancelled(bool value);

    // For the window's tests and commands.
    QLabel *statusLabel() const { return LabelProgress; }
    QLabel *detailLabel() const { return LabelProgress2; }
    QLabel *progressLabel() const { return lProgress; }
    QLabel *timeStatsLabel() const { return LabelTimeStats; }
    QProgressBar *progressBar() const { return ProgressBar1; }
    QPushButton *cancelButton() const { return btCancel; }

signals:
    void cancelClicked();

private:
    QWidget *PanelStatus;
    QWidget *PanelProgress;
    QLabel *LabelProgress;
    QLabel *LabelProgress2;
    QLabel *lProgress;
    QProgressBar *ProgressBar1;
    QLabel *LabelTimeStats;
    QPushButton *btCancel;
    bool FCancelled = false;
    QElapsedTimer FStepsClock;
};
