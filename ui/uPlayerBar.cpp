#include "ui/uPlayerBar.h"

#include "core/ResStrings.h"
#include "ui/uMainActions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

TPlayerBar::TPlayerBar(TMainActions &actions, QWidget *parent)
    : QWidget(parent)
    , LabelArtist(new QLabel(this))
    , LabelTitle(new QLabel(this))
    , lArtist(new QLabel(this))
    , lTitle(new QLabel(this))
{
    setObjectName(QStringLiteral("PanelPlayerOuter"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    for (QAction *action : {actions.acPrev, actions.acStop, actions.acPlayPause, actions.acNext}) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setIconSize(QSize(22, 22));
        layout->addWidget(button);
    }
    auto *labels = new QGridLayout;
    labels->setHorizontalSpacing(8);
    labels->setVerticalSpacing(0);
    labels->addWidget(LabelArtist, 0, 0);
    labels->addWidget(lArtist, 0, 1);
    labels->addWidget(LabelTitle, 1, 0);
    labels->addWidget(lTitle, 1, 1);
    labels->setColumnStretch(1, 1);
    layout->addSpacing(8);
    layout->addLayout(labels, 1);
    for (QLabel *caption : {LabelArtist, LabelTitle})
        caption->setEnabled(false);
    translate();
}

void TPlayerBar::translate()
{
    LabelArtist->setText(TResourceManager::LoadString(QStringLiteral("MSG_ARTIST")));
    LabelTitle->setText(TResourceManager::LoadString(QStringLiteral("MSG_TITLE")));
}
