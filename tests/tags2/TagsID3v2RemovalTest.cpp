// Saving an ID3v2 tag that has nothing left in it (the last picture removed, every field
// cleared) takes the tag out of the file: the user asked for a file without it. Everything
// behind the tag stays byte for byte, and a failed save leaves the file as it was.

#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/UnwritableFile.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace tags2test;

namespace {

QString fx(const char *name)
{
    return qvtest::fixture(QString::fromLatin1(name));
}

QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

// Runs a mutagen snippet on the file (p) with the cover fixture as cover; fails the test when
// it does not succeed.
void mutagenWrite(const QString &script, const QString &path)
{
    int code = -1;
    qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QStringLiteral("import sys\np, cover = sys.argv[1], sys.argv[2]\n") + script,
                        path, fx("cover.jpg")},
                       &code);
    ASSERT_EQ(code, 0) << script.toStdString();
}

const QString kPictureOnly = QStringLiteral(
    "from mutagen.id3 import ID3, APIC\n"
    "t = ID3(); t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='front', data=open(cover, 'rb').read()))\n"
    "t.save(p, v1=0, v2_version=3)\n");

// "none" when mutagen finds no ID3v2 tag in the file (the ID3v1 tag is not asked for), else
// the IDs of its frames.
QString mutagenID3v2Frames(const QString &path)
{
    const QStringList out = mutagen(QStringLiteral("import sys\n"
                                                   "from mutagen.id3 import ID3, ID3NoHeaderError\n"
                                                   "try:\n"
                                                   "    print(' '.join(sorted(ID3(sys.argv[1], load_v1=False).keys())))\n"
                                                   "except ID3NoHeaderError:\n"
                                                   "    print('none')\n"),
                                    path);
    return out.join(u'|');
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The size of the ID3v2 tag at the start of the bytes.
int64_t leadingTagSize(const QByteArray &bytes)
{
    TMemoryStream stream(bytes);
    return ReadID3v2TagSize(stream);
}

// The trailing tags of an MP3: APEv2, Lyrics3 version 2, ID3v1.
QByteArray trailingTags()
{
    const QByteArray ape = "APETAGEX" + le32(2000) + le32(32 + 13) + le32(1) + le32(0x80000000) + QByteArray(8, '\0');
    const QByteArray apeItem = le32(4) + le32(0) + "Mood" + '\0' + "calm";
    const QByteArray apeFooter = "APETAGEX" + le32(2000) + le32(32 + 13) + le32(1) + le32(0) + QByteArray(8, '\0');
    const QByteArray lyricsFields = "IND00002" "00" "ETT00005" "Title";
    const QByteArray lyrics = "LYRICSBEGIN" + lyricsFields + QByteArray::number(11 + lyricsFields.size()).rightJustified(6, '0') +
                              "LYRICS200";
    const QByteArray v1 = "TAG" + QByteArray("v1 title").leftJustified(30, '\0') + QByteArray(30 + 30 + 4 + 30, '\0') + "\x08";
    return ape + apeItem + apeFooter + lyrics + v1;
}

} // namespace

// The picture, the only frame, removed through the automatic save the cover panel uses; and
// every field deleted from an MP3 whose ID3v2 tag held texts and a picture.
TEST(TagsID3v2Removal, EmptiedTagLeavesTheFile)
{
    struct Case {
        const char *name;
        QString prepare;
        std::function<void(TTags &)> change;
    };
    const Case cases[] = {
        {"last picture removed", kPictureOnly, [](TTags &t) { t.DeleteAllCoverArts(); }},
        {"every field deleted",
         QStringLiteral("from mutagen.id3 import ID3, TIT2, TPE1, COMM, APIC\n"
                        "t = ID3(); t.add(TIT2(encoding=3, text=['t'])); t.add(TPE1(encoding=1, text=['a']))\n"
                        "t.add(COMM(encoding=3, lang='eng', desc='', text=['c']))\n"
                        "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=open(cover, 'rb').read()))\n"
                        "t.save(p, v1=0, v2_version=4)\n"),
         [](TTags &t) {
             while (t.Delete(0)) {
             }
             t.DeleteAllCoverArts();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("song.mp3"));
        mutagenWrite(c.prepare, path);
        const QByteArray before = qvtest::readAll(path);
        const int64_t tagSize = leadingTagSize(before);
        ASSERT_GT(tagSize, 0);

        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_TRUE(tags.ID3v2Tag.Loaded);
        ASSERT_EQ(tags.CoverArtCount(), 1);
        c.change(tags);
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

        EXPECT_EQ(mutagenID3v2Frames(path), u"none");
        EXPECT_TRUE(qvtest::readAll(path) == before.mid(tagSize)) << "the audio follows unchanged";
        EXPECT_EQ(entriesOf(dir.path()), QStringList{u"song.mp3"_qs});
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_FALSE(reloaded.ID3v2Tag.Loaded);
        EXPECT_EQ(reloaded.CoverArtCount(), 0);
    }
}

// Behind the tag: the audio, an APEv2 tag, a Lyrics3 block and an ID3v1 tag, none of which an
// ID3v2 save may touch. A version 2.4 tag with a footer goes with its footer.
TEST(TagsID3v2Removal, EverythingBehindTheTagStays)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("tail.mp3"));
    mutagenWrite(kPictureOnly, path);
    append(path, trailingTags());
    const QByteArray before = qvtest::readAll(path);
    const int64_t tagSize = leadingTagSize(before);

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    ASSERT_TRUE(tags.ID3v2Tag.Loaded && tags.APEv2Tag.Loaded && tags.ID3v1Tag.Loaded);
    // The merged ID3v1 and APEv2 fields would fill the ID3v2 tag again; only it is saved.
    while (tags.Delete(0)) {
    }
    tags.DeleteAllCoverArts();
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttID3v2), TAGS_SAVE_OK);
    EXPECT_EQ(mutagenID3v2Frames(path), u"none");
    EXPECT_TRUE(qvtest::readAll(path) == before.mid(tagSize));
    EXPECT_EQ(mutagen(QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1])['TIT2'])\n"), path),
              QStringList{u"v1 title"_qs})
        << "the ID3v1 tag is still read";

    // A footer repeats the header behind the frames: it belongs to the tag.
    const QByteArray frames = id3test::frame(4, "TIT2", QByteArray("\x03x", 2));
    const QByteArray withFooter = QByteArray("ID3\x04\x00\x10", 6) + id3test::syncSafe(uint32_t(frames.size())) + frames +
                                  QByteArray("3DI\x04\x00\x10", 6) + id3test::syncSafe(uint32_t(frames.size()));
    const QByteArray audio = qvtest::readAll(fx("mp3_128.mp3"));
    tagtest::writeFile(path, withFooter + audio);
    TTags footer;
    ASSERT_EQ(footer.LoadFromFile(path), TAGS_LOAD_OK);
    ASSERT_TRUE(footer.ID3v2Tag.Loaded);
    footer.Delete(QStringLiteral("TITLE"));
    EXPECT_EQ(footer.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_TRUE(qvtest::readAll(path) == audio);
}

// Nothing to remove: the file is not written at all, and the save succeeds.
TEST(TagsID3v2Removal, FileWithoutTagIsLeftAlone)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("plain.mp3"));
    const QByteArray before = qvtest::readAll(path);
    const ino_t inode = inodeOf(path);
    for (TTagType type : {TTagType::ttAutomatic, TTagType::ttID3v2}) {
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        EXPECT_EQ(tags.SaveToFile(path, type), TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == before);
        EXPECT_EQ(inodeOf(path), inode) << "not replaced by a copy";
    }
    EXPECT_EQ(entriesOf(dir.path()), QStringList{u"plain.mp3"_qs});

    // A missing file has no tag to remove either, but nothing to save into: that is no success.
    TTags empty;
    EXPECT_NE(empty.SaveToFile(dir.file(QStringLiteral("missing.mp3")), TTagType::ttID3v2), TAGS_SAVE_OK);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{u"plain.mp3"_qs});
}

// A removal that cannot be completed (full disk, read-only file, folder without room for the
// new file) reports a failure and leaves the file byte for byte, with nothing beside it.
TEST(TagsID3v2Removal, FailedRemovalLeavesTheFileAsItWas)
{
    struct Case {
        const char *name;
        std::function<std::shared_ptr<void>(const QString &dir, const QString &file, int64_t size)> obstruct;
    };
    const Case cases[] = {
        {"full disk",
         [](const QString &, const QString &, int64_t size) {
             return std::make_shared<tagtest::FileSizeLimit>(rlim_t(size / 2));
         }},
        {"read-only file",
         [](const QString &, const QString &file, int64_t) { return std::make_shared<qvtest::UnwritableFile>(file); }},
        {"unwritable folder",
         [](const QString &dir, const QString &, int64_t) { return std::make_shared<qvtest::UnwritableFolder>(dir); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("song.mp3"));
        mutagenWrite(kPictureOnly, path);
        const QByteArray before = qvtest::readAll(path);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        tags.DeleteAllCoverArts();
        int result = TAGS_SAVE_OK;
        {
            const std::shared_ptr<void> obstruction = c.obstruct(dir.path(), path, before.size());
            result = tags.SaveToFile(path, TTagType::ttAutomatic);
        }
        EXPECT_NE(result, TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == before);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{u"song.mp3"_qs});
    }
}

// In a stream the same: the tag goes, the rest moves to the front, the stream stands at 0.
TEST(TagsID3v2Removal, StreamLosesTheTagToo)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("s.mp3"));
    mutagenWrite(kPictureOnly, path);
    const QByteArray before = qvtest::readAll(path);
    TMemoryStream stream(before);
    TTags tags;
    ASSERT_EQ(tags.LoadFromStream(stream, false), TAGS_LOAD_OK);
    tags.DeleteAllCoverArts();
    EXPECT_EQ(tags.SaveToStream(stream, false, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(stream.Bytes() == before.mid(leadingTagSize(before)));
}
