/*
 * Translates shortcuts between key sequence text and their stored number. QKeySequence parses the
 * text, keyCode supplies the key byte and the modifiers become flag bits; the way back splits the
 * number again, asks qtKey for the key and lets Qt write the text. Both directions read
 * kNamedKeys, so a key added there works both ways. Failure is a plain value: 0 in one direction,
 * an empty string in the other.
 */
#include "operations/uShortCutText.h"

#include <QKeySequence>

#include <array>
#include <utility>

namespace {

constexpr TShortCut kShift = 0x2000;
constexpr TShortCut kCtrl = 0x4000;
constexpr TShortCut kAlt = 0x8000;
constexpr TShortCut kKeyMask = 0x00FF;

// Keys whose virtual key codes are not simply their letter, digit or function number.
constexpr std::array<std::pair<Qt::Key, TShortCut>, 26> kNamedKeys{{
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},          {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},          {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},        {Qt::Key_Down, 0x28},      {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},     {Qt::Key_Minus, 0xBD},
    {Qt::Key_Period, 0xBE},    {Qt::Key_Slash, 0xBF},        {Qt::Key_Semicolon, 0xBA}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
}};

TShortCut keyCode(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return TShortCut(0x41 + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return TShortCut(0x30 + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return TShortCut(0x70 + (key - Qt::Key_F1));
    for (const auto &[named, code] : kNamedKeys)
        if (named == key)
            return code;
    return 0;
}

Qt::Key qtKey(TShortCut code)
{
    // These ranges mirror keyCode and must change together with it; 0x87 is 0x70 + 23, which is
    // F24.
    if (code >= 0x41 && code <= 0x5A)
        return Qt::Key(Qt::Key_A + (code - 0x41));
    if (code >= 0x30 && code <= 0x39)
        return Qt::Key(Qt::Key_0 + (code - 0x30));
    if (code >= 0x70 && code <= 0x87)
        return Qt::Key(Qt::Key_F1 + (code - 0x70));
    // The first match wins: 0x0D belongs to both Return and Enter and comes back as Return,
    // because that pair is listed first.
    for (const auto &[named, namedCode] : kNamedKeys)
        if (namedCode == code)
            return named;
    return Qt::Key_unknown;
}

} // namespace

TShortCut TextToShortCut(const QString &text)
{
    // Native text is tried first because ShortCutToText writes that form; the portable spelling is
    // the fallback. An empty text counts 0 combinations and "Ctrl+K, Ctrl+C" counts 2, so both end
    // as 0.
    QKeySequence sequence = QKeySequence::fromString(text.trimmed(), QKeySequence::NativeText);
    if (sequence.count() != 1)
        sequence = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    if (sequence.count() != 1)
        return 0;
    const QKeyCombination combination = sequence[0];
    const TShortCut code = keyCode(combination.key());
    if (code == 0)
        return 0;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // A modifier without a flag bit, such as Meta, refuses the whole shortcut instead of being
    // dropped. The keypad modifier passes but is not stored.
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier))
        return 0;
    // The flags lie above the key byte, so they combine without touching it: Ctrl+Shift+F5 is 0x74
    // | 0x2000 | 0x4000 = 0x6074.
    TShortCut result = code;
    if (modifiers & Qt::ShiftModifier)
        result |= kShift;
    if (modifiers & Qt::ControlModifier)
        result |= kCtrl;
    if (modifiers & Qt::AltModifier)
        result |= kAlt;
    return result;
}

QString ShortCutToText(TShortCut shortcut)
{
    const Qt::Key key = qtKey(shortcut & kKeyMask);
    // A stray bit such as 0x1000 makes the value unreadable as a whole, so no text is shown for a
    // shortcut that differs from the stored one.
    if (key == Qt::Key_unknown || (shortcut & ~(kKeyMask | kShift | kCtrl | kAlt)) != 0)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (shortcut & kShift)
        modifiers |= Qt::ShiftModifier;
    if (shortcut & kCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortcut & kAlt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, key)).toString(QKeySequence::NativeText);
}
