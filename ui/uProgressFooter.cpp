/*
 * Shows the state of a long operation in one of two panels that take turns, with a cancel button
 * beside them. A counted run calls startSteps and then setStepsDone, which fills the bar, the
 * count and the times through setProgress and setTimeStats. Cancelling is only a flag here: a
 * click sets it and emits a signal, and the running operation has to look at it. The flag stays
 * set until setCancelled(false), which also enables the button again.
 */
#include "ui/uProgressFooter.h"

#include "core/ResStrings.h"
#include "ui/uRemainingTime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Turns milliseconds into days: 43,200,000 ms are 0.5.
constexpr double MsPerDay = 86400000.0;

QLabel *newLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Texts change several times a second: keep them from resizing the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

// The labels and the bar are created as children of the two panels, so the panels must stay
// declared before them in the class: members are initialised in the order of declaration.
TProgressFooter::TProgressFooter(QWidget *parent)
    : QWidget(parent), PanelStatus(new QWidget(this)), PanelProgress(new QWidget(this)),
      LabelProgress(newLabel(PanelStatus, "LabelProgress")), LabelProgress2(newLabel(PanelStatus, "LabelProgress2")),
      lProgress(newLabel(PanelProgress, "lProgress")), ProgressBar1(new QProgressBar(PanelProgress)),
      LabelTimeStats(newLabel(PanelProgress, "LabelTimeStats")), btCancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("PanelFooter"));
    PanelStatus->setObjectName(QStringLiteral("PanelStatus"));
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // A long folder name is cut in its middle, where it says least.
    LabelProgress2->setTextFormat(Qt::PlainText);
    // Plain text keeps a name that contains markup characters from being read as rich text.
    LabelProgress->setTextFormat(Qt::PlainText);
    lProgress->setTextFormat(Qt::PlainText);
    LabelTimeStats->setTextFormat(Qt::PlainText);
    LabelTimeStats->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar1->setTextVisible(true);
    // Qt replaces %p with the percentage; the sign after it is shown as it is.
    ProgressBar1->setFormat(QStringLiteral("%p%"));

    auto *statusLayout = new QHBoxLayout(PanelStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(LabelProgress, 2);
    statusLayout->addWidget(LabelProgress2, 5);
    auto *progressLayout = new QHBoxLayout(PanelProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(lProgress, 3);
    progressLayout->addWidget(ProgressBar1, 4);
    progressLayout->addWidget(LabelTimeStats, 3);
    // Both parts fill the footer; only one of them shows at a time.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(PanelStatus, 1);
    layout->addWidget(PanelProgress, 1);
    layout->addWidget(btCancel);
    PanelProgress->hide();
    connect(btCancel, &QPushButton::clicked, this, [this] {
        // Set before the signal goes out, so that a slot connected to it already finds cancelled()
        // true.
        FCancelled = true;
        btCancel->setEnabled(false);
        emit cancelClicked();
    });
    translate();
}

void TProgressFooter::showProgress(bool progress)
{
    PanelProgress->setVisible(progress);
    PanelStatus->setVisible(!progress);
}

bool TProgressFooter::progressShown() const
{
    // Asks whether the panel itself was hidden, not whether it is on screen, so the answer is
    // right even while the whole footer is hidden.
    return !PanelProgress->isHidden();
}

void TProgressFooter::setProgress(int position, int maximum, const QString &text)
{
    // A negative maximum becomes 0, which also keeps the limits of the clamp below in order.
    // Position 12 of 10 shows as 10. With a maximum of 0 the range is 0 to 0, which QProgressBar
    // shows as a busy indicator.
    const int top = std::max(maximum, 0);
    ProgressBar1->setRange(0, top);
    ProgressBar1->setValue(std::clamp(position, 0, top));
    lProgress->setText(text);
}

void TProgressFooter::setTimeStats(const QString &text)
{
    LabelTimeStats->setText(text);
}

void TProgressFooter::startSteps(int maximum)
{
    // Started first, because setStepsDone reads the clock for the elapsed time.
    FStepsClock.start();
    setStepsDone(0, maximum);
}

void TProgressFooter::setStepsDone(int done, int maximum)
{
    const QLocale locale;
    // The numbers are grouped as the user's locale does, such as "1,500 / 12,000" in English. The
    // text shows the counts as given; only the bar limits them.
    setProgress(done, maximum, locale.toString(done) + QStringLiteral(" / ") + locale.toString(maximum));
    // Without an earlier startSteps the clock is not valid, and the elapsed time counts as 0.
    setTimeStats(TimeStatsText(FStepsClock.isValid() ? FStepsClock.elapsed() / MsPerDay : 0, done, maximum));
}

void TProgressFooter::setStatusText(const QString &text)
{
    LabelProgress->setText(text);
}

void TProgressFooter::setStatusDetail(const QString &text)
{
    // Elided here rather than by the label, which would otherwise ask for the full width.
    const int width = std::max(LabelProgress2->width(), 200);
    // Cut to the label's present width, but to no less than 200 pixels, as the label may still be
    // narrow before its first layout. The text is not cut anew on resizing; the tooltip keeps it
    // whole.
    LabelProgress2->setText(LabelProgress2->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    LabelProgress2->setToolTip(text);
}

// Sets flag and button together, so that the button can be pressed exactly while no cancel is
// pending. Unlike a click, it emits no signal.
void TProgressFooter::setCancelled(bool value)
{
    FCancelled = value;
    btCancel->setEnabled(!value);
}

void TProgressFooter::translate()
{
    const QString cancel = TResourceManager::LoadString(QStringLiteral("MSG_CANCEL"));
    btCancel->setText(cancel);
    btCancel->setToolTip(cancel);
}
