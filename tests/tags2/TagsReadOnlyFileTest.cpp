// A file the user marked read-only (no write permission bit) is never written by a tag save,
// whichever writer the front chooses, whether the tag would fit in place or needs the file
// rewritten, and also for root, whom the permission bits do not stop: the save fails with the
// writer's own code and the file keeps its bytes, its inode and its folder to itself.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tags2test;

namespace {

struct TReadOnlyRow {
    const char *label;
    const char *fixture;
    TTagType format;
    // The front's code for the writer's refusal.
    int refusal;
    // Every tag and picture deleted, which takes an ID3v2 tag out of the file.
    bool emptied = false;
};

// Codes of the writers' "cannot open" results as the front gives them; APEv2 and WMA report a
// file they cannot write as an exception.
constexpr int kCannotOpen = 5;
constexpr int kCannotWrite = 14;

const TReadOnlyRow kRows[] = {
    {"ID3v2 in MP3", "tagfacts_cover.mp3", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 removed from MP3", "tagfacts_cover.mp3", TTagType::ttID3v2, kCannotOpen, true},
    {"ID3v2 removed from DSF", "dsd_tagged.dsf", TTagType::ttID3v2, kCannotOpen, true},
    {"ID3v2 in RIFF WAVE", "wav_info_bext.wav", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 in RF64", "rf64.wav", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 in AIFF", "aiff.aiff", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 in AIFC", "aifc.aifc", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 in DSF", "dsd_tagged.dsf", TTagType::ttID3v2, kCannotOpen},
    {"ID3v2 in DSDIFF", "dsd_tagged.dff", TTagType::ttID3v2, kCannotOpen},
    {"ID3v1", "mp3_128.mp3", TTagType::ttID3v1, kCannotOpen},
    {"APEv2", "wavpack.wv", TTagType::ttAPEv2, TAGS_SAVE_NO_WRITER},
    {"FLAC", "tagged.flac", TTagType::ttFlac, kCannotOpen},
    {"Ogg FLAC", "oggflac.oga", TTagType::ttFlac, kCannotOpen},
    {"MP4", "tagged.m4a", TTagType::ttMP4, kCannotOpen},
    {"Ogg Vorbis", "tagged.ogg", TTagType::ttOpusVorbis, kCannotWrite},
    {"Opus", "tagged.opus", TTagType::ttOpusVorbis, kCannotWrite},
    {"RIFF INFO and BWF", "wav_info_bext.wav", TTagType::ttWAV, kCannotWrite},
    {"WMA", "wma_picture.wma", TTagType::ttWMA, TAGS_SAVE_NO_WRITER},
};

struct TFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const TFileIdentity &) const = default;
};

TFileIdentity identityOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return {info.st_dev, info.st_ino, mode_t(info.st_mode & 07777)};
}

QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(TagsReadOnlyFile, EveryWriterRefusesAndLeavesTheFileAlone)
{
    // A short title fits the tag where it is; a long one makes every writer rewrite the file.
    const QString titles[] = {QStringLiteral("changed"), QString(96 * 1024, u't')};
    for (const TReadOnlyRow &row : kRows) {
        for (const QString &title : titles) {
            if (row.emptied && title != titles[0])
                continue;
            SCOPED_TRACE(std::string(row.label) + (title.size() > 100 ? ", rewritten" : ", in place"));
            qvtest::ScratchDir dir;
            const QString path = dir.copyIn(qvtest::fixture(QString::fromLatin1(row.fixture)));
            const QStringList entries = entriesOf(dir.path());
            TTags tags;
            ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
            if (row.emptied) {
                tags.DeleteAllTags();
                tags.DeleteAllCoverArts();
            } else {
                tags.SetTag(QStringLiteral("TITLE"), title);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
            const QByteArray before = qvtest::readAll(path);
            const TFileIdentity identity = identityOf(path);

            EXPECT_EQ(tags.SaveToFile(path, row.format), row.refusal);
            EXPECT_TRUE(qvtest::readAll(path) == before);
            EXPECT_EQ(identityOf(path), identity) << "replaced, or its permissions changed";
            EXPECT_EQ(entriesOf(dir.path()), entries);
        }
    }
}

// The front's own choice of writers on a WAVE file (ID3v2 chunk, then INFO and BWF chunks)
// fails as a whole and writes none of them.
TEST(TagsReadOnlyFile, AutomaticSaveOfWaveFileWritesNothing)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("wav_info_bext.wav")));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("changed"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray before = qvtest::readAll(path);
    const TFileIdentity identity = identityOf(path);

    EXPECT_NE(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_TRUE(qvtest::readAll(path) == before);
    EXPECT_EQ(identityOf(path), identity);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("wav_info_bext.wav")});
}
