#pragma once
// Single-byte code pages used by tag formats and playlists. The "system ANSI code page" of
// the tag formats is fixed to Windows-1252 on every platform.

#include <QByteArray>
#include <QString>

// Every byte decodes to one character; the five bytes Windows-1252 leaves undefined
// (81, 8D, 8F, 90, 9D) decode to the C1 control of the same code, so decoding is total.
QString Windows1252ToString(const QByteArray &bytes);

// Characters the code page lacks become '?' (one per character, surrogate pairs included).
// lossless, when given, tells whether every character was representable.
QByteArray StringToWindows1252(const QString &text, bool *lossless = nullptr);

// True when the text converts to Windows-1252 without replacement.
bool IsWindows1252Lossless(const QString &text);

// ISO-8859-1: every byte is the character of the same code.
QString Latin1ToString(const QByteArray &bytes);

// Characters above U+00FF become '?'.
QByteArray StringToLatin1(const QString &text, bool *lossless = nullptr);
