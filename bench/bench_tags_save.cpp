// A tag save through the front as the program makes it (load, set the title, add a picture or
// keep the one there, save with the file's time kept), per format, for a 7-second and a
// 5-minute file, as the ratio of medians against a safe copy of the same file timed in turns in
// the same process: copy into a new file in the folder, flush it, rename it over the target,
// flush the folder. A save should cost no more than that, whether it writes in place or rewrites.
// - first save: the file as its encoder left it gets the title and a 151 KB picture (each round
//   saves a fresh copy, made and flushed before the clock starts);
// - later save: a file that already holds our tag and picture gets another title.
//
// The files are encoded once by ffmpeg from build/fixtures/long_source.wav (tools/make-fixtures.sh,
// or QV_FIXTURE_DIR) into the folder given, and reused by later runs.
//
//   bench_tags_save [--rounds=N] [--only=FORMAT] [--length=7s|5min] [--save=first|later]
//                   [--dir=FOLDER]
//   (11 rounds by default; FORMAT is a name of the table (MP3, FLAC, M4A, Opus, Vorbis, WMA,
//    WAV, AIFF); --only, --length and --save narrow the run to those cases, for a profiler;
//    the folder is /tmp/qv-bench-saves by default)

#include "MedianRatio.h"

#include "platform/base/uProcessMemory.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

struct TFormat {
    const char *name;
    const char *extension;
    QStringList encoder; // ffmpeg's options for the codec
};

struct TLength {
    const char *name;
    const char *seconds; // for ffmpeg's -t
};

constexpr TLength kLengths[] = {{"7s", "7"}, {"5min", "300"}};
constexpr int kPictureBytes = 151 * 1024;
constexpr size_t kCopyBlock = 1 << 20;

struct TOptions {
    int rounds = 11;
    QString only, length, save;
    QString dir = QStringLiteral("/tmp/qv-bench-saves");
};

[[noreturn]] void failed(const QString &what)
{
    std::fprintf(stderr, "bench_tags_save: %s\n", qPrintable(what));
    std::exit(1);
}

QString fixtureDir()
{
    if (const char *dir = std::getenv("QV_FIXTURE_DIR"))
        return QString::fromLocal8Bit(dir);
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures").string());
}

TOptions parseOptions(const QStringList &args)
{
    TOptions o;
    for (const QString &arg : args.mid(1)) {
        const QString value = arg.section(u'=', 1);
        if (arg.startsWith(QLatin1String("--rounds=")))
            o.rounds = std::max(1, value.toInt());
        else if (arg.startsWith(QLatin1String("--only=")))
            o.only = value;
        else if (arg.startsWith(QLatin1String("--length=")))
            o.length = value;
        else if (arg.startsWith(QLatin1String("--save=")))
            o.save = value;
        else if (arg.startsWith(QLatin1String("--dir=")))
            o.dir = value;
        else
            failed(QStringLiteral("unknown option %1").arg(arg));
    }
    return o;
}

void flushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fsync(fd) != 0)
        failed(QStringLiteral("cannot flush %1").arg(folder));
    ::close(fd);
}

// Copies from to a new file beside to, flushes it and renames it over to; with
// flushTheFolder, flushes the folder too.
void safeCopy(const QString &from, const QString &to, bool flushTheFolder = true)
{
    const QByteArray temp = QFile::encodeName(to + QStringLiteral(".copying"));
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0)
        failed(QStringLiteral("cannot copy %1").arg(from));
    static std::vector<char> block(kCopyBlock);
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) != 0;) {
        if (got < 0 || ::write(out, block.data(), size_t(got)) != got)
            failed(QStringLiteral("cannot copy %1: %2").arg(from, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::fsync(out) != 0)
        failed(QStringLiteral("cannot flush the copy of %1").arg(from));
    ::close(out);
    ::close(in);
    if (::rename(temp.constData(), QFile::encodeName(to).constData()) != 0)
        failed(QStringLiteral("cannot rename the copy of %1").arg(from));
    if (flushTheFolder)
        flushFolder(QFileInfo(to).absolutePath());
}

// The file of a format and length as its encoder leaves it, made once.
QString encoded(const TOptions &o, const TFormat &format, const TLength &length)
{
    const QString path =
        o.dir + QStringLiteral("/%1.%2").arg(QLatin1String(length.name), QLatin1String(format.extension));
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".part.") + QLatin1String(format.extension);
    QStringList args{
        QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),   QStringLiteral("error"),
        QStringLiteral("-y"),       QStringLiteral("-i"),          fixtureDir() + QStringLiteral("/long_source.wav"),
        QStringLiteral("-t"),       QLatin1String(length.seconds), QStringLiteral("-map_metadata"),
        QStringLiteral("-1"),       QStringLiteral("-fflags"),     QStringLiteral("+bitexact")};
    args += format.encoder;
    args += partial;
    if (QProcess::execute(QStringLiteral("ffmpeg"), args) != 0 || !QFile::rename(partial, path))
        failed(QStringLiteral("ffmpeg could not make %1").arg(path));
    return path;
}

// A picture of 151 KB: JPEG markers around bytes that do not compress.
QByteArray pictureBytes()
{
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    std::mt19937 random(151);
    while (bytes.size() < kPictureBytes - 2)
        bytes.append(char(random() & 0x7F));
    bytes.append("\xFF\xD9", 2);
    return bytes;
}

const QString kTitles[] = {QStringLiteral("First title"), QStringLiteral("Second title")};

// The save the program makes: load, change, save with the file's time kept.
void frontSave(const QString &path, const QString &title, const QByteArray *picture)
{
    TTags tags;
    tags.PreserveFileDateTime = true;
    tags.LoadFromFile(path);
    tags.SetTag(QStringLiteral("TITLE"), title);
    if (picture) {
        TMemoryStream stream(*picture);
        if (TCoverArt *cover = tags.AddCoverArt(QStringLiteral("Cover"), stream, QStringLiteral("image/jpeg")))
            cover->CoverType = 3;
    }
    if (tags.SaveToFile(path, TTagType::ttAutomatic) != 0)
        failed(QStringLiteral("a save of %1 failed").arg(path));
}

// Timed in turns: each round prepares the work's file first, untimed.
template <typename Prepare, typename Work, typename Reference>
bench::TMedianRatio medianRatioPrepared(int rounds, Prepare &&prepare, Work &&work, Reference &&reference)
{
    std::vector<double> workTimes, referenceTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2)
            referenceTimes.push_back(bench::secondsOf(reference));
        prepare();
        workTimes.push_back(bench::secondsOf(work));
        if (round % 2 == 0)
            referenceTimes.push_back(bench::secondsOf(reference));
    }
    return {bench::medianOf(workTimes), bench::medianOf(referenceTimes)};
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const TOptions o = parseOptions(app.arguments());
    if (!QDir().mkpath(o.dir))
        failed(QStringLiteral("cannot make %1").arg(o.dir));
    const TFormat formats[] = {
        {"MP3",
         "mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")}},
        {"FLAC", "flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        {"M4A", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k")}},
        {"Opus",
         "opus",
         {QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"), QStringLiteral("96k")}},
        {"Vorbis",
         "ogg",
         {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("5")}},
        {"WMA",
         "wma",
         {QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"), QStringLiteral("128k")}},
        {"WAV", "wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
        {"AIFF", "aiff", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}},
    };
    const QByteArray picture = pictureBytes();
    const QString reference = o.dir + QStringLiteral("/reference.copy");
    bench::printRatioHeader("title (and picture) saved");
    for (const TFormat &format : formats) {
        if (!o.only.isEmpty() && o.only != QLatin1String(format.name))
            continue;
        for (const TLength &length : kLengths) {
            if (!o.length.isEmpty() && o.length != QLatin1String(length.name))
                continue;
            const QString source = encoded(o, format, length);
            const QString work = o.dir + QStringLiteral("/work.") + QLatin1String(format.extension);
            const QByteArray name = QByteArray(format.name) + ' ' + length.name;
            int n = 0;
            if (o.save.isEmpty() || o.save == QLatin1String("first")) {
                const auto ratio = medianRatioPrepared(
                    o.rounds, [&] { safeCopy(source, work, false); },
                    [&] { frontSave(work, kTitles[n++ % 2], &picture); }, [&] { safeCopy(source, reference); });
                bench::printRatio((name + " first save").constData(), ratio, "a safe copy of the file");
            }
            if (o.save.isEmpty() || o.save == QLatin1String("later")) {
                safeCopy(source, work, false);
                frontSave(work, kTitles[n++ % 2], &picture);
                const auto ratio = medianRatioPrepared(
                    o.rounds, [] {}, [&] { frontSave(work, kTitles[n++ % 2], nullptr); },
                    [&] { safeCopy(work, reference); });
                bench::printRatio((name + " later save").constData(), ratio, "a safe copy of the file");
            }
            std::fflush(stdout);
        }
    }
    QFile::remove(reference);
    return 0;
}
