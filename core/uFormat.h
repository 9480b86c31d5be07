#pragma once
// Texts of values for the grid, the player bar, the dialogs and the log, in the user's locale
// (QLocale(): the system locale unless the program sets a default), plus small text helpers.

#include "core/uLocaleTime.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <cstdint>

// Durations are in days (seconds / 86400). Below one day "HH:NN:SS", else
// "<d> " + the text of MSG_DAY or MSG_DAYS + ", HH:NN:SS". Negative counts as 0.
QString FormatDuration(double days);

// Kilobytes, switching to MB and GB at 100 (whole) or 1 (not whole) of the next unit; a size
// between 0 and 1 KB shows as 1 KB.
QString FormatSize(std::int64_t bytes, bool whole);
// ReplayGain in dB with four decimals and a "+" for 0 and up; empty below -99.
QString FormatGain(double gain);
// 0 stereo, 1 joint stereo, 2 dual channel, 3 mono, else "?".
QString ChannelModeToText(int channelMode);
// The number with thousands separators.
QString FormatCount(std::int64_t value);
// The catalogue text of singularKey when count is 1, else of pluralKey, formatted with args.
QString FormatPlural(std::int64_t count, const QString &singularKey, const QString &pluralKey,
                     const QVariantList &args);
// The same with the two patterns themselves.
QString FormatPluralTexts(std::int64_t count, const QString &singular, const QString &plural, const QVariantList &args);

// Removes every "." at the end, then blanks and control characters at both ends.
QString TrimTrailingDots(const QString &text);
// Doubles every "&" (a caption shows "&&" as one "&").
QString EscapeAmpersands(const QString &text);
// Every byte except ASCII letters, digits and ! $ ' ( ) * - . @ _ becomes "%XX" (upper-case hex).
QByteArray URLEncode(const QByteArray &bytes);
QByteArray EncodeUTF8(const QString &text);
QString DecodeUTF8(const QByteArray &bytes);
// A new GUID as 32 lower-case hex digits, its bytes in the memory order of the GUID record.
QByteArray NewGUIDHex();
// 0..100: how alike two texts are (case-insensitive restricted Damerau-Levenshtein distance over
// their first 500 characters, relative to the longer one).
int GetSimilarity(const QString &a, const QString &b);

// Opaque ARGB: alpha 255, red, green, blue.
std::uint32_t MakeAlphaColor(int red, int green, int blue);
// true -1, false 0.
int BoolToInt(bool value);
