/*
 * Covers how text moves between frame payloads and strings: decoding, value lists, setters, time
 * stamps, genre references and validity checks. Reading tests place raw bytes in a frame and ask
 * the tag for text; writing tests call a setter and compare the exact payload. Frames can be
 * addressed by identifier or by index, and the two differ when nothing is found: the setters used
 * here add a frame for a new identifier, but an index out of range is refused.
 */
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Puts the bytes into a lone TIT2 frame and reads them back through the tag, so the encoding byte,
// the value joining and the TrimText setting all take part. The payload is used as given, with no
// frame header.
QString textOf(const QByteArray &payload, bool trim = true, bool native = false)
{
    TID3v2Tag tag;
    tag.TrimText = trim;
    tag.AddFrame("TIT2");
    tag.Frames[0]->SetPayload(payload);
    return tag.GetUnicodeText(0, native);
}
} // namespace

TEST(ID3v2Text, ReadsEveryEncodingAndValueList)
{
    const struct {
        const char *payload;
        QString text;
    } cases[] = {
        {"01fffe6100000062000000", QStringLiteral("a\r\nb")},  // UTF-16 LE, one mark
        {"01feff00610000006200 00", QStringLiteral("a\r\nb")}, // UTF-16 BE, mark inherited
        {"020061000000620000", QStringLiteral("a\r\nb")},      // UTF-16 BE without mark
        {"0361006200", QStringLiteral("a\r\nb")},              // UTF-8
        {"03c3a900", QStringLiteral("\u00e9")},
        {"00e900", QStringLiteral("\u00e9")}, // ISO-8859-1
        {"48692100", QStringLiteral("Hi!")},  // no encoding byte: part of the text
        {"03610000", QStringLiteral("a")},    // doubled terminator trimmed away
        {"0361", QStringLiteral("a")},        // cut short, no terminator
        {"03", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textOf(hex(c.payload)), c.text) << c.payload;

    // Both outer blanks go by default and stay when trimming is off.
    EXPECT_EQ(textOf(hex("0020526f636b2000")), QStringLiteral("Rock"));
    EXPECT_EQ(textOf(hex("0020526f636b2000"), false), QStringLiteral(" Rock "));
    // The byte 80 alone is not valid UTF-8, so the euro sign shows that the native switch
    // overrides encoding 3.
    EXPECT_EQ(textOf(hex("038000"), true, true), QStringLiteral("\u20ac")); // native: ANSI code page
}

TEST(ID3v2Text, ValueListsAndMissingFrames)
{
    TID3v2Tag tag;
    tag.AddFrame("TPE1");
    tag.Frames[0]->SetPayload(hex("036100006200"));
    QStringList list;
    EXPECT_TRUE(tag.GetUnicodeTextMultiple("TPE1", list));
    // An empty value between two others is kept, or the later values would move up.
    EXPECT_EQ(list, QStringList({"a", "", "b"}));
    tag.AddFrame("TPE2");
    // A frame without content fails, and the list is emptied so that no values from the earlier
    // call remain.
    EXPECT_FALSE(tag.GetUnicodeTextMultiple(1, list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(tag.GetUnicodeTextMultiple("TPE3", list));
    EXPECT_EQ(tag.GetUnicodeText(7), QString());
    EXPECT_FALSE(tag.SetUTF8Text(7, "x"));
    // Neither the failed lookups nor the refused write added a frame.
    EXPECT_EQ(tag.FrameCount(), 2);
}

TEST(ID3v2Text, SettersWriteTheLayoutsAndReuseTheFrame)
{
    TID3v2Tag tag;
    EXPECT_TRUE(tag.SetUnicodeText("TIT2", "x"));
    ASSERT_EQ(tag.FrameCount(), 1);
    // Encoding 01, the little-endian mark, one two-byte character and a two-byte terminator.
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("01fffe78000000"));
    EXPECT_TRUE(tag.SetUnicodeText("TIT2", ""));
    EXPECT_EQ(tag.FrameCount(), 1);
    // Empty text does not delete the frame; it leaves the encoding, the mark and the terminator.
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("01fffe0000"));

    tag.SetUTF8TextMultiple("TPE1", {"a", "b"});
    EXPECT_EQ(tag.Frames[1]->Payload(), hex("0361006200"));
    tag.SetUnicodeTextMultiple("TPE2", {"a", "b"});
    // The mark is written once, in front of the first value, while each value has its own two-byte
    // terminator.
    EXPECT_EQ(tag.Frames[2]->Payload(), hex("01fffe610000006200 0000"));
    tag.SetUTF8TextMultiple("TPE3", {});
    // No values means no terminator either, just the encoding byte.
    EXPECT_EQ(tag.Frames[3]->Payload(), hex("03"));

    tag.SetText("TALB", QStringLiteral("\u20ac\u4e2d"));
    tag.SetRawText("TCOM", QStringLiteral("\u20ac\u4e2d"));
    EXPECT_EQ(tag.Frames[4]->Payload(), hex("00803f00")); // ANSI, unknown character as '?'
    EXPECT_EQ(tag.Frames[5]->Payload(), tag.Frames[4]->Payload());

    // The second text lies outside the 16-bit range, so it needs a surrogate pair in UTF-16 and
    // four bytes in UTF-8. Writing both forms to one frame also shows that the encoding byte is
    // replaced along with the text.
    for (const QString &t : {QStringLiteral("Caf\u00e9 \u4e2d\u6587"), QStringLiteral("\U0001F600")}) {
        tag.SetUnicodeText("TIT3", t);
        EXPECT_EQ(tag.GetUnicodeText("TIT3"), t);
        tag.SetUTF8Text("TIT3", t);
        EXPECT_EQ(tag.GetUnicodeText("TIT3"), t);
    }
}

TEST(ID3v2Text, TimeStamps)
{
    TID3v2Tag tag;
    const TDateTime t = EncodeDateTime(2024, 3, 7, 9, 5, 0);
    tag.SetTime("TDRC", t);
    EXPECT_EQ(tag.Frames[0]->Payload(), QByteArray(1, '\0') + "2024-03-07T09:05:00" + QByteArray(1, '\0'));
    EXPECT_EQ(tag.GetTime("TDRC"), t);
    // A missing identifier gives 0.0, but an index out of range gives the parser's fallback date,
    // 2000-01-01.
    EXPECT_EQ(tag.GetTime("TDRL"), 0.0);
    EXPECT_EQ(tag.GetTime(5), EncodeDateTime(2000, 1, 1));
    // Bad parts fall back one by one: day 30 becomes 1, and hour 25 and minute 61 become 0, while
    // year and month stay.
    EXPECT_EQ(ID3v2TimeTextToDateTime("2023-02-30T25:61:00"), EncodeDateTime(2023, 2, 1));
}

TEST(ID3v2Text, GenreTexts)
{
    // References in parentheses are resolved from the left and joined with blanks to any text that
    // follows. Text that merely repeats the resolved name is not doubled, and a double parenthesis
    // stands for a literal one. Numbers without a name differ: 200 loses its parentheses, 255
    // gives nothing and 300 stays as written.
    const struct {
        const char *in, *out;
    } cases[] = {{"(17)", "Rock"},
                 {"(17)Rock", "Rock"},
                 {"(17)(RX)Live", "Rock Remix Live"},
                 {"((Jazz)", "(Jazz)"},
                 {"(abc)", "(abc)"},
                 {"Jazz", "Jazz"},
                 {"(300)", "(300)"},
                 {"(255)", ""},
                 {"()Pop", "Pop"},
                 {"(", "("},
                 {"(CR)(200)", "Cover 200"},
                 {"(4)(9) x ", "Disco Metal x"}};
    for (const auto &c : cases)
        EXPECT_EQ(ID3v2GenreToString(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(ID3v2Text, FrameValidity)
{
    TID3v2Tag tag;
    tag.AddFrame("TIT2");
    // 05 is outside the encodings 0 to 3.
    tag.Frames[0]->SetPayload(hex("0541"));
    EXPECT_EQ(tag.CheckValidFrame(0), id3v2feInvalidTextEncoding);

    tag.MajorVersion = 4;
    tag.AddFrame("tit2");
    // Findings are bits that add up: the new frame has both a lower-case identifier and no
    // payload.
    EXPECT_EQ(tag.CheckValidFrame(1), id3v2feInvalidFrameID | id3v2feNoContent);
    tag.Frames[0]->Flags = 0x8000;
    // 0x10000000 is 2^28, one more than four seven-bit bytes can hold.
    tag.Frames[0]->Size = 0x10000000;
    EXPECT_EQ(tag.CheckValidFrame(0), id3v2feInvalidTextEncoding | id3v2feInvalidFlags | id3v2feSizeSpecifiedToLarge);
    // Zero also comes back for an index without a frame, so it does not prove that the frame
    // exists.
    EXPECT_EQ(tag.CheckValidFrame(9), 0);
}

TEST(ID3v2Text, ListTextSplitsAtEveryLineBreak)
{
    // A carriage return with a line feed counts as one break, and a break at the very end adds no
    // empty item. A lone break still yields one empty item, while empty text yields none.
    EXPECT_EQ(SplitListText("a\r\nb\rc\nd\n"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(SplitListText("\n"), QStringList({""}));
    EXPECT_TRUE(SplitListText("").isEmpty());
    // Short language codes are filled up with blanks to three characters.
    EXPECT_EQ(LanguageIDToString(StringToLanguageID("en")), QStringLiteral("en "));
}
