#pragma once
// Files of every writable kind as other programs tag them, shared by the tests that save into
// them: each row names a fixture, how a copy of it gets its tags, and how its tags are read back.

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QStringList>
#include <QString>
#include <gtest/gtest.h>

namespace tags2test {

struct TFormatRow {
    const char *label;
    const char *fixture;
    const char *copyName;
    // Reader of canonical_tags.py.
    const char *kind;
    // A mutagen script (the file is p) giving the copy tags of another program first.
    const char *prepare = nullptr;
    // The copy gets an ID3v1 tag only (title "old", genre Jazz).
    bool id3v1Only = false;
    // RIFF INFO items are checked through ffprobe as well.
    bool riffInfo = false;
};

inline const char kApeByMutagen[] =
    "from mutagen.apev2 import APEv2\n"
    "a = APEv2(); a['Artist'] = 'old'; a['Genre'] = 'Jazz'; a['Comment'] = 'theirs'; a.save(p)\n";

inline const TFormatRow kRows[] = {
    {"ID3v2 in MP3", "tagfacts_cover.mp3", "id3v2.mp3", "id3"},
    {"APEv2 in MP3", "mp3_128.mp3", "apev2.mp3", "ape", kApeByMutagen},
    {"APEv2 in WavPack", "wavpack.wv", "apev2.wv", "ape", kApeByMutagen},
    {"ID3v1", "mp3_128.mp3", "id3v1.mp3", "id3", nullptr, true},
    {"FLAC", "tagged.flac", "tagged.flac", "vorbis"},
    {"Ogg Vorbis", "tagged.ogg", "tagged.ogg", "vorbis"},
    {"Opus", "tagged.opus", "tagged.opus", "vorbis"},
    {"MP4", "tagged.m4a", "tagged.m4a", "mp4"},
    {"WMA", "wma_picture.wma", "tagged.wma", "asf"},
    {"RIFF WAVE with INFO", "wav_info_bext.wav", "info.wav", "id3", nullptr, false, true},
    {"AIFF with ID3v2", "aiff.aiff", "tagged.aiff", "id3",
     "import mutagen\nfrom mutagen.id3 import TCON, TPE1\nf = mutagen.File(p); f.add_tags()\n"
     "f.tags.add(TCON(encoding=3, text=['Jazz'])); f.tags.add(TPE1(encoding=3, text=['old'])); f.save()\n"},
    {"WAV with ID3v2", "front_id3.wav", "id3.wav", "id3", nullptr, false, true},
    {"DSF", "dsd_tagged.dsf", "tagged.dsf", "id3"},
};

// Gives a fresh copy of the row's fixture the tags of another program.
inline void prepareCopy(const TFormatRow &row, const QString &path)
{
    if (row.id3v1Only) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("TAG" + QByteArray("old").leftJustified(30, '\0') + QByteArray(94, '\0') + "\x08");
    }
    if (row.prepare) {
        int code = -1;
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"),
                            QStringLiteral("import sys\np = sys.argv[1]\n") + QString::fromLatin1(row.prepare), path},
                           &code);
        ASSERT_EQ(code, 0);
    }
}

// The tags as canonical_tags.py prints them with the given reader.
inline QStringList canonicalTags(const QString &path, const char *kind)
{
    int code = -1;
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {qvtest::sourceFile(QStringLiteral("tests/tags2/canonical_tags.py")), path, QString::fromLatin1(kind)}, &code);
    EXPECT_EQ(code, 0) << "canonical_tags.py failed on " << path.toStdString();
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace tags2test
