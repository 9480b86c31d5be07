/*
 * Checks the low-level ID3v2 helpers against hand-written bytes: integers, identifiers, encoded
 * strings, dates and the tag header. Most cases wrap a hex literal in a memory stream, call one
 * helper and compare the result. Where a helper reads from a stream, the position it leaves behind
 * is often part of the contract, because the next read starts there. Byte order and the terminator
 * flag travel between calls through the caller's own variables.
 */
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/ID3v2Text.h"

#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <gtest/gtest.h>

using namespace tagtest;

TEST(ID3v2Helpers, SyncSafeIntegers)
{
    // Each byte carries seven bits, so 00 00 02 01 gives 2 * 128 + 1 = 257 and four 7f bytes give
    // the maximum, 2^28 - 1. The last case shows that a set top bit is ignored, not rejected.
    const struct {
        const char *bytes;
        uint32_t value;
    } decode[] = {{"00000201", 257}, {"7f7f7f7f", 268435455}, {"80000001", 1}};
    for (const auto &c : decode)
        EXPECT_EQ(DecodeSyncSafeInteger(reinterpret_cast<const uint8_t *>(hex(c.bytes).constData())), c.value);

    uint8_t out[4];
    EncodeSyncSafeInteger(257, out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 4), hex("00000201"));
    EncodeSyncSafeInteger(268435456, out); // the 29th bit is dropped
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 4), hex("00000000"));
    EncodeSyncSafeInteger(268435455, out);
    EXPECT_EQ(DecodeSyncSafeInteger(out), 268435455u);
}

TEST(ID3v2Helpers, FrameIdentifiers)
{
    EXPECT_TRUE(IsValidFrameID(StringToFrameID("TIT2")));
    EXPECT_FALSE(IsValidFrameID(StringToFrameID("tit2")));
    EXPECT_FALSE(IsValidFrameID(TFrameID{}));
    EXPECT_TRUE(IsValidFrameID22(reinterpret_cast<const uint8_t *>("TT2")));
    // A three-letter identifier fills the four-byte array with a zero at the end, and the
    // conversion back to text must leave that zero out.
    const TFrameID tt2 = StringToFrameID("TT2");
    EXPECT_EQ(tt2[3], 0);
    EXPECT_EQ(FrameIDToString(tt2), QStringLiteral("TT2"));
    EXPECT_TRUE(FrameIDEqualsString(StringToFrameID("APIC"), "APIC"));
    // A zero inside the code is skipped and does not end the text, so the letter after it
    // survives.
    EXPECT_EQ(LanguageIDToString(TLanguageID{'e', 0, 'g'}), QStringLiteral("eg"));
    EXPECT_EQ(ReverseBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ReverseBytes16(0x1122), 0x2211);
}

TEST(ID3v2Helpers, EncodedStrings)
{
    { // encoding 1: the second string inherits the little-endian order of the first mark
        TMemoryStream s(hex("fffe410000004200"));
        // The same flag goes into both reads; it carries the byte order on to the second string,
        // which has no mark of its own.
        bool be = false, terminated = false;
        EXPECT_EQ(ReadEncodedString(s, 1, &be, &terminated), QStringLiteral("A"));
        EXPECT_TRUE(terminated);
        EXPECT_EQ(ReadEncodedString(s, 1, &be, &terminated), QStringLiteral("B"));
        EXPECT_FALSE(terminated);
    }
    { // big-endian mark
        TMemoryStream s(hex("feff00410000"));
        bool be = false;
        EXPECT_EQ(ReadEncodedString(s, 1, &be), QStringLiteral("A"));
        EXPECT_TRUE(be);
    }
    { // without terminator, then at the very end
        TMemoryStream s(hex("4142"));
        // Starts as true so that the false expected below can only come from the call.
        bool terminated = true;
        EXPECT_EQ(ReadEncodedString(s, 0, nullptr, &terminated), QStringLiteral("AB"));
        EXPECT_FALSE(terminated);
        TMemoryStream end(QByteArray{});
        EXPECT_EQ(ReadEncodedString(end, 0, nullptr, &terminated), QString());
        // An empty stream counts as terminated, unlike text that stops without its zero.
        EXPECT_TRUE(terminated);
    }
    { // encodings 0, 2, 3 and an odd UTF-16 tail
        TMemoryStream latin(hex("e900"));
        EXPECT_EQ(ReadEncodedString(latin, 0), QStringLiteral("\u00e9"));
        TMemoryStream be(hex("00e90000"));
        EXPECT_EQ(ReadEncodedString(be, 2), QStringLiteral("\u00e9"));
        TMemoryStream utf8(hex("c3a900"));
        EXPECT_EQ(ReadEncodedString(utf8, 3), QStringLiteral("\u00e9"));
        // The lone byte is taken as the high half of a big-endian unit and the missing low half as
        // zero: 41 becomes 0x4100.
        TMemoryStream odd(hex("41"));
        EXPECT_EQ(ReadEncodedString(odd, 2), QStringLiteral("\u4100"));
    }
    { // a long string spans several scan blocks
        QByteArray text(10000, 'x');
        TMemoryStream s(text + QByteArray(1, '\0') + "y");
        EXPECT_EQ(ReadEncodedString(s, 3).size(), 10000);
        // Scanning in blocks reads past the terminator, so the stream must be set back to just
        // after it or this second read would miss the "y".
        EXPECT_EQ(ReadEncodedString(s, 3), QStringLiteral("y"));
    }
}

// A text frame of thousands of empty values (a 64 KB run of separators) is read about once,
// not a scan block per value.
TEST(ID3v2Helpers, ManyShortValuesAreReadOnce)
{
    for (const int encoding : {0, 1}) {
        const QByteArray payload = (encoding == 1 ? hex("fffe") : QByteArray()) + QByteArray(65536, '\0');
        tagtest::TCountingStream s(payload);
        bool bigEndian = false;
        const QString text = ReadJoinedStrings(s, encoding, bigEndian, [](int) { return QStringLiteral("|"); });
        // Separators stand between values, so there is one fewer than values: 65536 one-byte
        // terminators give 65535, and 32768 two-byte ones give 32767.
        EXPECT_EQ(text.count(u'|'), encoding == 1 ? 32767 : 65535) << encoding;
        EXPECT_LT(s.bytesRead, 4 * payload.size()) << encoding;
    }
}

TEST(ID3v2Helpers, EncodingByteAndByteOrderMark)
{
    // 0x41 is no encoding number, so the result falls back to 0 and the byte is left in the stream
    // as text.
    TMemoryStream s(hex("4142"));
    EXPECT_EQ(ReadTextEncodingByte(s), 0);
    EXPECT_EQ(s.Position(), 0);
    TMemoryStream noMark(hex("4100"));
    // Without a mark the passed default comes back and nothing is consumed.
    EXPECT_TRUE(ReadUnicodeBOM(noMark, true));
    EXPECT_EQ(noMark.Position(), 0);
}

TEST(ID3v2Helpers, DatesFromYYYYMMDD)
{
    bool error = false;
    // 2023 is no leap year: only the day falls back to 1, while year and month are kept.
    EXPECT_EQ(DateFromYYYYMMDD("20230229", error), EncodeDateTime(2023, 2, 1));
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(DateFromYYYYMMDD("20240229", error), EncodeDateTime(2024, 2, 29));
    EXPECT_FALSE(error);
    // Each unusable part has its own fallback: year 2000, month 1, day 1.
    EXPECT_EQ(DateFromYYYYMMDD("xxxx13zz", error), EncodeDateTime(2000, 1, 1));
    EXPECT_TRUE(error);
    EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    // Days are counted from 1899-12-30, so 1900-01-01 is day 2 and noon adds a half.
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 12), 2.5);
}

TEST(ID3v2Helpers, TagSizeFromHeaderRestoresThePosition)
{
    TMemoryStream s(QByteArray("xx") + hex("494433030000000002 01"));
    s.SetPosition(2);
    // The size bytes 00 00 02 01 give 257, and the ten header bytes are added: 267.
    EXPECT_EQ(ReadID3v2TagSize(s), 267u);
    EXPECT_EQ(s.Position(), 2);
    s.SetPosition(0);
    EXPECT_EQ(ReadID3v2TagSize(s), 0u);
    s.SetPosition(2);
    EXPECT_TRUE(CheckID3Marker(s));
    // Unlike the size query, the marker check moves the stream, three bytes on from 2.
    EXPECT_EQ(s.Position(), 5);
}
