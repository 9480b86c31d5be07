#include "ui/uCoverPanel.h"

TCoverPanel::TCoverPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PanelImage"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(100);
}
