// A tag save does what it reports: a deleted field stays deleted in every format the file holds,
// a stray or damaged tag never costs the audio, and a save that cannot keep what it was given
// says so and leaves the file as it was. Each test builds a small file named after its fault,
// saves it as a user would, reads it back with mutagen and compares the audio as FFmpeg decodes it.

#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags1/ID3v2TestBytes.h"
#include "tests/tags2/PeerTaggedFiles.h"
#include "tests/tags2/Tags2Support.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// Whether mutagen opens the file as audio of a known kind.
bool mutagenOpens(const QString &path)
{
    int code = -1;
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, mutagen\nprint(type(mutagen.File(sys.argv[1])).__name__)"),
         path},
        &code);
    return code == 0 && !out.trimmed().isEmpty() && out.trimmed() != "NoneType";
}

// Lines of canonical_tags.py that carry the name.
QStringList linesOf(const QStringList &lines, const QString &name)
{
    return lines.filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral("=")));
}

void addPicture(TTags &tags)
{
    TMemoryStream picture(qvtest::readAll(fx("cover_big.png")));
    tags.AddCoverArt(QStringLiteral("front"), picture, QStringLiteral("image/png"))->CoverType = 3;
}

// A RIFF or FORM file with its container size set to what follows its size field.
QByteArray withContainerSize(QByteArray bytes, bool bigEndian)
{
    const uint32_t size = uint32_t(bytes.size() - 8);
    bytes.replace(4, 4, bigEndian ? be32(size) : le32(size));
    return bytes;
}

} // namespace

// Two frames, atoms or INFO items of one name load as one field: a delete, by name as the tag
// command's --delete does or by emptying the value as the grid does, used to take the first of
// them only, and the second came back at the next load.
TEST(TagSavesAsReported, ADeleteTakesEveryFieldOfTheName)
{
    const QByteArray frames = id3test::frame(3, "TPE1", QByteArray("\0First", 6))
                              + id3test::frame(3, "TPE1", QByteArray("\0Second", 7))
                              + id3test::frame(3, "TIT2", QByteArray("\0Kept", 5));
    const QByteArray fixtureWave = qvtest::readAll(fx("wav_16.wav"));
    const QByteArray info = "INFO" + QByteArray("IART") + le32(6) + QByteArray("First\0", 6) + "IART" + le32(7)
                            + QByteArray("Second\0\0", 8) + "INAM" + le32(5) + QByteArray("Kept\0\0", 6);
    const QByteArray wav = "RIFF" + le32(0) + "WAVE" + fixtureWave.mid(fixtureWave.indexOf("fmt "), 8 + 16) + "LIST"
                           + le32(uint32_t(info.size())) + info + "data" + le32(4000)
                           + fixtureWave.mid(fixtureWave.indexOf("data") + 8, 4000);
    struct TCase {
        const char *name;
        QByteArray bytes; // empty: a copy of the fixture with its artists set below
        const char *reader;
        QString artistLine;
    } const cases[] = {
        {"two_tpe1_frames.mp3", id3test::tag(3, frames) + mpegAudio(), "id3", u"ARTIST"_qs},
        {"two_artist_atoms.m4a", {}, "mp4", u"ARTIST"_qs},
        {"two_iart_items.wav", withContainerSize(wav, false), "riffinfo", u"INFO:IART"_qs},
    };
    for (const TCase &c : cases) {
        for (const bool byName : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (byName ? " deleted by name" : " emptied"));
            qvtest::ScratchDir dir;
            QString path;
            if (!c.bytes.isEmpty()) {
                path = dir.file(QString::fromLatin1(c.name));
                writeAll(path, c.bytes);
            } else {
                path = dir.copyIn(fx("tagged.m4a"), QString::fromLatin1(c.name));
                TMP4Tag mp4;
                ASSERT_EQ(mp4.LoadFromFile(path), MP4_RESULT_OK);
                mp4.DeleteAllAtoms("\xA9"
                                   "ART");
                mp4.AddAtom("\xA9"
                            "ART")
                    ->SetAsText(QStringLiteral("First"));
                mp4.AddAtom("\xA9"
                            "ART")
                    ->SetAsText(QStringLiteral("Second"));
                mp4.SetText("\xA9"
                            "nam",
                            QStringLiteral("Kept"));
                ASSERT_EQ(mp4.SaveToFile(path, true), MP4_RESULT_OK);
            }
            ASSERT_FALSE(linesOf(canonicalTags(path, c.reader), c.artistLine).isEmpty());
            const QString audio = qvtest::decodedAudioDigest(path);
            TTags tags;
            ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
            ASSERT_FALSE(tags.GetTag(QStringLiteral("ARTIST")).isEmpty());
            if (byName)
                tags.Clear(QStringLiteral("ARTIST"));
            else
                tags.SetTag(QStringLiteral("ARTIST"), QString());
            ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

            const QStringList independent = canonicalTags(path, c.reader);
            EXPECT_TRUE(linesOf(independent, c.artistLine).filter(QRegularExpression(QStringLiteral("=.+"))).isEmpty())
                << independent.join(u' ').toStdString();
            EXPECT_FALSE(independent.filter(QStringLiteral("Kept")).isEmpty()) << "another field stays";
            TTags reloaded;
            reloaded.LoadFromFile(path);
            EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"");
            EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        }
    }
}

// An MP3 that two taggers tagged: the ID3v2 artist is shown, the APEv2 one differs. The delete
// used to take only items whose text equalled the shown value, so the APEv2 artist appeared.
TEST(TagSavesAsReported, ADeleteTakesTheFieldFromEveryFormatTheSaveWrites)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("id3v2_and_apev2_artists.mp3"));
    runMutagen(QStringLiteral("from mutagen.id3 import ID3, TPE1, TIT2\nt = ID3()\n"
                              "t.add(TPE1(encoding=3, text=['A'])); t.add(TIT2(encoding=3, text=['Kept'])); t.save(p)\n"
                              "from mutagen.apev2 import APEv2\na = APEv2(); a['Artist'] = 'B'; a['Title'] = 'Kept'; "
                              "a.save(p)\n"),
               path);
    const QString audio = qvtest::decodedAudioDigest(path);
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    ASSERT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"A");
    tags.Clear(QStringLiteral("ARTIST"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

    for (const char *reader : {"id3", "ape"}) {
        const QStringList independent = canonicalTags(path, reader);
        EXPECT_TRUE(linesOf(independent, u"ARTIST"_qs).isEmpty())
            << reader << ": " << independent.join(u' ').toStdString();
        EXPECT_TRUE(independent.contains(u"TITLE=Kept"_qs)) << reader;
    }
    TTags reloaded;
    reloaded.LoadFromFile(path);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"");
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// A download cut short right behind its "moov": its chunk offsets point past its end, and a
// grown "moov" covered them, so that players decoded the picture's bytes. Refused untouched.
TEST(TagSavesAsReported, AnMP4CutBehindItsMoovIsRefused)
{
    qvtest::ScratchDir dir;
    const QByteArray whole = qvtest::readAll(fx("aac_faststart.m4a"));
    const qsizetype moov = whole.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    ASSERT_LT(moov, whole.indexOf("mdat"));
    const QByteArray cut =
        whole.left(moov + qsizetype(GetU32BE(reinterpret_cast<const uint8_t *>(whole.constData()) + moov)));
    const QString path = dir.file(QStringLiteral("mp4_cut_behind_moov.m4a"));
    writeAll(path, cut);
    const QString audio = qvtest::decodedAudioDigest(path);

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Cut"));
    addPicture(tags);
    EXPECT_NE(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_TRUE(qvtest::readAll(path) == cut) << "the file changed";
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// An APEv2 tag that another program appended behind an Ogg stream or a WMA file's data: written
// as one of the file's formats, it grew with the picture, and mutagen could no longer find the
// last Ogg page while FFmpeg decoded the WMA's grown tag as packets. Such a tag goes; the
// container's own tag gets everything.
TEST(TagSavesAsReported, AStrayAPEv2TagBehindAContainerGoesInsteadOfGrowing)
{
    struct TCase {
        const char *fixture;
        const char *name;
        const char *reader;
        // ffprobe estimates an Ogg stream's duration from its last page; an ASF file's from
        // sizes its header states, which the ASF writer sets right.
        bool durationFromTheEnd;
    } const cases[] = {
        {"tagged.ogg", "stray_apev2_behind.ogg", "vorbis", true},
        {"wma_picture.wma", "stray_apev2_behind.wma", "asf", false},
        // No tag of its own: the stray tag alone must not make the save report nothing written.
        {"dsd.dsf", "stray_apev2_only_tag.dsf", "id3", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx(c.fixture), QString::fromLatin1(c.name));
        const QString audio = qvtest::decodedAudioDigest(path);
        const double duration = ffprobe(path).duration;
        runMutagen(QStringLiteral("from mutagen.apev2 import APEv2\na = APEv2(); a['Title'] = 'Stray'; "
                                  "a['Conductor'] = 'Stray conductor'; a.save(p)\n"),
                   path);
        ASSERT_TRUE(qvtest::readAll(path).contains("APETAGEX"));
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_TRUE(tags.APEv2Tag.Loaded);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Saved"));
        tags.DeleteAllCoverArts();
        addPicture(tags);
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

        EXPECT_FALSE(qvtest::readAll(path).contains("APETAGEX"));
        EXPECT_TRUE(mutagenOpens(path));
        const QStringList independent = canonicalTags(path, c.reader);
        EXPECT_TRUE(independent.contains(u"TITLE=Saved"_qs)) << independent.join(u' ').toStdString();
        EXPECT_EQ(linesOf(independent, u"PICTURE"_qs).size(), 1);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
        if (c.durationFromTheEnd) {
            EXPECT_NEAR(ffprobe(path).duration, duration, 0.05);
        }
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), u"Saved");
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("CONDUCTOR")), u"Stray conductor") << "its fields live on";
    }
}

// A DSDIFF file whose "ID3 " chunk states size 0 with the old tag's bytes behind it: the new
// chunk went between the two, and the old tag then read as a chunk of 268 MB. The chunks must
// end exactly where the form does before one is added; here they do not, and the file is
// refused untouched.
TEST(TagSavesAsReported, ADSDIFFWhoseEmptyTagChunkHidesItsOldTagIsRefused)
{
    qvtest::ScratchDir dir;
    QByteArray bytes = qvtest::readAll(fx("dsd.dff"));
    bytes += "ID3 " + QByteArray(8, '\0') + id3test::tag(3, id3test::frame(3, "TIT2", QByteArray("\0Old", 4)));
    QByteArray formSize;
    for (int shift = 56; shift >= 0; shift -= 8)
        formSize += char(uint64_t(bytes.size() - 12) >> shift);
    bytes.replace(4, 8, formSize);
    const QString path = dir.file(QStringLiteral("dsdiff_empty_id3_chunk.dff"));
    writeAll(path, bytes);
    ASSERT_TRUE(mutagenOpens(path));
    const QString audio = qvtest::decodedAudioDigest(path);

    TTags tags;
    tags.LoadFromFile(path);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
    EXPECT_NE(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
    EXPECT_TRUE(mutagenOpens(path));
    EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
}

// A file of unknown kind whose only tag is an ID3v1 tag: a picture and a comment outside its
// code page were dropped and written as "??" while the save reported success. The save now
// names what the tag cannot hold and writes nothing; what it can hold is still saved.
TEST(TagSavesAsReported, AnID3v1OnlyFileSaysWhatItsTagCannotHold)
{
    qvtest::ScratchDir dir;
    const QByteArray bytes = "ADIF" + QByteArray(3000, '\x55') + id3v1Block("Old", 8);
    const QString path = dir.file(QStringLiteral("id3v1_only_unknown_kind"));
    writeAll(path, bytes);
    {
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        ASSERT_TRUE(tags.ID3v1Tag.Loaded);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Fits"));
        tags.SetTag(QStringLiteral("COMMENT"), QStringLiteral("Kommentar \u2013 \u00C4\u00D6\u00DC \u65E5\u672C"));
        addPicture(tags);
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_FIELDS_NOT_HELD);
        EXPECT_EQ(tags.FieldsNotSaved, (QStringList{u"PICTURE"_qs, u"COMMENT"_qs}));
        const QString words = SaveFailureInWords(TAGS_SAVE_FIELDS_NOT_HELD, tags.FieldsNotSaved);
        EXPECT_TRUE(words.contains(u"PICTURE, COMMENT"_qs)) << words.toStdString();
        EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
    }
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Fits"));
    tags.SetTag(QStringLiteral("COMMENT"), QStringLiteral("\u00C4\u00D6\u00DC"));
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_TRUE(tags.FieldsNotSaved.isEmpty());
    const QStringList independent = canonicalTags(path, "id3");
    EXPECT_TRUE(independent.contains(u"TITLE=Fits"_qs)) << independent.join(u' ').toStdString();
    EXPECT_TRUE(independent.contains(u"COMMENT=\u00C4\u00D6\u00DC"_qs));
    EXPECT_TRUE(qvtest::readAll(path).startsWith(bytes.left(3004)));
}

// An APEv2 tag whose footer says it starts at byte 3: the tag writer took the audio for the
// old tag. A stream save now makes the check a file save makes, and a save that does not read
// back leaves the stream as it was, as it leaves a file.
TEST(TagSavesAsReported, AStreamSaveChecksAndReadsBackAsAFileSaveDoes)
{
    const QByteArray item = le32(3) + le32(0) + "Title" + '\0' + "Old";
    const QByteArray audio = mpegAudio() + item;
    const QByteArray damaged = audio + "APETAGEX" + le32(2000) + le32(uint32_t(audio.size() + 32 - 3)) + le32(1)
                               + le32(0) + QByteArray(8, '\0');
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("apev2_from_byte_3.mp3"));
    writeAll(path, damaged);
    for (const bool byFile : {true, false}) {
        SCOPED_TRACE(byFile ? "file" : "stream");
        TTags tags;
        TMemoryStream stream(damaged);
        byFile ? tags.LoadFromFile(path) : tags.LoadFromStream(stream, false);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
        if (byFile) {
            EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
            EXPECT_TRUE(qvtest::readAll(path) == damaged);
        } else {
            EXPECT_EQ(tags.SaveToStream(stream, false, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
            EXPECT_TRUE(stream.Bytes() == damaged);
        }
    }

    // A WAVE file cut inside its format chunk: the writers take it for sound, but what they
    // write does not read back.
    const QByteArray cutWave =
        "RIFF" + le32(22) + "WAVE" + "fmt " + le32(16) + QByteArray("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1", 10);
    TTags tags;
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("x"));
    TMemoryStream stream(cutWave);
    const int result = tags.SaveToStream(stream, false, TTagType::ttAutomatic);
    TTags reloaded;
    stream.SetPosition(0);
    reloaded.LoadFromStream(stream, false);
    if (result != TAGS_SAVE_OK) {
        EXPECT_TRUE(stream.Bytes() == cutWave) << "reported as failed, yet the stream changed";
    } else {
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), u"x") << "reported as saved, yet it does not read back";
    }
}

// An APEv2 tag straight behind an ID3v2 tag, its footer counting the ID3v2 tag's last byte as the
// first of its items (which then read as whole): a save would take that byte for the old APEv2 tag
// and cut the ID3v2 tag short.
TEST(TagSavesAsReported, AnAPEv2TagReachingIntoTheLeadingID3v2TagIsRefusedUntouched)
{
    const QByteArray id3v2 = id3test::tag(3, id3test::frame(3, "TIT2", QByteArray("\0Ol\x03", 4)));
    // The item's value size is 3, its first byte the ID3v2 tag's last.
    const QByteArray itemBehindTheTag = QByteArray(3, '\0') + le32(0) + "Album" + '\0' + "Old";
    const QByteArray damaged = id3v2 + itemBehindTheTag + "APETAGEX" + le32(2000)
                               + le32(uint32_t(itemBehindTheTag.size() + 1 + 32)) + le32(1) + le32(0)
                               + QByteArray(8, '\0');
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("apev2_reaching_into_id3v2.mp3"));
    writeAll(path, damaged);
    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_EQ(tags.APEv2Tag.ReadFrameByNameAsText(QStringLiteral("Album")), u"Old")
        << "the fixture's APEv2 tag does not read";
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("New"));
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_SIZE_PAST_END);
    EXPECT_TRUE(qvtest::readAll(path) == damaged);
}

// A WAVE "data" or AIFF "SSND" chunk of size 0 followed by silent samples: the writers took the
// zeros for empty chunks and put the tag chunk behind them, where FFmpeg, which plays such a
// chunk to the end of the file, played the tag. Refused untouched, as with samples not silent.
TEST(TagSavesAsReported, AnAudioChunkOfSizeZeroWithSamplesBehindIsRefused)
{
    const QByteArray wav = qvtest::readAll(fx("wav_16.wav"));
    const qsizetype data = wav.indexOf("data");
    const QByteArray aiff = qvtest::readAll(fx("aiff.aiff"));
    const qsizetype ssnd = aiff.indexOf("SSND");
    ASSERT_GT(data, 0);
    ASSERT_GT(ssnd, 0);
    struct TCase {
        const char *name;
        QByteArray bytes;
    } const cases[] = {
        {"wav_empty_data_then_silence.wav",
         withContainerSize(wav.left(data) + "data" + le32(0) + QByteArray(4000, '\0'), false)},
        {"aiff_empty_ssnd_then_silence.aif",
         withContainerSize(aiff.left(ssnd) + "SSND" + be32(0) + QByteArray(4000, '\0'), true)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.file(QString::fromLatin1(c.name));
        writeAll(path, c.bytes);
        // FFmpeg plays the WAVE file's silence; it refuses an AIFF sound chunk shorter than its
        // own fields.
        const QString audio = qvtest::decodedAudioDigest(path);
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Not audio"));
        addPicture(tags);
        EXPECT_NE(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == c.bytes) << "the file changed";
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
    }
}

// A file named as a chunked container whose content is none got an ID3v2 tag in front through
// its extension; the format the name gives does not fit the content, and refuses it untouched.
TEST(TagSavesAsReported, AContainerNameThatDoesNotFitTheContentIsRefused)
{
    const QByteArray bytes = "ADIF" + QByteArray(3000, '\x55');
    for (const char *name : {"not_an_aiff.aif", "not_a_wave.wav", "not_a_dsdiff.dff"}) {
        SCOPED_TRACE(name);
        qvtest::ScratchDir dir;
        const QString path = dir.file(QString::fromLatin1(name));
        writeAll(path, bytes);
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Misnamed"));
        EXPECT_NE(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
    }
}

// A Musepack file behind an ID3v2 tag, saved into memory or saved with the tags of another
// file: the content's own format, APEv2, was the only one written, and the old ID3v2 fields,
// which rank above APEv2 ones, hid the edit. Found by fuzzing the save into memory.
TEST(TagSavesAsReported, AnID3v2TagInFrontOfAnAPEv2FormatIsWrittenToo)
{
    const QByteArray bytes =
        id3test::tag(3, id3test::frame(3, "TPE1", QByteArray("\0Old", 4))) + qvtest::readAll(fx("musepack.mpc"));
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("id3v2_in_front_of_musepack.mpc"));
    const QString source = dir.file(QStringLiteral("source.mpc"));
    writeAll(source, bytes);
    for (const bool byFile : {true, false}) {
        SCOPED_TRACE(byFile ? "saved with another file's tags" : "saved into memory");
        writeAll(path, bytes);
        TTags tags;
        TMemoryStream stream(bytes);
        byFile ? tags.LoadFromFile(source) : tags.LoadFromStream(stream, false);
        ASSERT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"Old");
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("New"));
        if (byFile) {
            ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        } else {
            ASSERT_EQ(tags.SaveToStream(stream, false, TTagType::ttAutomatic), TAGS_SAVE_OK);
            writeAll(path, stream.Bytes());
        }
        for (const char *reader : {"id3", "ape"})
            EXPECT_TRUE(canonicalTags(path, reader).contains(u"ARTIST=New"_qs)) << reader;
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"New");
    }
}

// A stray APEv2 tag behind a WAVE file whose "data" chunk still counts the tag's first bytes as
// audio (audio in front of the tag cut short, the chunk's size not): the save took the tag out,
// which cut the audio the chunk states, and the chunk then ran over the ID3v1 tag behind it.
// Such a file is refused untouched; behind a chunk that ends in front of it, the stray tag goes
// as always. Found by fuzzing.
TEST(TagSavesAsReported, AStrayAPEv2TagInsideAWavesAudioIsRefusedUntouched)
{
    const QByteArray fixtureWave = qvtest::readAll(fx("wav_16.wav"));
    const QByteArray audio = fixtureWave.mid(fixtureWave.indexOf("data") + 8, 4000);
    const QByteArray fmt = fixtureWave.mid(fixtureWave.indexOf("fmt "), 8 + 16);
    for (const bool overlaps : {true, false}) {
        SCOPED_TRACE(overlaps ? "the data chunk runs into the tag" : "the tag behind the data chunk");
        qvtest::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("stray_apev2_in_the_audio.wav"));
        writeAll(path, withContainerSize("RIFF" + le32(0) + "WAVE" + fmt + "data" + le32(4000) + audio, false));
        runMutagen(QStringLiteral("from mutagen.apev2 import APEv2\na = APEv2(); a['Title'] = 'Stray'; "
                                  "a['Artist'] = 'Stray artist'; a.save(p)\n"),
                   path);
        QByteArray bytes = qvtest::readAll(path) + id3v1Block("V1 Title", 255);
        if (overlaps) {
            // 40 bytes more of audio, as the sizes state it: the tag's header and first item.
            bytes.replace(bytes.indexOf("data") + 4, 4, le32(4040));
            bytes.replace(4, 4, le32(uint32_t(bytes.indexOf("data") + 8 + 4040 - 8)));
        }
        writeAll(path, bytes);
        const QString decoded = qvtest::decodedAudioDigest(path);

        TTags tags;
        tags.LoadFromFile(path);
        ASSERT_TRUE(tags.APEv2Tag.Loaded);
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("New artist"));
        tags.Clear(QStringLiteral("TITLE"));
        const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), decoded);
        if (overlaps) {
            EXPECT_EQ(result, TAGS_SAVE_SIZE_PAST_END);
            EXPECT_FALSE(SaveFailureInWords(result).isEmpty());
            EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the file changed";
            continue;
        }
        ASSERT_EQ(result, TAGS_SAVE_OK);
        EXPECT_FALSE(qvtest::readAll(path).contains("APETAGEX"));
        const QStringList independent = canonicalTags(path, "riffinfo");
        EXPECT_TRUE(independent.contains(u"INFO:IART=New artist"_qs)) << independent.join(u' ').toStdString();
        EXPECT_TRUE(linesOf(independent, u"INFO:INAM"_qs).isEmpty()) << independent.join(u' ').toStdString();
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), QString());
    }
}

// A file named .mp3 that starts as an ASF file whose header nothing can read, with an APEv2 tag
// behind it: the save wrote the tag the name asks for (ID3v2, in front) and left the stray APEv2
// tag, whose title then showed through a deleted one. The stray tag now goes in the same step.
// Found by fuzzing.
TEST(TagSavesAsReported, AStrayAPEv2TagGoesWithTheTagTheFileNameAsksFor)
{
    const QByteArray content = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C") + le32(30) + le32(0) + le32(0)
                               + QByteArray("\x01\x02", 2) + QByteArray(2000, '\x55');
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("asf_named_mp3_with_apev2.mp3"));
    writeAll(path, content);
    runMutagen(QStringLiteral("from mutagen.apev2 import APEv2\na = APEv2(); a['Title'] = 'Stray'; "
                              "a['Conductor'] = 'Stray conductor'; a.save(p)\n"),
               path);
    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"Stray");
    tags.Clear(QStringLiteral("TITLE"));
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("New artist"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);

    const QByteArray saved = qvtest::readAll(path);
    EXPECT_FALSE(saved.contains("APETAGEX"));
    EXPECT_TRUE(saved.endsWith(content));
    // mutagen takes no file of this kind for audio: its ID3 reader alone reads the tag.
    QStringList independent =
        mutagen(QStringLiteral("import sys\nfrom mutagen.id3 import ID3\n"
                               "for key, frame in ID3(sys.argv[1]).items(): print(key + '=' + str(frame))"),
                path);
    independent.sort();
    EXPECT_EQ(independent, (QStringList{u"TPE1=New artist"_qs, u"TPE3=Stray conductor"_qs}));
    TTags reloaded;
    reloaded.LoadFromFile(path);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), QString());
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"New artist");
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("CONDUCTOR")), u"Stray conductor") << "its fields live on";
}
