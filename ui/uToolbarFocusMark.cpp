/*
 * Draws a frame over the toolbar button that has the focus. The application's focusChanged signal
 * drives follow, which picks the button and watches its events; coverButton then lays this widget
 * over it, and does so again whenever the button moves, resizes, shows or hides.
 */
#include "ui/uToolbarFocusMark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace {

// A focus mark must stand out as text does, not only as a large shape may (3:1).
constexpr double kMinContrast = 4.5;
// Bounds the search in MarkColor, which ends after 40 steps even if the contrast is not reached.
constexpr int kMaxSteps = 40;
constexpr int kStepPercent = 110;

// The relative luminance of a colour in sRGB, as contrast ratios are defined on it.
double luminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, because the weights below apply to linear light.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The order of the colours does not matter. The result runs from 1 for equal colours to 21 for
// black on white (1.05 / 0.05).
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TToolbarFocusMark::TToolbarFocusMark(QToolBar &toolbar) : QWidget(&toolbar), FToolBar(toolbar)
{
    // The mark lies on top of the button, so clicks have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

QColor TToolbarFocusMark::MarkColor(const QPalette &palette)
{
    // The Active group is named so that the accent stays the same while the window is inactive.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const bool darkWindow = luminance(window) < 0.5;
    QColor mark = palette.color(QPalette::Active, QPalette::Highlight);
    for (int step = 0; step < kMaxSteps && contrast(mark, window) < kMinContrast; ++step)
        mark = darkWindow ? mark.lighter(kStepPercent) : mark.darker(kStepPercent);
    return mark;
}

void TToolbarFocusMark::follow(QWidget *focused)
{
    auto *button = qobject_cast<QToolButton *>(focused);
    if (button == FButton)
        return;
    // Stop watching the old button, or its later moves would still reach this filter.
    if (FButton)
        FButton->removeEventFilter(this);
    // Only direct children of this toolbar count; a tool button elsewhere clears the mark.
    FButton = button && button->parentWidget() == &FToolBar ? button : nullptr;
    if (!FButton) {
        hide();
        return;
    }
    FButton->installEventFilter(this);
    coverButton();
}

void TToolbarFocusMark::coverButton()
{
    if (!FButton || !FButton->isVisible()) {
        hide();
        return;
    }
    // Mark and button share the toolbar as parent, so the geometry needs no mapping.
    setGeometry(FButton->geometry());
    raise();
    show();
    update();
}

bool TToolbarFocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FButton) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: coverButton(); break;
        default: break;
        }
    }
    // The event is only observed: the button still receives it.
    return QWidget::eventFilter(watched, event);
}

void TToolbarFocusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = MarkColor(palette());
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), Width), color);
    // QRect::bottom() is top + height - 1, hence the + 1: at height 30 and width 2 the bar starts
    // at 28 and covers rows 28 and 29.
    painter.fillRect(QRect(r.left(), r.bottom() - Width + 1, r.width(), Width), color);
    // The side bars leave out the corners, which the top and bottom bars have painted.
    painter.fillRect(QRect(r.left(), r.top() + Width, Width, r.height() - 2 * Width), color);
    painter.fillRect(QRect(r.right() - Width + 1, r.top() + Width, Width, r.height() - 2 * Width), color);
}
