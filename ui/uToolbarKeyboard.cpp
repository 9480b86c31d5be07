/*
 * Gives the toolbar its keyboard control. F10 runs FocusToolbar, which remembers the focused
 * widget and installs this object as event filter on the buttons; from then on eventFilter handles
 * the keys pressed on a focused button, moving the focus, clicking, or handing it back. Apart from
 * this, the tooltips of the actions present at construction are kept in step with their shortcuts.
 */
#include "ui/uToolbarKeyboard.h"

#include "ui/uToolbarFocusMark.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

TToolbarKeyboard::TToolbarKeyboard(QWidget &window, QToolBar &toolbar) : QObject(&toolbar), FToolBar(toolbar)
{
    auto *toToolbar = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    toToolbar->setContext(Qt::WindowShortcut);
    connect(toToolbar, &QShortcut::activated, this, &TToolbarKeyboard::FocusToolbar);
    auto *contextMenu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    contextMenu->setContext(Qt::WindowShortcut);
    connect(contextMenu, &QShortcut::activated, this, &TToolbarKeyboard::OpenContextMenu);
    // The toolbar is the mark's parent and deletes it.
    new TToolbarFocusMark(toolbar);
    for (QAction *action : toolbar.actions()) {
        NameShortcutInToolTip(action);
        // Setting the tooltip emits changed again, so this slot re-enters NameShortcutInToolTip;
        // the comparisons there end the cycle.
        connect(action, &QAction::changed, this, [action] { NameShortcutInToolTip(action); });
    }
}

// Keeps the plain hint in one property and the composed text in another: hint "Play" with Ctrl+P
// gives "Play (Ctrl+P)". A tooltip that differs from the composed text was set by someone else and
// becomes the new hint. Without the stored hint, each change would append the key once more.
void TToolbarKeyboard::NameShortcutInToolTip(QAction *action)
{
    // The tooltip last composed here tells a new hint (a language change) from our own.
    static const char *const Composed = "qvComposedToolTip";
    static const char *const Hint = "qvHint";
    if (action->toolTip() != action->property(Composed).toString())
        action->setProperty(Hint, action->toolTip());
    const QString hint = action->property(Hint).toString();
    const QKeySequence key = action->shortcut();
    const QString composed =
        key.isEmpty() ? hint : hint + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
    // Stored before setToolTip, because the nested call must already find the new text here;
    // otherwise it would take "Play (Ctrl+P)" for a hint.
    action->setProperty(Composed, composed);
    if (action->toolTip() != composed)
        action->setToolTip(composed);
}

QList<QToolButton *> TToolbarKeyboard::ReachableButtons() const
{
    QList<QToolButton *> buttons;
    for (QAction *action : FToolBar.actions()) {
        // Separators and embedded widgets of other kinds fail the cast and are skipped.
        auto *button = qobject_cast<QToolButton *>(FToolBar.widgetForAction(action));
        if (button && button->isVisible() && button->isEnabled())
            buttons << button;
    }
    return buttons;
}

void TToolbarKeyboard::FocusToolbar()
{
    const QList<QToolButton *> buttons = ReachableButtons();
    if (buttons.isEmpty() || !FToolBar.isEnabled())
        return;
    QWidget *focused = QApplication::focusWidget();
    // A second F10 with the focus already in the toolbar must not replace the place to return to.
    if (focused && !FToolBar.isAncestorOf(focused))
        FReturnTo = focused;
    // The buttons come and go with the settings (the user's own ones): each is watched anew.
    for (QToolButton *button : buttons)
        button->installEventFilter(this);
    buttons.first()->setFocus(Qt::ShortcutFocusReason);
}

void TToolbarKeyboard::MoveFocus(QToolButton *from, int key)
{
    const QList<QToolButton *> buttons = ReachableButtons();
    if (buttons.isEmpty())
        return;
    // Gives -1 when the button has just been hidden or disabled; the arrows then go to the first
    // one.
    const qsizetype at = buttons.indexOf(from);
    const qsizetype count = buttons.size();
    qsizetype next = 0;
    switch (key) {
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = count - 1; break;
    case Qt::Key_Left:
    // Adding count keeps the remainder from going negative: with 5 buttons, left of 0 is (0 + 5 -
    // 1) % 5 = 4.
    case Qt::Key_Up: next = at < 0 ? 0 : (at + count - 1) % count; break;
    default: next = at < 0 ? 0 : (at + 1) % count; break;
    }
    // Covers a button that appeared after F10. Installing the same filter twice does not make it
    // run twice.
    buttons[next]->installEventFilter(this);
    buttons[next]->setFocus(Qt::ShortcutFocusReason);
}

bool TToolbarKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || event->type() != QEvent::KeyPress || !button->hasFocus())
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keys of the number pad carry KeypadModifier and are accepted; with Ctrl, Alt or Shift a key
    // keeps its usual meaning.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: MoveFocus(button, key->key()); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: button->click(); return true;
    case Qt::Key_Escape:
        // FReturnTo is a QPointer, so it is null once that widget has been deleted, and the window
        // takes the focus instead.
        if (FReturnTo)
            FReturnTo->setFocus(Qt::ShortcutFocusReason);
        else
            FToolBar.window()->setFocus(Qt::ShortcutFocusReason);
        return true;
    default: return QObject::eventFilter(watched, event);
    }
}

void TToolbarKeyboard::OpenContextMenu()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !focused->isEnabled())
        return;
    // Where the Menu key puts it: at the focused widget's current item or text cursor.
    const QPoint pos = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // The event needs the position twice: in the widget's own coordinates and on the screen.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pos, focused->mapToGlobal(pos), Qt::NoModifier);
    QApplication::sendEvent(focused, &menuEvent);
}
