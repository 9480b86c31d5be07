#pragma once
// The toolbar from the keyboard, as desktop programs offer it: F10 puts the focus on its first
// button, the arrow keys (and Home, End) move among the buttons that can act, Enter or Space
// presses one, Esc gives the focus back to where it was; the focused button wears a mark of its
// own (TToolbarFocusMark). Shift+F10 opens the context menu of the focused part, as the Menu key
// does. The buttons stay out of the Tab order. Each button's tooltip names its action's key,
// whoever set the tooltip or the key.

#include <QObject>
#include <QPointer>

class QAction;
class QToolBar;
class QToolButton;
class QWidget;

class TToolbarKeyboard : public QObject {
    Q_OBJECT
public:
    // window: where F10 and Shift+F10 are heard; the object lives as long as the toolbar.
    TToolbarKeyboard(QWidget &window, QToolBar &toolbar);

    void FocusToolbar();
    // The context menu of the focused widget, at its current item or text cursor.
    static void OpenContextMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The visible, enabled buttons of the toolbar, left to right.
    QList<QToolButton *> ReachableButtons() const;
    void MoveFocus(QToolButton *from, int key);
    static void NameShortcutInToolTip(QAction *action);

    QToolBar &FToolBar;
    QPointer<QWidget> FReturnTo;
};
