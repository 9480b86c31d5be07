/*
 * Drives the APEv2 tag code with tags built byte by byte, tags written by the Python library
 * mutagen, and copies of real audio files. Small builders put together items, headers, footers and
 * the trailing Lyrics3 and ID3v1 blocks; the tests join them as audio, tag, tail, then load, edit,
 * save and compare whole files or streams. Where exact bytes are expected, the tag object's own
 * output on an empty stream gives the tag part, so those checks are about placement, and mutagen
 * judges the encoding independently. Load and save results are mostly compared as plain numbers: 0
 * success, 1 no tag, 2 nothing to write, 4 file missing, 7 damaged, 8 unknown version, 0xFFFF
 * other failure.
 */
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/APEv2Library.h"
#include "tags/formats1/TagLimits.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Bits of the flags field in the 32-byte block: bit 31 says the tag has a header, bit 29 marks the
// block itself as that header and not the footer.
constexpr uint32_t kHasHeader = 0x80000000u;
constexpr uint32_t kIsHeader = 0x20000000u;

// Takes the length from the array type, so zero bytes inside the literal survive: bytes("d\0BMxx")
// gives 6 bytes, where a plain const char pointer would end after "d". N - 1 drops the literal's
// own terminator.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Overwrites four bytes in place, so the tag keeps its length and offsets counted from its end
// stay valid for further patches.
void patchLe32(QByteArray &bytes, qsizetype at, uint32_t v)
{
    bytes.replace(at, 4, le32(v));
}

// The size field counts the value alone, not the key or its zero byte. item("Title", "t") is 4 + 4
// + 5 + 1 + 1 = 15 bytes with a size field of 1.
QByteArray item(const QByteArray &key, const QByteArray &value, uint32_t flags = 0)
{
    return le32(uint32_t(value.size())) + le32(flags) + key + '\0' + value;
}

// Header and footer share this layout: 8 + 4 * 4 + 8 = 32 bytes. The tests patch single fields by
// their distance from the end: version 24, size 20, count 16, flags 12.
QByteArray apeBlock(uint32_t version, uint32_t size, uint32_t count, uint32_t flags)
{
    return "APETAGEX" + le32(version) + le32(size) + le32(count) + le32(flags) + QByteArray(8, '\0');
}

// A tag as other writers lay it out; the footer's fields stand at the last 24 bytes.
QByteArray apeTag(const QList<QByteArray> &items, uint32_t version = 2000, bool header = true)
{
    const QByteArray body = items.join();
    // The size field covers the items and the footer but never the header. Two items of 11 bytes
    // each give 22 + 32 = 54, whether or not a header is written.
    const uint32_t size = uint32_t(body.size()) + 32;
    const uint32_t flags = header ? kHasHeader : 0;
    return (header ? apeBlock(version, size, uint32_t(items.size()), flags | kIsHeader) : QByteArray()) + body
           + apeBlock(version, size, uint32_t(items.size()), flags);
}

QByteArray lyricsBlock()
{
    const QByteArray body = "LYRICSBEGININD00003100LYR00016[00:01]la la \xc3\xa9";
    // The six digits give the length of the part before them, not counting themselves or the end
    // mark. The body here is 45 bytes, so the block ends in "000045LYRICS200" and is 60 bytes
    // long.
    return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

QByteArray id3v1Block()
{
    // An ID3v1 tag has a fixed size of 128 bytes and is recognised by "TAG" at its start, so it
    // must be the very last thing in a file. Unset fields stay zero.
    QByteArray b(128, '\0');
    b.replace(0, 3, "TAG");
    b.replace(3, 9, "v1 title!");
    b[127] = char(17);
    return b;
}

// The tag as this unit writes it for the given tag object.
QByteArray ourTag(TAPEv2Tag &tag)
{
    // Starting from an empty stream leaves nothing but the tag in the result. Saving also drops
    // empty frames from the tag object, so call this only once the tag is in its final state.
    TMemoryStream s;
    EXPECT_EQ(tag.SaveToStream(s), 0);
    return s.Bytes();
}

// Items as the independent reader sees them: text as is, binary as "BIN:" + hex.
QJsonObject mutagenRead(const QString &path)
{
    const QString script = QStringLiteral(
        "import sys, json\nfrom mutagen.apev2 import APEv2, APEBinaryValue\nt = APEv2(sys.argv[1])\n"
        "print(json.dumps({k: ('BIN:' + bytes(v.value).hex()) if isinstance(v, APEBinaryValue) else str(v)"
        " for k, v in t.items()}))");
    // Starts at -1 so that a value left untouched also fails the check. If the script fails, its
    // output does not parse and the result is an empty object, so later lookups yield empty
    // strings instead of crashing.
    int rc = -1;
    const QByteArray out = qvtest::runProgram("/usr/bin/python3", {"-c", script, path}, &rc);
    EXPECT_EQ(rc, 0) << path.toStdString();
    return QJsonDocument::fromJson(out).object();
}

// The length is given because the fifth byte is zero; without it the array would end after four
// bytes.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00picture bytes", 24);

// Returns void because ASSERT_EQ needs that. A failure here leaves only this helper, and the
// calling test goes on.
void mutagenWrite(const QString &path)
{
    const QString script =
        QStringLiteral("import sys\nfrom mutagen.apev2 import APEv2, APEValue, BINARY\nt = APEv2()\n"
                       "t['Artist'] = '\\u00c4rtist \\u6f22'\nt['Title'] = 'Song'\n"
                       "t['Cover Art (Front)'] = APEValue(b'front.jpg\\x00' + bytes.fromhex(sys.argv[2]), BINARY)\n"
                       "t.save(sys.argv[1])");
    int rc = -1;
    qvtest::runProgram("/usr/bin/python3", {"-c", script, path, QString::fromLatin1(kJpeg.toHex())}, &rc);
    ASSERT_EQ(rc, 0);
}

// Expected sizes are written with a dot and changed to the default locale's decimal point, so
// "1.50" is compared as "1,50" where a comma is used.
QString decimal(const char *digitsWithDot)
{
    return QString::fromLatin1(digitsWithDot).replace(u'.', QLocale().decimalPoint());
}

} // namespace

// Follows one file through both implementations: mutagen writes the tag, this code loads, edits
// and saves it, and mutagen reads it back. The tails cover both trailing blocks, each of them
// alone, and none.
TEST(APEv2, MutagenTagRoundTripOnRealFilesKeepsAudioAndTrailingBlocks)
{
    const struct {
        const char *fixture;
        QByteArray tail;
    } cases[] = {
        {"mp3_128.mp3", lyricsBlock() + id3v1Block()},
        {"mp3_128.mp3", id3v1Block()},
        {"wavpack.wv", lyricsBlock()},
        {"wavpack.wv", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " tail " + std::to_string(c.tail.size()));
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(QString::fromLatin1(c.fixture)));
        // Read before mutagen touches the file, so the final comparison can prove that no audio
        // byte changed.
        const QByteArray audio = qvtest::readAll(path);
        mutagenWrite(path);
        // The tail goes on after mutagen has saved, which puts its tag between the audio and the
        // trailing blocks.
        writeFile(path, qvtest::readAll(path) + c.tail);

        TAPEv2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        EXPECT_TRUE(tag.Loaded);
        EXPECT_EQ(tag.Version, 2000u);
        EXPECT_EQ(tag.FileName, path);
        EXPECT_EQ(tag.ReadFrameByNameAsText("artist"), QStringLiteral("\u00c4rtist \u6f22"));
        EXPECT_EQ(tag.CoverArtCount(), 1);
        TMemoryStream picture;
        TAPEv2PictureFormat format{};
        QString description;
        ASSERT_TRUE(tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(0), picture, format, description));
        EXPECT_EQ(picture.Bytes(), kJpeg);
        EXPECT_EQ(format, TAPEv2PictureFormat::pfJPEG);
        EXPECT_EQ(description, QStringLiteral("front.jpg"));

        // The item was stored as "Title": the lookup ignores case, and the stored spelling stays,
        // as the later read of "Title" shows.
        tag.SetTextFrameText("TITLE", QStringLiteral("Neu \u00fcber \U0001F3B5"));
        tag.AddTextFrame("Year", "2024");
        ASSERT_EQ(tag.SaveToFile(path), 0);
        ASSERT_EQ(tag.SaveToFile(path), 0); // replaces its own tag, never appends
        const QByteArray written = qvtest::readAll(path);
        EXPECT_EQ(written, audio + ourTag(tag) + c.tail);

        // The other reader finds a tag behind an ID3v1 tag; without one it gets the file up to the tail.
        QString readable = path;
        if (!c.tail.endsWith(id3v1Block())) {
            readable = dir.file("no-tail");
            writeFile(readable, written.left(written.size() - c.tail.size()));
        }
        const QJsonObject read = mutagenRead(readable);
        EXPECT_EQ(read.value("Title").toString(), QStringLiteral("Neu \u00fcber \U0001F3B5"));
        EXPECT_EQ(read.value("Artist").toString(), QStringLiteral("\u00c4rtist \u6f22"));
        EXPECT_EQ(read.value("Year").toString(), QStringLiteral("2024"));
        EXPECT_EQ(read.value("Cover Art (Front)").toString(),
                  QStringLiteral("BIN:") + QString::fromLatin1(("front.jpg" + QByteArray(1, '\0') + kJpeg).toHex()));
    }
}

// Each old tag sits between audio and tail, and the saved stream must equal audio, new tag, tail.
// One byte too many or too few removed shows up in the comparison.
TEST(APEv2, SavingReplacesExactlyTheOldTag)
{
    const QByteArray audio = QByteArray("audio frames ") + QByteArray(300, '\x5a');
    const QByteArray tail = lyricsBlock() + id3v1Block();
    const QList<QByteArray> items = {item("Artist", "old artist"), item("Album", "old")};
    QByteArray headerFlagOnly = apeTag(items, 2000, false);
    // Twelve bytes from the end is the footer's flags field. A save that relied on this bit alone
    // would cut 32 bytes of audio along with the tag.
    patchLe32(headerFlagOnly, headerFlagOnly.size() - 12, kHasHeader);
    const struct {
        const char *name;
        QByteArray oldTag;
    } cases[] = {
        {"footer only", apeTag(items, 2000, false)},
        {"header and footer", apeTag(items, 2000, true)},
        // The flag claims a header the file does not have: the 32 bytes in front are audio.
        {"header flag without header", headerFlagOnly},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(audio + c.oldTag + tail);
        TAPEv2Tag tag;
        ASSERT_EQ(tag.LoadFromStream(stream), 0);
        ASSERT_EQ(tag.Count(), 2);
        EXPECT_EQ(stream.Position(), 0);
        // Both edits use another case than the stored names "Album" and "Artist", so they must
        // find the existing items rather than add new ones.
        tag.DeleteFrameByName("ALBUM");
        tag.SetTextFrameText("artist", "new");
        ASSERT_EQ(tag.SaveToStream(stream), 0);
        EXPECT_EQ(stream.Bytes(), audio + ourTag(tag) + tail);
    }
}

// In this old version text is not UTF-8: byte 0xE9 becomes é and 0x80 becomes €. Loading converts
// the value to UTF-8 and drops the two trailing spaces, so a save has nothing left to convert.
TEST(APEv2, Version1000TextIsReadInTheCodePageAndWrittenBackAs2000WithHeader)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    writeFile(path, audio + apeTag({item("Artist", "Caf\xe9 \x80  "), item("Comment", "x")}, 1000, false));
    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.Version, 1000u);
    const TAPEv2Frame *artist = tag.Frames.at(0).get();
    EXPECT_EQ(artist->Stream.Bytes(), QStringLiteral("Caf\u00e9 \u20ac").toUtf8());
    EXPECT_FALSE(artist->AlreadyParsed);
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray written = qvtest::readAll(path);
    ASSERT_EQ(written.left(audio.size()), audio);
    const QByteArray newTag = written.mid(audio.size());
    EXPECT_TRUE(newTag.startsWith("APETAGEX" + le32(2000)));
    // Offset 20 in the header is its flags field, after 8 bytes of marker and three 4-byte fields.
    // Both bits must be set although the old tag had no header.
    EXPECT_EQ(newTag.mid(20, 4), le32(kHasHeader | kIsHeader));
    EXPECT_EQ(mutagenRead(path).value("Artist").toString(), QStringLiteral("Caf\u00e9 \u20ac"));
}

// In the item flags, bit 0 is read-only and bits 1 and 2 hold the type. So 4 is type 2, a locator,
// 6 is type 3, reserved, and 3 is type 1, binary, with the read-only bit set. Skipped types do not
// end the loading, but a size or key that breaks the bounds gives 7. For the huge size, adding it
// to a position in 32 bits would wrap to a small number.
TEST(APEv2, ItemTypesAndItemBoundsWhileLoading)
{
    const QByteArray audio(100, 'a');
    const QByteArray text = item("Title", "t");
    const struct {
        const char *name;
        QList<QByteArray> items;
        int result;
        QStringList names;
    } cases[] = {
        {"locator skipped", {item("Link", "http://x", 4), text}, 0, {"Title"}},
        {"reserved type skipped", {item("Odd", "??", 6), text}, 0, {"Title"}},
        {"unknown flag bits", {item("Flagged", "v", 0x100), text}, 0, {"Flagged", "Title"}},
        {"read-only bit ignored", {item("Binary", "\x01\x02", 3), text}, 0, {"Binary", "Title"}},
        {"value larger than the tag", {text, le32(500) + le32(0) + "Big" + '\0' + "short"}, 7, {"Title"}},
        {"huge value size", {text, le32(0xFFFFFFF0u) + le32(0) + "Huge" + '\0'}, 7, {"Title"}},
        {"value running into the footer", {text, le32(40) + le32(0) + "Long" + '\0' + "abc"}, 7, {"Title"}},
        {"key without its 0 byte", {text, le32(0) + le32(0) + "Keyless"}, 7, {"Title"}},
        {"UTF-8 and code page keys", {item("K\xc3\xa9y", "1"), item("K\xe9y", "2")}, 0, {"K\u00e9y", "K\u00e9y"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(audio + apeTag(c.items));
        TAPEv2Tag tag;
        // EXPECT rather than ASSERT, because the frames are checked after a 7 as well: items read
        // before the damaged one stay in the tag. The last case also shows that two items with
        // equal names both stay.
        EXPECT_EQ(tag.LoadFromStream(stream), c.result);
        QStringList names;
        for (const auto &f : tag.Frames)
            names << f->Name;
        EXPECT_EQ(names, c.names);
    }
}

// The footer's count can only end the loop early. With counts of 3 or 0xFFFFFFFF for two items,
// reading ends where the footer begins and still succeeds.
TEST(APEv2, ItemLoopStopsAtTheFooterWhateverTheCount)
{
    for (const uint32_t count : {0xFFFFFFFFu, 3u, 2u}) {
        QByteArray tag = apeTag({item("A", "1"), item("B", "2")}, 2000, false);
        patchLe32(tag, tag.size() - 16, count);
        TMemoryStream stream(QByteArray(64, 'x') + tag);
        TAPEv2Tag t;
        EXPECT_EQ(t.LoadFromStream(stream), 0) << count;
        EXPECT_EQ(t.Count(), 2) << count;
    }
    // With a count below the real number, the second item is left unread and the load still
    // reports success.
    QByteArray one = apeTag({item("A", "1"), item("B", "2")}, 2000, false);
    patchLe32(one, one.size() - 16, 1);
    TMemoryStream stream(one);
    TAPEv2Tag t;
    EXPECT_EQ(t.LoadFromStream(stream), 0);
    EXPECT_EQ(t.Count(), 1);
}

TEST(APEv2, CorruptFooterIsNeitherReadNorOverwritten)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    const QByteArray good = apeTag({item("Artist", "a")}, 2000, true);
    // Distances follow from the 32-byte footer at the end of the tag: version starts at byte 8,
    // that is 24 from the end, and size at byte 12, that is 20 from the end.
    const qsizetype sizeField = good.size() - 20, versionField = good.size() - 24;
    // Size counts the footer, so 31 is the largest value that is too small. The "beyond the file"
    // value exceeds all bytes up to the footer's end by one; it would still fit the whole file,
    // since the 128-byte ID3v1 block follows, so the limit must be the tag's end and not the
    // file's.
    const struct {
        const char *name;
        qsizetype field;
        uint32_t value;
        int load, save;
    } cases[] = {
        {"size below the footer", sizeField, 31, 7, 7},
        {"size zero", sizeField, 0, 7, 7},
        {"size beyond the file", sizeField, uint32_t(audio.size() + good.size() + 1), 7, 7},
        {"size huge", sizeField, 0xFFFFFFFFu, 7, 7},
        {"unknown version", versionField, 3000, 8, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bad = good;
        patchLe32(bad, c.field, c.value);
        const QByteArray original = audio + bad + id3v1Block();
        writeFile(path, original);
        TAPEv2Tag tag;
        EXPECT_EQ(tag.LoadFromFile(path), c.load);
        EXPECT_EQ(tag.Count(), 0);
        // Gives the save something to write. A tag without content ends with 2, which would not
        // show the refusal because of the damaged footer.
        tag.AddTextFrame("Artist", "new");
        EXPECT_EQ(tag.SaveToFile(path), c.save);
        EXPECT_EQ(qvtest::readAll(path), original);
        TMemoryStream stream(original);
        EXPECT_EQ(tag.SaveToStream(stream), c.save);
        EXPECT_EQ(stream.Bytes(), original);
    }
    // The whole file as the tag leaves no room for the header the flags announce.
    QByteArray whole = apeTag({item("Artist", "a")}, 2000, false);
    // Here nothing at all stands in front of the items, unlike the earlier header flag case with
    // audio there. The items can still be loaded, but the save refuses and leaves the stream
    // alone.
    patchLe32(whole, whole.size() - 12, kHasHeader);
    TMemoryStream stream(whole);
    TAPEv2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(stream), 0);
    EXPECT_EQ(tag.SaveToStream(stream), 7);
    EXPECT_EQ(stream.Bytes(), whole);
}

TEST(APEv2, NoTagAndMissingFile)
{
    TMemoryStream audioOnly(QByteArray(1000, 'a') + lyricsBlock() + id3v1Block());
    // Holds the marker but is shorter than a 32-byte footer, so it counts as no tag and not as a
    // damaged one.
    TMemoryStream tiny(QByteArray("APETAGEX"));
    TAPEv2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(audioOnly), 1);
    EXPECT_EQ(tag.LoadFromStream(tiny), 1);
    EXPECT_EQ(tag.LoadFromFile("/nonexistent/x.mp3"), 4);
    EXPECT_TRUE(tag.FileName.isEmpty());
    // A Lyrics3 size that is no number is an error, not a guess.
    QByteArray badLyrics = lyricsBlock();
    // The six digits start 15 bytes before the block's end: 6 digits plus the 9 bytes of
    // "LYRICS200". The tag in front is intact, but its end cannot be found without this size.
    badLyrics.replace(badLyrics.size() - 15, 6, "00x0z0");
    TMemoryStream malformed(apeTag({item("A", "1")}) + badLyrics + id3v1Block());
    EXPECT_EQ(tag.LoadFromStream(malformed), 0xFFFF);
}

TEST(APEv2, TextOfItems)
{
    TAPEv2Tag tag;
    // The two sizes stand on both sides of the 1024 limit: 1536 / 1024 is 1.50 KB, while 1023 is
    // still given in bytes.
    TMemoryStream bytes1536(QByteArray(1536, 'b'));
    TMemoryStream bytes1023(QByteArray(1023, 'b'));
    tag.AddBinaryFrame("Big", bytes1536, 1536);
    tag.AddBinaryFrame("Small", bytes1023, 1023);
    EXPECT_EQ(bytes1536.Position(), 0);
    EXPECT_EQ(tag.Frames[0]->GetAsText(), QStringLiteral("BINARY ") + decimal("1.50") + QStringLiteral(" KB"));
    EXPECT_EQ(tag.Frames[1]->GetAsText(), QStringLiteral("BINARY 1023 Byte"));
    EXPECT_TRUE(tag.Frames[0]->AlreadyParsed);
    // Reading by name returns text items only. The size description comes from GetAsText on the
    // frame itself.
    EXPECT_EQ(tag.ReadFrameByNameAsText("big"), QString());

    // The unit follows the exact byte count, so 1048575 stays in KB even though it prints as
    // 1024.00. 123456 / 1024 is 120.5625 and must print as 120.60; plain rounding to two decimals
    // would give 120.56 and fail.
    const struct {
        uint64_t bytes;
        const char *text;
    } sizes[] = {{0, "0 Byte"},           {1024, "1.00 KB"},    {10 * 1024 + 512, "10.50 KB"}, {123456, "120.60 KB"},
                 {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {5ull << 40, "5.00 TB"},       {~0ull, "16.00 EB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(ByteSizeToText(s.bytes), decimal(s.text)) << s.bytes;

    tag.AddTextFrame("Trailing", "value \t\r\n");
    tag.AddFrame("Empty")->Format = TAPEv2FrameFormat::ffText;
    // Taken before the frame is added, so it is the index the new frame will get: 4, after Big,
    // Small, Trailing and Empty.
    const int codePage = tag.Count();
    tag.AddFrame("Latin")->SetAsText("");
    // Written straight to the stream, past the UTF-8 encoding of the text setter. A lone 0xE9 is
    // not valid UTF-8, so the text must be read in the code page.
    tag.Frames[codePage]->Stream.WriteBytes("caf\xe9");
    EXPECT_EQ(tag.ReadFrameByNameAsText("trailing"), QStringLiteral("value"));
    EXPECT_EQ(tag.Frames[3]->GetAsText(), QString());
    // A frame without data yields empty text and is not marked as parsed.
    EXPECT_FALSE(tag.Frames[3]->AlreadyParsed);
    EXPECT_EQ(tag.Frames[codePage]->GetAsText(), QStringLiteral("caf\u00e9"));
    tag.ReSetAlreadyParsedState();
    EXPECT_FALSE(tag.Frames[0]->AlreadyParsed);
}

// A list item stores each "name=value" entry as two lines, name and value, each ended by CR LF. An
// empty value still takes its own empty line; without it the names and values after it would
// change places.
TEST(APEv2, ListItems)
{
    TAPEv2Tag tag;
    tag.SetListFrameText("Performers", {QStringLiteral("Guitar=J\u00f6rg"), "Drums=Ann", "Empty="});
    EXPECT_EQ(tag.Frames[0]->Stream.Bytes(), QByteArray("Guitar\r\nJ\xc3\xb6rg\r\nDrums\r\nAnn\r\nEmpty\r\n\r\n"));
    QStringList list{"stale"};
    EXPECT_TRUE(tag.ReadFrameByNameAsList("PERFORMERS", list));
    EXPECT_EQ(list, QStringList({QStringLiteral("Guitar=J\u00f6rg"), "Drums=Ann", "Empty="}));

    // The first case also shows that a name loses its trailing space. When the pairs are
    // incomplete or there is no data, the result is false and the list stays empty.
    const struct {
        QByteArray value;
        bool result;
        QStringList list;
    } cases[] = {
        {"a\rb \r\nv\r\n", true, {"ab=v"}},      // a lone CR is dropped
        {"name\r\nvalue", true, {"name=value"}}, // the last line needs no CR LF
        {"odd\r\n", false, {}},                  // a name without a value
        {"", false, {}},
    };
    for (const auto &c : cases) {
        TAPEv2Frame *f = tag.AddFrame("L");
        f->SetAsText("");
        f->Stream.WriteBytes(c.value);
        QStringList got;
        EXPECT_EQ(f->GetAsList(got), c.result) << c.value.toStdString();
        EXPECT_EQ(got, c.list) << c.value.toStdString();
    }
    // These bytes would form a valid pair, so only the binary format makes both calls return
    // false.
    TMemoryStream bin(QByteArray("x\r\ny\r\n"));
    const int index = tag.AddBinaryFrame("Bin", bin, 6);
    QStringList got;
    EXPECT_FALSE(tag.Frames[index]->GetAsList(got));
    EXPECT_FALSE(tag.ReadFrameByNameAsList("Bin", got));
}

TEST(APEv2, CoverArtItems)
{
    // The value is a description, a zero byte, then the picture. The format is found by searching
    // for a known signature after that zero byte, so the "xx" before GIF89a is skipped. Without a
    // zero byte there is no picture, even if JPEG bytes occur.
    const struct {
        QByteArray value;
        TAPEv2PictureFormat format;
        QByteArray picture;
    } cases[] = {
        {bytes("\0\xFF\xD8rest"), TAPEv2PictureFormat::pfJPEG, "\xFF\xD8rest"}, // empty description
        {bytes("d\0\x89PNG.."), TAPEv2PictureFormat::pfPNG, "\x89PNG.."},
        {bytes("d\0xxGIF89a"), TAPEv2PictureFormat::pfGIF, "GIF89a"},
        {bytes("d\0BMxx"), TAPEv2PictureFormat::pfBMP, "BMxx"},
        {bytes("d\0\xFF\x89PNG"), TAPEv2PictureFormat::pfPNG, "\x89PNG"}, // a partial JPEG match
        {bytes("no zero byte \xFF\xD8"), TAPEv2PictureFormat::pfUnknown, ""},
        {bytes("d\0plain"), TAPEv2PictureFormat::pfUnknown, ""},
    };
    for (const auto &c : cases) {
        TAPEv2Tag tag;
        TMemoryStream source(c.value);
        const int index = tag.AddBinaryFrame("Some Binary", source, c.value.size());
        const bool isPicture = c.format != TAPEv2PictureFormat::pfUnknown;
        EXPECT_EQ(tag.Frames[index]->IsCoverArt(), isPicture) << c.value.toHex().toStdString();
        // Existing content shows that the picture is appended and the caller's bytes are kept; the
        // stream is then rewound to 0. The stale description must be cleared when no picture is
        // found.
        TMemoryStream picture(QByteArray("pre"));
        TAPEv2PictureFormat format{};
        QString description = "stale";
        EXPECT_EQ(tag.GetCoverArtFromFrame(index, picture, format, description), isPicture);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(picture.Bytes(), "pre" + c.picture);
        EXPECT_EQ(picture.Position(), 0);
        EXPECT_EQ(description, isPicture ? QString::fromLatin1(c.value.left(c.value.indexOf('\0'))) : QString());
    }

    TAPEv2Tag tag;
    TMemoryStream png(QByteArray("\x89PNG\r\n\x1a\n...."));
    // Moved off the start on purpose: the whole stream must be stored, not just what follows the
    // current position.
    png.SetPosition(5);
    tag.AddTextFrame("Artist", "a");
    EXPECT_EQ(tag.AddCoverArtFrame(kAPEv2FrontCoverName, &png, QStringLiteral("Vorderseite \u00e4")), 1);
    EXPECT_EQ(png.Position(), 0);
    tag.AddCoverArtFrame("cover art (front)", nullptr, "named only"); // cover art by its name
    EXPECT_EQ(tag.CoverArtCount(), 2);
    // Cover art indexes count only the cover art frames. The text frame at 0 is passed over, so
    // cover 1 is frame 2, and a cover index past the last one gives -1.
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), 2);
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(2), -1);
    TAPEv2PictureFormat format{};
    const char *description = nullptr;
    const char *data = nullptr;
    int64_t size = 0;
    ASSERT_TRUE(tag.GetCoverArtInfoPointer(1, format, description, data, size));
    EXPECT_EQ(QByteArray(data, size), png.Bytes());
    EXPECT_EQ(QByteArray(description), QStringLiteral("Vorderseite \u00e4").toUtf8());
    QString text;
    // Frame 2 counts as cover art by its name but holds no picture yet, and there is no frame 9;
    // both give false. The SetCoverArtFrame calls further down fill frame 2 and refuse 3, one past
    // the last index.
    EXPECT_FALSE(tag.GetCoverArtInfo(2, format, text));
    EXPECT_FALSE(tag.GetCoverArtInfo(9, format, text));
    TMemoryStream gif(QByteArray("GIF87a"));
    EXPECT_TRUE(tag.SetCoverArtFrame(2, gif, "now a GIF"));
    EXPECT_FALSE(tag.SetCoverArtFrame(3, gif, "x"));
    ASSERT_TRUE(tag.GetCoverArtInfo(2, format, text));
    EXPECT_EQ(format, TAPEv2PictureFormat::pfGIF);
    EXPECT_EQ(text, QStringLiteral("now a GIF"));
    tag.DeleteAllCoverArts();
    EXPECT_EQ(tag.Count(), 1);
}

// A save without content must not be taken as a wish to remove the tag: it returns 2 and the tag
// in the file stays.
TEST(APEv2, SavesThatWriteNothing)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray original = qvtest::readAll(path) + apeTag({item("Artist", "kept")}) + id3v1Block();
    writeFile(path, original);
    TAPEv2Tag tag;
    tag.AddTextFrame("Artist", "");
    tag.AddFrame("Title");
    EXPECT_EQ(tag.SaveToFile(path), 2);
    EXPECT_EQ(tag.Count(), 0);
    EXPECT_EQ(qvtest::readAll(path), original);
    TMemoryStream stream(original);
    // Needed again because the save before has removed the empty frames from the tag object.
    tag.AddFrame("Title");
    EXPECT_EQ(tag.SaveToStream(stream), 2);
    EXPECT_EQ(stream.Bytes(), original);
    EXPECT_EQ(tag.SaveToFile(dir.file("never-created.mp3")), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file("never-created.mp3")));
}

TEST(APEv2, NewFileHoldsOnlyTheTagAndKeysMayBeUpperCased)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("new.ape");
    TAPEv2Tag tag;
    tag.UpperCaseFieldNamesToWrite = true;
    tag.AddTextFrame("Artist", "someone");
    TMemoryStream cover(kJpeg);
    tag.AddCoverArtFrame(kAPEv2FrontCoverName, &cover, "");
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray written = qvtest::readAll(path);
    // CalculateTagSize covers items and footer, and the header adds 32. The items take 22 and 51
    // bytes, so the tag size is 73 + 32 = 105 and the file has 137 bytes.
    EXPECT_EQ(written.size(), tag.CalculateTagSize() + 32);
    EXPECT_TRUE(written.contains(QByteArray("ARTIST") + '\0' + "someone"));
    // The first zero byte ends the key, the second ends the empty description. Upper-casing
    // touches only the written bytes; the frame keeps its name.
    EXPECT_TRUE(written.contains(QByteArray("COVER ART (FRONT)") + '\0' + '\0' + kJpeg));
    EXPECT_EQ(tag.Frames[0]->Name, QStringLiteral("Artist"));
    const QJsonObject read = mutagenRead(path);
    EXPECT_EQ(read.value("ARTIST").toString(), QStringLiteral("someone"));
    EXPECT_EQ(read.size(), 2);
}

TEST(APEv2, FailedSaveLeavesTheFileAsItWas)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wavpack.wv"));
    const QByteArray original = qvtest::readAll(path) + apeTag({item("Artist", "old")}) + lyricsBlock() + id3v1Block();
    writeFile(path, original);
    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText("Artist", "new");
    // Three MiB make the new file far larger than the old one, which the file-size limit further
    // down relies on to be reached.
    TMemoryStream cover(QByteArray(3 << 20, '\xFF'));
    tag.AddCoverArtFrame(kAPEv2FrontCoverName, &cover, "big");
    // Every write of the save fails in turn: the audio blocks, the tag's parts and the tail.
    int failingWrite = 1;
    // Ends with the first save that succeeds, when the failing number lies beyond the last write.
    for (;; ++failingWrite) {
        TFileStream::InjectWriteFailure(failingWrite);
        const int result = tag.SaveToFile(path);
        // Switched off before anything else runs, since a failure that was not used up would hit a
        // later write.
        TFileStream::InjectWriteFailure(0);
        if (result == 0)
            break;
        EXPECT_EQ(result, 0xFFFF) << failingWrite;
        // ASSERT, because each further round needs the original file to start from.
        ASSERT_EQ(qvtest::readAll(path), original) << failingWrite;
    }
    // Shows that at least eight different writes were failed, so the loop cannot pass after hardly
    // testing anything.
    EXPECT_GT(failingWrite, 8);
    // The save that ended the loop has replaced the file, so the original is put back.
    writeFile(path, original);
    { // A real short write: the file-size limit hits while the new file is written.
        // The lambda ends the limit's lifetime before the checks run. The limit equals the
        // original size, which the new file with its 3 MiB cover must exceed.
        const int result = [&] {
            const tagtest::FileSizeLimit limit(rlim_t(original.size()));
            return tag.SaveToFile(path);
        }();
        EXPECT_EQ(result, 0xFFFF);
        EXPECT_EQ(qvtest::readAll(path), original);
    }
    // Hidden files are listed too, so a temporary file left behind by one of the failed saves
    // would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST(APEv2, PreservesTheModificationTimeWhenAsked)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    // The nanoseconds are not zero, so a time restored only to whole seconds fails. The file
    // system must store them exactly.
    const struct timespec old {
        1500000000, 123456789
    };
    ASSERT_TRUE(SetFileModificationTime(path, old));
    TAPEv2Tag tag;
    tag.PreserveFileDateTime = true;
    tag.AddTextFrame("Title", "t");
    ASSERT_EQ(tag.SaveToFile(path), 0);
    struct timespec now {};
    ASSERT_TRUE(GetFileModificationTime(path, now));
    EXPECT_EQ(now.tv_sec, old.tv_sec);
    EXPECT_EQ(now.tv_nsec, old.tv_nsec);
}

TEST(APEv2, TagLevelOperations)
{
    TAPEv2Tag tag;
    tag.AddTextFrame("Artist", "one");
    tag.AddTextFrame("ARTIST", "two");
    TMemoryStream bytes(QByteArray("\x01\x02\x03", 3));
    tag.AddBinaryFrame("Data", bytes, 3);
    // The refused call adds no frame either: "Pending" gets index 3 right after it.
    EXPECT_EQ(tag.AddBinaryFrame("Short", bytes, 4), -1); // more than the stream holds
    tag.AddFrame("Pending");
    // FrameExists compares names exactly and so finds the second frame, while FrameTypeCount
    // ignores case and counts both.
    EXPECT_EQ(tag.FrameExists("ARTIST"), 1);
    EXPECT_EQ(tag.FrameExists("artist"), -1);
    EXPECT_EQ(tag.FrameTypeCount("artist"), 2);
    EXPECT_EQ(tag.Frames[3]->Format, TAPEv2FrameFormat::ffUnknown);
    // Each item costs value + name + 9, the 9 being 4 size, 4 flags and 1 zero byte. That gives 36
    // + 16 + 16 = 68, and with the footer 100. The still empty frame is counted too.
    EXPECT_EQ(tag.CalculateTotalFramesSize(), (3 + 6 + 9) * 2 + (3 + 4 + 9) + (0 + 7 + 9));
    EXPECT_EQ(tag.CalculateTagSize(), tag.CalculateTotalFramesSize() + 32);

    TAPEv2Tag copy;
    ASSERT_TRUE(copy.Assign(tag));
    // Text items are set by name, so same-named items merge; the empty item is not copied.
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.ReadFrameByNameAsText("Artist"), QStringLiteral("two"));
    EXPECT_EQ(copy.Frames[1]->Stream.Bytes(), bytes.Bytes());
    EXPECT_EQ(copy.Frames[1]->Format, TAPEv2FrameFormat::ffBinary);

    // A frame can exist without an owning tag. Assign takes over the format but not the name, and
    // assigning null returns false and resets the format.
    TAPEv2Frame other(nullptr);
    EXPECT_TRUE(other.Assign(tag.Frames[2].get()));
    EXPECT_EQ(other.Name, QString());
    EXPECT_EQ(other.Format, TAPEv2FrameFormat::ffBinary);
    EXPECT_FALSE(other.Assign(nullptr));
    EXPECT_EQ(other.Format, TAPEv2FrameFormat::ffUnknown);

    // Deletes only the first match, so the second "ARTIST" frame moves to index 0.
    EXPECT_TRUE(tag.DeleteFrameByName("artist"));
    EXPECT_EQ(tag.Frames[0]->GetAsText(), QStringLiteral("two"));
    EXPECT_FALSE(tag.DeleteFrame(5));
    tag.RemoveEmptyFrames();
    EXPECT_EQ(tag.Count(), 2);
    // The index follows the position: this frame was at 2 before the deletion.
    EXPECT_EQ(tag.Frames[1]->Index(), 1);
    tag.Clear();
    EXPECT_EQ(tag.Count(), 0);
}

// A tag of countless tiny items stops at the cap and reads as damaged; one at the cap loads whole.
TEST(APEv2, ItemsStopAtTheCap)
{
    for (const int count : {kMaxTagItems, kMaxTagItems + 3}) {
        QList<QByteArray> items;
        items.reserve(count);
        for (int i = 0; i < count; ++i)
            items.append(item("K", "v"));
        TMemoryStream stream(apeTag(items));
        TAPEv2Tag t;
        EXPECT_EQ(t.LoadFromStream(stream), count > kMaxTagItems ? kAPEv2ResultCorrupt : kAPEv2ResultSuccess) << count;
        EXPECT_EQ(t.Count(), kMaxTagItems) << count;
    }
}

namespace {

// A tag saved into a file's stream goes out in one verified write: a failure at that write
// leaves the file as it was, and a save that succeeds makes no second write.
TEST(APEv2, AStreamSaveWritesTheTagInOneWrite)
{
    qvtest::ScratchDir dir;
    const QString path = dir.path() + QStringLiteral("/tagged.ape");
    const QByteArray original = QByteArray(64, 'x') + apeTag({item("Title", "old")}) + lyricsBlock() + id3v1Block();
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
        TAPEv2Tag tag;
        {
            // Its own scope closes the reading stream before the same path is opened for writing.
            TFileStream stream(path, TFileMode::fmOpenRead);
            ASSERT_EQ(tag.LoadFromStream(stream), 0);
        }
        // The value grows from 3 to 18 bytes, so the trailing blocks have to move by 15 and cannot
        // stay where they were.
        tag.SetTextFrameText(QStringLiteral("Title"), QStringLiteral("a longer new title"));
        int result = -1;
        {
            TFileStream stream(path, TFileMode::fmOpenReadWrite);
            TFileStream::InjectWriteFailure(failing);
            result = tag.SaveToStream(stream);
        }
        // Asked after the stream is closed, so a write made on closing would count as well, and
        // before the reset, which would clear the answer. With 2 as the failing write, a failure
        // still pending means only one write took place.
        const bool secondWriteLeft = TFileStream::WriteFailurePending();
        TFileStream::InjectWriteFailure(0);
        if (failing == 1) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(qvtest::readAll(path), original);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(secondWriteLeft) << "more than one write";
            TFileStream stream(path, TFileMode::fmOpenRead);
            TAPEv2Tag back;
            ASSERT_EQ(back.LoadFromStream(stream), 0);
            EXPECT_EQ(back.ReadFrameByNameAsText(QStringLiteral("Title")), u"a longer new title");
            EXPECT_TRUE(qvtest::readAll(path).endsWith(lyricsBlock() + id3v1Block()));
        }
    }
}

} // namespace
