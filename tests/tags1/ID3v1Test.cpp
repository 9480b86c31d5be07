/*
 * Checks TID3v1Tag and the genre table against hand-built tag blocks, other programs and the
 * class's own saved files. Tests on files work on a scratch copy of an MP3 fixture and compare the
 * audio bytes in front of the tag before and after. The id3v2 program and mutagen, run through
 * python3, serve as independent writer and reader, so a mistake made alike in loading and saving
 * still shows. A saved file ends in the 128-byte tag, with an optional Lyrics3 block right before
 * it. The last two tests make writes fail and expect the old bytes back.
 */
#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v1Library.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// Builds a raw tag with fixed offsets: marker at 0, title at 3, comment at 97, track at 126, genre
// at 127. A negative trackByte leaves byte 126 to the comment. The comment must fit the 30 bytes
// from 97 to 126, and a track written afterwards overwrites the last of them.
QByteArray v1Block(const QByteArray &comment, int trackByte, int genre)
{
    QByteArray b(128, '\0');
    b.replace(0, 3, "TAG");
    b.replace(3, 5, "Title");
    b.replace(97, comment.size(), comment);
    if (trackByte >= 0)
        b[126] = char(trackByte);
    b[127] = char(genre);
    return b;
}

// Returns title, artist, album, date, track and genre joined by '|'. A missing frame gives an
// empty field, so the positions stay fixed and callers can pick fields with section().
QString mutagenV1(const QString &path)
{
    // mutagen merges an ID3v1 tag into ID3v2.4 frames when there is no ID3v2 tag.
    const QString script =
        QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                       "print('|'.join(str(t.get(k, '')) for k in ('TIT2','TPE1','TALB','TDRC','TRCK','TCON')))");
    return QString::fromUtf8(qvtest::runProgram("/usr/bin/python3", {"-c", script, path})).trimmed();
}

} // namespace

TEST(ID3v1, ReadsATagWrittenByAnotherProgram)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    // Starts as a failure, so a status that is never filled in cannot pass for 0.
    int rc = -1;
    qvtest::runProgram("id3v2",
                       {"-1", "-t", "Song Title", "-a", "The Artist", "-A", "Album Name", "-y", "2019", "-c",
                        "short comment", "-T", "7", "-g", "17", path},
                       &rc);
    ASSERT_EQ(rc, 0);
    TID3v1Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Title, QStringLiteral("Song Title"));
    EXPECT_EQ(tag.Artist, QStringLiteral("The Artist"));
    EXPECT_EQ(tag.Album, QStringLiteral("Album Name"));
    EXPECT_EQ(tag.Year, QStringLiteral("2019"));
    EXPECT_EQ(tag.Comment, QStringLiteral("short comment"));
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(tag.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(tag.SourceFileName, path);
}

TEST(ID3v1, WrittenTagIsReadByAnIndependentReaderAndAudioIsKept)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    TID3v1Tag tag;
    // Longer than the 30-byte title field; the reader below must get exactly the first 30
    // characters.
    tag.Title = QStringLiteral("A title that is longer than thirty characters");
    tag.Artist = QStringLiteral("Caf\u00e9 \u20ac");
    tag.Album = QStringLiteral("Album");
    tag.Year = QStringLiteral("2024");
    tag.Comment = QStringLiteral("c");
    tag.Track = 12;
    // The table's own spelling, stored as genre byte 67. mutagen names the same byte
    // "Psychedelic", so the two spellings in this test differ on purpose.
    tag.Genre = QStringLiteral("Psychadelic");
    ASSERT_EQ(tag.SaveToFile(path, false), 0);
    ASSERT_EQ(tag.SaveToFile(path, false), 0); // the second save replaces, never appends
    const QByteArray written = qvtest::readAll(path);
    // Two saves add 128 bytes once, which also relies on the fixture having no tag of its own.
    ASSERT_EQ(written.size(), audio.size() + 128);
    EXPECT_EQ(written.left(audio.size()), audio);
    EXPECT_EQ(uint8_t(written[written.size() - 1]), 67);
    // The other reader decodes ISO-8859-1; the euro sign is Windows-1252's byte 80.
    EXPECT_EQ(written.mid(written.size() - 128 + 33, 7), QByteArray("Caf\xe9 \x80\0", 7));
    EXPECT_EQ(mutagenV1(path).section('|', 0, 0), QStringLiteral("A title that is longer than th"));
    EXPECT_EQ(mutagenV1(path).section('|', 2), QStringLiteral("Album|2024|12|Psychedelic"));
}

// A zero in byte 125 marks a tag with a track byte. The 29-byte comment fills bytes 97 to 125, so
// Revision1 is false and TrackString empty, while a track byte of 0 behind a short comment still
// counts as revision 1 and reads "0".
TEST(ID3v1, TrackByteAndGenreByte)
{
    const struct {
        QByteArray comment;
        int trackByte, genre;
        int track;
        bool revision1;
        const char *trackString, *genreText;
    } cases[] = {
        {"short", 7, 17, 7, true, "7", "Rock"},
        {QByteArray(29, 'c'), -1, 255, 0, false, "", ""}, // 29-byte comment: no track
        {"v1.0 comment", 0, 200, 0, true, "0", "200"},
    };
    for (const auto &c : cases) {
        const QByteArray block = v1Block(c.comment, c.trackByte, c.genre);
        TID3v1Tag tag;
        ASSERT_EQ(tag.LoadFromMemory(block.constData()), 0);
        EXPECT_EQ(tag.Track, c.track);
        EXPECT_EQ(tag.Revision1, c.revision1);
        EXPECT_EQ(tag.TrackString, QLatin1String(c.trackString));
        EXPECT_EQ(tag.Genre, QLatin1String(c.genreText));
        TID3v1Tag copy;
        copy.Assign(tag);
        EXPECT_EQ(copy.Track, c.track);
        EXPECT_EQ(copy.TrackString, QLatin1String(c.trackString));
    }
    TID3v1Tag other;
    // Set before loading, because the genre text is made during the load: byte 255 gives "Other"
    // here and an empty string in the table above.
    other.TreatUnknownGenresAsOther = true;
    const QByteArray block = v1Block("x", 0, 255);
    other.LoadFromMemory(block.constData());
    EXPECT_EQ(other.Genre, QStringLiteral("Other"));
    EXPECT_EQ(other.LoadFromMemory(nullptr), 0xFFFF);

    // A 30-byte comment leaves no room for the track on writing.
    TID3v1Tag w;
    w.Comment = QString(30, u'z');
    w.Track = 9;
    TMemoryStream out;
    ASSERT_EQ(w.SaveToStream(out, false), 0);
    TID3v1Tag r;
    // Loaded without a rewind after the save, so the loader has to find the tag from wherever the
    // stream stands.
    ASSERT_EQ(r.LoadFromStream(out), 0);
    EXPECT_EQ(r.Track, 0);
    EXPECT_FALSE(r.Revision1);
}

TEST(ID3v1, GenreNamesBothWays)
{
    EXPECT_EQ(ID3v1GenreCount(), 192);
    // Each index must come back from its own name, so no two names in the table may be equal.
    for (int i = 0; i < ID3v1GenreCount(); ++i)
        EXPECT_EQ(ID3v1GenreFromString(ID3v1GenreToString(i)), i) << i;
    // Names match by case: "Rock" is 17, but "rock" falls to 12. Digits are taken as an index kept
    // to one byte, so "300" gives 300 - 256 = 44. Empty text gives 255.
    const struct {
        const char *text;
        int index;
    } cases[] = {{"Psychadelic", 67}, {"rock", 12}, {"", 255}, {"300", 44}, {"17", 17}, {"Psybient", 191}};
    for (const auto &c : cases)
        EXPECT_EQ(ID3v1GenreFromString(QString::fromLatin1(c.text)), c.index) << c.text;
    EXPECT_EQ(ID3v1GenreToString(255), QString());
    // 192 is the first index behind the table and comes back as its digits, unlike 255, which
    // means no genre.
    EXPECT_EQ(ID3v1GenreToString(192), QStringLiteral("192"));
    EXPECT_EQ(ID3v1GenreToStringOrOther(255), QStringLiteral("Other"));
}

TEST(ID3v1, CharactersBeyondTheCodePageWithoutANSIConversion)
{
    TID3v1Tag w;
    w.SetANSIText = false;
    w.Title = QStringLiteral("\u0141x"); // U+0141: low byte 0x41
    TMemoryStream out;
    ASSERT_EQ(w.SaveToStream(out, false), 0);
    EXPECT_EQ(out.Bytes().mid(3, 2), QByteArray("Ax"));
}

TEST(ID3v1, Lyrics3ExtendedFieldsRoundTripAsUTF8)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    const QString fullAlbum = QStringLiteral("\u00c9t\u00e9 \u2013 a very long album name beyond thirty characters");
    TID3v1Tag w;
    w.Title = QStringLiteral("T");
    w.Album = fullAlbum;
    // The tag's album field holds 30 bytes; EAL carries the full name, which the load below must
    // prefer.
    w.SetLyricsFrame("EAL", fullAlbum);
    w.SetLyrics(QStringLiteral("la la \u00e9"));
    w.LyricsHasTimeStamp = true;
    ASSERT_EQ(w.SaveToFile(path, true), 0);
    ASSERT_EQ(w.SaveToFile(path, true), 0); // replaces block and tag

    TID3v1Tag r;
    ASSERT_EQ(r.LoadFromFile(path), 0);
    EXPECT_EQ(r.Album, fullAlbum);
    EXPECT_EQ(r.GetLyrics(), QStringLiteral("la la \u00e9"));
    EXPECT_TRUE(r.LyricsHasTimeStamp);
    ASSERT_GE(r.LyricsFrames.size(), 1u);
    // The test never sets an IND frame, so the save adds it, in front of the others.
    EXPECT_EQ(r.LyricsFrames[0]->ID, QStringLiteral("IND"));
    const QByteArray written = qvtest::readAll(path);
    // LyricsSize() has to count the whole block, its markers and size digits included, for this
    // sum to hold.
    EXPECT_EQ(written.size(), audio.size() + r.LyricsSize() + 128);
    EXPECT_EQ(written.left(audio.size()), audio);
    EXPECT_EQ(written.mid(audio.size(), 11), QByteArray("LYRICSBEGIN"));

    // Removal takes the Lyrics3 block along with the tag, leaving the bare audio.
    ASSERT_EQ(RemoveID3v1TagFromFile(path, false), 0);
    EXPECT_EQ(qvtest::readAll(path), audio);
}

TEST(ID3v1, Lyrics3LegacyBytesAndMalformedBlocks)
{
    // The size digits count "LYRICSBEGIN" and the fields, but neither themselves nor the end
    // marker. For "LYR00003abc" that is 11 + 11 = 22, written "000022". A given sizeText replaces
    // them to make a malformed block.
    auto withLyrics = [](const QByteArray &fields, const QByteArray &sizeText = {}) {
        QByteArray block = "LYRICSBEGIN" + fields;
        block += sizeText.isEmpty() ? QByteArray::number(block.size()).rightJustified(6, '0') : sizeText;
        block += "LYRICS200";
        return QByteArray("audio") + block + v1Block("c", 0, 0);
    };
    { // single-byte text of an older writer stays readable
        // A lone E9 byte is not valid UTF-8, so the loader must fall back to single-byte text.
        TMemoryStream s(withLyrics("EAR00004Caf\xe9"));
        TID3v1Tag t;
        ASSERT_EQ(t.LoadFromStream(s), 0);
        EXPECT_EQ(t.Artist, QStringLiteral("Caf\u00e9"));
    }
    { // a field that claims more bytes than its block holds
        // The field claims 99999 bytes where 3 follow. The load fails with 4 and must leave no
        // half-read frames.
        TMemoryStream s(withLyrics("LYR99999abc"));
        TID3v1Tag t;
        EXPECT_EQ(t.LoadFromStream(s), 4);
        EXPECT_FALSE(t.Loaded);
        EXPECT_TRUE(t.LyricsFrames.empty());
    }
    { // size digits that are no number
        TMemoryStream s(withLyrics("LYR00003abc", "00x020"));
        TID3v1Tag t;
        EXPECT_EQ(t.LoadFromStream(s), 4);
    }
    { // a block size larger than the file is no Lyrics3 block
        // Unlike the broken digits above, this is no error: the load succeeds with the plain tag
        // and without lyrics.
        TMemoryStream s(withLyrics("LYR00003abc", "999999"));
        TID3v1Tag t;
        EXPECT_EQ(t.LoadFromStream(s), 0);
        EXPECT_TRUE(t.LyricsFrames.empty());
    }
}

TEST(ID3v1, FailedWriteIsReported)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    TID3v1Tag w;
    w.Title = QStringLiteral("x");
    TFileStream::InjectWriteFailure(1);
    EXPECT_EQ(w.SaveToFile(path, false), 5);
    // The switch belongs to the class, not to one stream, so it is turned off before anything else
    // writes.
    TFileStream::InjectWriteFailure(0);
    EXPECT_EQ(qvtest::readAll(path), audio);
    // A directory that does not exist gives 3, distinct from the 5 of a write that fails.
    EXPECT_EQ(w.SaveToFile(dir.file("missing/x.mp3"), false), 3);
}

TEST(ID3v1, WriteCutShortByAFullDiskLeavesTheFileAsItWas)
{
    struct Case {
        const char *name;
        bool lyricsBefore; // the file already has a Lyrics3 block and a tag
        bool writeLyrics;
        int room; // bytes the disk still takes beyond the file's size
    };
    // The 128-byte tag finds room for only 64 bytes, so a partly written tag must be taken off
    // again. With room 0, the old block and tag must survive although the longer lyrics need the
    // file to grow.
    const Case cases[] = {
        {"tag appended to bare audio", false, false, 64},
        {"tag and longer lyrics replace old ones", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
        TID3v1Tag w;
        w.Title = QStringLiteral("x");
        if (c.lyricsBefore) {
            w.SetLyrics(QStringLiteral("short"));
            ASSERT_EQ(w.SaveToFile(path, true), 0);
            // Set after the preparing save, so the file holds the short lyrics and only the
            // limited save tries the 400 characters.
            w.SetLyrics(QString(400, u'l'));
        }
        const QByteArray before = qvtest::readAll(path);
        {
            // The limit is a file size, not a number of bytes to write, hence the sum. It holds
            // for the whole process, so the inner scope ends it right after the save.
            tagtest::FileSizeLimit limit(rlim_t(before.size() + c.room));
            EXPECT_EQ(w.SaveToFile(path, c.writeLyrics), 5);
        }
        EXPECT_EQ(qvtest::readAll(path), before);
    }
}
