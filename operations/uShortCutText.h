#pragma once
// Shortcuts are stored in their 16-bit form (a virtual key code in the low byte, Shift 0x2000,
// Ctrl 0x4000, Alt 0x8000) and shown and edited as Qt key sequences.

#include "core/uUserDefinedItem.h"

#include <QString>

// The 16-bit form of a key sequence text ("Ctrl+Shift+F5"), 0 when the text is no single key
// combination or the key has no 16-bit form.
TShortCut TextToShortCut(const QString &text);
// The key sequence text of a stored shortcut; empty for 0 or a code no key has.
QString ShortCutToText(TShortCut shortcut);
