// Reading a file's tags and audio properties through the tag front (TTags::LoadFromFile, as the
// catalogue and the tag commands call it) against TagLib (FileRef with audio properties, every
// field as a property map, the pictures) on the same files, per format, in one run. TagLib is
// linked here only, as the yardstick. The files are read once first so that both readers find
// them in the page cache; the rounds alternate which reader goes first. Times are the process's
// processor time, so that other work on the machine does not change them. The figure to watch
// is the ratio of the medians: the front's time per file over TagLib's.
//
// Each format is measured twice: on the fixtures as they are, and ("+pics") on copies of them
// that the front gave two pictures of 500 KB each. Without a FORMAT, every format runs in a
// process of its own, as an import reads one file after another: what one format leaves in
// the allocator does not help or hinder the next.
//
// Reads the fixtures of build/fixtures (tools/make-fixtures.sh), or those in QV_FIXTURE_DIR.
//
//   bench_tag_reading [ROUNDS [FORMAT]]     FORMAT: MP3, FLAC, Ogg, MP4 or WMA alone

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
#include <filesystem>
#include <vector>

namespace {

struct TFormatFiles {
    const char *name;
    QStringList patterns;
    std::vector<QByteArray> files;
};

QString fixtureDir()
{
    if (const char *dir = std::getenv("QV_FIXTURE_DIR"))
        return QString::fromLocal8Bit(dir);
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures").string());
}

// Every byte of the file once, so that no reader pays for the disk.
void warm(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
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

std::vector<QByteArray> withPictures(const std::vector<QByteArray> &files, const QDir &folder)
{
    QByteArray picture(kPictureSize, Qt::Uninitialized);
    QRandomGenerator random(44);
    for (char &c : picture)
        c = char(random.generate());
    picture.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4));
    std::vector<QByteArray> copies;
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
        if (tags.SaveToFile(copy) == 0)
            copies.push_back(copy.toLocal8Bit());
    }
    return copies;
}

void measure(const char *name, const std::vector<QByteArray> &files, int rounds)
{
    for (const QByteArray &path : files)
        warm(path);
    // One untimed pass each, for the caches and the libraries' first-use costs.
    pass(files, readWithFront);
    pass(files, readWithTagLib);
    std::vector<double> front, tagLib;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            front.push_back(pass(files, readWithFront));
            tagLib.push_back(pass(files, readWithTagLib));
        } else {
            tagLib.push_back(pass(files, readWithTagLib));
            front.push_back(pass(files, readWithFront));
        }
    }
    const double perFile = 1e6 / double(files.size());
    const double frontTime = median(front), tagLibTime = median(tagLib);
    std::printf("%-10s %6zu %14.1f %14.1f %7.2f\n", name, files.size(), frontTime * perFile, tagLibTime * perFile,
                frontTime / tagLibTime);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const QDir dir(fixtureDir());
    std::vector<TFormatFiles> formats = {
        {"MP3", {QStringLiteral("*.mp3")}, {}},
        {"FLAC", {QStringLiteral("*.flac")}, {}},
        {"Ogg", {QStringLiteral("*.ogg"), QStringLiteral("*.oga"), QStringLiteral("*.opus")}, {}},
        {"MP4", {QStringLiteral("*.m4a")}, {}},
        {"WMA", {QStringLiteral("*.wma")}, {}},
    };
    if (only.isEmpty()) {
        std::printf("%-10s %6s %14s %14s %7s\n", "", "files", "front us/file", "TagLib us/file", "ratio");
        std::fflush(stdout);
        for (const TFormatFiles &format : formats) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QStringLiteral("/proc/self/exe"), {QString::number(rounds), QString::fromLatin1(format.name)});
            child.waitForFinished(-1);
        }
        return 0;
    }
    for (TFormatFiles &format : formats) {
        if (only != format.name)
            continue;
        for (const QString &name : dir.entryList(format.patterns, QDir::Files, QDir::Name))
            format.files.push_back(dir.filePath(name).toLocal8Bit());
        if (format.files.empty()) {
            std::printf("%-10s no fixtures in %s\n", format.name, qPrintable(dir.path()));
            continue;
        }
        measure(format.name, format.files, rounds);
        QTemporaryDir scratch;
        const std::vector<QByteArray> pictured = withPictures(format.files, QDir(scratch.path()));
        if (!pictured.empty())
            measure((QByteArray(format.name) + "+pics").constData(), pictured, rounds);
    }
    return 0;
}
