/*
 * Filters the events of the whole application to hold back typing aimed at widgets other than one
 * line edit, and replays it into that box on destruction. It must be created while the box still
 * has the focus, before the question opens.
 */
#include "ui/uKeptTyping.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

TKeptTyping::TKeptTyping() : FBox(qobject_cast<QLineEdit *>(QApplication::focusWidget()))
{
    if (FBox)
        qApp->installEventFilter(this);
}

TKeptTyping::~TKeptTyping()
{
    qApp->removeEventFilter(this);
    // The QPointer is null if the box was destroyed meanwhile; the kept keys are then dropped.
    if (!FBox)
        return;
    for (const TKey &kept : FKept) {
        QKeyEvent press(QEvent::KeyPress, kept.key, kept.modifiers, kept.text);
        QCoreApplication::sendEvent(FBox, &press);
        QKeyEvent release(QEvent::KeyRelease, kept.key, kept.modifiers, kept.text);
        QCoreApplication::sendEvent(FBox, &release);
    }
}

bool TKeptTyping::isTyping(const QKeyEvent &key)
{
    // Shift is not in the mask, so capitals count as typing.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Backspace)
        return true;
    const QString text = key.text();
    // Enter yields a control character, which is not printable, so it still reaches the question.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

bool TKeptTyping::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !FBox || watched == FBox
        || !watched->isWidgetType())
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease) {
        // A kept blank's release would otherwise press the question's focused button.
        const auto held = std::find(FHeld.begin(), FHeld.end(), key.key());
        if (held == FHeld.end())
            return false;
        // Auto-repeat sends releases while the key is down; the key stays held until the real one.
        if (!key.isAutoRepeat())
            FHeld.erase(held);
        return true;
    }
    if (!isTyping(key))
        return false;
    FKept.push_back({key.key(), key.modifiers(), key.text()});
    if (std::find(FHeld.begin(), FHeld.end(), key.key()) == FHeld.end())
        FHeld.push_back(key.key());
    return true;
}
