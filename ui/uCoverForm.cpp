#include "ui/uCoverForm.h"

#include "core/ResStrings.h"
#include "ui/uFormPosition.h"

#include <QCloseEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>

namespace {
const QString kClassName = QStringLiteral("TCoverForm");
}

TCoverForm::TCoverForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("CoverForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(MinClientWidth, MinClientHeight);
    resize(MinClientWidth + 90, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setWindowTitle(TResourceManager::LoadString(QStringLiteral("MSG_COVERART")));
    LoadFormPos(*this, kClassName);
}

void TCoverForm::undock(QWidget *panel, QSplitter *parentSplitter, std::function<void()> onClose)
{
    FPanel = panel;
    FParentPanel = parentSplitter;
    FOnCloseEvent = std::move(onClose);
    layout()->addWidget(panel);
    panel->show();
}

void TCoverForm::SavePosition() const
{
    try {
        SaveFormPos(*this, kClassName);
    } catch (const std::exception &) {
        // a position that cannot be stored is only lost
    }
}

void TCoverForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (FClosed)
        return;
    FClosed = true;
    SavePosition();
    if (FPanel && FParentPanel)
        FParentPanel->addWidget(FPanel);
    if (FOnCloseEvent)
        FOnCloseEvent();
}
