/*
 * Carries a window's geometry between the widget and the settings through TFormPos. Saving hands
 * the current geometry to TRegistryEx. Restoring passes the same snapshot to loadFormPos and
 * applies the returned size, position and maximised state.
 */
#include "operations/uFormPlacement.h"

#include "core/uRegistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <climits>

namespace {

// Qt gives a widget without a maximum QWIDGETSIZE_MAX; TFormPos gets 0 for that, while a real
// limit such as 800 stays 800.
int constraint(int value)
{
    return value >= QWIDGETSIZE_MAX ? 0 : value;
}

TFormPos currentPlacement(const QWidget &form)
{
    TFormPos pos;
    pos.state = form.isMaximized() ? TFormPos::Maximized : form.isMinimized() ? TFormPos::Minimized : TFormPos::Normal;
    pos.left = form.x();
    pos.top = form.y();
    pos.clientWidth = form.width();
    pos.clientHeight = form.height();
    pos.minWidth = form.minimumWidth();
    pos.minHeight = form.minimumHeight();
    pos.maxWidth = constraint(form.maximumWidth());
    pos.maxHeight = constraint(form.maximumHeight());
    return pos;
}

} // namespace

void RestoreFormPlacement(QWidget &form, const QString &className, TFirstPlacement firstPlacement)
{
    // saveFormPos stores the four values together, so the width alone tells a placed window.
    const QString section = TRegistryEx::FormPosSection(className);
    if (TRegistryEx::ReadIntegerDefault(section, QStringLiteral("Width"), INT_MIN) == INT_MIN) {
        if (firstPlacement != TFirstPlacement::CentredOnScreen)
            return;
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // An area of 1920x1040 at 0,0 has its centre at 959,519, so a 400x300 form moves to
            // 759,369.
            form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
        }
        return;
    }
    const TFormPos pos = TRegistryEx::loadFormPos(className, currentPlacement(form), TRegistryEx::VirtualDesktop());
    form.resize(pos.clientWidth, pos.clientHeight);
    form.move(pos.left, pos.top);
    // Comes after resize and move, so the window has its normal geometry to return to. A stored
    // minimised state is not applied.
    if (pos.state == TFormPos::Maximized && form.maximumWidth() >= QWIDGETSIZE_MAX)
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
}

void SaveFormPlacement(const QWidget &form, const QString &className)
{
    TRegistryEx::saveFormPos(className, currentPlacement(form));
}
