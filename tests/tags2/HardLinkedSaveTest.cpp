// A library whose files are shared by hard links (a seeding folder linked into it) can be
// tagged: a comment too large for the file's room is written into the file's own inode, so that
// every name shows it, and the audio behind the tag stays byte for byte.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tags2test;

namespace {

// Where the audio begins: after an ID3v2 tag, or after a FLAC file's metadata blocks.
qsizetype audioStart(const QByteArray &bytes)
{
    if (bytes.startsWith("ID3") && bytes.size() >= 10) {
        qsizetype size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (uchar(bytes[i]) & 0x7F);
        return 10 + size;
    }
    if (!bytes.startsWith("fLaC"))
        return 0;
    qsizetype at = 4;
    for (bool last = false; !last && at + 4 <= bytes.size();) {
        last = uchar(bytes[at]) & 0x80;
        at += 4 + ((qsizetype(uchar(bytes[at + 1])) << 16) | (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]));
    }
    return at;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

QString mutagenComment(const QString &path)
{
    if (path.endsWith(QStringLiteral(".mp3")))
        return qvtest::mutagenId3Text(path, QStringLiteral("COMM"));
    for (const QString &line : mutagenComments(path))
        if (line.startsWith(QStringLiteral("COMMENT=")))
            return line.mid(8);
    return {};
}

} // namespace

TEST(HardLinkedSave, ALargeCommentReachesEveryNameAndLeavesTheAudio)
{
    const QString comment = QString(20000, u'c');
    for (const char *fixture : {"mp3_128.mp3", "flac_16.flac"}) {
        SCOPED_TRACE(fixture);
        qvtest::ScratchDir dir;
        QDir().mkpath(dir.file("seeding"));
        const QString song = dir.copyIn(fx(fixture));
        const QString seeded = dir.file("seeding/") + QString::fromLatin1(fixture);
        ASSERT_EQ(::link(QFile::encodeName(song).constData(), QFile::encodeName(seeded).constData()), 0);
        const QByteArray before = qvtest::readAll(song);
        const QByteArray audio = before.mid(audioStart(before));
        const QString decoded = qvtest::decodedAudioDigest(song);
        const ino_t inode = inodeOf(song);

        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(song), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("COMMENT"), comment);
        ASSERT_EQ(tags.SaveToFile(song, TTagType::ttAutomatic), TAGS_SAVE_OK);

        for (const QString &name : {song, seeded})
            EXPECT_EQ(mutagenComment(name), comment) << name.toStdString();
        EXPECT_EQ(inodeOf(song), inode);
        EXPECT_EQ(inodeOf(seeded), inode);
        const QByteArray after = qvtest::readAll(seeded);
        EXPECT_GT(after.size(), before.size()); // more than the room the file had: rewritten
        EXPECT_TRUE(after.mid(audioStart(after), audio.size()) == audio) << "the audio behind the tag changed";
        EXPECT_EQ(qvtest::decodedAudioDigest(seeded), decoded);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({QString::fromLatin1(fixture), "seeding"}));
    }
}
