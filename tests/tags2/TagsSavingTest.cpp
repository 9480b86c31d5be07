// Saving through the tag front: which formats a save writes, its result codes, the file time,
// and the faults a save must not have (lost edits reported as saved, tags appended to unknown
// files, unreadable tags rewritten, names and comments doubled or dropped).

#include "platform/files/FileTimes.h"
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/MP4TagLibrary.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// Runs a mutagen snippet that changes the file; fails the test when it does not succeed.
void mutagenWrite(const QString &script, const QString &path)
{
    // The scripts name the file p.
    int code = -1;
    qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QStringLiteral("import sys\np = sys.argv[1]\n") + script, path}, &code);
    ASSERT_EQ(code, 0) << script.toStdString();
}

// An MP3 with nothing but an ID3v1 tag of the title and genre 8 (Jazz).
QString mp3WithID3v1(const qvtest::ScratchDir &dir, const QString &name, const QByteArray &title)
{
    const QString path = dir.copyIn(fx("mp3_128.mp3"), name);
    QByteArray block = "TAG" + title.leftJustified(30, '\0') + QByteArray(30 + 30 + 4 + 30, '\0') + "\x08";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::Append));
    file.write(block);
    return path;
}

int saveWith(const QString &path, const std::function<void(TTags &)> &change)
{
    TTags tags;
    EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    change(tags);
    return tags.SaveToFile(path, TTagType::ttAutomatic);
}

TEST(TagsSaving, NativeCodesMapToTheCommonCodes)
{
    struct Row {
        TTagType format;
        std::vector<int> common; // by native code 0, 1, 2 ...
    };
    const int X = TAGS_SAVE_NO_WRITER;
    const Row rows[] = {
        {TTagType::ttAPEv2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, X, X, X}},
        {TTagType::ttFlac, {0, 1, 3, 4, 5, 6, 7, 9, 10, 14, X, X, X}},
        {TTagType::ttID3v1, {0, X, X, 5, 6, 7, X, X, X, X, X, X, X}},
        {TTagType::ttLyrics2, {0, X, X, 5, 6, 7, X, X, X, X, X, X, X}},
        {TTagType::ttID3v2, {0, 1, 3, 4, 5, 6, 7, 24, 9, 10, 13, 14, X, 21, 22, 23}},
        {TTagType::ttWAV, {0, 1, 3, 4, 5, 6, 7, 24, 9, 10, 13, 14, X, 21, 22, 23}},
        {TTagType::ttMP4, {0, 1, 3, 4, 5, 6, 7, 13, 9, 10, 14, 19, 20}},
        {TTagType::ttOpusVorbis, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 14, X, X}},
        {TTagType::ttWMA, {0, 2, 15, 16, 17, 18, X, X, X, X, X, X, X}},
        {TTagType::ttNone, {X}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.format));
        for (size_t native = 0; native < row.common.size(); ++native)
            EXPECT_EQ(CommonSaveResult(row.format, int(native)), row.common[native]) << native;
        EXPECT_EQ(CommonSaveResult(row.format, 16), X);
        EXPECT_EQ(CommonSaveResult(row.format, -1), X);
        EXPECT_EQ(CommonSaveResult(row.format, 0xFFFF), X);
    }
}

// An MP3 with an ID3v2 and an APEv2 tag whose APEv2 tag turns unwritable after loading: the
// ID3v2 save that follows must not turn the lost APEv2 edit into a success.
TEST(TagsSaving, AnyFailingWriterMakesTheSaveFail)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("both.mp3"));
    mutagenWrite(QStringLiteral("from mutagen.id3 import ID3, TPE1\n"
                                "from mutagen.apev2 import APEv2\n"
                                "t = ID3(); t.add(TPE1(encoding=3, text=['id3'])); t.save(p)\n"
                                "a = APEv2(); a['Artist'] = 'ape'; a.save(p)\n"),
                 path);
    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_TRUE(tags.APEv2Tag.Loaded && tags.ID3v2Tag.Loaded);
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("new"));

    // The APEv2 footer now claims a version no writer may replace.
    QByteArray bytes = qvtest::readAll(path);
    const qsizetype footer = bytes.lastIndexOf("APETAGEX");
    ASSERT_GT(footer, 0);
    bytes.replace(footer + 8, 4, le32(3000));
    writeAll(path, bytes);

    const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
    EXPECT_EQ(result, CommonSaveResult(TTagType::ttAPEv2, kAPEv2ResultBadVersion));
    // The first writer that fails ends the save, so the failed save leaves the file as it was.
    EXPECT_TRUE(qvtest::readAll(path) == bytes) << "the ID3v2 writer still ran";

    // Without the damage both writers succeed and so does the save.
    TTags again;
    const QString clean = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("clean.mp3"));
    mutagenWrite(QStringLiteral("from mutagen.id3 import ID3, TPE1\n"
                                "from mutagen.apev2 import APEv2\n"
                                "t = ID3(); t.add(TPE1(encoding=3, text=['id3'])); t.save(p)\n"
                                "a = APEv2(); a['Artist'] = 'ape'; a.save(p)\n"),
                 clean);
    EXPECT_EQ(saveWith(clean, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("new")); }), 0);
}

// Unknown content with an unknown extension gets no tag appended.
TEST(TagsSaving, FilesOfUnknownKindAreLeftAlone)
{
    qvtest::ScratchDir dir;
    const char *files[] = {"dts.dts", "aac.aac"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const QString path = dir.copyIn(fx(name));
        const QByteArray before = qvtest::readAll(path);
        EXPECT_NE(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("x")); }), 0);
        EXPECT_EQ(qvtest::readAll(path), before);
    }
    const QString noise = dir.file(QStringLiteral("noise"));
    writeAll(noise, QByteArray(5000, '\x55'));
    EXPECT_NE(saveWith(noise, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("x")); }), 0);
    EXPECT_EQ(qvtest::readAll(noise), QByteArray(5000, '\x55'));
}

// An Opus or FLAC stream behind an ID3v2.4 tag with a footer starts behind the footer, where
// FFmpeg finds it: its comments are read and saved there, and the audio stays as it was.
TEST(TagsSaving, StreamsBehindAnID3v24TagWithFooter)
{
    qvtest::ScratchDir dir;
    const QByteArray size("\0\0\0\x14", 4);
    const QByteArray id3 =
        QByteArray("ID3\x04\x00\x10", 6) + size + QByteArray(20, '\0') + QByteArray("3DI\x04\x00\x10", 6) + size;
    for (const char *name : {"opus.opus", "flac_16.flac"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QStringLiteral("behind_id3v24_footer_") + QLatin1String(name));
        writeAll(path, id3 + qvtest::readAll(fx(name)));
        const QString audio = qvtest::decodedAudioDigest(path);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        EXPECT_TRUE(tags.OggVorbisAndOpusTag.Loaded || tags.FlacTag.Loaded);
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Behind the footer"));
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), 0);
        const QByteArray probe =
            qvtest::runProgram(QStringLiteral("ffprobe"),
                               {u"-v"_qs, u"error"_qs, u"-show_entries"_qs, u"format_tags=artist:stream_tags=artist"_qs,
                                u"-of"_qs, u"default=nw=1:nk=1"_qs, path});
        // Ogg holds it in the stream's comments, and FFmpeg shows the ID3v2 tag's as the file's.
        ASSERT_FALSE(probe.trimmed().isEmpty());
        for (const QByteArray &artist : probe.trimmed().split('\n'))
            EXPECT_EQ(artist, "Behind the footer");
        EXPECT_EQ(qvtest::decodedAudioDigest(path), audio);
    }
}

// A tag the file holds but that could not be read is not rewritten from the few fields the
// user edited: the save fails and the file stays as it was.
TEST(TagsSaving, UnreadableTagsAreNeverRewritten)
{
    struct Case {
        const char *fixture;
        const char *name;
        TTagType format;
        std::function<void(QByteArray &)> damage;
    };
    const Case cases[] = {
        {"tagfacts_cover.mp3", "id3.mp3", TTagType::ttID3v2, [](QByteArray &b) { b[3] = 5; }},
        {"front_ape.mpc", "ape.mpc", TTagType::ttAPEv2,
         [](QByteArray &b) { b.replace(b.lastIndexOf("APETAGEX") + 8, 4, le32(3000)); }},
        {"tagged.ogg", "comments.ogg", TTagType::ttOpusVorbis,
         [](QByteArray &b) {
             const qsizetype header = b.indexOf("\x03vorbis");
             const qsizetype count = header + 11 + qFromLittleEndian<uint32_t>(b.constData() + header + 7);
             b.replace(count, 4, le32(0x7FFFFFFF));
         }},
    };
    qvtest::ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.copyIn(fx(c.fixture), QString::fromLatin1(c.name));
        QByteArray bytes = qvtest::readAll(path);
        c.damage(bytes);
        writeAll(path, bytes);

        TTags tags;
        tags.LoadFromFile(path);
        EXPECT_TRUE(tags.UnreadableTagTypes & TagTypeBit(c.format));
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("edited"));
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_UNREADABLE_TAG);
        EXPECT_EQ(tags.SaveToFile(path, c.format), TAGS_SAVE_UNREADABLE_TAG);
        TTags copy;
        ASSERT_TRUE(copy.Assign(tags));
        copy.SetTag(QStringLiteral("ARTIST"), QStringLiteral("edited"));
        EXPECT_EQ(copy.SaveToFile(path, c.format), TAGS_SAVE_UNREADABLE_TAG) << "a copy knows it too";
        EXPECT_EQ(qvtest::readAll(path), bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(&c - cases + 1));
    }
}

// The item an APEv2 or Vorbis comment writer had as "Artist" is replaced by the user's "ARTIST".
TEST(TagsSaving, NamesThatDifferInCaseReplaceTheItem)
{
    struct Case {
        const char *fixture;
        const char *prepare;
        const char *read;
    };
    const Case cases[] = {
        {"wavpack.wv",
         "from mutagen.apev2 import APEv2\na = APEv2(); a['Artist'] = 'old'; a['Genre'] = 'Jazz'; a.save(p)\n",
         "from mutagen.apev2 import APEv2\nfor k, v in APEv2(p).items(): print(k + '=' + str(v))\n"},
        {"flac_16.flac",
         "import mutagen\nf = mutagen.File(p); f.tags['Artist'] = 'old'; f.tags['Genre'] = 'Jazz'; f.save()\n",
         "import mutagen\nfor k, v in mutagen.File(p).tags: print(k + '=' + v)\n"},
        {"vorbis.ogg",
         "import mutagen\nf = mutagen.File(p); f.tags['Artist'] = 'old'; f.tags['Genre'] = 'Jazz'; f.save()\n",
         "import mutagen\nfor k, v in mutagen.File(p).tags: print(k + '=' + v)\n"},
    };
    qvtest::ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = dir.copyIn(fx(c.fixture));
        mutagenWrite(QString::fromLatin1(c.prepare), path);
        EXPECT_EQ(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("new")); }), 0);
        QStringList artists, genres;
        for (const QString &line :
             mutagen(QStringLiteral("import sys\np = sys.argv[1]\n") + QString::fromLatin1(c.read), path)) {
            if (line.section(u'=', 0, 0).compare(u"artist", Qt::CaseInsensitive) == 0)
                artists << line.section(u'=', 1);
            if (line.section(u'=', 0, 0).compare(u"genre", Qt::CaseInsensitive) == 0)
                genres << line.section(u'=', 1);
        }
        EXPECT_EQ(artists, QStringList{u"new"_qs});
        EXPECT_EQ(genres, QStringList{u"Jazz"_qs});
    }
}

// Comments and lyrics are keyed by language and description: editing anything keeps them all.
TEST(TagsSaving, ID3v2CommentsOfDifferentDescriptionsSurviveEveryEdit)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("mp3_128.mp3"));
    mutagenWrite(QStringLiteral("from mutagen.id3 import ID3, COMM, USLT\n"
                                "t = ID3(); t.add(COMM(encoding=3, lang='fra', desc='theirs', text=['kept']))\n"
                                "t.add(USLT(encoding=3, lang='eng', desc='a', text='lyrics a'))\n"
                                "t.add(USLT(encoding=3, lang='eng', desc='b', text='lyrics b')); t.save(p)\n"),
                 path);
    EXPECT_EQ(saveWith(path,
                       [](TTags &t) {
                           for (const char *d : {"one", "two"}) {
                               TTag *tag = t.Add(QStringLiteral("COMMENT"));
                               tag->Value = QStringLiteral("comment ") + QString::fromLatin1(d);
                               tag->Description = QString::fromLatin1(d);
                           }
                       }),
              0);
    EXPECT_EQ(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("edit")); }), 0);
    QStringList frames = mutagen(QStringLiteral("from mutagen.id3 import ID3\n"
                                                "import sys\n"
                                                "for f in ID3(sys.argv[1]).values():\n"
                                                "    if f.FrameID in ('COMM', 'USLT'): print(f.FrameID, f.lang, "
                                                "f.desc, f.text if f.FrameID == 'USLT' else f.text[0])\n"),
                                 path);
    frames.sort();
    EXPECT_EQ(frames, (QStringList{u"COMM eng one comment one"_qs, u"COMM eng two comment two"_qs,
                                   u"COMM fra theirs kept"_qs, u"USLT eng a lyrics a"_qs, u"USLT eng b lyrics b"_qs}));
}

// Fields whose values a format stores as numbers or under names of their own, saved and read
// back by an independent reader.
TEST(TagsSaving, NumbersAndPicturesReadBackByOtherReaders)
{
    qvtest::ScratchDir dir;
    const QByteArray png = qvtest::readAll(fx("cover_big.png"));
    const QByteArray jpeg = qvtest::readAll(fx("cover.jpg"));
    const QByteArray bmp = QByteArray("BM") + QByteArray(60, '\x01');
    const auto addPicture = [](TTags &t, const QByteArray &bytes, const char *mime, uint32_t type) {
        TMemoryStream stream(bytes);
        t.AddCoverArt(QStringLiteral("p"), stream, QString::fromLatin1(mime))->CoverType = type;
    };

    // WMA and ID3v1 track numbers from "5/10".
    const QString wma = dir.copyIn(fx("wma.wma"));
    EXPECT_EQ(saveWith(wma, [](TTags &t) { t.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10")); }), 0);
    EXPECT_EQ(mutagen(QStringLiteral("import mutagen, sys\nf = mutagen.File(sys.argv[1])\n"
                                     "print(f['WM/Track'][0].value, f['WM/TrackNumber'][0].value)\n"),
                      wma),
              QStringList{u"4 5/10"_qs});
    const QString v1 = mp3WithID3v1(dir, QStringLiteral("v1.mp3"), "old");
    EXPECT_EQ(saveWith(v1, [](TTags &t) { t.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10")); }), 0);
    const QByteArray tail = qvtest::readAll(v1).right(128);
    ASSERT_TRUE(tail.startsWith("TAG"));
    EXPECT_EQ(int(tail[125]), 0);
    EXPECT_EQ(int(tail[126]), 5);

    // MP4 cover data types by picture content.
    const QString m4a = dir.copyIn(fx("aac.m4a"));
    EXPECT_EQ(saveWith(m4a,
                       [&](TTags &t) {
                           addPicture(t, jpeg, "image/jpeg", 3);
                           addPicture(t, png, "image/png", 3);
                           addPicture(t, bmp, "image/bmp", 3);
                       }),
              0);
    EXPECT_EQ(
        mutagen(QStringLiteral(
                    "import mutagen, sys\nprint(*[int(c.imageformat) for c in mutagen.File(sys.argv[1])['covr']])\n"),
                m4a),
        QStringList{u"13 14 13"_qs})
        << "mutagen shows types other than PNG as JPEG";
    TMP4Tag mp4;
    mp4.LoadFromFile(m4a);
    ASSERT_NE(mp4.FindAtom("covr"), nullptr);
    ASSERT_EQ(mp4.FindAtom("covr")->Count(), 3);
    EXPECT_EQ(mp4.FindAtom("covr")->Datas[2]->DataType, 27u);

    // APEv2 item names by picture type, and a text beginning with "BINARY".
    const QString wv = dir.copyIn(fx("wavpack.wv"));
    EXPECT_EQ(saveWith(wv,
                       [&](TTags &t) {
                           addPicture(t, jpeg, "image/jpeg", 3);
                           addPicture(t, png, "image/png", 4);
                           t.SetTag(QStringLiteral("NOTE"), QStringLiteral("BINARY begins this text"));
                       }),
              0);
    // The writer upper-cases item names; readers compare them without case.
    QStringList items = mutagen(
        QStringLiteral(
            "from mutagen.apev2 import APEv2\nimport sys\n"
            "for k, v in APEv2(sys.argv[1]).items(): print(k, v.kind, str(v) if v.kind == 0 else len(v.value))\n"),
        wv);
    EXPECT_TRUE(items.contains(u"NOTE 0 BINARY begins this text"_qs)) << items.join(u'|').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("COVER ART (FRONT) 1 %1").arg(jpeg.size() + 15)));
    EXPECT_TRUE(items.contains(QStringLiteral("COVER ART (BACK) 1 %1").arg(png.size() + 15)));
    TTags back;
    back.LoadFromFile(wv);
    ASSERT_EQ(back.CoverArtCount(), 2);
    EXPECT_EQ(back.CoverArts[1]->CoverType, 4u);
    EXPECT_EQ(back.GetTag(QStringLiteral("NOTE")), u"BINARY begins this text");

    // bext time reference beyond 32 bits; a loaded TIPL list is not appended again.
    const QString wav = dir.copyIn(fx("wav_info_bext.wav"));
    EXPECT_EQ(saveWith(wav,
                       [](TTags &t) {
                           t.SetTag(QStringLiteral("BEXT TimeReference"), QStringLiteral("4147199999"));
                           t.SetTag(QStringLiteral("TIPL"), QStringLiteral("producer\r\nP\r\n"));
                       }),
              0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(saveWith(wav, [](TTags &t) { t.SetTag(QStringLiteral("TITLE"), QStringLiteral("again")); }), 0);
    TWAVTag info;
    info.LoadFromFile(wav);
    EXPECT_EQ(info.BEXT.TimeReference(), 4147199999u);
    EXPECT_EQ(info.FrameTypeCount(QStringLiteral("TIPL")), 1);
    const QByteArray probe = qvtest::runProgram(QStringLiteral("ffprobe"), {u"-v"_qs, u"error"_qs, u"-show_entries"_qs,
                                                                            u"format_tags=time_reference"_qs, u"-of"_qs,
                                                                            u"default=nw=1:nk=1"_qs, wav});
    EXPECT_EQ(probe.trimmed(), "4147199999");
}

// The file time comes back to the nanosecond, whether the file was rewritten, changed in place
// or not written at all.
TEST(TagsSaving, PreservedFileTimeIsExact)
{
    const struct timespec when = {1600000000, 123456789};
    const char *fixtures[] = {"mp3_128.mp3", "flac_16.flac", "opus.opus", "aac.m4a", "wav_16.wav", "dts.dts"};
    qvtest::ScratchDir dir;
    for (const char *name : fixtures) {
        SCOPED_TRACE(name);
        const QString path = dir.copyIn(fx(name));
        ASSERT_TRUE(SetFileModificationTime(path, when));
        TTags tags;
        tags.LoadFromFile(path);
        tags.PreserveFileDateTime = true;
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("t"));
        tags.SaveToFile(path, TTagType::ttAutomatic);
        struct timespec after {};
        ASSERT_TRUE(GetFileModificationTime(path, after));
        EXPECT_EQ(after.tv_sec, when.tv_sec);
        EXPECT_EQ(after.tv_nsec, when.tv_nsec);
    }
    // Without the switch the time is the save's.
    const QString path = dir.copyIn(fx("flac_16.flac"), QStringLiteral("now.flac"));
    ASSERT_TRUE(SetFileModificationTime(path, when));
    EXPECT_EQ(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("TITLE"), QStringLiteral("t")); }), 0);
    struct timespec after {};
    GetFileModificationTime(path, after);
    EXPECT_GT(after.tv_sec, when.tv_sec);
}

// File names compare with exact case: a file whose name differs only in case is another file,
// which gets the formats of its content, not those loaded from the first.
TEST(TagsSaving, ANameDifferingInCaseIsAnotherFile)
{
    qvtest::ScratchDir dir;
    const QString lower = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("song.mp3"));
    mutagenWrite(QStringLiteral("from mutagen.apev2 import APEv2\na = APEv2(); a['Artist'] = 'ape'; a.save(p)\n"),
                 lower);
    const QString upper = dir.copyIn(lower, QStringLiteral("SONG.mp3"));
    TTags tags;
    tags.LoadFromFile(lower);
    ASSERT_TRUE(tags.APEv2Tag.Loaded && !tags.ID3v2Tag.Loaded);
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("new"));
    EXPECT_EQ(tags.SaveToFile(upper, TTagType::ttAutomatic), 0);
    TTags other;
    other.LoadFromFile(upper);
    EXPECT_TRUE(other.ID3v2Tag.Loaded) << "written by content";
    EXPECT_EQ(other.ID3v2Tag.GetUnicodeText(QStringLiteral("TPE1")), u"new");
    EXPECT_EQ(other.APEv2Tag.ReadFrameByNameAsText(QStringLiteral("Artist")), u"ape");

    EXPECT_EQ(tags.SaveToFile(lower, TTagType::ttAutomatic), 0);
    TTags same;
    same.LoadFromFile(lower);
    EXPECT_FALSE(same.ID3v2Tag.Loaded) << "the loaded APEv2 tag was enough";
    EXPECT_EQ(same.APEv2Tag.ReadFrameByNameAsText(QStringLiteral("Artist")), u"new");
}

// Automatic saves by stage: the same file's formats, then content, then the name.
TEST(TagsSaving, AutomaticStagesAndNamedFormats)
{
    qvtest::ScratchDir dir;
    // ID3v1 alone is no success: the MPEG content adds an ID3v2 tag.
    const QString v1 = mp3WithID3v1(dir, QStringLiteral("v1.mp3"), "old");
    EXPECT_EQ(saveWith(v1, [](TTags &t) { t.SetTag(QStringLiteral("TITLE"), QStringLiteral("new")); }), 0);
    TTags reloaded;
    reloaded.LoadFromFile(v1);
    EXPECT_TRUE(reloaded.ID3v1Tag.Loaded && reloaded.ID3v2Tag.Loaded);
    EXPECT_EQ(reloaded.ID3v1Tag.Title, u"new");

    // A WAVE file with pictures gets them in its ID3v2 chunk beside the INFO items.
    const QString wav = dir.copyIn(fx("wav_info_bext.wav"));
    EXPECT_EQ(saveWith(wav, [](TTags &t) { t.AddCoverArt(QStringLiteral("c"), fx("cover.jpg"))->CoverType = 3; }), 0);
    TTags withPicture;
    withPicture.LoadFromFile(wav);
    EXPECT_TRUE(withPicture.WAVTag.Loaded && withPicture.ID3v2Tag.Loaded);
    EXPECT_EQ(withPicture.CoverArtCount(), 1);

    // A named format writes only that format; ttNone and ttMP4Xtra write nothing.
    const QString mp3 = dir.copyIn(fx("mp3_128.mp3"), QStringLiteral("named.mp3"));
    const QByteArray before = qvtest::readAll(mp3);
    TTags tags;
    tags.LoadFromFile(mp3);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("t"));
    EXPECT_EQ(tags.SaveToFile(mp3, TTagType::ttNone), TAGS_SAVE_NO_WRITER);
    EXPECT_EQ(tags.SaveToFile(mp3, TTagType::ttMP4Xtra), TAGS_SAVE_NO_WRITER);
    EXPECT_EQ(qvtest::readAll(mp3), before);
    EXPECT_EQ(tags.SaveToFile(mp3, TTagType::ttLyrics2), 0);
    TTags lyrics;
    lyrics.LoadFromFile(mp3);
    EXPECT_TRUE(lyrics.ID3v1Tag.Loaded && !lyrics.ID3v2Tag.Loaded && !lyrics.APEv2Tag.Loaded);
    EXPECT_EQ(tags.SaveToFile(mp3, TTagType::ttAPEv2), 0);
    lyrics.LoadFromFile(mp3);
    EXPECT_TRUE(lyrics.APEv2Tag.Loaded && !lyrics.ID3v2Tag.Loaded);
}

// The Windows Media fields of an MP4 "Xtra" atom that have no item of their own: an edit
// survives the next save of another field, and a deleted one is gone, for both readers.
TEST(TagsSaving, MP4XtraFieldsKeepTheirEdits)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(fx("tagged.m4a"), QStringLiteral("xtra.m4a"));
    {
        // Another program's Xtra atom.
        TMP4Tag mp4;
        ASSERT_EQ(mp4.LoadFromFile(path), 0);
        mp4.SetTextXtra(QStringLiteral("WM/Conductor"), QStringLiteral("Old Conductor"), false);
        mp4.SetTextXtra(QStringLiteral("WM/Mood"), QStringLiteral("Old Mood"), false);
        ASSERT_EQ(mp4.SaveToFile(path, false), 0);
    }
    const auto exif = [&](const char *tag) {
        return QString::fromUtf8(
                   qvtest::runProgram(QStringLiteral("exiftool"),
                                      {QStringLiteral("-s3"), QStringLiteral("-") + QString::fromLatin1(tag), path}))
            .trimmed();
    };
    ASSERT_EQ(exif("Conductor"), u"Old Conductor");

    EXPECT_EQ(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("Conductor"), QStringLiteral("New Conductor")); }),
              0);
    EXPECT_EQ(saveWith(path, [](TTags &t) { t.SetTag(QStringLiteral("TITLE"), QStringLiteral("Later Title")); }), 0);
    EXPECT_EQ(saveWith(path, [](TTags &t) { t.Clear(QStringLiteral("Mood")); }), 0);

    EXPECT_EQ(exif("Conductor"), u"New Conductor");
    EXPECT_EQ(exif("Mood"), QString());
    const QStringList items = mutagen(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                                     "for k in sorted(f.tags.keys()):\n"
                                                     "    v = f.tags[k]\n"
                                                     "    print(k + '=' + str(v[0] if isinstance(v, list) else v))\n"),
                                      path);
    EXPECT_TRUE(items.contains(u"\u00A9nam=Later Title"_qs)) << items.join(u'\n').toStdString();
    EXPECT_TRUE(items.filter(u"Mood"_qs).isEmpty());
    TTags reloaded;
    reloaded.LoadFromFile(path);
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("Conductor")), u"New Conductor");
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("Mood")), QString());
}

// A damaged WAVE file that the writers take for sound: a save whose tags do not read back
// afterwards is no success.
TEST(TagsSaving, ASaveThatDoesNotReadBackFails)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("damaged.wav"));
    const QByteArray damaged =
        "RIFF" + le32(22) + "WAVE" + "fmt " + le32(16) + QByteArray("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1", 10);
    ASSERT_EQ(damaged.size(), 30);
    writeAll(path, damaged);
    TTags tags;
    tags.LoadFromFile(path);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("x"));
    const int result = tags.SaveToFile(path, TTagType::ttAutomatic);
    TTags reloaded;
    reloaded.LoadFromFile(path);
    if (reloaded.GetTag(QStringLiteral("TITLE")) != u"x") {
        EXPECT_NE(result, TAGS_SAVE_OK) << "reported as saved, yet the title does not read back";
    }
}

TEST(TagsSaving, StreamSaves)
{
    TTags tags;
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("in memory"));
    TMemoryStream mp3(qvtest::readAll(fx("mp3_128.mp3")));
    EXPECT_EQ(tags.SaveToStream(mp3, false, TTagType::ttAutomatic), 0);
    TTags back;
    mp3.SetPosition(0);
    back.LoadFromStream(mp3, false);
    EXPECT_EQ(back.GetTag(QStringLiteral("TITLE")), u"in memory");

    // An APEv2 file saved into memory and loaded again (a crash found by fuzzing).
    TTags ape;
    const QByteArray apeBytes = qvtest::readAll(fx("front_ape.mpc"));
    ape.LoadFromMemory(apeBytes.constData(), apeBytes.size());
    ape.SetTag(QStringLiteral("ARTIST"), QStringLiteral("fuzz"));
    ape.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10"));
    TMemoryStream png(QByteArray("\x89PNG\r\n\x1A\n", 8));
    ape.AddCoverArt(QStringLiteral("p"), png, QStringLiteral("image/png"))->CoverType = 4;
    TMemoryStream apeStream(apeBytes);
    EXPECT_EQ(ape.SaveToStream(apeStream, false, TTagType::ttAutomatic), 0);
    TTags apeBack;
    apeStream.SetPosition(0);
    apeBack.LoadFromStream(apeStream, false);
    EXPECT_EQ(apeBack.GetTag(QStringLiteral("ARTIST")), u"fuzz");

    const QByteArray theoraBytes = qvtest::readAll(fx("theora.ogv"));
    TMemoryStream theora(theoraBytes);
    EXPECT_EQ(tags.SaveToStream(theora, false, TTagType::ttAutomatic), TAGS_SAVE_NO_WRITER);
    EXPECT_EQ(theora.Bytes(), theoraBytes);
    TMemoryStream any(theoraBytes);
    EXPECT_EQ(tags.SaveToStream(any, false, TTagType::ttWMA), TAGS_SAVE_WMA_STREAM);
    EXPECT_EQ(tags.SaveToStream(any, false, TTagType::ttNone), TAGS_SAVE_NO_WRITER);
    EXPECT_EQ(any.Bytes(), theoraBytes);
}

} // namespace
