// Saving an ID3v2 tag that has nothing left in it (the last picture removed, every field
// deleted) takes the tag out of the file: the user asked for a file without it. Everything
// behind the tag stays byte for byte, and a failed save leaves the file as it was.

#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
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
                       {QStringLiteral("-c"),
                        QStringLiteral("import sys\np, cover = sys.argv[1], sys.argv[2]\n") + script, path,
                        fx("cover.jpg")},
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
    const QStringList out =
        mutagen(QStringLiteral("import sys\n"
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
    const QByteArray ape = "APETAGEX" + le32(2000) + le32(32 + 17) + le32(1) + le32(0x80000000) + QByteArray(8, '\0');
    const QByteArray apeItem = le32(4) + le32(0) + "Mood" + '\0' + "calm";
    const QByteArray apeFooter = "APETAGEX" + le32(2000) + le32(32 + 17) + le32(1) + le32(0) + QByteArray(8, '\0');
    const QByteArray lyricsFields = "IND00002"
                                    "00"
                                    "ETT00005"
                                    "Title";
    const QByteArray lyrics = "LYRICSBEGIN" + lyricsFields
                              + QByteArray::number(11 + lyricsFields.size()).rightJustified(6, '0') + "LYRICS200";
    const QByteArray v1 =
        "TAG" + QByteArray("v1 title").leftJustified(30, '\0') + QByteArray(30 + 30 + 4 + 30, '\0') + "\x08";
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
    EXPECT_EQ(
        mutagen(QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1])['TIT2'])\n"), path),
        QStringList{u"v1 title"_qs})
        << "the ID3v1 tag is still read";

    // A footer repeats the header behind the frames: it belongs to the tag.
    const QByteArray frames = id3test::frame(4, "TIT2", QByteArray("\x03x", 2));
    const QByteArray withFooter = QByteArray("ID3\x04\x00\x10", 6) + id3test::syncSafe(uint32_t(frames.size())) + frames
                                  + QByteArray("3DI\x04\x00\x10", 6) + id3test::syncSafe(uint32_t(frames.size()));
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
    // Each obstruction lasts as long as the object returned; null where it cannot be set up.
    using TObstruct = std::function<std::shared_ptr<void>(const QString &dir, const QString &file, int64_t size)>;
    const TObstruct fullDisk = [](const QString &, const QString &, int64_t size) {
        return std::make_shared<tagtest::FileSizeLimit>(rlim_t(size / 2));
    };
    const TObstruct readOnlyFile = [](const QString &, const QString &file, int64_t) -> std::shared_ptr<void> {
        auto locked = std::make_shared<qvtest::UnwritableFile>(file);
        return locked->active() ? locked : nullptr;
    };
    const TObstruct unwritableFolder = [](const QString &dir, const QString &, int64_t) -> std::shared_ptr<void> {
        auto locked = std::make_shared<qvtest::UnwritableFolder>(dir);
        return locked->active() ? locked : nullptr;
    };
    struct Case {
        const char *name;
        const char *fixture;
        QString prepare;
        TObstruct obstruct;
    };
    const QString wavePicture = QStringLiteral(
        "import mutagen\nfrom mutagen.id3 import APIC\nf = mutagen.File(p); f.tags.clear()\n"
        "f.tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=open(cover, 'rb').read())); f.save()\n");
    const Case cases[] = {
        {"full disk", "mp3_128.mp3", kPictureOnly, fullDisk},
        {"read-only file", "mp3_128.mp3", kPictureOnly, readOnlyFile},
        {"unwritable folder", "mp3_128.mp3", kPictureOnly, unwritableFolder},
        {"full disk, WAVE", "wav_id3_upper.wav", wavePicture, fullDisk},
        {"read-only file, WAVE", "wav_id3_upper.wav", wavePicture, readOnlyFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx(c.fixture));
        mutagenWrite(c.prepare, path);
        const QByteArray before = qvtest::readAll(path);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_EQ(tags.CoverArtCount(), 1);
        tags.DeleteAllCoverArts();
        int result = TAGS_SAVE_OK;
        {
            const std::shared_ptr<void> obstruction = c.obstruct(dir.path(), path, before.size());
            if (!obstruction)
                continue; // no way to lock a file or folder here
            result = tags.SaveToFile(path, TTagType::ttAutomatic);
        }
        EXPECT_NE(result, TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == before);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QString::fromLatin1(c.fixture)});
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

namespace {

uint64_t numberAt(const QByteArray &bytes, qsizetype at, int width, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint64_t(uint8_t(bytes[at + (bigEndian ? width - 1 - i : i)])) << (8 * i);
    return value;
}

void setNumberAt(QByteArray &bytes, qsizetype at, int width, bool bigEndian, uint64_t value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (bigEndian ? width - 1 - i : i)] = char(value >> (8 * i));
}

// A container's bytes with its tag chunk cut out and the size fields told of it. The chunk is
// found by its ID followed by a size (headerSize - 4 bytes wide) and the tag's "ID3".
QByteArray withoutTagChunk(QByteArray bytes, const QByteArray &id, int headerSize, bool bigEndian, qsizetype sizeField,
                           int sizeWidth)
{
    qsizetype start = -1;
    for (qsizetype at = bytes.indexOf(id); at >= 0 && start < 0; at = bytes.indexOf(id, at + 1))
        if (bytes.mid(at + headerSize, 3) == "ID3")
            start = at;
    if (start < 0)
        return {};
    const uint64_t data = numberAt(bytes, start + 4, headerSize - 4, bigEndian);
    const qsizetype length =
        std::min<qsizetype>(headerSize + qsizetype((data + 1) & ~uint64_t(1)), bytes.size() - start);
    setNumberAt(bytes, sizeField, sizeWidth, bigEndian,
                numberAt(bytes, sizeField, sizeWidth, bigEndian) - uint64_t(length));
    return bytes.remove(start, length);
}

// A DSF file without the tag at its metadata pointer: the pointer 0, the total size less the tag.
QByteArray withoutDSFTag(QByteArray bytes)
{
    const qsizetype pointer = qsizetype(numberAt(bytes, 20, 8, false));
    const uint64_t tagSize = uint64_t(leadingTagSize(bytes.mid(pointer)));
    setNumberAt(bytes, 12, 8, false, numberAt(bytes, 12, 8, false) - tagSize);
    setNumberAt(bytes, 20, 8, false, 0);
    return bytes.remove(pointer, qsizetype(tagSize));
}

const QString kMutagenHasTags =
    QStringLiteral("import sys, mutagen\nprint(mutagen.File(sys.argv[1]).tags is not None)\n");

} // namespace

// A WAVE, RF64, AIFF, DSF or DSDIFF file keeps its tag in a chunk (or at a pointer): the chunk
// goes whole, every size field is patched, and the rest stays byte for byte.
TEST(TagsID3v2Removal, ContainersLoseTheTagChunk)
{
    const QString pictureScript = QStringLiteral(
        "import mutagen\nfrom mutagen.id3 import APIC\nf = mutagen.File(p); f.add_tags()\n"
        "f.tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=open(cover, 'rb').read())); f.save()\n");
    struct Case {
        const char *fixture;
        QString prepare; // empty: the fixture holds a tag already
        std::function<QByteArray(const QByteArray &)> expected;
        bool mutagenReads;
    };
    const Case cases[] = {
        {"wav_16.wav", pictureScript, [](const QByteArray &b) { return withoutTagChunk(b, "id3 ", 8, false, 4, 4); },
         true},
        {"wav_id3_upper.wav", {}, [](const QByteArray &b) { return withoutTagChunk(b, "ID3 ", 8, false, 4, 4); }, true},
        {"rf64.wav", {}, [](const QByteArray &b) { return withoutTagChunk(b, "id3 ", 8, false, 20, 8); }, false},
        {"aiff.aiff", pictureScript, [](const QByteArray &b) { return withoutTagChunk(b, "ID3 ", 8, true, 4, 4); },
         true},
        {"dsd_tagged.dsf", {}, withoutDSFTag, true},
        {"dsd_tagged.dff", {}, [](const QByteArray &b) { return withoutTagChunk(b, "ID3 ", 12, true, 4, 8); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx(c.fixture));
        if (!c.prepare.isEmpty()) {
            mutagenWrite(c.prepare, path);
        } else if (!c.mutagenReads) {
            // No independent tagger writes RF64: the tag comes from this program's writer.
            TID3v2Tag tag;
            tag.SetText("TIT2", QStringLiteral("t"));
            ASSERT_EQ(tag.SaveToFile(path), ID3v2Result::Success);
        }
        const QByteArray before = qvtest::readAll(path);
        const QByteArray expected = c.expected(before);
        ASSERT_FALSE(expected.isEmpty()) << "the fixture holds a tag";
        const QString audio = qvtest::decodedAudioDigest(path);

        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_TRUE(tags.ID3v2Tag.Loaded);
        while (tags.Delete(0)) {
        }
        tags.DeleteAllCoverArts();
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttID3v2), TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == expected);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        if (c.mutagenReads) {
            EXPECT_EQ(mutagen(kMutagenHasTags, path), QStringList{u"False"_qs});
        }
        EXPECT_EQ(entriesOf(dir.path()).size(), 1);

        // Saved again, with nothing left to remove: not written at all.
        const ino_t inode = inodeOf(path);
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttID3v2), TAGS_SAVE_OK);
        EXPECT_EQ(inodeOf(path), inode);
    }
}

// The cover panel's save of a WAVE file (no INFO items) whose only tag content was a picture:
// the ID3v2 writer takes the chunk out before the WAV writer rewrites the file.
TEST(TagsID3v2Removal, WAVEPictureRemovedThroughTheAutomaticSave)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("wav_id3_upper.wav"));
    mutagenWrite(QStringLiteral("import mutagen\nfrom mutagen.id3 import APIC\nf = mutagen.File(p); f.tags.clear()\n"
                                "f.tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', "
                                "data=open(cover, 'rb').read())); f.save()\n"),
                 path);
    const QString audio = qvtest::decodedAudioDigest(path);
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    ASSERT_EQ(tags.CoverArtCount(), 1);
    tags.DeleteAllCoverArts();
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_EQ(mutagen(kMutagenHasTags, path), QStringList{u"False"_qs});
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
    EXPECT_EQ(entriesOf(dir.path()).size(), 1);
}
