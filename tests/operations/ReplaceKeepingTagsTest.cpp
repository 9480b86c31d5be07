// Replacing a file by a dropped one while its main tags stay, on real files: the new name, the
// refusals that keep every other file safe, the tags read back by mutagen, failures of the
// copy (a size limit, an unwritable folder) that must leave both files as they were, and a
// replacement killed midway whose hidden copy the next start removes.

#include "core/dm.h"
#include "core/uFileOpJournal.h"
#include "operations/uReplaceKeepingTags.h"
#include "operations/uTagUtil.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/tags1/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QStringList OldValues{"Old Artist", "Old Album", "Old Title", "Old Genre", "Old Comment", "1999", "7"};

// A copy of the MP3 fixture under the name, with the seven carried-over tags set.
QString taggedOldFile(const qvtest::ScratchDir &dir, const QString &name)
{
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), name);
    const QString error = TTagUtil::WriteTags(path, [](TTags &tags) {
        for (qsizetype i = 0; i < CarriedOverTagNames().size(); ++i)
            tags.SetTag(CarriedOverTagNames()[i], OldValues[i]);
    });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return path;
}

// Every Vorbis comment of a FLAC file as "key=value", as mutagen reads them.
QStringList flacComments(const QString &path)
{
    static const QString script =
        QStringLiteral("import sys\nfrom mutagen.flac import FLAC\n"
                       "print('\\n'.join('%s=%s' % (k.upper(), v) for k, v in FLAC(sys.argv[1]).tags), end='')\n");
    return QString::fromUtf8(
               qvtest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}))
        .split(QLatin1Char('\n'));
}

// Entries of the folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(ReplaceKeepingTags, TheNewNameLosesItsMarkersAndTakesTheDroppedExtension)
{
    const struct {
        const char *oldFile, *dropped, *expected;
    } cases[] = {
        {"/music/Song [FAKE 128].mp3", "/in/better.flac", "/music/Song.flac"},
        {"/music/Song.mp3", "/in/Song.mp3", "/music/Song.mp3"},
        {"/music/a.b/Song", "/in/x.ogg", "/music/a.b/Song.ogg"},
        {"/music/Song.mp3", "/in/noextension", "/music/Song"},
        // A name that is nothing but a marker keeps it rather than becoming a hidden file.
        {"/music/[FAKE 128].mp3", "/in/x.flac", "/music/[FAKE 128].flac"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplacementFileName(QString::fromUtf8(c.oldFile), QString::fromUtf8(c.dropped)),
                  QString::fromUtf8(c.expected))
            << c.oldFile;
}

TEST(ReplaceKeepingTags, RefusesWheneverAnotherFileWouldBeHit)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("in")));
    const QString fake =
        dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("Song [FAKE 128].mp3"));
    const QString clean = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("Song.mp3"));
    const QString other = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.flac")), QStringLiteral("Song.flac"));
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.flac")), QStringLiteral("in/new.flac"));
    const auto refusal = [](const QString &oldFile, const QString &droppedFile) {
        return ReplacementRefusal(oldFile, droppedFile, ReplacementFileName(oldFile, droppedFile));
    };
    // "Song.mp3" dropped onto "Song [FAKE 128].mp3" would be copied onto itself.
    EXPECT_FALSE(refusal(fake, clean).isEmpty());
    // "Song.flac" is an unrelated file.
    EXPECT_FALSE(refusal(fake, dropped).isEmpty());
    EXPECT_FALSE(refusal(clean, clean).isEmpty());
    EXPECT_FALSE(refusal(fake, dir.file(QStringLiteral("in"))).isEmpty());
    // The new name is the old file's own: replaced in place.
    EXPECT_TRUE(refusal(clean, dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/x.mp3")))
                    .isEmpty());
    QFile::remove(other);
    EXPECT_TRUE(refusal(fake, dropped).isEmpty());
}

TEST(ReplaceKeepingTags, TheNewFileKeepsItsOwnTagsAndTakesTheOldOnesItLacks)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("in")));
    const QString oldFile = taggedOldFile(dir, QStringLiteral("Song [FAKE 128].mp3"));
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("flac_16.flac")), QStringLiteral("in/new.flac"));
    ASSERT_TRUE(TTagUtil::WriteTags(dropped, [](TTags &tags) {
                    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("New Artist"));
                }).isEmpty());
    const QString droppedAudio = qvtest::decodedAudioDigest(dropped);
    const QString newName = ReplacementFileName(oldFile, dropped);
    ASSERT_EQ(newName, dir.file(QStringLiteral("Song.flac")));
    ASSERT_TRUE(ReplacementRefusal(oldFile, dropped, newName).isEmpty());

    const TReplaceOutcome outcome =
        ReplaceFileKeepingTags(oldFile, dropped, newName, ReadCarriedOverTags(oldFile), false);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_TRUE(outcome.oldRemoved);
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(dropped));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Song.flac")});
    EXPECT_EQ(qvtest::decodedAudioDigest(newName), droppedAudio);

    const QStringList comments = flacComments(newName);
    // The dropped file's own artist stays; the six tags it lacked come from the old file.
    EXPECT_TRUE(comments.contains(QStringLiteral("ARTIST=New Artist"))) << comments.join(',').toStdString();
    EXPECT_FALSE(comments.contains(QStringLiteral("ARTIST=Old Artist")));
    for (const char *value :
         {"TITLE=Old Title", "ALBUM=Old Album", "GENRE=Old Genre", "COMMENT=Old Comment", "=1999", "TRACKNUMBER=7"})
        EXPECT_TRUE(std::any_of(comments.begin(), comments.end(),
                                [&](const QString &c) { return c.endsWith(QString::fromLatin1(value)); }))
            << value << " in " << comments.join(',').toStdString();
}

TEST(ReplaceKeepingTags, AReplacementUnderTheSameNameWithMoveTakesTheDroppedFile)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("in")));
    const QString oldFile = taggedOldFile(dir, QStringLiteral("Song.mp3"));
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/Song.mp3"));
    const QString droppedAudio = qvtest::decodedAudioDigest(dropped);
    const TReplaceOutcome outcome =
        ReplaceFileKeepingTags(oldFile, dropped, oldFile, ReadCarriedOverTags(oldFile), true);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_TRUE(outcome.oldRemoved);
    EXPECT_FALSE(QFile::exists(dropped));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Song.mp3")});
    EXPECT_EQ(qvtest::decodedAudioDigest(oldFile), droppedAudio);
    const char *frames[] = {"TPE1", "TALB", "TIT2", "TCON"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(qvtest::mutagenId3Text(oldFile, QString::fromLatin1(frames[i])), OldValues[i]);
}

TEST(ReplaceKeepingTags, AFileWithANameAsLongAsTheSystemAllowsIsReplaced)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("in")));
    const QString name = QString(246, u'n') + QStringLiteral(".mp3"); // 250 bytes
    const QString oldFile = taggedOldFile(dir, name);
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/x.mp3"));
    const QString droppedAudio = qvtest::decodedAudioDigest(dropped);
    const TReplaceOutcome outcome =
        ReplaceFileKeepingTags(oldFile, dropped, oldFile, ReadCarriedOverTags(oldFile), false);
    EXPECT_TRUE(outcome.replaced) << outcome.error.toStdString();
    EXPECT_EQ(entries(dir.path()), QStringList{name});
    EXPECT_EQ(qvtest::decodedAudioDigest(oldFile), droppedAudio);
    EXPECT_EQ(qvtest::mutagenId3Text(oldFile, QStringLiteral("TIT2")), OldValues[2]);
}

TEST(ReplaceKeepingTags, AFailedCopyLosesNoFile)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("in")));
    const QString oldFile = taggedOldFile(dir, QStringLiteral("Song [FAKE 128].mp3"));
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.flac")), QStringLiteral("in/new.flac"));
    const QByteArray oldBytes = qvtest::readAll(oldFile);
    const QByteArray droppedBytes = qvtest::readAll(dropped);
    const QString newName = ReplacementFileName(oldFile, dropped);
    const TCarriedTags carried = ReadCarriedOverTags(oldFile);
    const auto expectUntouched = [&](const TReplaceOutcome &outcome) {
        EXPECT_FALSE(outcome.replaced);
        EXPECT_FALSE(outcome.oldRemoved);
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_EQ(qvtest::readAll(oldFile), oldBytes);
        EXPECT_EQ(qvtest::readAll(dropped), droppedBytes);
        EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(oldFile).fileName()});
    };
    {
        // The disk fills up (the copy is larger than the limit).
        const tagtest::FileSizeLimit limit(droppedBytes.size() / 2);
        expectUntouched(ReplaceFileKeepingTags(oldFile, dropped, newName, carried, true));
    }
    {
        qvtest::UnwritableFolder locked(dir.path());
        if (!locked.active())
            GTEST_SKIP() << "no way to make a folder unwritable here";
        expectUntouched(ReplaceFileKeepingTags(oldFile, dropped, newName, carried, true));
    }
}

// A replacement of a catalogued file killed while it writes the old file's tags into its copy
// (the copy complete, not yet in place), under the old name and beside a marked one: the next
// start's check removes the hidden copy, and the old file keeps its content and its row.
TEST(ReplaceKeepingTags, AReplacementKilledBeforeItsCopyIsInPlaceLeavesNoCopyAfterTheNextStart)
{
    for (const QString &oldName : {QStringLiteral("Song.mp3"), QStringLiteral("Song [FAKE 128].mp3")}) {
        SCOPED_TRACE(oldName.toStdString());
        qvtest::ScratchDir dir;
        QDir().mkpath(dir.file(QStringLiteral("in")));
        QDir().mkpath(dir.file(QStringLiteral("music")));
        const QString oldFile = taggedOldFile(dir, QStringLiteral("music/") + oldName);
        const QByteArray oldBytes = qvtest::readAll(oldFile);
        // Without tags: the carried-over ones make it grow past the size limit below.
        const QString dropped =
            dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/new.mp3"));
        const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
        {
            TdmSqlite db(dbPath);
            auto fi = std::make_shared<TMusicFileInfo>();
            fi->setFilename(oldFile);
            fi->setSize(oldBytes.size());
            db.importFile(fi);
        }
        const TCarriedTags carried = ReadCarriedOverTags(oldFile);
        // One byte more than the copy: the copy completes, and its first write beyond kills it.
        const int ended = qvtest::RunInChildKilledAfterWriting(rlim_t(QFileInfo(dropped).size() + 1), [&] {
            TdmSqlite db(dbPath);
            ReplaceCataloguedFileKeepingTags(db, oldFile, dropped, ReplacementFileName(oldFile, dropped), carried,
                                             false);
            return 0;
        });
        ASSERT_EQ(ended, 128 + SIGXFSZ) << "the child was to be killed while it wrote the tags into the copy";

        TdmSqlite db(dbPath); // the next start
        TFileOpJournal::Recover(db);
        EXPECT_EQ(entries(dir.file(QStringLiteral("music"))), QStringList{oldName});
        EXPECT_EQ(qvtest::readAll(oldFile), oldBytes);
        EXPECT_NE(db.GetAFileInfoByFilename(oldFile), nullptr);
    }
}
