/*
 * Captures a window's placement as a TFormPos and passes it to the registry store under a class
 * name, or applies a stored one to the window.
 */
#include "ui/uFormPosition.h"

#include "core/uRegistry.h"

#include <QWidget>

namespace {

TFormPos currentPos(const QWidget &window)
{
    TFormPos pos;
    if (window.isMaximized())
        pos.state = TFormPos::Maximized;
    else if (window.isMinimized())
        pos.state = TFormPos::Minimized;
    // While maximised, geometry() is the enlarged rectangle, so the one the window returns to is
    // taken instead.
    const QRect client = window.isMaximized() ? window.normalGeometry() : window.geometry();
    pos.left = client.left();
    pos.top = client.top();
    pos.clientWidth = client.width();
    pos.clientHeight = client.height();
    pos.minWidth = window.minimumWidth();
    pos.minHeight = window.minimumHeight();
    const int big = QWIDGETSIZE_MAX;
    // Qt's no-limit size is passed on as 0.
    pos.maxWidth = window.maximumWidth() >= big ? 0 : window.maximumWidth();
    pos.maxHeight = window.maximumHeight() >= big ? 0 : window.maximumHeight();
    return pos;
}

} // namespace

void LoadFormPos(QWidget &window, const QString &className)
{
    // A missing "Width" reads as -1 and stands for a placement never stored.
    if (TRegistryEx::ReadIntegerDefault(TRegistryEx::FormPosSection(className), QStringLiteral("Width"), -1) < 0)
        return;
    const TFormPos current = currentPos(window);
    const TFormPos pos = TRegistryEx::loadFormPos(className, current, TRegistryEx::VirtualDesktop());
    // Set before maximising, so that leaving the maximised state returns here.
    window.setGeometry(pos.left, pos.top, pos.clientWidth, pos.clientHeight);
    if (pos.state == TFormPos::Maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SaveFormPos(const QWidget &window, const QString &className)
{
    TRegistryEx::saveFormPos(className, currentPos(window));
}
