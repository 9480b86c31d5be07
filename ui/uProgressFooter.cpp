#include "ui/uProgressFooter.h"

#include "core/ResStrings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TProgressFooter::TProgressFooter(QWidget *parent)
    : QWidget(parent)
    , PanelStatus(new QWidget(this))
    , PanelProgress(new QWidget(this))
    , lStatus(new QLabel(PanelStatus))
    , lProgress(new QLabel(PanelProgress))
    , ProgressBar(new QProgressBar(PanelProgress))
    , btCancel(new QPushButton(PanelProgress))
{
    setObjectName(QStringLiteral("PanelFooter"));
    auto *statusLayout = new QHBoxLayout(PanelStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(lStatus, 1);
    auto *progressLayout = new QHBoxLayout(PanelProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(lProgress, 1);
    progressLayout->addWidget(ProgressBar, 2);
    progressLayout->addWidget(btCancel);
    // Both parts fill the footer; only one of them shows at a time.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(PanelStatus);
    layout->addWidget(PanelProgress);
    PanelProgress->hide();
    connect(btCancel, &QPushButton::clicked, this, [this] {
        FCancelled = true;
        emit cancelClicked();
    });
    translate();
}

void TProgressFooter::showProgress(bool progress)
{
    PanelProgress->setVisible(progress);
    PanelStatus->setVisible(!progress);
}

void TProgressFooter::setProgress(int position, int maximum, const QString &text)
{
    ProgressBar->setRange(0, std::max(maximum, 0));
    ProgressBar->setValue(std::clamp(position, 0, std::max(maximum, 0)));
    lProgress->setText(text);
}

void TProgressFooter::setStatusText(const QString &text)
{
    lStatus->setText(text);
}

void TProgressFooter::translate()
{
    const QString cancel = TResourceManager::LoadString(QStringLiteral("MSG_CANCEL"));
    btCancel->setText(cancel);
    btCancel->setToolTip(cancel);
}
