/*
 * Hosts a borrowed panel in a window of its own and hands it back on closing. The constructor
 * places the window beside its owner, then lets a stored placement override that. Closing stores
 * the position, returns the panel and calls the callback, in that order; the window then deletes
 * itself, so the panel must have left it by then.
 */
#include "ui/uCoverForm.h"

#include "core/ResStrings.h"
#include "operations/uFormPlacement.h"

#include <QCloseEvent>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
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
    PlaceBeside(owner);
    RestoreFormPlacement(*this, kClassName, TFirstPlacement::AsDesigned);
}

void TCoverForm::PlaceBeside(const QWidget *owner)
{
    if (!owner)
        return;
    // Right of the main window where the screen has room, else at the screen's right edge.
    const QRect home = owner->frameGeometry();
    QPoint at(home.right() + WindowGap, home.top());
    if (const QScreen *screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // With a screen from 0 to 1919, a width of 300 and x at 1807, the right edge would be
        // 2107, so x becomes 1619.
        if (at.x() + width() > area.right())
            at.setX(std::max(area.left(), area.right() - width()));
    }
    move(at);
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
        SaveFormPlacement(*this, kClassName);
    } catch (const std::exception &) {
        // a position that cannot be stored is only lost
    }
}

void TCoverForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (FClosed)
        return;
    // Set before the work below, so that a second close event neither returns the panel nor calls
    // back again.
    FClosed = true;
    SavePosition();
    if (FPanel && FParentPanel)
        FParentPanel->addWidget(FPanel);
    if (FOnCloseEvent)
        FOnCloseEvent();
}
