// Saves that meet a failed write, one run for each write a save makes, on files of every
// writable kind tagged by other programs: the result must tell the truth about the file.

#include "platform/files/FileStream.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags2/PeerTaggedFiles.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// No save of these small files makes more writes than this.
constexpr int kMaxWritesOfASave = 400;
constexpr int kID3v1TitleOffset = 3;

// The Lyrics3 v2 block and ID3v1 tag of a peer tagger behind the audio.
QByteArray lyricsTail()
{
    QByteArray block = "LYRICSBEGININD00003100LYR00011hello worldETT00006Title ";
    block += QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
    return block + "TAG" + QByteArray("Title").leftJustified(30, '\0') + QByteArray(94, '\0') + "\x08";
}

struct TFaultRun {
    int result = TAGS_SAVE_NO_WRITER;
    // The injected failure never struck: the save made fewer writes.
    bool writesLeft = false;
};

TFaultRun saveTitleFailingAt(const QString &path, const QString &title, int failingWrite)
{
    TTags tags;
    EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), title);
    TFaultRun run;
    TFileStream::InjectWriteFailure(failingWrite);
    run.result = tags.SaveToFile(path, TTagType::ttAutomatic);
    run.writesLeft = TFileStream::WriteFailurePending();
    TFileStream::InjectWriteFailure(0);
    return run;
}

void appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

QString titleOf(const QString &path)
{
    TTags tags;
    tags.LoadFromFile(path);
    return tags.GetTag(QStringLiteral("TITLE"));
}

// A save reported as done reads back the edit. One reported as failed leaves the file byte for
// byte as it was, also where two writers run (a WAVE file's ID3v2 chunk and INFO list, a main
// tag and the ID3v1 tag that follows it).
void checkEveryFailingWrite(const QString &label, const QString &base, const QString &title)
{
    SCOPED_TRACE(label.toStdString());
    const QByteArray original = qvtest::readAll(base);
    const QString folder = base.left(base.lastIndexOf(u'/'));
    const QString work = folder + QStringLiteral("/work") + base.mid(base.lastIndexOf(u'.'));

    int failures = 0;
    for (int failing = 1; failing <= kMaxWritesOfASave; ++failing) {
        SCOPED_TRACE(failing);
        writeAll(work, original);
        const TFaultRun run = saveTitleFailingAt(work, title, failing);
        const QString now = titleOf(work);
        if (run.result == TAGS_SAVE_OK) {
            EXPECT_EQ(now, title) << "reported as saved";
        } else {
            ++failures;
            EXPECT_TRUE(qvtest::readAll(work) == original) << "reported as failed, yet the file changed";
        }
        // Nothing is left beside the file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        if (run.writesLeft) {
            EXPECT_EQ(run.result, TAGS_SAVE_OK);
            break;
        }
    }
    EXPECT_GT(failures, 0) << "no write of the save was made to fail";
}

TEST(TagsSaveFaults, AFailedWriteAnywhereInASaveIsReportedTruthfully)
{
    const QString small = QStringLiteral("Fault Title");
    // Too large for any padding: the file is rewritten, not patched in place.
    const QString large = QStringLiteral("Large ") + QString(20000, u'x');
    for (const TFormatRow &row : kRows) {
        qvtest::ScratchDir dir;
        const QString base = dir.copyIn(fx(row.fixture), QString::fromLatin1(row.copyName));
        prepareCopy(row, base);
        for (const QString &title : {small, large})
            checkEveryFailingWrite(QString::fromLatin1(row.label), base, title);
        // The last, clean save reads back through an independent reader.
        const QString work = dir.path() + QStringLiteral("/work") + base.mid(base.lastIndexOf(u'.'));
        if (row.riffInfo) {
            EXPECT_TRUE(canonicalTags(work, "riffinfo").contains(QStringLiteral("INFO:INAM=") + large)) << row.label;
        }
        TTags saved;
        saved.LoadFromFile(work);
        if (!row.riffInfo || saved.ID3v2Tag.Loaded) {
            EXPECT_TRUE(canonicalTags(work, row.kind).contains(QStringLiteral("TITLE=") + large)) << row.label;
        }
    }

    qvtest::ScratchDir dir;
    const QString withLyrics = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("lyrics.mp3"));
    appendTo(withLyrics, lyricsTail());
    checkEveryFailingWrite(QStringLiteral("ID3v1 with Lyrics3"), withLyrics, small);

    // An ID3v2 tag with room to spare and an ID3v1 tag behind the audio, with and without a
    // Lyrics3 block: a title changes both, and they change together or not at all.
    for (const QByteArray &tail : {lyricsTail().right(kID3v1TagSize), lyricsTail()}) {
        qvtest::ScratchDir both;
        const QString path = both.copyIn(fx("tagfacts_cover.mp3"), QStringLiteral("both.mp3"));
        appendTo(path, tail);
        checkEveryFailingWrite(QStringLiteral("ID3v2 and ID3v1, tail of %1 bytes").arg(tail.size()), path, small);
        const QString work = both.path() + QStringLiteral("/work.mp3");
        EXPECT_EQ(qvtest::mutagenId3Text(work, QStringLiteral("TIT2")), small);
        const QByteArray id3v1 = qvtest::readAll(work).right(kID3v1TagSize);
        EXPECT_EQ(id3v1.mid(kID3v1TitleOffset, small.size()), small.toLatin1());
        EXPECT_EQ(qvtest::readAll(work).contains("LYRICSBEGIN"), tail.size() > kID3v1TagSize);
    }
}

// A save whose second write would fail: it must succeed without making one.
void saveInOneWrite(TTags &tags, const QString &path, TTagType format)
{
    TFileStream::InjectWriteFailure(2);
    EXPECT_EQ(tags.SaveToFile(path, format), TAGS_SAVE_OK);
    EXPECT_TRUE(TFileStream::WriteFailurePending()) << "more than one write";
    TFileStream::InjectWriteFailure(0);
}

// Regions rewritten in place go out in one write: a second one would leave the region half
// new if the process died between them.
TEST(TagsSaveFaults, InPlaceRegionsAreWrittenInOneWrite)
{
    qvtest::ScratchDir dir;
    struct TCase {
        const char *label;
        QByteArray tail; // appended to the MPEG audio
        TTagType format;
    };
    const TCase cases[] = {
        {"ID3v1 with Lyrics3", lyricsTail(), TTagType::ttLyrics2},
        {"ID3v1", lyricsTail().right(128), TTagType::ttID3v1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.copyIn(fx("mp3_128.mp3"), QString::fromLatin1(c.label) + QStringLiteral(".mp3"));
        appendTo(path, c.tail);
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("One write"));
        saveInOneWrite(tags, path, c.format);
        EXPECT_EQ(titleOf(path), u"One write");
    }

    // An ID3v2 tag with room to spare (written by mutagen, which pads) is rewritten in place.
    const QString id3 = dir.copyIn(fx("tagfacts_cover.mp3"), QStringLiteral("inplace.mp3"));
    const qint64 size = QFileInfo(id3).size();
    TTags tags;
    tags.LoadFromFile(id3);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("One write"));
    saveInOneWrite(tags, id3, TTagType::ttID3v2);
    EXPECT_EQ(QFileInfo(id3).size(), size) << "not written in place";
    EXPECT_EQ(qvtest::mutagenId3Text(id3, QStringLiteral("TIT2")), u"One write");

    // An ID3v1 tag that a change leaves as it is keeps an automatic save in place.
    appendTo(id3, lyricsTail().right(kID3v1TagSize));
    {
        TTags synced;
        synced.LoadFromFile(id3);
        ASSERT_EQ(synced.SaveToFile(id3, TTagType::ttAutomatic), TAGS_SAVE_OK);
    }
    const QByteArray id3v1 = qvtest::readAll(id3).right(kID3v1TagSize);
    TTags withID3v1;
    withID3v1.LoadFromFile(id3);
    withID3v1.SetTag(QStringLiteral("COMPOSER"), QStringLiteral("Not in ID3v1"));
    saveInOneWrite(withID3v1, id3, TTagType::ttAutomatic);
    EXPECT_EQ(QFileInfo(id3).size(), size + kID3v1TagSize) << "not written in place";
    EXPECT_EQ(qvtest::mutagenId3Text(id3, QStringLiteral("TCOM")), u"Not in ID3v1");
    EXPECT_TRUE(qvtest::readAll(id3).right(kID3v1TagSize) == id3v1);
}

} // namespace
