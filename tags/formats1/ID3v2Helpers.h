#pragma once
// Byte, syncsafe, frame-identifier, date and encoded-text helpers shared by the ID3v2 code
// and the MPEG and ID3v1 readers.

#include "platform/files/Stream.h"

#include <QString>
#include <array>
#include <cstdint>

using TFrameID = std::array<uint8_t, 4>;
using TLanguageID = std::array<uint8_t, 3>;
// Days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;

// Text encoding bytes of ID3v2 frames.
constexpr uint8_t kEncodingLatin1 = 0;
constexpr uint8_t kEncodingUTF16 = 1;
constexpr uint8_t kEncodingUTF16BE = 2;
constexpr uint8_t kEncodingUTF8 = 3;

inline constexpr char kID3v2Marker[] = "ID3";
// An ID3v2.4 tag may end in a copy of its header ("3DI"), flagged in the header; the size
// field does not count it.
constexpr uint8_t kID3v2FooterFlag = 0x10;
constexpr int kID3v2FooterSize = 10;

// Fills the destination with zeros, then reads: bytes past the end of the stream read as 0.
int64_t ReadZeroFilled(TStream &stream, void *destination, int64_t count);

// Big-endian and syncsafe numbers read through ReadZeroFilled (n bytes, up to 4).
uint8_t ReadByteZeroFilled(TStream &stream);
uint32_t ReadBigEndianZeroFilled(TStream &stream, int n);
uint32_t ReadSyncSafeZeroFilled(TStream &stream);

uint32_t DecodeSyncSafeInteger(const uint8_t *bytes, int n = 4);
// The value's lowest 7n bits, 7 per byte, most significant first; higher bits are dropped.
void EncodeSyncSafeInteger(uint32_t value, uint8_t *out, int n = 4);

bool IsValidFrameID(const TFrameID &id);
bool IsValidFrameID22(const uint8_t *id3);
bool SameFrameID(const TFrameID &a, const TFrameID &b);
bool FrameIDEqualsString(const TFrameID &id, const QString &text);
TFrameID StringToFrameID(const QString &text);
TFrameID FourCharsToFrameID(const QString &text);
QString FrameIDToString(const TFrameID &id);
void ClearFrameID(TFrameID &id);
QString LanguageIDToString(const TLanguageID &id);

// One byte; a value above 3 is no encoding byte: gives 0 and steps back over it.
uint8_t ReadTextEncodingByte(TStream &stream);
// FF FE: false (little-endian), FE FF: true; anything else steps back and gives the default.
bool ReadUnicodeBOM(TStream &stream, bool defaultBigEndian);
// Reads one string up to its terminator or the end of the stream. bigEndian carries the
// UTF-16 byte order between strings of one frame; terminated tells whether a terminator ended it.
QString ReadEncodedString(TStream &stream, int encoding, bool *bigEndian = nullptr, bool *terminated = nullptr);

// Decodes bytes of a text encoding (any value above 3: the ANSI code page).
QString DecodeText(const QByteArray &bytes, int encoding, bool bigEndian = false);

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
bool DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second);
int DaysInMonth(int year, int month);
// YYYYMMDD; invalid parts take 2000 / 1 / 1 and set error.
TDateTime DateFromYYYYMMDD(const QString &text, bool &error);

// The tag's whole extent in the file (syncsafe size + 10, + 10 for a v2.4 footer) when the
// 10 bytes at the position are an ID3v2 header, else 0. The position is restored.
uint32_t ReadID3v2TagSize(TStream &stream);
// ReadID3v2TagSize, or -1 when the tag is said to run past the end of the stream: such a size is
// damaged, and a writer that took it would drop everything behind it, the audio with it.
int64_t ID3v2TagSizeWithinStream(TStream &stream);
// Where the audio starts behind an ID3v2 tag at the start of the stream, counted with a version 4
// footer as the ID3v2 reader and FFmpeg count it; 0 without a tag or for one said to run past the
// end. The position is kept.
int64_t LeadingID3v2TagSize(TStream &stream);
// Footer bytes that follow the tag body for this header version and flags byte.
constexpr int ID3v2FooterBytes(uint8_t majorVersion, uint8_t flags)
{
    return majorVersion == 4 && (flags & kID3v2FooterFlag) ? kID3v2FooterSize : 0;
}
// Reads 3 bytes and compares them with "ID3".
bool CheckID3Marker(TStream &stream);

constexpr uint32_t ReverseBytes32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint16_t ReverseBytes16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

// Removes characters with codes 0 to 32 at both ends.
QString TrimControls(const QString &text);

// Only the letters a to z are folded, whatever the locale: descriptions, owners and item
// names are ASCII keys.
QChar ASCIIUpper(QChar c);
// Equality with only the ASCII letters compared without case.
bool SameTextIgnoringASCIICase(const QString &a, const QString &b);
