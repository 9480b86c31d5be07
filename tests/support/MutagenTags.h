#pragma once
// Tags and audio as independent readers see them: mutagen for tags and pictures, ffmpeg for
// the decoded audio.

#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace qvtest {

// The text of one ID3v2 frame ("TPE1") of an MP3, the texts of every "COMM" frame joined by
// "|", or "" when the file has no such frame.
inline QString mutagenId3Text(const QString &path, const QString &frame)
{
    static const QString script = QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                                 "print('|'.join(str(f) for f in t.getall(sys.argv[2])), end='')\n");
    return QString::fromUtf8(
        runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, frame}));
}

// The embedded pictures of an MP3, FLAC, Ogg or MP4 file in their order, one line each:
// "type<TAB>MIME type<TAB>description<TAB>MD5 of the bytes" (MP4 has no type or description:
// "-" stands for them).
inline QStringList mutagenPictures(const QString &path)
{
    static const QString script = QStringLiteral(R"(import sys, base64, hashlib
import mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = []
def add(t, mime, desc, data):
    out.append('%s\t%s\t%s\t%s' % (t, mime, desc, hashlib.md5(data).hexdigest()))
name = type(f).__name__
if name == 'FLAC':
    for p in f.pictures: add(int(p.type), p.mime, p.desc, p.data)
elif name.startswith('Ogg'):
    for b in (f.tags or {}).get('metadata_block_picture', []):
        p = Picture(base64.b64decode(b)); add(int(p.type), p.mime, p.desc, p.data)
elif name == 'MP4':
    for c in (f.tags or {}).get('covr', []):
        add('-', 'image/png' if c.imageformat == c.FORMAT_PNG else 'image/jpeg', '-', bytes(c))
elif f.tags is not None:
    for p in f.tags.getall('APIC'): add(int(p.type), p.mime, p.desc, p.data)
print('\n'.join(out), end='')
)");
    const QString text =
        QString::fromUtf8(runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}));
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The JSON object that a mutagen script prints for the file (given as the script's argument);
// the test fails when the script does.
inline QJsonObject mutagenJson(const char *script, const QString &path)
{
    int rc = -1;
    const QByteArray json =
        runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path}, &rc);
    EXPECT_EQ(rc, 0) << "mutagen could not read " << path.toStdString();
    return QJsonDocument::fromJson(json).object();
}

// The MD5 of the decoded audio stream, as ffmpeg decodes it.
inline QString decodedAudioDigest(const QString &path)
{
    return QString::fromUtf8(runProgram(QStringLiteral("ffmpeg"),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                         QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                         QStringLiteral("md5"), QStringLiteral("-")}))
        .trimmed();
}

} // namespace qvtest
