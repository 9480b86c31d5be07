// Reading a file's tags and audio properties through the tag front (TTags::LoadFromFile, as the
// catalogue and the tag commands call it) against TagLib (FileRef with audio properties, every
// field as a property map, the pictures) on the same files, per format. TagLib is linked here
// only, as the yardstick.
//
// Each reader runs in processes of its own, started in turns (front, TagLib, TagLib, front, ...),
// so that neither finds the allocator or the caches as the other left them. Both processes start
// as the program does (KeepFreedMemoryForReuse), so that the readers' code alone differs. A process
// reads every file once untimed (which also puts them in the page cache), then times a number of
// passes over them by its processor time (so that other work on the machine does not change it)
// and reports its median pass. The figure to watch is the ratio of the medians over the
// processes: the front's time per file over TagLib's.
//
// Each format is measured twice: on the fixtures as they are, and ("+pics") on copies of them
// that the front gave two pictures of 500 KB each, both readers reading the pictures' bytes.
//
// Reads the fixtures of build/fixtures (tools/make-fixtures.sh), or those in QV_FIXTURE_DIR.
//
//   bench_tag_reading [PROCESSES [FORMAT]]   FORMAT: MP3, FLAC, Ogg, Opus, MP4, WMA, WAV or AIFF alone

#include "platform/base/uProcessMemory.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

QString fixtureDir()
{
    if (const char *dir = std::getenv("QV_FIXTURE_DIR"))
        return QString::fromLocal8Bit(dir);
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures").string());
}

// A sink the compiler cannot see through, so that no read is optimised away.
volatile int64_t gSink = 0;

void readWithFront(const QByteArray &path)
{
    TTags tags;
    tags.LoadFromFile(QString::fromLocal8Bit(path));
    const TSourceAudioAttributes &audio = tags.SourceAudioAttributes;
    gSink = gSink + tags.Count() + tags.CoverArtCount() + audio.SamplesPerSec() + audio.BitRate() + audio.Channels()
            + int64_t(audio.PlayTime());
}

void readWithTagLib(const QByteArray &path)
{
    TagLib::FileRef file(path.constData(), true, TagLib::AudioProperties::Average);
    if (file.isNull())
        return;
    const TagLib::PropertyMap properties = file.file()->properties();
    int64_t sum = int64_t(properties.size());
    // The other formats' pictures are parsed on opening; Ogg's stay base64 text until asked for.
    if (auto *comments = dynamic_cast<TagLib::Ogg::XiphComment *>(file.tag()))
        sum += int64_t(comments->pictureList().size());
    if (const TagLib::AudioProperties *audio = file.audioProperties())
        sum += audio->sampleRate() + audio->bitrate() + audio->channels() + audio->lengthInMilliseconds();
    gSink = gSink + sum;
}

// The process's processor time (user and system, page faults and reads from the page cache
// included): on a busy machine the wall clock also counts the time others had the processor.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Processor seconds for one pass over the files.
template <typename Reader>
double pass(const std::vector<QByteArray> &files, Reader reader)
{
    const double start = processorSeconds();
    for (const QByteArray &path : files)
        reader(path);
    return processorSeconds() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Copies of the files, each given two pictures of kPictureSize random bytes by the front;
// files the front cannot save are left out.
constexpr qsizetype kPictureSize = 500 * 1024;

void addPictures(const std::vector<QByteArray> &files, const QDir &folder)
{
    QByteArray picture(kPictureSize, Qt::Uninitialized);
    QRandomGenerator random(44);
    for (char &c : picture)
        c = char(random.generate());
    picture.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4));
    for (const QByteArray &file : files) {
        const QString copy = folder.filePath(QFileInfo(QString::fromLocal8Bit(file)).fileName());
        QFile::remove(copy);
        if (!QFile::copy(QString::fromLocal8Bit(file), copy))
            continue;
        TTags tags;
        tags.LoadFromFile(copy);
        for (const char *name : {"front", "back"}) {
            TMemoryStream stream(picture);
            tags.AddCoverArt(QString::fromLatin1(name), stream, QStringLiteral("image/jpeg"))->CoverType = 3;
        }
        if (tags.SaveToFile(copy) != 0)
            QFile::remove(copy);
    }
}

constexpr int kPassesPerProcess = 9;

struct TFormat {
    const char *name;
    QStringList patterns;
};

const std::vector<TFormat> &formats()
{
    static const std::vector<TFormat> list = {
        {"MP3", {QStringLiteral("*.mp3")}},
        {"FLAC", {QStringLiteral("*.flac")}},
        {"Ogg", {QStringLiteral("*.ogg"), QStringLiteral("*.oga")}},
        {"Opus", {QStringLiteral("*.opus")}},
        {"MP4", {QStringLiteral("*.m4a")}},
        {"WMA", {QStringLiteral("*.wma")}},
        {"WAV", {QStringLiteral("*.wav")}},
        {"AIFF", {QStringLiteral("*.aiff"), QStringLiteral("*.aif"), QStringLiteral("*.aifc")}},
    };
    return list;
}

std::vector<QByteArray> filesIn(const QDir &dir, const QStringList &patterns)
{
    std::vector<QByteArray> files;
    for (const QString &name : dir.entryList(patterns, QDir::Files, QDir::Name))
        files.push_back(dir.filePath(name).toLocal8Bit());
    return files;
}

// A reader's process: reads the files once untimed, then prints the median processor seconds
// of its timed passes.
int readerProcess(const QByteArray &reader, const QString &folder, const QStringList &patterns)
{
    const bool front = reader == "front";
    // The program's start-up step, for both: the readers' code alone differs between them.
    KeepFreedMemoryForReuse();
    const std::vector<QByteArray> files = filesIn(QDir(folder), patterns);
    std::vector<double> passes;
    for (int i = 0; i <= kPassesPerProcess; ++i) {
        const double seconds = front ? pass(files, readWithFront) : pass(files, readWithTagLib);
        if (i > 0) // the first pass is for the page cache and the libraries' first-use costs
            passes.push_back(seconds);
    }
    std::printf("%.9f\n", median(passes));
    return 0;
}

// The median pass of one reader's process over the files of the folder.
double runReader(const char *reader, const QString &folder, const TFormat &format)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--reader=%1").arg(QLatin1String(reader)), folder,
                                                   format.patterns.join(QLatin1Char(','))});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toDouble();
}

void measure(const QString &name, const QString &folder, const TFormat &format, int processes)
{
    const std::size_t fileCount = filesIn(QDir(folder), format.patterns).size();
    if (fileCount == 0)
        return;
    std::vector<double> front, tagLib;
    for (int round = 0; round < processes; ++round) {
        if (round % 2 == 0) {
            front.push_back(runReader("front", folder, format));
            tagLib.push_back(runReader("taglib", folder, format));
        } else {
            tagLib.push_back(runReader("taglib", folder, format));
            front.push_back(runReader("front", folder, format));
        }
    }
    const double perFile = 1e6 / double(fileCount);
    const double frontTime = median(front), tagLibTime = median(tagLib);
    std::printf("%-10s %6zu %14.1f %14.1f %7.2f\n", qPrintable(name), fileCount, frontTime * perFile,
                tagLibTime * perFile, frontTime / tagLibTime);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strncmp(argv[1], "--reader=", 9) == 0)
        return readerProcess(QByteArray(argv[1] + 9), QString::fromLocal8Bit(argv[2]),
                             QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')));
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const QString fixtures = fixtureDir();
    std::printf("the front against TagLib, each in processes of its own started as the program starts, %d processes "
                "each, in turns, %d timed passes each\n",
                processes, kPassesPerProcess);
    std::printf("%-10s %6s %14s %14s %7s\n", "", "files", "front us/file", "TagLib us/file", "ratio");
    std::fflush(stdout);
    KeepFreedMemoryForReuse(); // the copies with pictures are saved as the program saves
    for (const TFormat &format : formats()) {
        if (!only.isEmpty() && only != format.name)
            continue;
        const std::vector<QByteArray> files = filesIn(QDir(fixtures), format.patterns);
        if (files.empty()) {
            std::printf("%-10s no fixtures in %s\n", format.name, qPrintable(fixtures));
            continue;
        }
        measure(QString::fromLatin1(format.name), fixtures, format, processes);
        QTemporaryDir scratch;
        addPictures(files, QDir(scratch.path()));
        measure(QString::fromLatin1(format.name) + QStringLiteral("+pics"), scratch.path(), format, processes);
    }
    return 0;
}
