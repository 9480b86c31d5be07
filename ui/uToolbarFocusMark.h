#pragma once
// The mark of the toolbar button that has the keyboard focus (F10, then the arrows): a frame in
// a bright accent laid over the button's edge, which a switch that is on (drawn sunken, with a
// frame of its own) never shows, and which leaves that look as it is beneath. It follows the
// focus while the focus is on a button of the toolbar, and goes when the focus leaves it.

#include <QPointer>
#include <QWidget>

class QToolBar;

class TToolbarFocusMark : public QWidget {
public:
    // Lives as long as the toolbar.
    explicit TToolbarFocusMark(QToolBar &toolbar);

    // The frame's width in pixels.
    static constexpr int Width = 2;
    // The accent for a palette: its highlight, lightened on a dark window or darkened on a
    // light one until it stands out from the window by a contrast of 3:1 at least.
    static QColor MarkColor(const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *focused);
    void coverButton();

    QToolBar &FToolBar;
    QPointer<QWidget> FButton;
};
