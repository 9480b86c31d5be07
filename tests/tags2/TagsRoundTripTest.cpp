// Fields of several values, as other programs write them in every format: read, saved unchanged
// and read again, they come back the same, to the front and to an independent reader.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <gtest/gtest.h>

using namespace tags2test;

namespace {

struct TMultiValueCase {
    const char *label;
    const char *fixture;
    const char *copyName;
    // A mutagen script (the file is p) that writes the fields of several values.
    const char *script;
};

const TMultiValueCase kCases[] = {
    {"ID3v2.3 with NUL separators", "mp3_128.mp3", "v23.mp3",
     "from mutagen.id3 import ID3, TPE1, TCOM, TXXX\n"
     "t = ID3(); t.add(TPE1(encoding=1, text=['piman', 'jzig'])); t.add(TCOM(encoding=1, text=['a', 'b', 'c']))\n"
     "t.add(TXXX(encoding=1, desc='PEER NOTE', text=['calm', 'dark'])); t.save(p, v2_version=3, v23_sep=None)\n"},
    // The standard allows one frame of an ID; taggers write a second for a second value.
    {"ID3v2.3 with two frames of one ID", "mp3_128.mp3", "two_tpe1.mp3",
     "import struct\nfrom mutagen.id3 import delete\ndelete(p)\n"
     "def frame(i, t): return i + struct.pack('>I', len(t) + 1) + b'\\0\\0\\0' + t\n"
     "body = frame(b'TPE1', b'piman') + frame(b'TPE1', b'jzig') + frame(b'TIT2', b'Two artists')\n"
     "size = bytes((len(body) >> s) & 127 for s in (21, 14, 7, 0))\n"
     "audio = open(p, 'rb').read()\nopen(p, 'wb').write(b'ID3\\3\\0\\0' + size + body + audio)\n"},
    {"ID3v2.4", "mp3_128.mp3", "v24.mp3",
     "from mutagen.id3 import ID3, TPE1, TXXX\n"
     "t = ID3(); t.add(TPE1(encoding=3, text=['piman', 'jzig']));"
     " t.add(TXXX(encoding=3, desc='PEER NOTE', text=['calm', 'dark'])); t.save(p)\n"},
    {"APEv2", "wavpack.wv", "ape.wv",
     "from mutagen.apev2 import APEv2\na = APEv2(); a['Artist'] = ['piman', 'jzig']; a.save(p)\n"},
    {"FLAC", "tagged.flac", "multi.flac",
     "from mutagen.flac import FLAC\nf = FLAC(p); f['ARTIST'] = ['piman', 'jzig']; f['GENRE'] = ['Rock', 'Pop']; "
     "f.save()\n"},
    {"Ogg Vorbis", "tagged.ogg", "multi.ogg",
     "from mutagen.oggvorbis import OggVorbis\nf = OggVorbis(p); f['ARTIST'] = ['piman', 'jzig']; f.save()\n"},
    {"MP4", "tagged.m4a", "multi.m4a",
     "from mutagen.mp4 import MP4\nf = MP4(p); f['\\xa9ART'] = ['piman', 'jzig']; f['\\xa9gen'] = ['Rock', 'Pop'];"
     " f['----:com.apple.iTunes:MOOD'] = [b'calm', b'dark']; f.save()\n"},
};

QStringList frontTags(const QString &path)
{
    TTags tags;
    EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    QStringList lines;
    for (const auto &tag : tags.Tags)
        lines << tag->Name.toUpper() + u'=' + escaped(tag->Value);
    return lines;
}

// Every field but the pictures with all its values, as mutagen reads them (names in upper case:
// APEv2 item names are written in upper case).
QStringList mutagenFields(const QString &path)
{
    return mutagen(
        QStringLiteral(
            "import sys, mutagen\n"
            "f = mutagen.File(sys.argv[1])\n"
            "for k, v in sorted(f.tags.items(), key=lambda kv: str(kv[0]).upper()):\n"
            "    if k == 'covr': continue\n"
            "    vals = getattr(v, 'text', v)\n"
            "    vals = vals if isinstance(vals, list) else str(v).split('\\0')\n"
            "    print(str(k).upper() + '=' + repr([bytes(x) if isinstance(x, bytes) else str(x) for x in vals]))\n"),
        path);
}

TEST(TagsRoundTrip, FieldsOfSeveralValuesSurviveAnUnchangedSave)
{
    for (const TMultiValueCase &c : kCases) {
        SCOPED_TRACE(c.label);
        qvtest::ScratchDir dir;
        const QString path =
            dir.copyIn(qvtest::fixture(QString::fromLatin1(c.fixture)), QString::fromLatin1(c.copyName));
        int code = -1;
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"),
                            QStringLiteral("import sys\np = sys.argv[1]\n") + QString::fromLatin1(c.script), path},
                           &code);
        ASSERT_EQ(code, 0);
        const QStringList front = frontTags(path);
        const QStringList other = mutagenFields(path);
        // Every value shows, not only the first.
        ASSERT_TRUE(front.join(u'\n').contains(u"piman") && front.join(u'\n').contains(u"jzig"))
            << front.join(u'\n').toStdString();

        TTags tags;
        tags.LoadFromFile(path);
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_EQ(frontTags(path), front);
        EXPECT_EQ(mutagenFields(path), other);
    }
}

// An edit of one value of a field keeps the others as separate values.
TEST(TagsRoundTrip, EditingOneValueKeepsTheOthersSeparate)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("edit.mp3"));
    int code = -1;
    qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"),
                        QString::fromLatin1(kCases[0].script).prepend(u"import sys\np = sys.argv[1]\n"_qs), path},
                       &code);
    ASSERT_EQ(code, 0);
    TTags tags;
    tags.LoadFromFile(path);
    QString artist = tags.GetTag(QStringLiteral("ARTIST"));
    const QStringList values = artist.split(QStringLiteral("\r\n"));
    ASSERT_EQ(values.size(), 2) << artist.toStdString();
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Peer Artist\r\n") + values[1]);
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_EQ(frontTags(path).filter(u"ARTIST="_qs), QStringList{u"ARTIST=Peer Artist\\r\\njzig"_qs});
    EXPECT_TRUE(mutagenFields(path).contains(u"TPE1=['Peer Artist', 'jzig']"_qs))
        << mutagenFields(path).join(u'\n').toStdString();
}

} // namespace

namespace {

// A field that taggers keep as user text in ID3v2.3 (which has no mood frame) is written back
// there once, not a second time under the frame of its name.
TEST(TagsRoundTrip, AFieldHeldAsUserTextIsWrittenOnce)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("mood.mp3"));
    ASSERT_EQ(mutagen(QStringLiteral("import sys\nfrom mutagen.id3 import ID3, TXXX\n"
                                     "t = ID3(); t.add(TXXX(encoding=1, desc='MOOD', text=['Calm']))\n"
                                     "t.save(sys.argv[1], v2_version=3)\nprint('ok')\n"),
                      path),
              QStringList{u"ok"_qs});
    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_EQ(tags.GetTag(QStringLiteral("MOOD")), u"Calm");
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Edited"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    const QString moods = QStringLiteral("import sys\nfrom mutagen.id3 import ID3\n"
                                         "t = ID3(sys.argv[1], translate=False)\n"
                                         "for k in sorted(t.keys()):\n"
                                         "    if 'MOOD' in k.upper() or k.startswith('TMOO'): print(k, t[k].text)\n");
    EXPECT_EQ(mutagen(moods, path), QStringList{u"TXXX:MOOD ['Calm']"_qs});
}

} // namespace

namespace {

// The genres of an MP4 file as mutagen lists them (numbered ones by their name).
QStringList mutagenGenres(const QString &path)
{
    return mutagen(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4\n"
                                  "print(MP4(sys.argv[1]).tags.get('\\xa9gen'))\n"),
                   path);
}

// Genres are kept as several texts of one atom, as several numbered ones ("gnre") or as both;
// each shows, survives a save of another field and one of the genres themselves unchanged, and
// several set by the user are written as several.
TEST(TagsRoundTrip, EveryMP4GenreShowsAndSurvivesASave)
{
    // mutagen writes no "gnre" of its own accord: it is given a writer for it.
    const char *withNumbered = "from mutagen.mp4 import MP4, MP4Tags\n"
                               "MP4Tags._MP4Tags__atoms[b'gnre'] = (MP4Tags._MP4Tags__parse_genre, "
                               "MP4Tags._MP4Tags__render_integer, 2)\n"
                               "f = MP4(p)\n"
                               "if '\\xa9gen' in f: del f['\\xa9gen']\n";
    struct TCase {
        const char *label;
        QString script;
        QStringList genres;
    };
    const TCase cases[] = {
        {"texts",
         QStringLiteral("from mutagen.mp4 import MP4\nf = MP4(p); f['\\xa9gen'] = ['Rock', 'Pop']; f.save()\n"),
         {u"Rock"_qs, u"Pop"_qs}},
        {"numbered",
         QString::fromLatin1(withNumbered) + u"f['gnre'] = [18, 14]; f.save()\n"_qs,
         {u"Rock"_qs, u"Pop"_qs}},
        {"text and numbered",
         QString::fromLatin1(withNumbered) + u"f['\\xa9gen'] = ['Chiptune']; f['gnre'] = [18]; f.save()\n"_qs,
         {u"Chiptune"_qs, u"Rock"_qs}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.label);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.m4a")), QStringLiteral("genres.m4a"));
        int code = -1;
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"), QStringLiteral("import sys\np = sys.argv[1]\n") + c.script, path},
                           &code);
        ASSERT_EQ(code, 0);
        const QStringList before = mutagenGenres(path);
        const auto genresOf = [](const QString &file) {
            TTags tags;
            tags.LoadFromFile(file);
            QStringList genres;
            for (const auto &tag : tags.Tags)
                if (tag->Name.toUpper() == u"GENRE")
                    genres << tag->Value;
            return genres;
        };
        EXPECT_EQ(genresOf(path), c.genres);

        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Edited"));
        ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_EQ(genresOf(path), c.genres);
        EXPECT_EQ(mutagenGenres(path), before);
    }

    // Two genres set by the user are written as two.
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.m4a")), QStringLiteral("set.m4a"));
    TTags tags;
    tags.LoadFromFile(path);
    tags.SetTag(QStringLiteral("GENRE"), QStringLiteral("Rock"));
    tags.Add(QStringLiteral("GENRE"))->Value = QStringLiteral("Dream Pop");
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    EXPECT_EQ(mutagenGenres(path), QStringList{u"['Rock', 'Dream Pop']"_qs});
}

} // namespace
