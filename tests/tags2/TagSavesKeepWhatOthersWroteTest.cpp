// A tag save never overwrites what it did not read, and leaves a file that other programs play
// and read as before: a second INFO list, a second ID3 chunk, a leading tag in front of a
// container, damaged Ogg pages, an MP4 cut behind its moov. Each test builds a small file named
// after its fault, saves it as a user would and reads it back with FFmpeg, ffprobe or mutagen.

#include "tags/formats1/ByteOrder.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags2/Tags2Support.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The container's tags as ffprobe reads them: "name=value", names in lower case.
QStringList ffprobeTags(const QString &path)
{
    const QByteArray out =
        qvtest::runProgram(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-show_entries"), QStringLiteral("format_tags"),
                                                       QStringLiteral("-of"), QStringLiteral("default=nw=1"), path});
    QStringList tags;
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("TAG:")))
            tags << line.mid(4).section(u'=', 0, 0).toLower() + u'=' + line.section(u'=', 1);
    return tags;
}

QByteArray riffChunk(const char *id, const QByteArray &payload)
{
    QByteArray chunk = QByteArray(id, 4) + le32(uint32_t(payload.size())) + payload;
    if (payload.size() % 2)
        chunk += '\0';
    return chunk;
}

QByteArray infoList(const QList<QPair<const char *, QByteArray>> &items)
{
    QByteArray list("INFO");
    for (const auto &[id, text] : items)
        list += riffChunk(id, text + '\0');
    return riffChunk("LIST", list);
}

// A tenth of a second of a 16-bit mono tone at 8 kHz.
QByteArray pcmTone()
{
    QByteArray samples;
    for (int i = 0; i < 800; ++i)
        samples += le16(uint16_t(int16_t(8000 * std::sin(i * 0.3))));
    return samples;
}

// A RIFF WAVE of the tone with the given chunks before and after its data.
QByteArray wave(const QByteArray &before, const QByteArray &after = {})
{
    const QByteArray fmt = le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
    const QByteArray body = "WAVE" + riffChunk("fmt ", fmt) + before + riffChunk("data", pcmTone()) + after;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// Loads the file, sets ARTIST to "New" and saves it into the file: the save's result.
int saveNewArtist(const QString &path)
{
    TTags tags;
    EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("New"));
    return tags.SaveToFile(path, TTagType::ttAutomatic);
}

} // namespace

// A second INFO list behind the audio was dropped by every save, with every field it held that
// the program never showed. Its fields are read with the first list's and written back with them.
TEST(TagSavesKeepWhatOthersWrote, ASecondInfoListSurvivesASave)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("second_info_list.wav"));
    writeAll(path, wave(infoList({{"INAM", "Old title"}, {"IART", "Artist"}}),
                        infoList({{"ICMT", "second list"}, {"IENG", "Engineer"}})));
    const QString audio = qvtest::decodedAudioDigest(path);

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    EXPECT_EQ(tags.GetTag(QStringLiteral("COMMENT")), u"second list");
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

    const QStringList probed = ffprobeTags(path);
    EXPECT_TRUE(probed.contains(QStringLiteral("comment=second list"))) << probed.join(u'|').toStdString();
    EXPECT_TRUE(probed.contains(QStringLiteral("artist=Artist"))) << probed.join(u'|').toStdString();
    EXPECT_TRUE(probed.contains(QStringLiteral("title=New"))) << probed.join(u'|').toStdString();
    const QByteArray saved = qvtest::readAll(path);
    EXPECT_EQ(saved.count("second list"), 1);
    EXPECT_EQ(saved.count("Engineer"), 1);
    EXPECT_FALSE(saved.contains("Old title"));
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// An ID3v2.3 header with revision 0xFF and every flag set, an 8-byte tag and 9 bytes behind it:
// the save into memory keeps those bytes behind a tag whose header other readers take for one.
TEST(TagSavesKeepWhatOthersWrote, AStreamSaveBehindAnInvalidRevisionKeepsTheBytesBehindTheTag)
{
    const QByteArray input = QByteArray::fromBase64("SUQzA///AAAACAAAIQAADu//K//9////Bwf/");
    TTags tags;
    tags.LoadFromMemory(input.constData(), input.size());
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("fuzz"));
    tags.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10"));
    TMemoryStream picture(QByteArray("\x89PNG\r\n\x1A\n", 8));
    tags.AddCoverArt(QStringLiteral("p"), picture, QStringLiteral("image/png"))->CoverType = 4;
    TMemoryStream target(input);
    ASSERT_EQ(tags.SaveToStream(target, false, TTagType::ttAutomatic), TAGS_SAVE_OK);
    const QByteArray &after = target.Bytes();
    EXPECT_TRUE(after.endsWith(input.mid(18))) << after.toHex().toStdString();
    ASSERT_GE(after.size(), 10);
    EXPECT_EQ(after.left(4), QByteArray("ID3\x03", 4));
    EXPECT_NE(uint8_t(after[4]), 0xFF) << "a revision of 0xFF is no header to FFmpeg";
    TTags reloaded;
    target.SetPosition(0);
    reloaded.LoadFromStream(target, false);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"fuzz");
}

namespace {

// The whole Ogg pages of a file in order.
QList<QByteArray> oggPages(const QByteArray &file)
{
    QList<QByteArray> pages;
    for (qsizetype at = file.indexOf("OggS"); at >= 0 && at + 27 <= file.size();) {
        const int segments = uint8_t(file[at + 26]);
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments; ++i)
            size += uint8_t(file[at + 27 + i]);
        pages << file.mid(at, size);
        at += size;
    }
    return pages;
}

void addPicture(TTags &tags)
{
    TMemoryStream picture(qvtest::readAll(fx("cover_big.png")));
    tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/png"))->CoverType = 3;
}

} // namespace

// An audio page whose checksum says it is damaged is passed over by players. A save copied it
// with a checksum made anew, whether it renumbered the page or not, and FFmpeg then decoded the
// damage. The page keeps its bytes (its number and checksum changed by as much, where the save
// renumbers it), and the audio decodes as before.
TEST(TagSavesKeepWhatOthersWrote, ADamagedOggFlacPageKeepsItsBadChecksum)
{
    qvtest::ScratchDir dir;
    const QByteArray whole = qvtest::readAll(fx("write_oggflac_big.oga"));
    const QList<QByteArray> pages = oggPages(whole);
    ASSERT_GT(pages.size(), 14);
    const QByteArray damagedPage = pages[pages.size() - 4];
    QByteArray damaged = whole;
    const qsizetype at = whole.indexOf(damagedPage) + damagedPage.size() / 2;
    for (int i = 0; i < 8; ++i)
        damaged[at + i] = char(~damaged[at + i]);
    const QByteArray bodyAfterDamage = damaged.mid(at - 100, 200);

    for (const bool withPicture : {false, true}) {
        SCOPED_TRACE(withPicture ? "title and picture" : "title");
        const QString path = dir.file(withPicture ? QStringLiteral("crc_picture.oga") : QStringLiteral("crc.oga"));
        writeAll(path, damaged);
        const QString audio = qvtest::decodedAudioDigest(path);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Damaged page"));
        if (withPicture)
            addPicture(tags);
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        const QByteArray saved = qvtest::readAll(path);
        EXPECT_TRUE(saved.contains(bodyAfterDamage));
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        EXPECT_EQ(mutagenComments(path).filter(QStringLiteral("TITLE=")), QStringList{"TITLE=Damaged page"});
    }
}

// An MP4 behind a leading ID3v2 tag counts its chunk offsets from the start of the file: a grown
// tag moved the media data from under them, and a download cut behind its "moov" came to decode
// the picture's bytes. A tag that does not fit its place is refused in words, the file untouched.
TEST(TagSavesKeepWhatOthersWrote, AnMP4BehindALeadingTagIsNotMovedByTheTag)
{
    qvtest::ScratchDir dir;
    const QByteArray mp4 = qvtest::readAll(fx("aac_faststart.m4a"));
    const qsizetype moov = mp4.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    const QByteArray cut =
        mp4.left(moov + qsizetype(GetU32BE(reinterpret_cast<const uint8_t *>(mp4.constData()) + moov)));
    const QByteArray bytes = id3test::tag(3, id3test::frame(3, "TIT2", QByteArray("\0Old", 4))) + cut;
    const QString path = dir.file(QStringLiteral("mp4_cut_behind_moov_with_id3v2.m4a"));
    writeAll(path, bytes);

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Cut"));
    addPicture(tags);
    const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
    EXPECT_EQ(result, TAGS_SAVE_MEDIA_COUNTS_FROM_START);
    EXPECT_TRUE(SaveFailureInWords(result).contains(QLatin1String("in front of MP4 audio")));
    EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
}

namespace {

// A PNG of more than 1 MB: the big cover with bytes behind its end, which viewers pass over.
QByteArray pictureOfMoreThanAMegabyte()
{
    QByteArray png = qvtest::readAll(fx("cover_big.png"));
    QByteArray noise(1100 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 24);
    return png + noise;
}

// How many pictures mutagen finds in the ID3v2 tag at the start of a file.
int leadingTagPictures(const QString &path)
{
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\nfrom mutagen.id3 import ID3, ID3NoHeaderError\ntry:\n    "
                        "print(len(ID3(sys.argv[1]).getall('APIC')))\nexcept ID3NoHeaderError:\n    print(0)\n"),
         path});
    return out.trimmed().toInt();
}

} // namespace

// A WAVE or AIFF behind a leading ID3v2 tag: with a cover of more than 1 MB in that tag, FFmpeg
// no longer found the container in the first megabyte it probes and took the file for MP3.
// The tag goes into the container's own ID3 chunk instead, where a file without a leading tag
// keeps it; where the container holds a tag of its own that was not read, the save is refused.
TEST(TagSavesKeepWhatOthersWrote, AContainerBehindALeadingTagStaysPlayableWithABigCover)
{
    qvtest::ScratchDir dir;
    const QByteArray leading = id3test::tag(3, id3test::frame(3, "TIT2", QByteArray("\0Leading", 8)), 64);
    const QByteArray cover = pictureOfMoreThanAMegabyte();
    const QByteArray aiffTone = qvtest::readAll(fx("aiff.aiff"));
    struct TCase {
        const char *name;
        QByteArray bytes;
        const char *container;
        int expected;
    };
    const QByteArray ownTag = riffChunk("id3 ", id3test::tag(3, id3test::frame(3, "TPE1", QByteArray("\0Own", 4))));
    const TCase cases[] = {
        {"leading_tag.wav", leading + wave({}), "RIFF", TAGS_SAVE_OK},
        {"leading_tag.aiff", leading + aiffTone, "FORM", TAGS_SAVE_OK},
        {"leading_tag_and_id3_chunk.wav", leading + wave({}, ownTag), "RIFF", TAGS_SAVE_LEADING_TAG_TOO_LARGE},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.bytes);
        const QString audio = qvtest::decodedAudioDigest(path);
        ASSERT_NE(audio, QStringLiteral("MD5=d41d8cd98f00b204e9800998ecf8427e"));
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Big cover"));
        TMemoryStream picture(cover);
        tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/png"))->CoverType = 3;
        const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
        ASSERT_EQ(result, c.expected) << SaveFailureInWords(result).toStdString();
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        if (result != TAGS_SAVE_OK) {
            EXPECT_TRUE(qvtest::readAll(path) == c.bytes) << "the file changed";
            EXPECT_FALSE(SaveFailureInWords(result).isEmpty());
            continue;
        }
        const qsizetype container = qvtest::readAll(path).indexOf(c.container);
        EXPECT_GE(container, 0);
        EXPECT_LT(container, 1 << 20);
        EXPECT_EQ(leadingTagPictures(path), 0);
        const QStringList pictures = qvtest::mutagenPictures(path);
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_TRUE(pictures[0].endsWith(tagtest::md5(cover))) << pictures[0].toStdString();
        TTags reloaded;
        ASSERT_EQ(reloaded.LoadFromFile(path), TAGS_LOAD_OK);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), u"Big cover");
    }
}

// A FLAC file behind a leading ID3v2 tag got a new picture twice: in its PICTURE block and in
// the leading tag. It goes into the block alone.
TEST(TagSavesKeepWhatOthersWrote, AFlacBehindALeadingTagGetsThePictureOnce)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("flac_behind_id3v2.flac"));
    writeAll(path, id3test::tag(3, id3test::frame(3, "TIT2", QByteArray("\0Leading", 8)))
                       + qvtest::readAll(fx("flac_16.flac")));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Once"));
    addPicture(tags);
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_EQ(qvtest::mutagenPictures(path).size(), 1);
    EXPECT_EQ(leadingTagPictures(path), 0);
    EXPECT_EQ(qvtest::readAll(path).count(qvtest::readAll(fx("cover_big.png")).left(4096)), 1);
}

// An AIFF or WAVE with two ID3 chunks: the program reads the first, players the second. A save
// into the first said done while FFmpeg went on reading the old value from the second; it is
// refused in words, the file untouched.
TEST(TagSavesKeepWhatOthersWrote, TwoID3ChunksRefuseASaveOthersWouldNotSee)
{
    qvtest::ScratchDir dir;
    const auto tagChunk = [](const char *id, const char *artist, bool bigEndian) {
        const QByteArray tag = id3test::tag(3, id3test::frame(3, "TPE1", QByteArray(1, '\0') + artist));
        QByteArray chunk = QByteArray(id, 4) + (bigEndian ? be32(uint32_t(tag.size())) : le32(uint32_t(tag.size())));
        chunk += tag;
        return tag.size() % 2 ? chunk + '\0' : chunk;
    };
    QByteArray aiff =
        qvtest::readAll(fx("aiff.aiff")) + tagChunk("ID3 ", "A first", true) + tagChunk("ID3 ", "A second", true);
    aiff.replace(4, 4, be32(uint32_t(aiff.size() - 8)));
    const QByteArray waveFile = wave(tagChunk("id3 ", "A first", false), tagChunk("id3 ", "A second", false));
    for (const auto &[name, bytes] :
         {std::pair{"two_id3_chunks.aiff", aiff}, std::pair{"two_id3_chunks.wav", waveFile}}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromLatin1(name));
        writeAll(path, bytes);
        ASSERT_TRUE(ffprobeTags(path).contains(QStringLiteral("artist=A second")));
        for (const bool deleteIt : {false, true}) {
            TTags tags;
            ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
            tags.SetTag(QStringLiteral("ARTIST"), deleteIt ? QString() : QStringLiteral("New"));
            const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
            EXPECT_EQ(result, TAGS_SAVE_TWO_TAG_CHUNKS) << deleteIt;
            EXPECT_TRUE(SaveFailureInWords(result).contains(QLatin1String("two ID3 tags")));
            EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
        }
    }
}

// Files other programs write every day were refused with the words of an unreadable tag, or none:
// an odd last chunk without its pad byte is saved; a WAVE written as a stream, whose sizes say
// nothing, is refused in words that say so.
TEST(TagSavesKeepWhatOthersWrote, ALastChunkWithoutItsPadByteIsSavedAndAStreamedWaveRefusedInWords)
{
    qvtest::ScratchDir dir;
    const QByteArray odd = riffChunk("junk", "abc").chopped(1);
    QByteArray unpaddedWave = wave({}, odd);
    unpaddedWave.replace(4, 4, le32(uint32_t(unpaddedWave.size() - 8)));
    const QByteArray tag = id3test::tag(3, id3test::frame(3, "TPE1", QByteArray("\0Old", 4))) + 'x';
    QByteArray unpaddedAiff = qvtest::readAll(fx("aiff.aiff")) + "ID3 " + be32(uint32_t(tag.size())) + tag;
    unpaddedAiff.replace(4, 4, be32(uint32_t(unpaddedAiff.size() - 8)));
    QByteArray streamed = wave({});
    streamed.replace(4, 4, le32(0xFFFFFFFF));
    streamed.replace(streamed.indexOf("data") + 4, 4, le32(0xFFFFFFFF));
    struct TCase {
        const char *name;
        QByteArray bytes;
        int expected;
    };
    const TCase cases[] = {
        {"odd_last_chunk_without_pad.wav", unpaddedWave, TAGS_SAVE_OK},
        {"odd_last_id3_chunk_without_pad.aiff", unpaddedAiff, TAGS_SAVE_OK},
        {"streamed.wav", streamed, TAGS_SAVE_DAMAGED_CONTAINER},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.bytes);
        const QString audio = qvtest::decodedAudioDigest(path);
        const int result = saveNewArtist(path);
        EXPECT_EQ(result, c.expected) << SaveFailureInWords(result).toStdString();
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        if (result != TAGS_SAVE_OK) {
            EXPECT_TRUE(SaveFailureInWords(result).contains(QLatin1String("written as a stream")));
            EXPECT_TRUE(qvtest::readAll(path) == c.bytes) << "the file changed";
            continue;
        }
        EXPECT_TRUE(ffprobeTags(path).contains(QStringLiteral("artist=New")))
            << ffprobeTags(path).join(u'|').toStdString();
        EXPECT_EQ(qvtest::readAll(path).count("abc"), QByteArray(c.name).endsWith(".wav") ? 1 : 0);
    }
}

// A save into memory of an MP3 with ID3v2 and ID3v1 tags that deletes the title and the artist:
// the ID3v1 tag kept both, and readers that fall back on it showed them again. The stream save
// now writes the ID3v1 tag behind the main tags as a save into the file does, and both agree.
TEST(TagSavesKeepWhatOthersWrote, AStreamSaveRewritesTheID3v1TagAsAFileSaveDoes)
{
    qvtest::ScratchDir dir;
    const QByteArray frames = id3test::frame(3, "TIT2", QByteArray("\0Old title", 10))
                              + id3test::frame(3, "TPE1", QByteArray("\0Old artist", 11))
                              + id3test::frame(3, "TALB", QByteArray("\0Album", 6));
    QByteArray v1 = id3v1Block("Old title", 12);
    v1.replace(33, 10, "Old artist");
    const QByteArray mp3 = id3test::tag(3, frames) + mpegAudio() + v1;
    const QString script = QStringLiteral("from mutagen.id3 import ID3\n"
                                          "t = ID3(p)\n"
                                          "print(sorted(k + '=' + str(t[k]) for k in t.keys()))\n");
    QStringList readBack;
    for (const bool intoStream : {false, true}) {
        SCOPED_TRACE(intoStream ? "stream" : "file");
        const QString path = dir.file(intoStream ? QStringLiteral("stream.mp3") : QStringLiteral("file.mp3"));
        writeAll(path, mp3);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"Old artist");
        tags.SetTag(QStringLiteral("TITLE"), QString());
        tags.SetTag(QStringLiteral("ARTIST"), QString());
        if (intoStream) {
            TMemoryStream stream(mp3);
            ASSERT_EQ(tags.SaveToStream(stream, false, TTagType::ttAutomatic), TAGS_SAVE_OK);
            writeAll(path, stream.Bytes());
        } else {
            ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        }
        const QStringList frameTexts = mutagen(QStringLiteral("import sys\np = sys.argv[1]\n") + script, path);
        EXPECT_FALSE(frameTexts.join(u' ').contains(QLatin1String("Old"))) << frameTexts.join(u' ').toStdString();
        EXPECT_TRUE(frameTexts.join(u' ').contains(QLatin1String("TALB=Album"))) << frameTexts.join(u' ').toStdString();
        EXPECT_TRUE(qvtest::readAll(path).contains(mpegAudio()));
        TTags reloaded;
        ASSERT_EQ(reloaded.LoadFromFile(path), TAGS_LOAD_OK);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), QString());
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("ALBUM")), u"Album");
        readBack << frameTexts.join(u' ');
    }
    EXPECT_EQ(readBack[0], readBack[1]);
}

namespace {

// The 32-bit size of a RIFF or FORM container, in its byte order.
uint32_t containerSize(const QByteArray &file)
{
    const auto *b = reinterpret_cast<const uint8_t *>(file.constData()) + 4;
    return file.startsWith("FORM") ? GetU32BE(b) : GetU32LE(b);
}

} // namespace

// Writers that stream a file cannot go back to fill in its sizes, and leave 0 or 0xFFFFFFFF. A
// container size of 0 was carried into the saved file (a container of just the new list), one
// of 0xFFFFFFFF was refused for a wrong reason. Both say nothing: with audio of a stated length
// the save writes the true size, and audio whose length is unknown too is refused in words.
TEST(TagSavesKeepWhatOthersWrote, AContainerSizeThatSaysNothingIsWrittenTrueOrRefusedInWords)
{
    qvtest::ScratchDir dir;
    const auto withSize = [](QByteArray file, uint32_t size) {
        file.replace(4, 4, file.startsWith("FORM") ? be32(size) : le32(size));
        return file;
    };
    QByteArray streamed = withSize(wave({}), 0);
    streamed.replace(streamed.indexOf("data") + 4, 4, le32(0));
    const QString aiff = fx("aiff.aiff");
    struct TCase {
        const char *name;
        QByteArray bytes;
        int expected;
    };
    const TCase cases[] = {
        {"riff_size_zero.wav", withSize(wave({}), 0), TAGS_SAVE_OK},
        {"riff_size_all_ones.wav", withSize(wave({}), 0xFFFFFFFF), TAGS_SAVE_OK},
        {"riff_size_smaller_than_its_header.wav", withSize(wave({}), 2), TAGS_SAVE_OK},
        {"form_size_zero.aiff", withSize(qvtest::readAll(aiff), 0), TAGS_SAVE_OK},
        {"riff_and_data_size_zero.wav", streamed, TAGS_SAVE_DAMAGED_CONTAINER},
    };
    // The audio as FFmpeg decodes the files with their true sizes (it plays no AIFF of size 0).
    const QString wavePath = dir.file(QStringLiteral("true_size.wav"));
    writeAll(wavePath, wave({}));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.bytes);
        const QString audio = qvtest::decodedAudioDigest(c.bytes.startsWith("FORM") ? aiff : wavePath);
        ASSERT_NE(audio, QStringLiteral("MD5=d41d8cd98f00b204e9800998ecf8427e"));
        const int result = saveNewArtist(path);
        EXPECT_EQ(result, c.expected) << SaveFailureInWords(result).toStdString();
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        const QByteArray saved = qvtest::readAll(path);
        if (result != TAGS_SAVE_OK) {
            EXPECT_TRUE(SaveFailureInWords(result).contains(QLatin1String("written as a stream")));
            EXPECT_TRUE(saved == c.bytes) << "the file changed";
            continue;
        }
        EXPECT_EQ(containerSize(saved), uint32_t(saved.size() - 8));
        EXPECT_TRUE(ffprobeTags(path).contains(QStringLiteral("artist=New")))
            << ffprobeTags(path).join(u'|').toStdString();
        runMutagen(QStringLiteral("import mutagen\n"
                                  "f = mutagen.File(p)\n"
                                  "assert f.info.length > 0, f.info.length\n"),
                   path);
    }
}

namespace {

// The METADATA_BLOCK_PICTURE texts of an Ogg file as mutagen reads them, one a line.
QStringList pictureTexts(const QString &path)
{
    return mutagen(QStringLiteral("import sys, mutagen\n"
                                  "for v in mutagen.File(sys.argv[1]).get('METADATA_BLOCK_PICTURE', []):\n"
                                  "    print(v)\n"),
                   path);
}

} // namespace

// A picture comment whose block does not parse (its MIME type's length runs past its end) was
// dropped by a title save without a word. It is kept as it stands, beside the pictures that
// parse; a picture the user deletes still goes.
TEST(TagSavesKeepWhatOthersWrote, ADamagedOggPictureIsKeptAsItStands)
{
    qvtest::ScratchDir dir;
    const QByteArray good = pictureBody(3, "image/png", "", qvtest::readAll(fx("cover_big.png")).left(600)).toBase64();
    const QByteArray damaged = (be32(3) + be32(5000) + "image/jpeg").toBase64();
    for (const char *fixture : {"opus.opus", "vorbis.ogg"}) {
        SCOPED_TRACE(fixture);
        const QString path = dir.copyIn(qvtest::fixture(QString::fromLatin1(fixture)));
        runMutagen(QStringLiteral("import mutagen\n"
                                  "f = mutagen.File(p)\n"
                                  "f['METADATA_BLOCK_PICTURE'] = ['%1', '%2']\n"
                                  "f.save()\n")
                       .arg(QString::fromLatin1(damaged), QString::fromLatin1(good)),
                   path);
        const QString audio = qvtest::decodedAudioDigest(path);
        for (const bool deletePictures : {false, true}) {
            SCOPED_TRACE(deletePictures ? "pictures deleted" : "title saved");
            TTags tags;
            ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
            ASSERT_EQ(tags.CoverArtCount(), 2);
            tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Damaged picture"));
            if (deletePictures)
                tags.DeleteAllCoverArts();
            ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
            EXPECT_EQ(pictureTexts(path), deletePictures
                                              ? QStringList()
                                              : QStringList({QString::fromLatin1(damaged), QString::fromLatin1(good)}));
            EXPECT_EQ(mutagenComments(path).filter(QStringLiteral("TITLE=")), QStringList{"TITLE=Damaged picture"});
            EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        }
    }
}
