/*
 * Exercises the frame readers and writers of TID3v2Tag at byte level: pictures, objects, comments,
 * links, counters, lists and chapters. Reader checks put a hand-built payload into a frame and
 * compare the decoded fields; writer checks call a setter and compare the frame's payload, or read
 * the value back. Frames are reached by name or by index, and several tests keep one tag
 * throughout, so expected indexes and counts depend on the order of the earlier calls. The default
 * QLocale is the one piece of process-wide state changed here, and the numeric test sets it back
 * to the system locale.
 */
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Numeric.h"
#include "tags/formats1/ID3v2Text.h"
#include "tags/formats1/ReadMemoryStream.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags1/QStringPrinter.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

const TLanguageID kEng = StringToLanguageID(QStringLiteral("eng"));

// A tag with one frame holding the payload.
struct OneFrame {
    // The single frame sits at index 0, which is why the tests pass 0 to the index-based getters
    // and setters. An empty payload gives a blank frame for a setter to fill.
    TID3v2Tag tag;
    OneFrame(const char *id, const QByteArray &payload) { tag.AddFrameEx(id)->SetPayload(payload); }
    QByteArray payload() const { return tag.Frames[0]->Payload(); }
};

} // namespace

TEST(ID3v2Frames, PicturesReadAndWrittenInEachEncoding)
{
    // Layout: encoding 0, MIME type with its terminator, picture type 3, then an empty description
    // that is just its terminator. The zero bytes are added as single chars because a C string
    // would be cut at the first one.
    const QByteArray jpeg = QByteArray(1, '\0') + "image/jpeg" + char(0) + char(3) + char(0);
    {
        OneFrame f("APIC", jpeg + hex("01020304"));
        TMemoryStream out;
        QString mime, description;
        int type = 0;
        ASSERT_TRUE(f.tag.GetUnicodeCoverPictureStream(0, out, mime, description, type));
        EXPECT_EQ(mime, QStringLiteral("image/jpeg"));
        EXPECT_TRUE(description.isEmpty());
        EXPECT_EQ(type, 3);
        EXPECT_EQ(out.Bytes(), hex("01020304"));
        const char *data = nullptr, *mimeAt = nullptr, *descriptionAt = nullptr;
        int64_t dataSize = 0;
        int encoding = -1;
        // Picture bytes are binary and need the returned size, while the MIME type is compared as
        // a C string and so must end in a zero byte.
        ASSERT_TRUE(f.tag.GetCoverPictureInfoPointer(0, data, dataSize, mimeAt, descriptionAt, encoding, type));
        EXPECT_EQ(QByteArray(data, dataSize), hex("01020304"));
        EXPECT_STREQ(mimeAt, "image/jpeg");
        EXPECT_EQ(encoding, 0);
    }
    {
        OneFrame f("APIC", jpeg); // no picture bytes
        TMemoryStream out;
        // The buffer starts filled so the check proves that a frame without picture bytes still
        // succeeds and clears it. Index 1 then fails because the tag has just one frame.
        QByteArray bytes("stale");
        QString mime, description;
        int type = 0;
        ASSERT_TRUE(f.tag.GetUnicodeCoverPictureInfo(0, &bytes, mime, description, type));
        EXPECT_TRUE(bytes.isEmpty());
        EXPECT_FALSE(f.tag.GetUnicodeCoverPictureInfo(1, &bytes, mime, description, type));
    }
    {
        // Encoding 1 makes the description UTF-16 with a two-byte terminator: fffe is the byte
        // order mark, 4100 is "A", 0000 ends it. Stopping at the first zero byte, inside 4100,
        // would push description bytes into the picture, which must be "P" alone.
        OneFrame f("APIC", QByteArray(1, '\1') + "image/png" + char(0) + char(3) + hex("fffe41000000") + "P");
        TMemoryStream out;
        QString mime, description;
        int type = 0;
        ASSERT_TRUE(f.tag.GetUnicodeCoverPictureStream(0, out, mime, description, type));
        EXPECT_EQ(description, QStringLiteral("A"));
        EXPECT_EQ(out.Bytes(), QByteArray("P"));
    }
    // Expected bytes before the picture when the description is empty. UTF-16 still writes a byte
    // order mark and a two-byte terminator (fffe0000), the other two a single 00; the MIME type
    // stays one byte per character in all three.
    const struct {
        TAPICTextEncoding encoding;
        const char *head;
    } writers[] = {
        {TAPICTextEncoding::ateUnicode, "01696d6167652f706e670003fffe0000"},
        {TAPICTextEncoding::ateUTF8, "03696d6167652f706e67000300"},
        {TAPICTextEncoding::ateANSI, "00696d6167652f706e67000300"},
    };
    for (const auto &w : writers) {
        TID3v2Tag tag;
        tag.APICTextEncodingToWrite = w.encoding;
        TReadMemoryStream picture("\xAA\xBB", 2);
        ASSERT_TRUE(tag.SetUnicodeCoverPictureFromStream("APIC", QString(), picture, QStringLiteral("image/png"), 3));
        EXPECT_EQ(tag.Frames[0]->Payload().toHex(), QByteArray(w.head) + "aabb");
    }
    TID3v2Tag list;
    // Cover indexes count APIC frames only. With APIC at frames 1 and 3, cover 1 is frame 3, and
    // cover 2 does not exist, so it gives -1.
    for (const char *id : {"TIT2", "APIC", "TPE1", "APIC"})
        list.AddFrame(id);
    EXPECT_EQ(list.GetFrameIndexOfCoverArtIndex(1), 3);
    EXPECT_EQ(list.GetFrameIndexOfCoverArtIndex(2), -1);

    // Re-encoding the descriptions keeps the pictures.
    TID3v2Tag tag;
    TReadMemoryStream picture("\x01\x02\x03", 3);
    tag.SetUnicodeCoverPictureFromStream("APIC", QStringLiteral("d\u00e9"), picture, QStringLiteral("image/png"), 3);
    // Changed after the frame was written, so the stored payload keeps its old encoding until
    // RewriteCoverArts applies the new one.
    tag.APICTextEncodingToWrite = TAPICTextEncoding::ateUTF8;
    EXPECT_TRUE(tag.RewriteCoverArts());
    // 19 bytes: encoding 1, MIME type 9 and its terminator 1, picture type 1, description 3,
    // terminator 1, picture 3. The literal is split because "\x03d" would be read as one hex
    // escape.
    EXPECT_EQ(tag.Frames[0]->Payload(), QByteArray("\x03image/png\0\x03"
                                                   "d\xC3\xA9\0\x01\x02\x03",
                                                   19));
}

TEST(ID3v2Frames, ObjectsOwnershipEncryptionAndPrivateFrames)
{
    TID3v2Tag tag;
    // The check mark has no Latin-1 form, so the description survives the round trip only if a
    // Unicode encoding is written.
    ASSERT_TRUE(tag.SetGEOB("GEOB", QStringLiteral("text/plain"), QStringLiteral("f\u00e9.txt"),
                            QStringLiteral("d\u2713"), "object"));
    QString mime, name, description;
    EXPECT_EQ(tag.GetGEOB("GEOB", mime, name, description), QByteArray("object"));
    EXPECT_EQ(mime, QStringLiteral("text/plain"));
    EXPECT_EQ(name, QStringLiteral("f\u00e9.txt"));
    EXPECT_EQ(description, QStringLiteral("d\u2713"));

    // An impossible month or day becomes 1 while the other parts are kept: month 13 reads as
    // January 7, and February 31 as February 1. February 29 stays, 2024 being a leap year.
    const struct {
        const char *date;
        int year, month, day;
    } dates[] = {{"20241307", 2024, 1, 7}, {"20240231", 2024, 2, 1}, {"20240229", 2024, 2, 29}};
    for (const auto &d : dates) {
        ASSERT_TRUE(tag.SetOWNE("OWNE", QStringLiteral("EUR9.99"), QString::fromLatin1(d.date), QStringLiteral("S")));
        QString price, seller;
        TDateTime date = 0;
        ASSERT_TRUE(tag.GetOWNE("OWNE", price, date, seller));
        EXPECT_EQ(price, QStringLiteral("EUR9.99"));
        EXPECT_EQ(seller, QStringLiteral("S"));
        EXPECT_EQ(date, EncodeDateTime(d.year, d.month, d.day)) << d.date;
    }
    // The TDateTime overload stores eight digits, with month and day padded by zeros.
    ASSERT_TRUE(tag.SetOWNE("OWNE", QString(), EncodeDateTime(2024, 3, 5), QString()));
    QString price, date, seller;
    tag.GetOWNE("OWNE", price, date, seller);
    EXPECT_EQ(date, QStringLiteral("20240305"));

    ASSERT_TRUE(tag.SetAENC("AENC", QStringLiteral("owner"), 258, 3, "info"));
    // Both numbers are 16-bit big-endian: 258 is 0x0102, giving 01 02, and 3 gives 00 03. The
    // explicit length 14 is needed because the literal holds zero bytes.
    EXPECT_EQ(tag.Frames[tag.FrameExists("AENC")]->Payload(), QByteArray("owner\0\x01\x02\x00\x03info", 14));
    QString owner;
    uint16_t start = 0, length = 0;
    EXPECT_EQ(tag.GetAENC("AENC", owner, start, length), QByteArray("info"));
    EXPECT_EQ(start, 258);
    EXPECT_EQ(length, 3);

    // Besides proving that the failed call adds nothing, this count is the index the PRIV frame
    // gets when it is appended below.
    const int count = tag.FrameCount();
    EXPECT_FALSE(tag.SetXMP("PRIV", QStringLiteral("x"))); // only into an existing frame
    EXPECT_EQ(tag.FrameCount(), count);
    tag.AddFrame("PRIV");
    ASSERT_TRUE(tag.SetXMP("PRIV", QStringLiteral("<x/>")));
    // The owner "XMP" and its terminator come first, then the text followed by two zero bytes: 4 +
    // 4 + 2 = 10.
    EXPECT_EQ(tag.Frames.back()->Payload(), QByteArray("XMP\0<x/>\0\0", 10));
    EXPECT_TRUE(tag.Frames.back()->IsXMP());
    EXPECT_EQ(tag.GetXMP("PRIV"), QStringLiteral("<x/>"));
    ASSERT_TRUE(tag.SetiXML("PRIV", QStringLiteral("<\u00e9/>")));
    EXPECT_TRUE(tag.Frames.back()->IsiXML());
    EXPECT_EQ(tag.GetiXML("PRIV"), QStringLiteral("<\u00e9/>"));
    TID3v2Frame empty(nullptr);
    EXPECT_FALSE(empty.IsXMP());
    // Holds only if SetiXML reused the PRIV frame. Had it appended another, this index would still
    // hold the XMP payload.
    EXPECT_EQ(tag.GetBytes(count), tag.Frames.back()->Payload());
    EXPECT_TRUE(tag.GetBytes(-1).isEmpty());
}

TEST(ID3v2Frames, CommentsLyricsURLsAndTermsOfUse)
{
    TLanguageID language;
    QString description;
    {
        // Big-endian UTF-16: after the mark feff, 0064 is "d" and 0000 ends the description. The
        // text 0074 has no mark of its own, so it must take the byte order of the description;
        // read little-endian it would be U+7400 instead of "t".
        OneFrame f("COMM", hex("01656e67feff0064000000740000"));
        EXPECT_EQ(f.tag.GetUnicodeComment(0, language, description), QStringLiteral("t"));
        EXPECT_EQ(description, QStringLiteral("d"));
        EXPECT_EQ(LanguageIDToString(language), QStringLiteral("eng"));
    }
    {
        // The payload ends inside the language code. The missing letters read as zero and the text
        // as empty.
        OneFrame f("COMM", hex("0065"));
        EXPECT_TRUE(f.tag.GetUnicodeContent(0, language, description).isEmpty());
        EXPECT_EQ(language, (TLanguageID{0x65, 0, 0}));
    }
    TID3v2Tag tag;
    ASSERT_TRUE(tag.SetUnicodeComment("COMM", QStringLiteral(" a\r\nb "), kEng, QStringLiteral("Notes")));
    EXPECT_EQ(tag.GetUnicodeComment("COMM", language, description), QStringLiteral(" a\r\nb ")); // untrimmed
    QString comment;
    EXPECT_EQ(tag.FindUnicodeCommentByDescription(QStringLiteral("NOTES"), language, comment), 0);
    // Setting by description replaces a match and otherwise appends. "Notes", "B" and "C"
    // therefore make three frames, and "B" stays at index 1 with its second text. The lookup
    // ignores case.
    ASSERT_TRUE(tag.SetUnicodeCommentByDescription(QStringLiteral("B"), kEng, QStringLiteral("b1")));
    ASSERT_TRUE(tag.SetUnicodeCommentByDescription(QStringLiteral("B"), kEng, QStringLiteral("b2")));
    ASSERT_TRUE(tag.SetUnicodeCommentByDescription(QStringLiteral("C"), kEng, QStringLiteral("c")));
    EXPECT_EQ(tag.FrameTypeCount("COMM"), 3);
    EXPECT_EQ(tag.FindUnicodeCommentByDescription(QStringLiteral("b"), language, comment), 1);
    EXPECT_EQ(comment, QStringLiteral("b2"));
    ASSERT_TRUE(tag.SetUTF8Content("USLT", QStringLiteral("\u00e9"), kEng, QStringLiteral("d")));
    EXPECT_EQ(tag.Frames.back()->Payload(), QByteArray("\x03"
                                                       "engd\0\xC3\xA9\0",
                                                       9));
    EXPECT_EQ(tag.FindUnicodeCommentByDescription(QStringLiteral("d"), language, comment), -1); // lyrics not searched

    const QString url = QStringLiteral("http://example.com/x");
    ASSERT_TRUE(tag.SetURL("WOAR", url));
    // Twenty characters give twenty bytes, so a plain URL frame has neither an encoding byte nor a
    // terminator.
    EXPECT_EQ(tag.Frames.back()->Payload().size(), 20);
    EXPECT_EQ(tag.GetURL("WOAR"), url);

    // The link itself is one byte per character in each variant, even after a UTF-16 description,
    // whose terminator is the two zero bytes in the second row. The UTF-8 writer alone ends the
    // link with a zero byte.
    const struct {
        bool (TID3v2Frames::*set)(int, const QString &, const QString &);
        QByteArray tail;
    } links[] = {
        {&TID3v2Frames::SetUTF8UserDefinedURLLink, QByteArray("\0http://x\0", 10)},
        {&TID3v2Frames::SetUnicodeUserDefinedURLLink, QByteArray("\0\0http://x", 10)},
        {&TID3v2Frames::SetUserDefinedURLLink, QByteArray("p\0http://x", 10)},
    };
    for (const auto &l : links) {
        OneFrame f("WXXX", {});
        ASSERT_TRUE((f.tag.*l.set)(0, QStringLiteral("http://x"), QStringLiteral("Shop")));
        EXPECT_TRUE(f.payload().endsWith(l.tail)) << f.payload().toHex().constData();
        QString linkDescription;
        EXPECT_EQ(f.tag.GetUnicodeUserDefinedURLLink(0, linkDescription), QStringLiteral("http://x"));
        EXPECT_EQ(linkDescription, QStringLiteral("Shop"));
        QString found;
        // Unlike the comment lookup, this search is case-sensitive.
        EXPECT_EQ(f.tag.FindUnicodeUserDefinedURLLinkByDescription(QStringLiteral("shop"), found), -1);
        EXPECT_EQ(f.tag.FindUnicodeUserDefinedURLLinkByDescription(QStringLiteral("Shop"), found), 0);
    }

    ASSERT_TRUE(tag.SetUSER("USER", kEng, QStringLiteral("T")));
    // Encoding, language, byte order mark and text; no terminator follows.
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("01656e67fffe5400"));
    EXPECT_EQ(tag.GetUSER("USER", language), QStringLiteral("T"));
    EXPECT_EQ(language, kEng);
}

TEST(ID3v2Frames, NumericAndCustomFrames)
{
    TID3v2Tag tag;
    // A missing frame reads as 0, and reading must not create one.
    EXPECT_EQ(tag.GetPlayCount("PCNT"), 0u);
    EXPECT_EQ(tag.FrameCount(), 0);
    ASSERT_TRUE(tag.SetPlayCount("PCNT", 258));
    // The counter is big-endian and padded to four bytes.
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("00000102"));
    EXPECT_EQ(tag.GetPlayCount(0), 258u);
    // Five bytes holding 4294967296, one more than 32 bits can express; the reader gives 0.
    tag.Frames[0]->SetPayload(hex("0100000000"));
    EXPECT_EQ(tag.GetPlayCount(0), 0u);

    ASSERT_TRUE(tag.SetTLEN("TLEN", 215000));
    EXPECT_EQ(tag.Frames[1]->Payload(), hex("00323135303030"));
    EXPECT_EQ(tag.GetUnicodeText("TLEN"), QStringLiteral("215000"));

    ASSERT_TRUE(tag.SetAlbumColors("XCOL", 0x00FF0000, 0x000000FF));
    // Colours are little-endian, unlike the counters: 0x00FF0000 is stored as 00 00 ff 00. The
    // title colour comes before the text colour.
    EXPECT_EQ(tag.Frames[2]->Payload(), hex("0000ff00ff000000"));
    uint32_t title = 0, text = 0;
    ASSERT_TRUE(tag.GetAlbumColors("XCOL", title, text));
    EXPECT_EQ(title, 0x00FF0000u);
    EXPECT_EQ(text, 0x000000FFu);

    ASSERT_TRUE(tag.SetSEBR("SEBR", QStringLiteral("~128.5")));
    // Ten zero bytes come before the text, and GetSEBRString has to skip them.
    EXPECT_EQ(tag.Frames[3]->Payload(), QByteArray(10, '\0') + "~128.5");
    EXPECT_EQ(tag.GetSEBRString(3), QStringLiteral("~128.5"));
    // GetSEBR drops the tilde and parses with the default locale. In German the dot is a group
    // separator, so "128.5" fails to convert and gives 0. The default is process-wide, so later
    // tests depend on the final reset.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(tag.GetSEBR("SEBR"), 128.5);
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(tag.GetSEBR("SEBR"), 0.0);
    QLocale::setDefault(QLocale::system());

    // Rows: Latin-1 "12"; UTF-16 "12" without a mark, read as little-endian; encoding 2, which is
    // refused; 3000000000, too large for a signed 32-bit number; an empty payload. An unreadable
    // layout gives -1, a number that does not fit gives 0.
    const struct {
        const char *payload;
        int64_t value;
    } sefc[] = {{"003132", 12}, {"0131003200", 12}, {"0231", -1}, {"0033303030303030303030", 0}, {"", -1}};
    for (const auto &c : sefc) {
        OneFrame f("SEFC", hex(c.payload));
        EXPECT_EQ(f.tag.GetSEFC(0), c.value) << c.payload;
    }

    OneFrame cache("SESC", {});
    ASSERT_TRUE(cache.tag.SetSampleCache(0, hex("0a0b0c"), 1));
    // Must be checked before the read, because GetSampleCache unpacks the frame in place and
    // clears the flag.
    EXPECT_TRUE(cache.tag.Frames[0]->Compressed);
    uint8_t version = 0;
    int32_t channels = 0;
    EXPECT_EQ(cache.tag.GetSampleCache(0, false, version, channels), hex("0a0b0c"));
    EXPECT_EQ(version, 2);
    EXPECT_EQ(channels, 1);
    EXPECT_FALSE(cache.tag.Frames[0]->Compressed);
    // Raw bytes that SetSampleCache did not write come back whole, reported as version 1 with two
    // channels.
    OneFrame plain("SESC", hex("01020304"));
    EXPECT_EQ(plain.tag.GetSampleCache(0, false, version, channels), hex("01020304"));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(channels, 2);

    TID3v2Tag mpeg;
    EXPECT_EQ(mpeg.GetFramePlayTime(), 0.0);
    // The play time stays 0 until the source is known to be MPEG. An MPEG-2 Layer III frame holds
    // 576 samples, so at 22050 Hz it lasts about 0.026 seconds.
    mpeg.FSourceFileType = TSourceFileType::sftMPEG;
    mpeg.MPEGInfo.Version = TMPEGVersion::tmpegv2;
    mpeg.MPEGInfo.Layer = TMPEGLayer::tmpegl3;
    mpeg.MPEGInfo.SampleRate = 22050;
    EXPECT_DOUBLE_EQ(mpeg.GetFramePlayTime(), 576.0 / 22050);
}

TEST(ID3v2Frames, UserDefinedTextPopularimeterUFIDAndLists)
{
    QString description;
    QStringList list;
    {
        // Here both values carry their own byte order mark and terminator. The single-text getter
        // joins them with a line break, the multiple getter keeps them apart.
        OneFrame f("TXXX", hex("01fffe41000000fffe31000000fffe32000000"));
        EXPECT_EQ(f.tag.GetUnicodeUserDefinedTextInformation(0, description), QStringLiteral("1\r\n2"));
        EXPECT_EQ(description, QStringLiteral("A"));
        ASSERT_TRUE(f.tag.GetUnicodeUserDefinedTextInformationMultiple(0, description, list));
        EXPECT_EQ(list, (QStringList{"1", "2"}));
    }
    {
        OneFrame f("TXXX", hex("03410078"));
        EXPECT_EQ(f.tag.GetUnicodeUserDefinedTextInformation(0, description), QStringLiteral("x"));
        EXPECT_EQ(description, QStringLiteral("A"));
    }
    TID3v2Tag tag;
    ASSERT_TRUE(tag.SetUnicodeUserDefinedTextInformationMultiple("TXXX", QStringLiteral("A"), {"1", "2"}));
    // The writer puts a mark before the description and the first value only; the second follows
    // as bare 3200 0000. The reader therefore has to accept values with and without a mark.
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("01fffe41000000fffe3100000032000000"));
    ASSERT_TRUE(tag.GetUnicodeUserDefinedTextInformationMultiple("TXXX", description, list));
    EXPECT_EQ(list, (QStringList{"1", "2"}));
    ASSERT_TRUE(tag.SetUTF8TXXXByDescriptionMultiple(QStringLiteral("ABC"), {"u"}));
    QString text;
    EXPECT_EQ(tag.FindTXXXByDescription(QStringLiteral("abc"), text), 1);
    EXPECT_EQ(text, QStringLiteral("u"));
    ASSERT_TRUE(tag.SetUnicodeTXXXByDescription(QStringLiteral("\u00c9"), QStringLiteral("e")));
    EXPECT_EQ(tag.FindTXXXByDescription(QStringLiteral("\u00e9"), text), -1); // only ASCII folds
    // FindCustomFrame matches case exactly, while FindTXXXByDescription above also finds "abc".
    EXPECT_EQ(tag.FindCustomFrame("TXXX", QStringLiteral("ABC")), 1);
    EXPECT_EQ(tag.FindCustomFrame("TXXX", QStringLiteral("abc")), -1);

    // A zero counter is left out, so the payload ends with the rating 196 (c4). The second call
    // finds the same address and updates that frame, adding 258 as four big-endian bytes.
    ASSERT_TRUE(tag.SetPopularimeterByEmail(QStringLiteral("ab"), 196, 0));
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("616200c4"));
    ASSERT_TRUE(tag.SetPopularimeterByEmail(QStringLiteral("ab"), 196, 258));
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("616200c400000102"));
    EXPECT_EQ(tag.FrameTypeCount("POPM"), 1);
    {
        OneFrame f("POPM", hex("6100ff0100000000"));
        QString email;
        uint8_t rating = 0;
        // Starts at 1 so that the expected 0 proves the five-byte counter was handled and the
        // variable overwritten.
        uint32_t counter = 1;
        ASSERT_TRUE(f.tag.GetPopularimeter(0, email, rating, counter));
        EXPECT_EQ(email, QStringLiteral("a"));
        EXPECT_EQ(rating, 255);
        EXPECT_EQ(counter, 0u);
    }

    ASSERT_TRUE(tag.SetUFID("UFID", QStringLiteral("x"), QStringLiteral("12")));
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("78003132"));
    QString owner, identifier;
    EXPECT_EQ(tag.GetUFID("UFID", owner), QStringLiteral("12"));
    EXPECT_GE(tag.FindUFIDByOwnerIdentifier(QStringLiteral("X"), identifier), 0);
    EXPECT_EQ(identifier, QStringLiteral("12"));

    // Entries are split at the equals sign into separately terminated strings, and the text getter
    // joins the pairs again.
    ASSERT_TRUE(tag.SetUTF8ListFrame("TIPL", {"a=b", "c=d"}));
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("036100620063006400"));
    EXPECT_EQ(tag.GetUnicodeListFrameText(tag.FrameCount() - 1), QStringLiteral("a=b\r\nc=d"));
    // An entry without an equals sign loses its text: only the encoding, the mark and four zero
    // bytes are written.
    ASSERT_TRUE(tag.SetUnicodeListFrame("TMCL", {"noequals"}));
    EXPECT_EQ(tag.Frames.back()->Payload(), hex("01fffe00000000"));
}

TEST(ID3v2Frames, ChaptersParseRebuildCopyAndNest)
{
    TID3v2Tag tag;
    const QByteArray sub = frame(3, "TIT2", QByteArray(1, '\0') + "One");
    // Length 4 takes in the literal's own terminator. Four big-endian 32-bit numbers follow: start
    // 0, end 0x2710 = 10000, and two offsets of all ones, which by the ID3v2 chapter convention
    // means unused. The embedded title frame comes last.
    const QByteArray chap = QByteArray("ch1", 4)
                            + hex("00000000"
                                  "00002710"
                                  "ffffffff"
                                  "ffffffff")
                            + sub;
    // The local variable hides the helper function of the same name, hence the qualifier. A result
    // of 0 means success.
    ASSERT_EQ(tag.LoadFromMemory(id3test::tag(3, frame(3, "CHAP", chap)).constData(),
                                 id3test::tag(3, frame(3, "CHAP", chap)).size()),
              0);
    auto *c = dynamic_cast<TID3v2FrameCHAP *>(tag.Frames[0].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ElementID, QStringLiteral("ch1"));
    EXPECT_EQ(c->StartTime, 0u);
    EXPECT_EQ(c->EndTime, 10000u);
    EXPECT_EQ(c->StartOffset, 0xFFFFFFFFu);
    ASSERT_EQ(c->SubFrames->FrameCount(), 1);
    EXPECT_EQ(c->SubFrames->Root, &tag);
    // SetData rebuilds the payload from the fields and subframes, and must reproduce the loaded
    // bytes exactly.
    c->SetData();
    EXPECT_EQ(c->Payload(), chap);
    EXPECT_EQ(tag.FindChapterElementID(QStringLiteral("ch2")), -1);

    TID3v2Tag copy;
    copy.Assign(tag);
    // The copy must hold a real chapter object with its own fields and subframes, not just a
    // generic frame with the same payload.
    auto *cc = dynamic_cast<TID3v2FrameCHAP *>(copy.Frames[0].get());
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->EndTime, 10000u);
    EXPECT_EQ(cc->SubFrames->GetUnicodeText("TIT2"), QStringLiteral("One"));

    // After the element ID come the flags, 03 with both the top-level and ordered bits set, then
    // the child count 2 and the terminated child IDs. The literal is split so that the "c" is not
    // taken into the hex escape.
    const QByteArray ctocPayload = QByteArray("toc\0\x03\x02"
                                              "ch1\0ch2\0",
                                              14);
    TID3v2Tag t2;
    t2.AddFrameEx("CTOC")->SetPayload(ctocPayload);
    auto *toc = static_cast<TID3v2FrameCTOC *>(t2.Frames[0].get());
    // The payload was set by hand, so the fields are filled by this explicit call.
    toc->Parse();
    EXPECT_TRUE(toc->TopLevelBit());
    EXPECT_TRUE(toc->OrderedBit());
    EXPECT_EQ(toc->ChildElementIDs, (QStringList{"ch1", "ch2"}));
    EXPECT_TRUE(toc->DeleteChapter(QStringLiteral("ch1")));
    EXPECT_FALSE(toc->DeleteChapter(QStringLiteral("ch1")));
    toc->AddChapter(QStringLiteral("ch3"));
    EXPECT_EQ(toc->ChildElementIDs, (QStringList{"ch2", "ch3"}));
    // Makes 302 children, but the count is a single byte. SetData must stop at 255 entries; a
    // wrapped count would give 302 - 256 = 46.
    for (int i = 0; i < 300; ++i)
        toc->AddChapter(QStringLiteral("x"));
    toc->SetData();
    toc->Parse();
    EXPECT_EQ(toc->ChildElementIDs.size(), 255); // the count byte and the entries agree

    // Chapters nested far deeper than the limit: read without exhausting the stack.
    QByteArray nested = sub;
    // Each pass wraps the previous bytes in another chapter: ID "c" with its terminator, 16 zero
    // bytes for the times and offsets, then the inner frame. Only the outermost chapter belongs to
    // the tag itself, so the frame count is 1.
    for (int i = 0; i < 200; ++i)
        nested = frame(3, "CHAP", QByteArray("c", 2) + QByteArray(16, '\0') + nested);
    TID3v2Tag deep;
    ASSERT_EQ(deep.LoadFromMemory(id3test::tag(3, nested).constData(), id3test::tag(3, nested).size()), 0);
    EXPECT_EQ(deep.FrameCount(), 1);
}
