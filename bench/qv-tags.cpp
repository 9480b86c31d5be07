// qv-tags [--set NAME=VALUE]... [--delete NAME]... [--add-picture IMAGE]... [--remove-pictures] FILE...
//
// Loads each file through the tag front and prints, per file (files separated by an empty line):
//   TYPE=<detection code of the content>
//   NAME=VALUE            one per common tag in list order; line breaks in values as \n;
//                         description and language, where set, follow after a tab each
//   PICTURE=<type> <MIME> <byte count> <MD5 of the bytes>   one per picture
//   PLAYTIME=, BITRATE=, CHANNELS=, SAMPLERATE=, BITSPERSAMPLE=   the source audio attributes
// A file that does not exist is reported on stderr; the exit code is then 1.
//
// With any of the options each file is changed before it is printed: the changes are applied in
// the order given, the file is saved with ttAutomatic, a line SAVE=<common result code> comes
// first (and, when the save was refused for fields the file's only tag cannot hold, a line
// NOTSAVED=<their names, comma-separated>), then the lines of the file as they read after the
// save; the exit code is 0 only when every save returned 0.
//   --set NAME=VALUE        sets the first tag of the name (added when missing); NAME[DESC]
//                           sets the tag of that name and description (comments, user texts)
//   --delete NAME           deletes every tag of the name
//   --add-picture IMAGE     adds the image as a front cover (type 3), its MIME type by content
//   --remove-pictures       removes every picture
// A save of a file with further names (hard links) or of another user's is written in the file's
// own place; until it is done, it keeps a copy of what it overwrites in the window's record
// folder ("Rewrites" in the application-data folder). Before its first save qv-tags puts back
// the files whose save (its own or the window's) was killed midway, as the window's start does,
// and names on stderr those it leaves for the window to tell of.

#include "platform/base/uProcessMemory.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <vector>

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

const char kUsage[] =
    "usage: qv-tags [--set NAME=VALUE]... [--delete NAME]... [--add-picture IMAGE]... [--remove-pictures] FILE...\n"
    "  --set NAME=VALUE     set the first tag of the name (added when missing);\n"
    "                       NAME[DESCRIPTION]=VALUE sets the tag of that name and description\n"
    "  --delete NAME        delete every tag of the name\n"
    "  --add-picture IMAGE  add the image as a front cover (type 3)\n"
    "  --remove-pictures    remove every picture\n"
    "With any option each file is saved (ttAutomatic) and SAVE=<result code> is printed first.\n"
    "A file with hard links or of another user is saved in its own place: until the save is done, a\n"
    "copy of what it overwrites is kept in the program's record folder,\n"
    "  %1\n"
    "and the next run of qv-tags (before it saves) or the program's next start puts back a file whose\n"
    "save was killed midway.\n";

QString usage()
{
    return QString::fromLatin1(kUsage).arg(UsualRewriteRecordFolder());
}

// What a killed save left, in the record folder the program shares: files put back now, those
// left for the program's window to tell of named here.
void putBackInterruptedSaves(QTextStream &err)
{
    SetRewriteRecordFolder(UsualRewriteRecordFolder());
    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    if (recovery.restored > 0)
        err << "qv-tags: " << recovery.restored << " file(s) whose save was killed midway were put back as they were\n";
    for (const TRewriteFinding &finding : recovery.toTell)
        err << "qv-tags: a save of " << finding.file << " was killed midway and the file was left as it is; "
            << "the copy of its old content is in " << finding.copy << '\n';
}

enum class TChangeKind { Set, Delete, AddPicture, RemovePictures };

struct TChange {
    TChangeKind kind;
    QString name;
    QString description;
    bool hasDescription = false;
    QString value;
};

// "NAME=VALUE" or "NAME[DESCRIPTION]=VALUE"; false without "=" or with an empty name.
bool parseSetting(const QString &argument, TChange &change)
{
    const qsizetype eq = argument.indexOf(u'=');
    if (eq <= 0)
        return false;
    QString name = argument.left(eq);
    change.value = argument.mid(eq + 1);
    const qsizetype open = name.indexOf(u'[');
    if (open > 0 && name.endsWith(u']')) {
        change.description = name.mid(open + 1, name.size() - open - 2);
        change.hasDescription = true;
        name = name.left(open);
    }
    change.name = name;
    return true;
}

void applyChange(TTags &tags, const TChange &change)
{
    switch (change.kind) {
    case TChangeKind::Set: {
        if (!change.hasDescription) {
            tags.SetTag(change.name, change.value);
            break;
        }
        TTag *target = nullptr;
        for (const auto &tag : tags.Tags)
            if (SameTextAscii(tag->Name, change.name) && tag->Description == change.description) {
                target = tag.get();
                break;
            }
        if (!target) {
            target = tags.Add(change.name);
            target->Description = change.description;
        }
        target->Value = change.value;
        break;
    }
    case TChangeKind::Delete: tags.Clear(change.name); break;
    case TChangeKind::AddPicture:
        if (TCoverArt *picture =
                tags.AddCoverArt(QStringLiteral("Cover art %1").arg(tags.CoverArtCount() + 1), change.value))
            picture->CoverType = 3;
        break;
    case TChangeKind::RemovePictures: tags.DeleteAllCoverArts(); break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QTextStream out(stdout);
    QTextStream err(stderr);
    std::vector<TChange> changes;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argument, "--help") == 0) {
            out << usage();
            return 0;
        }
        if (std::strcmp(argument, "--set") == 0 && hasValue) {
            TChange change{TChangeKind::Set, {}, {}, false, {}};
            if (!parseSetting(QString::fromLocal8Bit(argv[++i]), change)) {
                err << "qv-tags: --set needs NAME=VALUE\n" << usage();
                return 2;
            }
            changes.push_back(change);
        } else if (std::strcmp(argument, "--delete") == 0 && hasValue) {
            changes.push_back({TChangeKind::Delete, QString::fromLocal8Bit(argv[++i]), {}, false, {}});
        } else if (std::strcmp(argument, "--add-picture") == 0 && hasValue) {
            const QString image = QString::fromLocal8Bit(argv[++i]);
            if (!QFileInfo(image).isFile()) {
                err << "qv-tags: no such image: " << image << '\n';
                return 2;
            }
            changes.push_back({TChangeKind::AddPicture, {}, {}, false, image});
        } else if (std::strcmp(argument, "--remove-pictures") == 0) {
            changes.push_back({TChangeKind::RemovePictures, {}, {}, false, {}});
        } else if (std::strncmp(argument, "--", 2) == 0) {
            err << "qv-tags: unknown or incomplete option " << argument << '\n' << usage();
            return 2;
        } else {
            files.append(QString::fromLocal8Bit(argument));
        }
    }
    if (files.isEmpty()) {
        err << usage();
        return 2;
    }

    if (!changes.empty()) {
        try {
            putBackInterruptedSaves(err);
        } catch (const std::exception &error) {
            err << "qv-tags: " << error.what() << '\n';
        }
    }

    int exitCode = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &fileName = files[i];
        if (i > 0)
            out << '\n';
        TTags tags;
        if (tags.LoadFromFile(fileName) != TAGS_LOAD_OK) {
            err << "qv-tags: no such file: " << fileName << '\n';
            exitCode = 1;
            continue;
        }
        if (!changes.empty()) {
            int result = TAGS_SAVE_NO_WRITER;
            try {
                for (const TChange &change : changes)
                    applyChange(tags, change);
                result = tags.SaveToFile(fileName, TTagType::ttAutomatic);
            } catch (const std::exception &error) {
                err << "qv-tags: " << fileName << ": " << error.what() << '\n';
            }
            out << "SAVE=" << result << '\n';
            if (!tags.FieldsNotSaved.isEmpty())
                out << "NOTSAVED=" << tags.FieldsNotSaved.join(u',') << '\n';
            if (result != TAGS_SAVE_OK)
                exitCode = 1;
            tags.LoadFromFile(fileName);
        }
        printFile(out, fileName, tags);
    }
    return exitCode;
}
