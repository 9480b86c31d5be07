#pragma once
// Shared by the tags2 tests: independent readings (mutagen, ffprobe) of fixture files, and
// byte builders for small crafted files.

#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include "platform/files/Stream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tags2test {

// A generated fixture by its file name.
inline QString fx(const char *name)
{
    return qvtest::fixture(QString::fromLatin1(name));
}

// Writes bytes as the whole file, as a test sets a file up.
inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using namespace tagtest;

// Runs a Python snippet with mutagen on a file (sys.argv[1]); its output lines.
inline QStringList mutagen(const QString &script, const QString &path)
{
    int code = -1;
    const QByteArray out =
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, &code);
    if (code != 0)
        return {QStringLiteral("mutagen failed")};
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

// Vorbis comments as mutagen reads them: one "NAME=value" per value, names upper-cased,
// line breaks as \n, in file order.
inline QStringList mutagenComments(const QString &path)
{
    return mutagen(
        QStringLiteral("import sys, mutagen\n"
                       "f = mutagen.File(sys.argv[1])\n"
                       "for k, v in f.tags:\n"
                       "    if k.upper() not in ('METADATA_BLOCK_PICTURE', 'COVERART'):\n"
                       "        print((k.upper() + '=' + v).replace('\\r', '\\\\r').replace('\\n', '\\\\n'))\n"),
        path);
}

// Pictures as mutagen reads them: "type mime desc width height md5".
inline QStringList mutagenPictures(const QString &path)
{
    return mutagen(
        QStringLiteral("import sys, base64, hashlib, mutagen\n"
                       "from mutagen.flac import Picture\n"
                       "f = mutagen.File(sys.argv[1])\n"
                       "pics = list(getattr(f, 'pictures', []))\n"
                       "for k, v in f.tags:\n"
                       "    if k.upper() == 'METADATA_BLOCK_PICTURE': pics.append(Picture(base64.b64decode(v)))\n"
                       "for p in pics:\n"
                       "    print(p.type, p.mime, p.desc, p.width, p.height, hashlib.md5(p.data).hexdigest())\n"),
        path);
}

// One picture as mutagenPictures gives it; info is any of the cover-art records.
template <typename TInfo>
QString pictureLine(const TInfo &info, const QByteArray &data)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(info.PictureType)
        .arg(info.MIMEType, info.Description)
        .arg(info.Width)
        .arg(info.Height)
        .arg(md5(data));
}

inline QString escaped(QString text)
{
    return text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
}

struct TProbe {
    double duration = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0; // of the audio stream, bit/s
};

// ffprobe's reading of the first audio stream and the container's duration.
inline TProbe ffprobe(const QString &path)
{
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=sample_rate,channels,bit_rate:format=duration"),
         QStringLiteral("-of"), QStringLiteral("default=nw=1"), path});
    TProbe p;
    for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("duration=")))
            p.duration = value.toDouble();
        else if (line.startsWith(QLatin1String("sample_rate=")))
            p.sampleRate = value.toInt();
        else if (line.startsWith(QLatin1String("channels=")))
            p.channels = value.toInt();
        else if (line.startsWith(QLatin1String("bit_rate=")))
            p.bitRate = value.toLongLong();
    }
    return p;
}

inline QByteArray le16(uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}

// A Vorbis comment block: vendor, count (the comments' own unless given), length-prefixed
// comments; FLAC's block body and the Ogg packet after its identifier.
inline QByteArray vorbisComments(const QByteArray &vendor, const QList<QByteArray> &comments,
                                 uint32_t count = UINT32_MAX)
{
    QByteArray b =
        le32(uint32_t(vendor.size())) + vendor + le32(count == UINT32_MAX ? uint32_t(comments.size()) : count);
    for (const QByteArray &c : comments)
        b += le32(uint32_t(c.size())) + c;
    return b;
}

// A tag loaded from crafted bytes or from a file, with the load's result.
template <typename TTag>
struct TLoadedTag {
    TTag tag;
    int result;
    explicit TLoadedTag(const QByteArray &bytes)
    {
        TMemoryStream s(bytes);
        result = tag.LoadFromStream(s);
    }
    explicit TLoadedTag(const QString &path) { result = tag.LoadFromFile(path); }
};

inline QByteArray be24(uint32_t v)
{
    return be32(v).mid(1);
}

inline QByteArray streamInfo(uint32_t rate, int channels, int bits, uint64_t total)
{
    QByteArray b(34, '\0');
    b[1] = char(0x10);
    b[3] = char(0x10);
    b[10] = char(rate >> 12);
    b[11] = char(rate >> 4);
    b[12] = char((rate & 0xF) << 4 | (channels - 1) << 1 | (bits - 1) >> 4);
    b[13] = char(((bits - 1) & 0xF) << 4 | int(total >> 32 & 0xF));
    b.replace(14, 4, be32(uint32_t(total)));
    return b;
}

inline QByteArray block(int type, const QByteArray &body, bool last = false)
{
    return QByteArray(1, char(type | (last ? 0x80 : 0))) + be24(uint32_t(body.size())) + body;
}

inline QByteArray pictureBody(uint32_t type, const QByteArray &mime, const QByteArray &description,
                              const QByteArray &data)
{
    return be32(type) + be32(uint32_t(mime.size())) + mime + be32(uint32_t(description.size())) + description + be32(1)
           + be32(2) + be32(24) + be32(0) + be32(uint32_t(data.size())) + data;
}

inline const QByteArray kAudio = QByteArray("\xFF\xF8\x69\x08", 4) + QByteArray(4000, 'a');

// Native FLAC bytes: "fLaC", STREAMINFO (1 s of 44.1 kHz stereo 16 bit), the given blocks, audio.
inline QByteArray nativeFlac(const QByteArray &blocks, uint64_t total = 44100)
{
    return "fLaC" + block(0, streamInfo(44100, 2, 16, total), blocks.isEmpty()) + blocks + kAudio;
}

// MPEG frames of a real MP3, without its tags.
inline QByteArray mpegAudio()
{
    TMemoryStream mp3(qvtest::readAll(fx("mp3_128.mp3")));
    const int64_t start = ReadID3v2TagSize(mp3);
    return mp3.Bytes().mid(start, 12000);
}

// An ID3v1.1 block of a title and a genre number.
inline QByteArray id3v1Block(const QByteArray &title, uint8_t genre)
{
    return "TAG" + title.leftJustified(30, '\0', true) + QByteArray(30 + 30 + 4 + 30, '\0') + char(genre);
}

// Runs a Python snippet with mutagen on the file, which it finds as p; the test fails when it does.
inline void runMutagen(const QString &script, const QString &path)
{
    int code = -1;
    qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QStringLiteral("import sys\np = sys.argv[1]\n") + script, path}, &code);
    ASSERT_EQ(code, 0) << script.toStdString();
}

} // namespace tags2test
