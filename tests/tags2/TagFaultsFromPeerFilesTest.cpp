// Faults that damaged and odd files of the kinds other tag libraries test with brought out: each
// test builds a small file named after its fault, saves it as a user would and checks the file
// with mutagen, with the audio bytes as they were.

#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Removal.h"
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/Musepack.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags2/PeerTaggedFiles.h"
#include "tests/tags2/Tags2Support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// An ID3v2.3 tag with one TIT2 frame, whose header says the tag is 256 MB long until
// sayRunsPastTheEnd sets it.
QByteArray id3v2SaidToRunPastTheEnd()
{
    const QByteArray text = QByteArray("\0Old", 4);
    return QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + "TIT2" + QByteArray("\0\0\0\x04\0\0", 6) + text;
}

// Makes the leading ID3v2 tag of the file say it runs 4 KB past the end: close enough for a
// new picture in another format to make the size fit.
void sayRunsPastTheEnd(const QString &path)
{
    QByteArray bytes = qvtest::readAll(path);
    const qsizetype size = bytes.size() - 10 + 4096;
    for (int i = 0; i < 4; ++i)
        bytes[6 + i] = char((size >> (7 * (3 - i))) & 0x7F);
    writeAll(path, bytes);
}

// An APEv2 tag of one title item; without a header when asked, and saying it is statedSize
// bytes long when that is given.
QByteArray apev2Tag(const QByteArray &title, bool withHeader, uint32_t statedSize = 0)
{
    const auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    const QByteArray item = le32(uint32_t(title.size())) + le32(0) + "Title" + '\0' + title;
    const uint32_t size = statedSize ? statedSize : uint32_t(item.size() + 32);
    const auto part = [&](bool header) {
        const uint32_t flags = (withHeader ? 0x80000000u : 0) | (header ? 0x20000000u : 0);
        return "APETAGEX" + le32(2000) + le32(size) + le32(1) + le32(flags) + QByteArray(8, '\0');
    };
    return (withHeader ? part(true) : QByteArray()) + item + part(false);
}

// A save of two formats together whose ID3v2 tag is said to run past the end of the file: it
// used to replace the file with the new tag alone. With a picture, the APEv2 tag written first
// made the file long enough for the stated size to fit, and the ID3v2 writer then took the
// audio for the old tag. Refused, by file and by stream, before anything is written: the file
// and the stream keep every byte.
TEST(TagFaultsFromPeerFiles, AnID3v2SizePastTheEndNeverCostsTheAudio)
{
    struct TCase {
        const char *label;
        const char *name;
        QByteArray content;
        // A mutagen script that adds a tag behind the audio, if any.
        const char *tail = nullptr;
        // The ID3v2 size is set here to 4 KB past the end, else the file states its own.
        bool sizeSetHere = true;
    };
    const TCase cases[] = {
        {"MP3 with an ID3v1 tag", "id3v2_past_end_id3v1.mp3",
         id3v2SaidToRunPastTheEnd() + mpegAudio() + id3v1Block("Old", 17)},
        {"MP3 with an APEv2 tag", "id3v2_past_end_apev2.mp3", id3v2SaidToRunPastTheEnd() + mpegAudio(),
         "from mutagen.apev2 import APEv2\na = APEv2(); a['Title'] = 'Old'; a.save(p)\n"},
        {"WavPack with an APEv2 tag", "id3v2_past_end.wv",
         id3v2SaidToRunPastTheEnd() + qvtest::readAll(fx("wavpack.wv")),
         "from mutagen.apev2 import APEv2\na = APEv2(); a['Title'] = 'Old'; a.save(p)\n"},
        {"WAVE with an ID3v1 tag", "id3v2_past_end.wav",
         id3v2SaidToRunPastTheEnd() + qvtest::readAll(fx("wav_16.wav")) + id3v1Block("Old", 17)},
        // A small TTA file (its own APEv2 tag and an ID3v1 tag behind it) as a user may misname it.
        {"TTA named .mp3", "id3v2_past_end_tta.mp3",
         qvtest::readAll(qvtest::sourceFile(QStringLiteral("tests/tags2/data/id3v2_past_end_tta.mp3"))), nullptr,
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.label);
        qvtest::ScratchDir dir;
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.content);
        if (c.tail)
            runMutagen(QString::fromLatin1(c.tail), path);
        if (c.sizeSetHere)
            sayRunsPastTheEnd(path);
        const QByteArray original = qvtest::readAll(path);

        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_TRUE(tags.ID3v2Tag.Loaded);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
        TMemoryStream picture(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20000, 'p'));
        tags.AddCoverArt(QStringLiteral("big"), picture, QStringLiteral("image/jpeg"))->CoverType = 3;
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
        EXPECT_TRUE(qvtest::readAll(path) == original) << "the file changed";

        TMemoryStream stream(original);
        EXPECT_NE(tags.SaveToStream(stream, true, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_TRUE(stream.Bytes() == original) << "the stream changed";
        EXPECT_NE(tags.SaveToStream(stream, true, TTagType::ttID3v2), TAGS_SAVE_OK);
        EXPECT_NE(RemoveID3v2TagFromStream(stream), ID3v2Result::Success);
        EXPECT_TRUE(stream.Bytes() == original) << "the stream changed";
    }
}

// A FLAC file cut short inside its PADDING block, with an APEv2 tag behind: its metadata could
// not be read, so a save wrote the APEv2 tag alone, and the picture in it made the file long
// enough for the padding to fit. The FLAC comments then read again and showed the old title
// over the new one, while the save reported success. Such a block, an Ogg page cut short in
// the same way, and an APEv2 tag said to start before the file (which a grown ID3v2 tag made
// fit, and the next APEv2 save cut the file there) refuse the save before anything is written.
TEST(TagFaultsFromPeerFiles, ABlockPastTheEndIsRefusedBeforeAnotherTagMakesItFit)
{
    const QByteArray flac = qvtest::readAll(fx("flac_16.flac"));
    // STREAMINFO, SEEKTABLE and VORBIS_COMMENT take the first 144 bytes; the PADDING follows.
    ASSERT_EQ(uint8_t(flac[144]), 0x81);
    const QByteArray audio = mpegAudio();
    const struct {
        const char *label;
        const char *name;
        QByteArray content;
    } cases[] = {
        {"FLAC cut inside its padding", "flac_padding_past_end_apev2.flac", flac.left(1000) + apev2Tag("Old", false)},
        // Its last header page, the padding, starts at 2,288 and holds 8,196 bytes.
        {"Ogg FLAC cut inside its padding page", "oggflac_page_past_end_apev2.oga",
         qvtest::readAll(fx("oggflac.oga")).left(3348) + apev2Tag("Old", false)},
        {"MP3 whose APEv2 tag starts before the file", "apev2_past_start.mp3",
         audio + apev2Tag("Old", true, uint32_t(audio.size() + 4096))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        qvtest::ScratchDir dir;
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.content);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
        TMemoryStream picture(qvtest::readAll(fx("cover_big.png")));
        tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/png"))->CoverType = 3;
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
        EXPECT_TRUE(qvtest::readAll(path) == c.content) << "the file changed";
        TMemoryStream stream(c.content);
        EXPECT_EQ(tags.SaveToStream(stream, true, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
        EXPECT_TRUE(stream.Bytes() == c.content) << "the stream changed";
    }
}

// An MP4 file that ends with its "moov" because the "moov" says it runs to the end of the file,
// taking in the media data behind it: rebuilt, the media data moved inside it while the chunk
// offsets stayed, and the audio was lost. Such a file is refused untouched; one whose "moov"
// merely comes last keeps its audio.
TEST(TagFaultsFromPeerFiles, AnMP4MoovHoldingTheMediaDataIsNotRebuilt)
{
    qvtest::ScratchDir dir;
    QByteArray bytes = qvtest::readAll(fx("aac_faststart.m4a"));
    ASSERT_EQ(bytes.mid(32, 4), "moov");
    bytes.replace(28, 4, QByteArray(4, '\0'));
    const QString openEnded = dir.file(QStringLiteral("mp4_moov_runs_to_the_end.m4a"));
    writeAll(openEnded, bytes);
    const QString moovLast = dir.copyIn(fx("tagged.m4a"), QStringLiteral("mp4_moov_last.m4a"));
    for (const QString &path : {openEnded, moovLast}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = qvtest::readAll(path);
        const QString audio = qvtest::decodedAudioDigest(path);
        ASSERT_FALSE(audio.isEmpty());
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Moov last"));
        TMemoryStream picture(qvtest::readAll(fx("cover_big.png")));
        tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/png"))->CoverType = 3;
        const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        if (path == openEnded) {
            EXPECT_NE(result, TAGS_SAVE_OK);
            EXPECT_TRUE(qvtest::readAll(path) == before) << "the file changed";
        } else {
            EXPECT_EQ(result, TAGS_SAVE_OK);
            EXPECT_TRUE(canonicalTags(path, "mp4").contains(u"TITLE=Moov last"_qs));
        }
    }
}

// Old Musepack headers hold no signature: a check of four bits took Speex, AC-3 and many other
// files for Musepack, and a save appended an APEv2 tag to them. Speex is told by its own header
// and its comments are read and written; AC-3 is left alone; a real old header still counts.
TEST(TagFaultsFromPeerFiles, OnlyARealOldMusepackHeaderCountsAsMusepack)
{
    qvtest::ScratchDir dir;
    const QString speex = dir.copyIn(fx("speex.spx"), QStringLiteral("musepack_misdetected.spx"));
    runMutagen(QStringLiteral("from mutagen.oggspeex import OggSpeex\nf = OggSpeex(p); f['TITLE'] = 'Speex title'; "
                              "f.save()\n"),
               speex);
    EXPECT_EQ(DetectAudioFileType(speex), AudioFileType::OggSpeex);
    const QString audio = qvtest::decodedAudioDigest(speex);
    const double duration = ffprobe(speex).duration;
    {
        TTags tags;
        tags.LoadFromFile(speex);
        EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"Speex title");
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Speex artist"));
        TMemoryStream picture(qvtest::readAll(fx("cover.jpg")));
        tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/jpeg"))->CoverType = 3;
        ASSERT_EQ(tags.SaveToFile(speex, TTagType::ttAutomatic), TAGS_SAVE_OK);
    }
    const QStringList comments = mutagenComments(speex);
    EXPECT_TRUE(comments.contains(u"TITLE=Speex title"_qs)) << comments.join(u' ').toStdString();
    EXPECT_TRUE(comments.contains(u"ARTIST=Speex artist"_qs));
    EXPECT_EQ(mutagenPictures(speex).size(), 1);
    EXPECT_FALSE(qvtest::readAll(speex).contains("APETAGEX"));
    EXPECT_EQ(qvtest::decodedAudioDigest(speex), audio);
    EXPECT_NEAR(ffprobe(speex).duration, duration, 0.01);

    const QString ac3 = dir.file(QStringLiteral("musepack_misdetected.ac3"));
    qvtest::runProgram(QStringLiteral("ffmpeg"), {u"-v"_qs, u"error"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                                  u"sine=d=1"_qs, u"-c:a"_qs, u"ac3"_qs, ac3});
    const QByteArray ac3Bytes = qvtest::readAll(ac3);
    ASSERT_FALSE(ac3Bytes.isEmpty());
    EXPECT_NE(DetectAudioFileType(ac3), AudioFileType::Musepack);
    TTags tags;
    tags.LoadFromFile(ac3);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Not Musepack"));
    tags.SaveToFile(ac3, TTagType::ttAutomatic);
    EXPECT_TRUE(qvtest::readAll(ac3) == ac3Bytes) << "a tag went into an AC-3 file";

    // Bytes that the old check took for a version 4 header: four bits of byte 1 and byte 27.
    QByteArray loose(32, '\0');
    loose[1] = 0x06;
    loose[27] = 0x01;
    // A version 6 header: block size 1, highest band 20, mid-side stereo, version 6, 100 frames.
    const uint32_t w0 = 1u | (20u << 6) | (6u << 11) | (1u << 21);
    QByteArray real(32, '\0');
    for (int i = 0; i < 4; ++i) {
        real[i] = char(w0 >> (8 * i));
        real[4 + i] = char(100u >> (8 * i));
    }
    for (const auto &[bytes, version] : {std::pair(loose, 0), std::pair(real, 6)}) {
        TMemoryStream stream(bytes + QByteArray(4000, '\x55'));
        TMPEGplus header;
        header.LoadFromStream(stream, 0, 0);
        EXPECT_EQ(header.Valid, version != 0) << version;
        EXPECT_EQ(header.StreamVersion, version);
        EXPECT_EQ(DetectAudioFileTypeFromStream(stream) == AudioFileType::Musepack, version != 0) << version;
    }
}

QList<QByteArray> oggPages(const QString &path)
{
    TMemoryStream stream(qvtest::readAll(path));
    QList<QByteArray> pages;
    QByteArray page;
    while (ReadWholePage(stream, page))
        pages << page;
    return pages;
}

// A handmade Opus file whose second page holds the comments of another logical stream: the
// comments shown were that stream's, while a save wrote the first stream's, so an edit never
// showed. The first stream's comments are read, written and read again.
TEST(TagFaultsFromPeerFiles, OggCommentsAreThoseOfTheStreamTheSaveWrites)
{
    qvtest::ScratchDir dir;
    const QString own = dir.copyIn(fx("tagged.opus"), QStringLiteral("own.opus"));
    const QString other = dir.copyIn(fx("tagged.opus"), QStringLiteral("other.opus"));
    runMutagen(
        QStringLiteral("from mutagen.oggopus import OggOpus\nf = OggOpus(p); f['TITLE'] = 'Own title'; f.save()\n"),
        own);
    runMutagen(QStringLiteral("from mutagen.oggopus import OggOpus\nf = OggOpus(p); f['TITLE'] = 'Other title'; "
                              "f.save()\n"),
               other);
    QList<QByteArray> pages = oggPages(own);
    QByteArray foreign = oggPages(other).at(1);
    ASSERT_TRUE(foreign.mid(28).contains("OpusTags") || foreign.contains("OpusTags"));
    foreign[14] = char(foreign[14] ^ 0x5A);
    UpdatePageChecksum(foreign);
    pages.insert(1, foreign);
    const QString path = dir.file(QStringLiteral("ogg_foreign_comment_page.opus"));
    QByteArray bytes;
    for (const QByteArray &page : pages)
        bytes += page;
    writeAll(path, bytes);
    const QString audio = qvtest::decodedAudioDigest(path);
    ASSERT_FALSE(audio.isEmpty());

    TTags tags;
    tags.LoadFromFile(path);
    EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"Own title");
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Edited"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    TTags reloaded;
    reloaded.LoadFromFile(path);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), u"Edited");
    EXPECT_TRUE(mutagenComments(path).contains(u"TITLE=Edited"_qs)) << mutagenComments(path).join(u' ').toStdString();
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// An APEv2 "Track=4/9" is split into TRACKNUMBER and TOTALTRACKS; a save used to keep the item
// beside the two new ones, and the next save doubled the track number.
TEST(TagFaultsFromPeerFiles, AnAPEv2TrackWithItsTotalIsWrittenOnce)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("front_ape.mpc"), QStringLiteral("ape_track_duplicated.mpc"));
    const QString audio = qvtest::decodedAudioDigest(path);
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        TTags tags;
        tags.LoadFromFile(path);
        EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), u"4");
        EXPECT_EQ(tags.GetTag(QStringLiteral("TOTALTRACKS")), u"9");
        int tracks = 0;
        for (const auto &tag : tags.Tags)
            tracks += tag->Name.toUpper() == u"TRACKNUMBER";
        EXPECT_EQ(tracks, 1);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Save %1").arg(save));
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_EQ(canonicalTags(path, "ape").filter(u"TRACK"_qs), QStringList{u"TRACK=4/9"_qs});
    }
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// An APEv2 item of two values is shown one a line; deleting it compared that with the stored
// zero-separated text, found nothing, and the item stayed.
TEST(TagFaultsFromPeerFiles, AnAPEv2ItemOfSeveralValuesCanBeDeleted)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("ape_two_values.mpc"), QStringLiteral("ape_undeletable_values.mpc"));
    const QString audio = qvtest::decodedAudioDigest(path);
    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"First Artist\r\nSecond Artist");
    tags.Delete(QStringLiteral("ARTIST"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    const QStringList fields = canonicalTags(path, "ape");
    EXPECT_TRUE(fields.filter(u"ARTIST"_qs).isEmpty()) << fields.join(u' ').toStdString();
    EXPECT_TRUE(fields.contains(u"TITLE=Ape Title"_qs));
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// An ID3v1 genre of 255 means none; every save used to write 12 ("Other") in its place.
TEST(TagFaultsFromPeerFiles, AnID3v1TagWithoutGenreKeepsNone)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("id3v1_genre_none.mp3"));
    writeAll(path, mpegAudio() + id3v1Block("Old", 255));
    TTags tags;
    tags.LoadFromFile(path);
    EXPECT_TRUE(tags.GetTag(QStringLiteral("GENRE")).isEmpty());
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    const QByteArray saved = qvtest::readAll(path);
    EXPECT_EQ(uint8_t(saved.back()), 255);
    EXPECT_TRUE(saved.contains(mpegAudio()));
    EXPECT_EQ(mutagen(QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                     "print(t.get('TIT2'), t.get('TCON'))\n"),
                      path),
              QStringList{u"New None"_qs});
}

// Lyrics3 fields in single bytes are read in the code page of the ID3v1 block beside them
// (Windows-1252), not Latin-1, and so written back without a "?".
TEST(TagFaultsFromPeerFiles, Lyrics3FieldsReadInTheCodePageOfTheBlock)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("lyrics3_cp1252.mp3"));
    const QByteArray title = "Don\x92t Stop Me Now (Live at the Rainbow)";
    const QByteArray field = "ETT" + QByteArray::number(title.size()).rightJustified(5, '0') + title;
    const QByteArray lyrics = "LYRICSBEGIN" + QByteArray("IND00003000") + field;
    const QByteArray tail = lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200";
    writeAll(path, mpegAudio() + tail + id3v1Block(title.left(30), 17));
    const QString shown = QStringLiteral("Don\u2019t Stop Me Now (Live at the Rainbow)");
    TTags tags;
    tags.LoadFromFile(path);
    EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), shown);
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Queen"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    const QByteArray saved = qvtest::readAll(path);
    EXPECT_TRUE(saved.right(128).startsWith("TAG" + title.left(30))) << saved.right(128).toStdString();
    EXPECT_TRUE(saved.contains(mpegAudio()));
    TTags reloaded;
    reloaded.LoadFromFile(path);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), shown);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"Queen");
}

} // namespace
