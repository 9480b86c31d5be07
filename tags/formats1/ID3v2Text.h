#pragma once
// Text helpers of the ID3v2 frames: language IDs, time-stamp texts, the genre decoder and the
// line splitting of string lists. The text accessors themselves are TID3v2Frames methods
// (ID3v2Library.h), implemented in ID3v2Text.cpp.

#include "tags/formats1/ID3v2Helpers.h"

#include <QStringList>

// Three blanks, then the low bytes of the text's first three characters.
TLanguageID StringToLanguageID(const QString &text);
void BlankLanguageID(TLanguageID &id);

// 2024-03-07T09:05:00
QString DateTimeToID3v2TimeText(TDateTime dateTime);
TDateTime ID3v2TimeTextToDateTime(const QString &text);

// TCON text to genre names: "(17)(RX)Live" gives "Rock Remix Live".
QString ID3v2GenreToString(const QString &text);

// A string list's whole text: split at CR LF, CR or LF; a final line break adds no empty line.
QStringList SplitListText(const QString &text);

// Byte forms written into frames: UTF-16 little-endian without mark; the low byte of each
// character (what the layouts call "one byte per character").
QByteArray UTF16LEBytes(const QString &text);
QByteArray LowByteChars(const QString &text);

// The byte-order mark and the terminators the writers put into frames.
inline const QByteArray kBOM("\xFF\xFE", 2);
inline const QByteArray kZero(1, '\0');
inline const QByteArray kZero2(2, '\0');
