// One edit saved into every writable format, on files tagged by other programs, and read back
// by independent readers: the values, both comments, the other tags untouched, the audio and
// the file time unchanged; then a smaller second save; then a save that the file-size limit
// stops midway, which must leave the file byte for byte as it was with nothing beside it.

#include "platform/files/FileTimes.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/PeerTaggedFiles.h"
#include "tests/tags2/Tags2Support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// MD5 of the decoded audio of the first audio stream.
QByteArray decodedAudio(const QString &path)
{
    int code = -1;
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("ffmpeg"),
        {u"-v"_qs, u"error"_qs, u"-i"_qs, path, u"-map"_qs, u"0:a:0"_qs, u"-f"_qs, u"md5"_qs, u"-"_qs}, &code);
    EXPECT_EQ(code, 0);
    return out.trimmed();
}

QString md5Line(const QByteArray &bytes)
{
    return QStringLiteral("PICTURE=")
           + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool isEditedLine(const QString &line)
{
    for (const char *name : {"ARTIST=", "TITLE=", "ALBUM=", "TRACK=", "RG="})
        if (line.startsWith(QString::fromLatin1(name)))
            return true;
    return false;
}

// Every line of before that the edit does not name is still there.
void expectOthersUntouched(const QStringList &before, const QStringList &after)
{
    for (const QString &line : before) {
        if (!isEditedLine(line)) {
            EXPECT_TRUE(after.contains(line)) << "lost: " << line.toStdString();
        }
    }
}

struct timespec fileTime(const QString &path)
{
    struct timespec time {};
    EXPECT_TRUE(GetFileModificationTime(path, time));
    return time;
}

// INFO items as ffprobe reads them.
QString probeTag(const QString &path, const char *key)
{
    return QString::fromUtf8(
               qvtest::runProgram(QStringLiteral("ffprobe"), {u"-v"_qs, u"error"_qs, u"-show_entries"_qs,
                                                              QStringLiteral("format_tags=") + QString::fromLatin1(key),
                                                              u"-of"_qs, u"default=nw=1:nk=1"_qs, path}))
        .trimmed();
}

TEST(TagsSaveAcrossFormats, EditReadBackByOtherReadersAndFailedSaveLeavesFileAlone)
{
    const QByteArray cover = qvtest::readAll(fx("cover.jpg"));
    const QString coverLine = md5Line(cover);
    const struct timespec when = {1500000000, 987654321};
    const QString qvTags = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-tags");

    for (const TFormatRow &row : kRows) {
        SCOPED_TRACE(row.label);
        qvtest::ScratchDir dir;
        const QString name = QString::fromLatin1(row.copyName);
        const QString path = dir.copyIn(fx(row.fixture), name);
        prepareCopy(row, path);
        const QStringList before = canonicalTags(path, row.kind);
        const QByteArray audio = decodedAudio(path);
        ASSERT_FALSE(audio.isEmpty());
        ASSERT_TRUE(SetFileModificationTime(path, when));

        // The edit.
        {
            TTags tags;
            ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
            tags.PreserveFileDateTime = true;
            tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Quarvel Artist"));
            tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Quarvel Title"));
            tags.SetTag(QStringLiteral("ALBUM"), QStringLiteral("Quarvel Album"));
            tags.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("3/12"));
            tags.Clear(QStringLiteral("TOTALTRACKS"));
            for (const char *description : {"one", "two"}) {
                TTag *comment = tags.Add(QStringLiteral("COMMENT"));
                comment->Description = QString::fromLatin1(description);
                comment->Value = QStringLiteral("comment ") + comment->Description;
            }
            tags.SetTag(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.50 dB"));
            ASSERT_NE(tags.AddCoverArt(QStringLiteral("new cover"), fx("cover.jpg")), nullptr);
            tags.CoverArts.back()->CoverType = 3;
            EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        }
        const QStringList after = canonicalTags(path, row.kind);
        for (const char *line : {"ARTIST=Quarvel Artist", "TITLE=Quarvel Title", "ALBUM=Quarvel Album", "TRACK=3/12",
                                 "COMMENT=comment one", "COMMENT=comment two", "RG=-6.50 dB"})
            EXPECT_TRUE(after.contains(QString::fromLatin1(line))) << line << "\n" << after.join(u'\n').toStdString();
        EXPECT_TRUE(after.contains(coverLine));
        expectOthersUntouched(before, after);
        EXPECT_EQ(decodedAudio(path), audio);
        EXPECT_EQ(fileTime(path).tv_sec, when.tv_sec);
        EXPECT_EQ(fileTime(path).tv_nsec, when.tv_nsec);
        if (row.riffInfo) {
            EXPECT_EQ(probeTag(path, "artist"), u"Quarvel Artist");
            const QStringList info = canonicalTags(path, "riffinfo");
            EXPECT_TRUE(info.contains(u"INFO:IART=Quarvel Artist"_qs)) << info.join(u'\n').toStdString();
            EXPECT_TRUE(info.contains(u"INFO:ICMT=comment one, comment two"_qs));
        }
        if (row.id3v1Only) {
            const QByteArray tail = qvtest::readAll(path).right(128);
            EXPECT_TRUE(tail.startsWith("TAGQuarvel Title"));
            EXPECT_EQ(int(tail[126]), 3);
            EXPECT_EQ(int(tail[127]), 8) << "the genre stays";
        }

        // A second, smaller save: our cover goes, the title gets shorter.
        {
            TTags tags;
            tags.LoadFromFile(path);
            tags.PreserveFileDateTime = true;
            ASSERT_GT(tags.CoverArtCount(), 0);
            EXPECT_EQ(tags.CoverArts.back()->Stream.Bytes(), cover);
            tags.DeleteCoverArt(tags.CoverArtCount() - 1);
            tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("T"));
            EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        }
        const QStringList second = canonicalTags(path, row.kind);
        EXPECT_TRUE(second.contains(u"TITLE=T"_qs));
        EXPECT_EQ(second.count(coverLine), before.count(coverLine));
        expectOthersUntouched(before, second);
        EXPECT_EQ(decodedAudio(path), audio);
        EXPECT_EQ(fileTime(path).tv_nsec, when.tv_nsec);

        // A save that outgrows the file-size limit fails midway: nothing of it may remain. (Each
        // format is written whole or not at all; the edit is only a picture here, so that an
        // ID3v1 tag, rewritten in place before the ID3v2 writer fails, is written as it was.)
        const QByteArray bytes = qvtest::readAll(path);
        int code = -1;
        const QString out =
            QString::fromUtf8(qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                                                 {u"-c"_qs,
                                                  u"import os, resource, signal, sys\n"
                                                  "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                                                  "limit = os.path.getsize(sys.argv[-1])\n"
                                                  "resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
                                                  "os.execv(sys.argv[1], sys.argv[1:])\n"_qs,
                                                  qvTags, u"--add-picture"_qs, fx("cover_big.png"), path},
                                                 &code));
        EXPECT_NE(code, 0);
        EXPECT_TRUE(out.startsWith(u"SAVE=")) << out.toStdString();
        EXPECT_FALSE(out.startsWith(u"SAVE=0\n"));
        EXPECT_EQ(qvtest::readAll(path), bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{name});
    }
}

// qv-tags: the changes in the order given, SAVE= first, then the file as it reads afterwards.
TEST(TagsSaveAcrossFormats, QvTagsWritesAndReportsTheSave)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-tags");
    qvtest::ScratchDir dir;
    const QString mp3 = dir.copyIn(fx("mp3_128.mp3"));
    const QString flac = dir.copyIn(fx("tagged.flac"));
    int code = -1;
    const QString out = QString::fromUtf8(
        qvtest::runProgram(program,
                           {u"--set"_qs, u"ARTIST=First"_qs, u"--set"_qs, u"ARTIST=Second"_qs, u"--set"_qs,
                            u"COMMENT[one]=c1"_qs, u"--set"_qs, u"COMMENT[two]=c2"_qs, u"--delete"_qs, u"GENRE"_qs,
                            u"--remove-pictures"_qs, u"--add-picture"_qs, fx("cover_big.png"), mp3, flac},
                           &code));
    EXPECT_EQ(code, 0);
    const QStringList blocks = out.split(u"\n\n"_qs);
    ASSERT_EQ(blocks.size(), 2);
    for (const QString &block : blocks) {
        const QStringList lines = block.trimmed().split(u'\n');
        EXPECT_EQ(lines[0], u"SAVE=0");
        EXPECT_TRUE(lines[1].startsWith(u"TYPE="));
        EXPECT_EQ(lines.filter(QRegularExpression(u"^ARTIST=Second(\\t|$)"_qs)).size(), 1) << block.toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression(u"^COMMENT=c[12]"_qs)).size(), 2);
        EXPECT_TRUE(lines.filter(u"GENRE="_qs).isEmpty());
        const QStringList pictures = lines.filter(QRegularExpression(u"^PICTURE="_qs));
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_TRUE(pictures[0].startsWith(u"PICTURE=3 image/png "));
    }

    const QString help = QString::fromUtf8(qvtest::runProgram(program, {u"--help"_qs}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(help.startsWith(u"usage: qv-tags [--set NAME=VALUE]... [--delete NAME]... [--add-picture IMAGE]... "
                                "[--remove-pictures] FILE..."));
    // A file of unknown kind cannot be saved: SAVE= shows the code and the exit code is 1.
    const QString dts = dir.copyIn(fx("dts.dts"));
    const QString failed = QString::fromUtf8(qvtest::runProgram(program, {u"--set"_qs, u"TITLE=x"_qs, dts}, &code));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("SAVE=%1\n").arg(TAGS_SAVE_NO_WRITER)));
    qvtest::runProgram(program, {u"--set"_qs, u"NOEQUALS"_qs, dts}, &code);
    EXPECT_EQ(code, 2);
}

} // namespace
