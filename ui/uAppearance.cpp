/*
 * Gives the application its dark look in one call: a style that draws through Fusion, a palette
 * set colour by colour, and the Breeze icon themes. The style replaces one step alone, the making
 * of a disabled icon's pixmap, and leaves the rest to Fusion.
 */
#include "ui/uAppearance.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// Fusion greys a disabled icon, which leaves the light icons of a dark theme as bright as
// enabled ones: a disabled command is drawn faint instead.
class TDarkStyle : public QProxyStyle {
public:
    TDarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *option) const override
    {
        if (mode != QIcon::Disabled)
            return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
        QPixmap faint(pixmap.size());
        // The size above is in device pixels, so the ratio must be copied too: a 32 pixel icon at
        // ratio 2 then still shows as 16 units wide.
        faint.setDevicePixelRatio(pixmap.devicePixelRatio());
        // A new pixmap holds undefined pixels; they are cleared before the icon is painted over
        // them.
        faint.fill(Qt::transparent);
        QPainter painter(&faint);
        painter.setOpacity(0.3);
        painter.drawPixmap(0, 0, pixmap);
        return faint;
    }
};

} // namespace

QPalette DarkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor alternate(38, 38, 41);
    const QColor text(220, 220, 220);
    const QColor disabledText(120, 120, 120);
    const QColor highlight(38, 79, 120);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(58, 58, 62));
    p.setColor(QPalette::Mid, QColor(36, 36, 38));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Link, QColor(110, 170, 240));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    // A colour set without a group goes to all groups, the disabled one included, so the disabled
    // colours must come after the lines above or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(60, 60, 64));
    return p;
}

void ApplyDarkAppearance(QApplication &app)
{
    // The application takes ownership of the style, so it is not deleted here.
    app.setStyle(new TDarkStyle);
    app.setPalette(DarkPalette());

    // Light glyphs for the dark window.
    QIcon::setThemeName(QStringLiteral("breeze-dark"));
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}
