/*
 * Saves ID3v2 tags to scratch copies of an MP3 fixture and checks the result twice: byte by byte
 * against the expected layout, and through mutagen and ffprobe, which know nothing of the writer
 * under test. A test typically loads a file, changes frames, saves, rereads the bytes and splits
 * them at the size found in the tag header, so that tag and audio can be compared apart. The cases
 * cover saving in place within the padding, rewriting when the tag outgrows it, other tag
 * versions, streams, and saves that must fail without changing the file. Write failures are
 * injected through a static switch of TFileStream, so a test that arms it has to set it back to 0
 * before other writes happen.
 */
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"
#include "tags/formats1/ID3v2Writing.h"
#include "tags/formats1/ReadMemoryStream.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags1/QStringPrinter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

// Language codes shared by the comment and lyrics frames below; they come back as the last part of
// the reader's frame keys.
const TLanguageID kEng = StringToLanguageID(QStringLiteral("eng"));
const TLanguageID kDeu = StringToLanguageID(QStringLiteral("deu"));

// Every frame as the independent reader sees it, keyed by its frame key ("COMM:desc:eng").
QJsonObject mutagenFrames(const QString &path)
{
    // Each frame is reduced to values JSON can hold: picture data becomes an MD5 digest, since raw
    // bytes cannot be dumped, and the encoding becomes its number. The version listed is the one
    // found in the file, which lets the tests tell 2.3 from 2.4.
    const QString script = QStringLiteral(R"(
import sys, json, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
out = {'version': list(t.version)}
for f in t.values():
    k, i = f.HashKey, f.FrameID
    if i == 'APIC': v = [f.mime, f.type, f.desc, int(f.encoding), hashlib.md5(f.data).hexdigest()]
    elif i in ('COMM', 'USLT'): v = [f.lang, f.desc, str(f.text) if i == 'USLT' else list(f.text)]
    elif i == 'CHAP': v = [f.element_id, f.start_time, f.end_time, [str(s) for s in f.sub_frames.values()]]
    elif i == 'CTOC': v = [f.element_id, int(f.flags), list(f.child_element_ids)]
    elif i == 'POPM': v = [f.email, f.rating, getattr(f, 'count', 0)]
    elif i == 'UFID': v = [f.owner, f.data.decode('latin1')]
    elif i == 'PCNT': v = f.count
    elif i == 'WXXX': v = [f.desc, f.url]
    elif i.startswith('W'): v = f.url
    elif i in ('TIPL', 'TMCL'): v = [list(p) for p in f.people]
    elif i == 'TXXX': v = [f.desc, list(f.text)]
    else: v = [str(x) for x in f.text]
    out[k] = v
print(json.dumps(out))
)");
    // With -c the first argument after the script text is sys.argv[1], the path. If the output is
    // not valid JSON, object() is empty, and lookups then give empty values that fail the
    // comparisons instead of crashing.
    return QJsonDocument::fromJson(qvtest::runProgram("/usr/bin/python3", {"-c", script, path})).object();
}

// The nw=1 option drops the section wrappers, leaving one "TAG:name=value" line per tag; trimmed()
// takes off the last line break so the result compares with a plain string.
QString ffprobeTags(const QString &path)
{
    return QString::fromUtf8(qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist",
                                                            "-of", "default=nw=1", path}))
        .trimmed();
}

// Makes repeatable picture data that differs by seed. The i * 7 part alone repeats after 256
// bytes; i >> 8 adds one per block, so byte 256 is seed + 1 and not seed again. A block moved by
// 256 bytes therefore changes the digest.
QByteArray pictureBytes(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + (i >> 8));
    return b;
}

// Gives the whole length of the tag at the start of the file, padding included. The four size
// bytes at offset 6 carry seven bits each and leave out the 10-byte header, hence the + 10: a
// field of 00 00 02 01 means 257, so the tag ends at 267. The file must hold at least a full
// header. A footer is not counted.
uint32_t tagSizeOf(const QByteArray &file)
{
    return DecodeSyncSafeInteger(reinterpret_cast<const uint8_t *>(file.constData()) + 6) + 10;
}

// Hidden files are included so that a temporary file with a leading dot would show up too. The
// list is sorted by name, which the comparisons with more than one entry rely on.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Appends a new APIC frame on each call, so several pictures can stand in one tag. The encoding is
// a setting of the tag, not an argument of the picture call, and has to be set first; it stays in
// force for later pictures until changed.
void addPicture(TID3v2Tag &tag, TAPICTextEncoding encoding, const QString &description, const QByteArray &data,
                int type)
{
    tag.APICTextEncodingToWrite = encoding;
    TReadMemoryStream s(data.constData(), data.size());
    tag.SetUnicodeCoverPictureFromStream(tag.AddFrame(QStringLiteral("APIC")), description, s,
                                         QStringLiteral("image/png"), type);
}

// A tag with one frame of every kind the writers produce.
void fillTag(TID3v2Tag &tag)
{
    // The check mark lies outside Latin-1, so the title comes back intact only if a Unicode
    // encoding was really written.
    tag.SetUnicodeText("TIT2", QStringLiteral("T\u00eftle \u2713"));
    tag.SetUTF8Text("TPE1", QStringLiteral("\u00c4rtist"));
    tag.SetText("TALB", QStringLiteral("Album"));
    // Both comments have the ID COMM; their different descriptions and languages keep the second
    // from replacing the first. The line break is CR LF here and a bare LF in the lyrics, and both
    // must come back unchanged.
    tag.SetUnicodeCommentByDescription(QStringLiteral("d1"), kEng, QStringLiteral("comment one\r\nline two"));
    tag.SetUnicodeCommentByDescription(QStringLiteral("d2"), kDeu, QStringLiteral("zwei"));
    tag.SetUnicodeLyrics("USLT", QStringLiteral("la la\nla"), kEng, QString());
    // One picture per description encoding. The ANSI one uses a letter that exists in Latin-1,
    // because a check mark could not be stored there. The sizes and seeds differ so that mixed-up
    // picture data would give a wrong digest.
    addPicture(tag, TAPICTextEncoding::ateUnicode, QStringLiteral("front \u2713"), pictureBytes(5000, 1), 3);
    addPicture(tag, TAPICTextEncoding::ateUTF8, QStringLiteral("back \u00e9"), pictureBytes(700, 2), 4);
    addPicture(tag, TAPICTextEncoding::ateANSI, QStringLiteral("other \u00e9"), pictureBytes(300, 3), 0);
    tag.SetUnicodeTXXXByDescriptionMultiple(QStringLiteral("MyKey"), {QStringLiteral("v1"), QStringLiteral("v2")});
    tag.SetUnicodeUserDefinedURLLinkByDescription(QStringLiteral("shop"), QStringLiteral("http://example.com/s"));
    tag.SetURL("WOAR", QStringLiteral("http://example.com/a"));
    // A play count of 258 is 0x0102, so it needs more than one byte and a wrong byte order would
    // show.
    tag.SetPopularimeterByEmail(QStringLiteral("me@example.com"), 196, 258);
    tag.SetUFIDByOwnerIdentifier(QStringLiteral("http://owner"), QStringLiteral("id-12"));
    // Each entry is split at the equals sign into a role and a name; the reader gets the pairs
    // producer/P and mix/M.
    tag.SetUTF8ListFrame("TIPL", {QStringLiteral("producer=P"), QStringLiteral("mix=M")});
    tag.SetPlayCount("PCNT", 42);
    // AddFrameEx hands back a pointer that has to be cast to the class belonging to the ID, so the
    // ID and the cast type must match. StartTime is not set for this chapter and is expected to be
    // 0.
    auto *ch1 = static_cast<TID3v2FrameCHAP *>(tag.AddFrameEx("CHAP"));
    ch1->ElementID = QStringLiteral("ch1");
    ch1->EndTime = 10000;
    // All bits set marks a byte offset as unused, so readers go by the times.
    ch1->StartOffset = ch1->EndOffset = 0xFFFFFFFF;
    ch1->SubFrames->SetUnicodeText("TIT2", QStringLiteral("Chapter one"));
    auto *ch2 = static_cast<TID3v2FrameCHAP *>(tag.AddFrameEx("CHAP"));
    ch2->ElementID = QStringLiteral("ch2");
    ch2->StartTime = 10000;
    ch2->EndTime = 20000;
    ch2->StartOffset = ch2->EndOffset = 0xFFFFFFFF;
    auto *toc = static_cast<TID3v2FrameCTOC *>(tag.AddFrameEx("CTOC"));
    toc->ElementID = QStringLiteral("toc");
    // Both flags together give the value 3 that the reader is expected to report.
    toc->SetFlagBits(true, true);
    toc->AddChapter(QStringLiteral("ch1"));
    toc->AddChapter(QStringLiteral("ch2"));
    // Has to stay last: the chapter and contents frames above are filled by assigning fields
    // directly, and this call must see their final values.
    tag.SetAllFrameDataStreams();
}

} // namespace

TEST(ID3v2Writing, UntaggedFileGetsTagAndPaddingThatOtherReadersRead)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    TID3v2Tag tag;
    // Result 1 is what a file without a tag gives; the tag object can still be filled and saved.
    // After the save the same file loads with 0.
    ASSERT_EQ(tag.LoadFromFile(path), 1);
    fillTag(tag);
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray written = qvtest::readAll(path);
    const uint32_t size = tagSizeOf(written);
    // The layout is header, frames, then 4096 zero bytes, then the audio. Checking the size first
    // matters, because the next two comparisons cut the file at that place.
    EXPECT_EQ(size, tag.CalculateTagSize(4096));
    EXPECT_EQ(written.mid(size - 4096, 4096), QByteArray(4096, '\0'));
    EXPECT_EQ(written.mid(size), audio);
    // The save leaves nothing else in the directory, such as a temporary file.
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("mp3_128.mp3")});

    const QJsonObject m = mutagenFrames(path);
    EXPECT_EQ(m["version"].toArray(), (QJsonArray{2, 3, 0}));
    EXPECT_EQ(m["TIT2"].toArray(), QJsonArray{QStringLiteral("T\u00eftle \u2713")});
    EXPECT_EQ(m["TPE1"].toArray(), QJsonArray{QStringLiteral("\u00c4rtist")});
    EXPECT_EQ(m["TALB"].toArray(), QJsonArray{QStringLiteral("Album")});
    EXPECT_EQ(m["COMM:d1:eng"].toArray(),
              (QJsonArray{"eng", "d1", QJsonArray{QStringLiteral("comment one\r\nline two")}}));
    EXPECT_EQ(m["COMM:d2:deu"].toArray(), (QJsonArray{"deu", "d2", QJsonArray{"zwei"}}));
    EXPECT_EQ(m["USLT::eng"].toArray(), (QJsonArray{"eng", "", "la la\nla"}));
    // The fourth value is the encoding number in the frame: 1 for UTF-16 with a byte order mark, 3
    // for UTF-8 and 0 for Latin-1. It proves that the setting made in addPicture reached each
    // frame separately.
    EXPECT_EQ(m[QStringLiteral("APIC:front \u2713")].toArray(),
              (QJsonArray{"image/png", 3, QStringLiteral("front \u2713"), 1, md5(pictureBytes(5000, 1))}));
    EXPECT_EQ(m[QStringLiteral("APIC:back \u00e9")].toArray(),
              (QJsonArray{"image/png", 4, QStringLiteral("back \u00e9"), 3, md5(pictureBytes(700, 2))}));
    EXPECT_EQ(m[QStringLiteral("APIC:other \u00e9")].toArray(),
              (QJsonArray{"image/png", 0, QStringLiteral("other \u00e9"), 0, md5(pictureBytes(300, 3))}));
    EXPECT_EQ(m["TXXX:MyKey"].toArray(), (QJsonArray{"MyKey", QJsonArray{"v1", "v2"}}));
    EXPECT_EQ(m["WXXX:shop"].toArray(), (QJsonArray{"shop", "http://example.com/s"}));
    EXPECT_EQ(m["WOAR:http://example.com/a"].toString(), QStringLiteral("http://example.com/a"));
    EXPECT_EQ(m["POPM:me@example.com"].toArray(), (QJsonArray{"me@example.com", 196, 258}));
    EXPECT_EQ(m["UFID:http://owner"].toArray(), (QJsonArray{"http://owner", "id-12"}));
    EXPECT_EQ(m["TIPL"].toArray(), (QJsonArray{QJsonArray{"producer", "P"}, QJsonArray{"mix", "M"}}));
    EXPECT_EQ(m["PCNT"].toInt(), 42);
    EXPECT_EQ(m["CHAP:ch1"].toArray(), (QJsonArray{"ch1", 0, 10000, QJsonArray{"Chapter one"}}));
    // The second chapter was given no title, so its list of sub-frames must be empty rather than
    // repeat the first one's.
    EXPECT_EQ(m["CHAP:ch2"].toArray(), (QJsonArray{"ch2", 10000, 20000, QJsonArray{}}));
    EXPECT_EQ(m["CTOC:toc"].toArray(), (QJsonArray{"toc", 3, QJsonArray{"ch1", "ch2"}}));
    EXPECT_EQ(ffprobeTags(path), QStringLiteral("TAG:title=T\u00eftle \u2713\nTAG:artist=\u00c4rtist"));

    // Our own reader gives back what was written.
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    // Comparing payloads by index also checks that the order of the frames survives the round
    // trip.
    EXPECT_EQ(back.FrameCount(), tag.FrameCount());
    for (int i = 0; i < tag.FrameCount(); ++i)
        EXPECT_EQ(back.Frames[i]->Payload(), tag.Frames[i]->Payload()) << i;
    // The cast yields null unless loading created the chapter class for this frame, so the check
    // below tests the type as well.
    const auto *chap = dynamic_cast<TID3v2FrameCHAP *>(back.Frames[back.FindChapterElementID("ch1")].get());
    ASSERT_NE(chap, nullptr);
    EXPECT_EQ(chap->EndTime, 10000u);
    EXPECT_EQ(chap->SubFrames->GetUnicodeText("TIT2"), QStringLiteral("Chapter one"));
    // The bit rate can be right only if the audio is still found behind the new tag.
    EXPECT_EQ(back.BitRate(), 128);
}

// The first save makes a tag with 4096 bytes of padding; the second has to fit its longer title
// into that room.
TEST(ID3v2Writing, SaveWithinThePaddingTouchesOnlyTheTagAndKeepsTheTime)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    TID3v2Tag tag;
    tag.LoadFromFile(path);
    tag.SetUnicodeText("TIT2", QStringLiteral("short"));
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray before = qvtest::readAll(path);
    const uint32_t size = tagSizeOf(before);
    // The odd nanosecond part would reveal a time restored with less precision.
    const struct timespec old = {1000000000, 123456789};
    ASSERT_TRUE(SetFileModificationTime(path, old));

    ASSERT_EQ(tag.LoadFromFile(path), 0);
    // The title grows from 5 to 1000 characters. In UTF-16 that is 995 * 2 = 1990 more bytes,
    // which the padding can take: 4096 - 1990 leaves 2106.
    tag.SetUnicodeText("TIT2", QString(1000, u'x'));
    tag.PreserveFileDateTime = true;
    // The file's bytes after the tag are written by nothing: a failure there would show.
    TFileStream::InjectWriteFailure(0);
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray after = qvtest::readAll(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(tagSizeOf(after), size);
    EXPECT_EQ(after.mid(size), before.mid(size));
    // What the frames do not use of the old room is the new padding, so the total stays the same
    // and the audio need not move.
    EXPECT_EQ(tag.PaddingSize, size - tag.CalculateTagSize(0));
    struct timespec now {};
    ASSERT_TRUE(GetFileModificationTime(path, now));
    EXPECT_EQ(now.tv_sec, old.tv_sec);
    EXPECT_EQ(now.tv_nsec, old.tv_nsec);
    EXPECT_EQ(mutagenFrames(path)["TIT2"].toArray(), QJsonArray{QString(1000, u'x')});
}

// Loads and saves through a symbolic link, then inspects the real file behind it.
TEST(ID3v2Writing, GrowingBeyondThePaddingRewritesTheFileAndKeepsTheAudio)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    const QByteArray audio = qvtest::readAll(path);
    TID3v2Tag tag;
    tag.LoadFromFile(path);
    tag.SetUnicodeText("TIT2", QStringLiteral("t"));
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const struct timespec old = {1200000000, 0};
    ASSERT_TRUE(SetFileModificationTime(path, old));
    // A symbolic link to the file: the file is replaced, the link stays a link.
    const QString link = dir.file("link.mp3");
    ASSERT_TRUE(QFile::link(path, link));

    ASSERT_EQ(tag.LoadFromFile(link), 0);
    // 9000 bytes of picture cannot fit in 4096 bytes of padding, which forces the rewrite.
    addPicture(tag, TAPICTextEncoding::ateUnicode, QString(), pictureBytes(9000, 5), 3);
    tag.PreserveFileDateTime = true;
    ASSERT_EQ(tag.SaveToFile(link), 0);
    const QByteArray written = qvtest::readAll(path);
    // A rewrite gives the tag fresh padding of 4096 bytes instead of keeping what was left over.
    EXPECT_EQ(tagSizeOf(written), tag.CalculateTagSize(4096));
    EXPECT_EQ(written.mid(tagSizeOf(written)), audio);
    // Had the link itself been replaced by the new file, it would now be a regular file and the
    // real file would still hold the old tag.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("link.mp3"), QStringLiteral("mp3_128.mp3")}));
    struct timespec now {};
    ASSERT_TRUE(GetFileModificationTime(path, now));
    EXPECT_EQ(now.tv_sec, old.tv_sec);
    // The key ends at the colon because the description is empty; element 4 of a picture entry is
    // its MD5 digest.
    EXPECT_EQ(mutagenFrames(path)["APIC:"].toArray()[4].toString(), md5(pictureBytes(9000, 5)));
}

TEST(ID3v2Writing, Version24HasSyncSafeFrameSizesAndTheSamePayloads)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    TID3v2Tag tag;
    tag.LoadFromFile(path);
    // Being over 127 bytes is what gives the test its point. Up to 127 a sync-safe size and a
    // plain one have the same bytes; from 128 on they differ, as 200 is 00 00 00 C8 plain but 00
    // 00 01 48 sync-safe.
    tag.SetUnicodeTXXXByDescription(QStringLiteral("long"), QString(95, u'v')); // over 127 bytes
    tag.SetUTF8Text("TIT2", QStringLiteral("Title"));
    // This frame was added first, so it is Frames[0] and begins right behind the 10-byte header.
    // The payload is taken before the version is switched, to show that the switch does not alter
    // it.
    const QByteArray payload = tag.Frames[0]->Payload();
    ASSERT_GT(payload.size(), 127);
    tag.WriteVersion = TID3v2SaveVersion::sfid3v24;
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QByteArray written = qvtest::readAll(path);
    // The length is passed explicitly because the expected bytes contain a zero, at which a plain
    // C string would end.
    EXPECT_EQ(written.left(5), QByteArray("ID3\x04\x00", 5));
    // A frame header is ten bytes: ID, four size bytes, two flag bytes. The payload therefore
    // starts at 20.
    EXPECT_EQ(written.mid(10, 10), QByteArray("TXXX") + syncSafe(uint32_t(payload.size())) + hex("0000"));
    EXPECT_NE(syncSafe(uint32_t(payload.size())), be(uint32_t(payload.size()), 4));
    EXPECT_EQ(written.mid(20, payload.size()), payload);
    const QJsonObject m = mutagenFrames(path);
    EXPECT_EQ(m["version"].toArray(), (QJsonArray{2, 4, 0}));
    EXPECT_EQ(m["TXXX:long"].toArray(), (QJsonArray{"long", QJsonArray{QString(95, u'v')}}));
    EXPECT_EQ(m["TIT2"].toArray(), QJsonArray{"Title"});
}

TEST(ID3v2Writing, Version22TagIsSavedAsVersion23WithoutUnconvertibleFrames)
{
    qvtest::ScratchDir dir;
    const QByteArray audio = qvtest::readAll(qvtest::fixture("mp3_128.mp3"));
    // A version 2.2 picture has an encoding byte, a three-letter format instead of a MIME type,
    // the picture type 3, an empty description with its closing zero, and then the data.
    const QByteArray pic = QByteArray(1, '\0') + "PNG" + char(3) + char(0) + pictureBytes(100, 9);
    // XYZ has no counterpart in version 2.3 and must vanish, while the artist frame behind it must
    // survive. The picture then still stands at index 1.
    const QByteArray frames = frame(2, "TT2", QByteArray(1, '\0') + "Old") + frame(2, "PIC", pic)
                              + frame(2, "XYZ", "abc") + frame(2, "TP1", QByteArray(1, '\0') + "Artist");
    const QString path = writeFile(dir.file("v22.mp3"), id3test::tag(2, frames, 10) + audio);
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    ASSERT_EQ(tag.SaveToFile(path), 0); // the room is too small: rewritten
    const QByteArray written = qvtest::readAll(path);
    EXPECT_EQ(written.mid(3, 2), QByteArray("\x03\x00", 2));
    // TIT2 and TPE1 (4 + 7 bytes of payload) and the picture, each with a 10-byte header.
    EXPECT_EQ(tagSizeOf(written), 10 + 3 * 10 + 4 + 7 + tag.Frames[1]->Payload().size() + 4096);
    // The audio begins where the new tag ends, so nothing of the old tag is left between them.
    EXPECT_EQ(written.mid(tagSizeOf(written)), audio);
    const QJsonObject m = mutagenFrames(path);
    EXPECT_EQ(m["version"].toArray(), (QJsonArray{2, 3, 0}));
    EXPECT_EQ(m["TIT2"].toArray(), QJsonArray{"Old"});
    EXPECT_EQ(m["TPE1"].toArray(), QJsonArray{"Artist"});
    // The format "PNG" has been turned into a MIME type on the way to version 2.3.
    EXPECT_EQ(m["APIC:"].toArray()[0].toString(), QStringLiteral("image/png"));
    EXPECT_EQ(m["APIC:"].toArray()[4].toString(), md5(pictureBytes(100, 9)));
}

TEST(ID3v2Writing, FailedSavesLeaveTheFileByteIdenticalAndNoTemporaryFile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    {
        // A separate object prepares the file, so the tag used for the failing saves starts from
        // what is on disk.
        TID3v2Tag tag;
        tag.LoadFromFile(path);
        tag.SetUnicodeText("TIT2", QStringLiteral("Original"));
        ASSERT_EQ(tag.SaveToFile(path), 0);
    }
    QByteArray original = qvtest::readAll(path);
    // Captures by reference, so after original is read anew further down, the later checks compare
    // with the new content.
    auto expectUntouched = [&](const char *what) {
        EXPECT_EQ(qvtest::readAll(path), original) << what;
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("mp3_128.mp3")}) << what;
    };
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    // 20000 bytes are more than the padding, so each save in the loop takes the rewriting path.
    addPicture(tag, TAPICTextEncoding::ateUnicode, QString(), pictureBytes(20000, 1), 3);

    // A write that fails at each write of the new file in turn: header, frames, padding, audio.
    int failures = 0;
    // The loop ends at the first nth that is larger than the number of writes a save makes, since
    // no write fails then. The bound of 100 merely stops it if saves keep failing. The same tag
    // object is reused, so a failed save must leave it able to save again.
    for (int nth = 1; nth < 100; ++nth) {
        TFileStream::InjectWriteFailure(nth);
        const int rc = tag.SaveToFile(path);
        // Switches the injection off before anything else happens; an unused count would otherwise
        // hit a later write.
        TFileStream::InjectWriteFailure(0);
        if (rc == 0)
            break;
        ++failures;
        EXPECT_EQ(rc, 6) << nth;
        expectUntouched("injected");
    }
    // Makes sure the loop did not succeed at once, which would have left the failure checks unrun.
    EXPECT_GE(failures, 3);
    // The run without a failure saved the picture; the next one grows the tag again.
    original = qvtest::readAll(path);
    addPicture(tag, TAPICTextEncoding::ateUnicode, QString(), pictureBytes(20000, 2), 4);

    // The file-size limit of the process, as a full disk: writes fail with EFBIG.
    const int rc = [&] {
        const tagtest::FileSizeLimit limit(rlim_t(original.size() / 2));
        return tag.SaveToFile(path);
    }();
    EXPECT_EQ(rc, 6);
    expectUntouched("file size limit");

    // Over what the 28-bit size field holds: refused before anything is written.
    tag.PaddingToWrite = 0x0FFFFFFF;
    EXPECT_EQ(tag.SaveToFile(path), ID3v2Result::TooLarge);
    expectUntouched("too large");
    // Normal padding again, so that the next refusal can come only from the data length.
    // 0x10000000 is one more than 28 bits can hold.
    tag.PaddingToWrite = 4096;
    tag.Frames[0]->DataLengthIndicator = true;
    tag.Frames[0]->DataLengthIndicatorValue = 0x10000000;
    EXPECT_EQ(tag.SaveToFile(path), ID3v2Result::TooLarge);
    expectUntouched("data length too large");
}

TEST(ID3v2Writing, ResultCodesNewFilesStreamsAndTheCRC)
{
    qvtest::ScratchDir dir;
    TID3v2Tag tag;
    // A tag without frames gives 2, and one whose frames are all empty gives 3. Neither attempt
    // may create the file.
    EXPECT_EQ(tag.SaveToFile(dir.file("a.mp3")), 2);
    tag.AddFrame("TIT2");
    tag.AddFrame("TPE1");
    EXPECT_EQ(tag.SaveToFile(dir.file("a.mp3")), 3);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());

    tag.SetText("TIT2", QStringLiteral("New")); // TPE1 stays empty: neither written nor counted
    ASSERT_EQ(tag.SaveToFile(dir.file("new.mp3")), 0);
    const QByteArray fresh = qvtest::readAll(dir.file("new.mp3"));
    // The whole file is known: 10 bytes of header, 10 of frame header, 5 of payload (encoding,
    // "New", closing zero) and 4096 of padding, 4121 in all. The helper is written with its
    // namespace because the local variable tag hides it.
    EXPECT_EQ(fresh, id3test::tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "New" + char(0)), 4096));

    // In a stream: the tag grows, the rest follows it, the stream stands at 0.
    TMemoryStream stream(id3test::tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "x"), 2) + "AUDIO");
    // The payload in the stream has 2 bytes and the new one 5. That is 3 more, while the padding
    // offers 2, so the tag cannot stay in place and "AUDIO" has to move.
    ASSERT_EQ(tag.SaveToStream(stream, true), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Bytes(), fresh + "AUDIO");
    tag.SetText("TIT2", QStringLiteral("Newer"));
    ASSERT_EQ(tag.SaveToStream(stream), 0); // within the padding now: size unchanged
    // The 5 bytes are the length of "AUDIO"; the two extra letters of the title came out of the
    // padding.
    EXPECT_EQ(stream.Bytes().size(), fresh.size() + 5);

    TID3v2Tag one;
    one.SetText("TIT2", QStringLiteral("abc"));
    const QByteArray frameBytes = frame(3, "TIT2", QByteArray(1, '\0') + "abc" + char(0));
    // The checksum covers the frames with their headers, but neither the tag header nor the
    // padding.
    EXPECT_EQ(one.CalculateTagCRC32(), ID3v2CRC32(frameBytes));
    // The well-known check value of the common CRC-32, which pins down polynomial, start value and
    // final inversion at once.
    EXPECT_EQ(ID3v2CRC32("123456789"), 0xCBF43926u);
}

TEST(ID3v2Writing, HeaderClaimingMoreThanTheFileHoldsIsRefusedAndTheFileKept)
{
    qvtest::ScratchDir dir;
    const QByteArray audio = qvtest::readAll(qvtest::fixture("mp3_128.mp3"));
    TID3v2Tag tag;
    tag.SetUnicodeText("TIT2", QStringLiteral("x"));
    // The size without padding, from which the second case works out a padding that makes the new
    // tag exactly as long as the claimed one.
    const uint32_t newSize = uint32_t(tag.CalculateTagSize(0));
    // Claims far beyond the end (a rewrite would keep nothing), and just beyond it within the
    // padding (an in-place write would overwrite all there is).
    const uint32_t fileSize = uint32_t(audio.size()) + 10;
    // In the second case newSize plus the padding equals the claim, so by size alone the tag would
    // seem to fit in place. Only a comparison with the real file length can refuse it.
    const std::pair<uint32_t, uint32_t> cases[] = {{fileSize * 4, 4096}, {fileSize + 100, fileSize + 100 - newSize}};
    for (const auto &[claimed, padding] : cases) {
        SCOPED_TRACE(claimed);
        uint8_t coded[4];
        // The size field leaves out the header, so 10 is taken off the claimed total.
        EncodeSyncSafeInteger(claimed - 10, coded);
        const QByteArray bytes =
            QByteArray("ID3\x03\x00\x00", 6) + QByteArray(reinterpret_cast<char *>(coded), 4) + audio;
        const QString path = dir.file("damaged.mp3");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The tag is not loaded from this file, so the save itself has to notice the claim in the
        // header on disk.
        tag.PaddingToWrite = padding;
        EXPECT_EQ(tag.SaveToFile(path), ID3v2Result::OtherFailure);
        EXPECT_EQ(qvtest::readAll(path), bytes);
    }
}

TEST(ID3v2Writing, FooterOfAVersion24TagGoesWithTheTagAndTheAudioIsKeptExactly)
{
    qvtest::ScratchDir dir;
    const QByteArray audio = qvtest::readAll(qvtest::fixture("mp3_128.mp3"));
    // The footer repeats the header behind "3DI"; the size field does not count it.
    QByteArray old = id3test::tag(4, frame(4, "TIT2", QByteArray(1, '\x03') + "Old"), 0, 0x10);
    // Seven bytes from offset 3 are version, flags and size; with the three letters they make a
    // 10-byte footer.
    old += "3DI" + old.mid(3, 7);
    struct Case {
        const char *name;
        QString title; // "New" fits where the old tag was; the long one makes a rewrite
        bool throughStream;
    };
    const Case cases[] = {{"file in place", QStringLiteral("New"), false},
                          {"file rewritten", QString(300, u'n'), false},
                          {"stream in place", QStringLiteral("New"), true},
                          {"stream rewritten", QString(300, u'n'), true}};
    // The file is written anew for each case, so all four start from the same bytes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir.file("footer.mp3"), old + audio);
        TID3v2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        // Here the footer does count: 10 of header, 14 of frame and 10 of footer make 34, although
        // the size field says 14.
        EXPECT_EQ(tag.Size, uint32_t(old.size()));
        ASSERT_EQ(tag.SourceFileType(), TSourceFileType::sftMPEG);
        EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Old"));
        tag.SetUTF8Text("TIT2", c.title);
        if (c.throughStream) {
            // The stream is closed at the end of this block, before the file is read back.
            TFileStream file(path, TFileMode::fmOpenReadWrite);
            ASSERT_EQ(tag.SaveToStream(file), 0);
        } else {
            ASSERT_EQ(tag.SaveToFile(path), 0);
        }
        const QByteArray written = qvtest::readAll(path);
        // tagSizeOf counts no footer, so ten bytes of an old footer left behind would appear in
        // front of the audio and fail this comparison.
        EXPECT_EQ(written.mid(tagSizeOf(written)), audio);
        EXPECT_EQ(mutagenFrames(path)["TIT2"].toArray(), QJsonArray{c.title});
    }
}
