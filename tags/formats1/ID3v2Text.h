#pragma once
// Text helpers of the ID3v2 frames: language IDs, time-stamp texts, the genre decoder and the
// line splitting of string lists. The text accessors themselves are TID3v2Frames methods
// (ID3v2Library.h), implemented in ID3v2Text.cpp.

#include "tags/formats1/ID3v2Helpers.h"

#include <QStringList>
#include <functional>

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
// A string as frames store it before more fields: UTF-16 little-endian after a byte-order
// mark (kEncodingUTF16), UTF-8 (kEncodingUTF8) or the ANSI code page (any other), with the
// terminator of its encoding.
QByteArray TerminatedText(uint8_t encoding, const QString &text);
// Values each with its terminator: UTF-16 little-endian after one byte-order mark; UTF-8.
QByteArray UnicodeValues(const QStringList &values);
QByteArray UTF8Values(const QStringList &values);

// Strings of a payload from the stream's position, each followed by the separator the
// callback gives for its place; stops at the end or at a string without terminator.
QString ReadJoinedStrings(TStream &s, int encoding, bool &bigEndian, const std::function<QString(int)> &separator);

// The byte-order mark and the terminators the writers put into frames.
inline const QByteArray kBOM("\xFF\xFE", 2);
inline const QByteArray kZero(1, '\0');
inline const QByteArray kZero2(2, '\0');
