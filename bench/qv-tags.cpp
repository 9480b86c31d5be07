// qv-tags FILE...
//
// Loads each file through the tag front and prints, per file (files separated by an empty line):
//   TYPE=<detection code of the content>
//   NAME=VALUE            one per common tag in list order; line breaks in values as \n;
//                         description and language, where set, follow after a tab each
//   PICTURE=<type> <MIME> <byte count> <MD5 of the bytes>   one per picture
//   PLAYTIME=, BITRATE=, CHANNELS=, SAMPLERATE=, BITSPERSAMPLE=   the source audio attributes
// A file that does not exist is reported on stderr; the exit code is then 1.

#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCryptographicHash>
#include <QTextStream>
#include <cstdio>

namespace {

QString escaped(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\n"));
}

void printFile(QTextStream &out, const QString &fileName, TTags &tags)
{
    out << "TYPE=" << DetectAudioFileType(fileName) << '\n';
    for (const auto &tag : tags.Tags) {
        out << escaped(tag->Name) << '=' << escaped(tag->Value);
        if (!tag->Description.isEmpty() || !tag->Language.isEmpty())
            out << '\t' << escaped(tag->Description) << '\t' << tag->Language;
        out << '\n';
    }
    for (const auto &picture : tags.CoverArts) {
        const QByteArray &bytes = picture->Stream.Bytes();
        out << "PICTURE=" << picture->CoverType << ' ' << picture->MIMEType << ' ' << bytes.size() << ' '
            << QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() << '\n';
    }
    const TSourceAudioAttributes &audio = tags.SourceAudioAttributes;
    out << "PLAYTIME=" << QString::number(audio.PlayTime(), 'f', 3) << '\n'
        << "BITRATE=" << audio.BitRate() << '\n'
        << "CHANNELS=" << audio.Channels() << '\n'
        << "SAMPLERATE=" << audio.SamplesPerSec() << '\n'
        << "BITSPERSAMPLE=" << audio.BitsPerSample() << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: qv-tags FILE...\n";
        return 2;
    }
    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        const QString fileName = QString::fromLocal8Bit(argv[i]);
        if (i > 1)
            out << '\n';
        TTags tags;
        if (tags.LoadFromFile(fileName) != TAGS_LOAD_OK) {
            err << "qv-tags: no such file: " << fileName << '\n';
            exitCode = 1;
            continue;
        }
        printFile(out, fileName, tags);
    }
    return exitCode;
}
