#pragma once
// A question that opens while the user types into a box (the search box, when the typing pause
// runs the search) takes the keyboard from it. While a TKeptTyping lives, what is typed into
// the question (characters, blanks, Backspace) goes on into that box instead: no letter is lost
// however fast the user types, and no blank or letter meant for the box answers the question.
// The other keys (Enter, Esc, Tab, arrows, Alt with a letter) still answer it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QKeyEvent;
class QLineEdit;

class TKeptTyping : public QObject {
public:
    // Keeps the typing for the line edit that has the keyboard focus now; nothing when none has.
    TKeptTyping();
    // Types what was kept into the box, as the user typed it.
    ~TKeptTyping() override;
    TKeptTyping(const TKeptTyping &) = delete;
    TKeptTyping &operator=(const TKeptTyping &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the key is typing meant for the box.
    static bool isTyping(const QKeyEvent &key);

    struct TKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    QPointer<QLineEdit> FBox;
    std::vector<TKey> FKept;
    std::vector<int> FHeld; // keys whose press was kept: their release is the box's too
};
