/*
 * Exercises the tag command parser, the rule that joins an old value with a new one, and the
 * saving of tags into real files. The file tests work on a copy of a fixture inside a scratch
 * folder, so the fixture itself stays as it is. Saves are checked from outside the tag code, by
 * raw bytes, by file time and by a second reader. Failures are forced by a locked file, a missing
 * one, a damaged header and injected write errors. After those on an existing file, its bytes must
 * be the ones from before.
 */
#include "operations/uTagUtil.h"
#include "platform/files/FileStream.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cstring>
#include <unistd.h>

namespace {

struct TParsed {
    TTagMode mode;
    TTagField field;
    QString rest;
};

// The order matters: removeTagCommand drops the prefix, then GetTagMode and GetTagField each take
// their own word off the front of the same rest. "TAG:Set Comment x" thus shrinks to "Set Comment
// x", "Comment x" and "x".
TParsed parse(const QString &command)
{
    QString rest = TTagUtil::removeTagCommand(command);
    const TTagMode mode = TTagUtil::GetTagMode(rest);
    const TTagField field = TTagUtil::GetTagField(rest);
    return {mode, field, rest};
}

// A copy of an MP3 whose date lies in the past, so that a save that touched it would show.
QString oldDatedCopy(const qvtest::ScratchDir &dir)
{
    // The date is set after copying, so a later save has to put back 1500000000 on its own
    // account.
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("song.mp3"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
    return path;
}

} // namespace

TEST(TagUtil, RecognisesAndParsesCommands)
{
    EXPECT_TRUE(TTagUtil::isTagCommand(QStringLiteral("TAG:Set Comment x")));
    EXPECT_FALSE(TTagUtil::isTagCommand(QStringLiteral("tags:set comment x")));
    EXPECT_FALSE(TTagUtil::isTagCommand(QStringLiteral("https://example.org/?q=$artist")));
    // Text that is no tag command yields an empty string, not the text itself.
    EXPECT_EQ(TTagUtil::removeTagCommand(QStringLiteral("https://x")), QString());

    // A recognised word goes together with the one character after it. Of the two spaces in
    // "append genre  Rock" one therefore stays in the rest, and "setcomment" loses its "c", which
    // leaves "omment FAKE" and no known field. An unknown mode takes nothing, so "remove title x"
    // remains whole.
    const struct {
        const char *command;
        TTagMode mode;
        TTagField field;
        const char *rest;
    } cases[] = {
        {"TAG:Set Comment x", tagSet, tfComment, "x"},
        {"tag:set comment FAKE", tagSet, tfComment, "FAKE"},
        {"tag:append genre  Rock", tagAppend, tfGenre, " Rock"},
        {"tag:prepend conductor X", tagPrepend, tfConductor, "X"},
        {"tag:set composer Y", tagSet, tfComposer, "Y"},
        {"tag:setcomment FAKE", tagSet, tfUnknown, "omment FAKE"},
        {"tag:remove title x", tagUnknown, tfUnknown, "remove title x"},
    };
    for (const auto &c : cases) {
        const TParsed parsed = parse(QString::fromUtf8(c.command));
        EXPECT_EQ(parsed.mode, c.mode) << c.command;
        EXPECT_EQ(parsed.field, c.field) << c.command;
        EXPECT_EQ(parsed.rest, QString::fromUtf8(c.rest)) << c.command;
    }
    TTags tags;
    EXPECT_THROW(TTagUtil::GetTagValue(tags, tfUnknown), std::runtime_error);
}

TEST(TagUtil, CombinesValuesWithoutDoublingWholeWords)
{
    // The value is first taken out of the current text as a whole word, then put at the end or the
    // front: "X A" with "X" appended becomes "A X". Matching respects case, so "FAKE" gains
    // "fake". tagSet ignores the current text, and tagUnknown only takes the word away and trims.
    const struct {
        const char *current;
        TTagMode mode;
        const char *value;
        const char *expected;
    } cases[] = {
        {"Rock and Roll", tagSet, "Rock", "Rock"},
        {"something", tagSet, "", ""},
        {"", tagAppend, "FAKE:128", "FAKE:128"},
        {"nice", tagAppend, "FAKE:128", "nice FAKE:128"},
        {"nice FAKE:128", tagAppend, "FAKE:128", "nice FAKE:128"},
        {"FAKE", tagAppend, "fake", "FAKE fake"},
        {"X A", tagPrepend, "X", "X A"},
        {"X A", tagAppend, "X", "A X"},
        {"  A X  ", tagUnknown, "X", "A"},
        // Only whole words are taken away: a prefix of a longer word stays.
        {"Rockabilly", tagAppend, "Rock", "Rockabilly Rock"},
        {"Hardrock", tagPrepend, "rock", "rock Hardrock"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TTagUtil::CombineValue(QString::fromUtf8(c.current), c.mode, QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.expected))
            << c.current << " / " << c.value;
}

TEST(TagUtil, TagFileAppendsOnceAndKeepsTheFileTime)
{
    qvtest::ScratchDir dir;
    const QString path = oldDatedCopy(dir);
    bool ok = false;
    EXPECT_EQ(TTagUtil::TagFile(path, tagSet, tfComment, QStringLiteral("nice"), ok), QStringLiteral("nice"));
    ASSERT_TRUE(ok);
    // The second round finds the value already there and must give the same text, not "nice
    // FAKE:128 FAKE:128".
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(TTagUtil::TagFile(path, tagAppend, tfComment, QStringLiteral("FAKE:128"), ok),
                  QStringLiteral("nice FAKE:128"));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(qvtest::mutagenId3Text(path, QStringLiteral("COMM")), QStringLiteral("nice FAKE:128"));
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1500000000);
}

TEST(TagUtil, FailedWritesKeepTheOldValueAndCreateNothing)
{
    qvtest::ScratchDir dir;
    const QString path = oldDatedCopy(dir);
    bool ok = false;
    TTagUtil::TagFile(path, tagSet, tfGenre, QStringLiteral("Jazz"), ok);
    ASSERT_TRUE(ok);
    // Taken after the genre was saved, since that save changed the file.
    const QByteArray before = qvtest::readAll(path);
    {
        qvtest::UnwritableFile locked(path);
        // Skipping leaves the whole test, so the missing and the damaged file below are not tried
        // either.
        if (!locked.active())
            GTEST_SKIP() << "the file system lets every write through";
        // On failure TagFile returns the value the file still holds, and only ok tells that
        // nothing was saved.
        EXPECT_EQ(TTagUtil::TagFile(path, tagAppend, tfGenre, QStringLiteral("Funk"), ok), QStringLiteral("Jazz"));
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(qvtest::readAll(path), before);

    const QString missing = dir.file(QStringLiteral("vanished.mp3"));
    EXPECT_EQ(TTagUtil::TagFile(missing, tagSet, tfTitle, QStringLiteral("x"), ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(QFileInfo::exists(missing));
    // WriteTags reports by its text: empty means saved, so even an edit that does nothing must
    // return a message here.
    EXPECT_FALSE(TTagUtil::WriteTags(missing, [](TTags &) {}).isEmpty());

    // A damaged file is told as damaged, not as one that cannot be written.
    const QString damaged = dir.file(QStringLiteral("id3v2_past_end.mp3"));
    // An ID3v2.3 header whose size field holds the largest value, 268435455 bytes, far beyond the
    // end of the file. The length 10 is given because the header contains zero bytes.
    const QByteArray damagedBytes = QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + before;
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damagedBytes);
    out.close();
    const QString error = TTagUtil::WriteTags(damaged, [](TTags &t) { t.SetTag(QStringLiteral("TITLE"), u"x"_qs); });
    EXPECT_TRUE(error.contains(u"runs past the end of the file"_qs)) << error.toStdString();
    EXPECT_EQ(qvtest::readAll(damaged), damagedBytes);
}

TEST(TagUtil, AFileThatCannotBeRewrittenSaysWhyNamingIt)
{
    qvtest::ScratchDir dir;
    const QString path = oldDatedCopy(dir);
    const QString seeded = dir.file(QStringLiteral("seeded.mp3"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(seeded).constData()), 0);
    const QByteArray before = qvtest::readAll(path);
    // A full disk at each write in turn, until one strikes where the file is put in place: the
    // copy kept aside while the hard-linked file is written in its own inode.
    QString error;
    // Each failed save leaves the file as it was, so each round starts from the same bytes and
    // only the failing write moves on. An empty error would mean that the save got through before
    // the path was ever named.
    for (int failing = 1; failing < 100 && !error.contains(path); ++failing) {
        TFileStream::InjectWriteFailure(failing);
        error = TTagUtil::WriteTags(path,
                                    [](TTags &tags) { tags.SetTag(QStringLiteral("COMMENT"), QString(20000, u'c')); });
        TFileStream::InjectWriteFailure(0);
        ASSERT_FALSE(error.isEmpty()) << "saved at write " << failing;
        // Read through the second name, which shares the inode: a half-done write in place would
        // show here.
        EXPECT_EQ(qvtest::readAll(seeded), before);
    }
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("It was not changed"))) << error.toStdString();
    // The next failure that has no words of its own does not repeat these.
    TFileStream::InjectWriteFailure(1);
    // Failing at the very first write gives a message without the path, so a path found in it
    // would be left over from the loop above.
    const QString next = TTagUtil::WriteTags(path, [](TTags &tags) { tags.SetTag(QStringLiteral("TITLE"), "x"); });
    TFileStream::InjectWriteFailure(0);
    EXPECT_FALSE(next.isEmpty());
    EXPECT_FALSE(next.contains(path)) << next.toStdString();
}
