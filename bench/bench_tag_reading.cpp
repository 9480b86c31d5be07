// Reading a file's tags and audio properties through the tag front (TTags::LoadFromFile, as the
// catalogue and the tag commands call it) against TagLib (FileRef with audio properties, every
// field as a property map, the pictures) on the same files, per format, in one run. TagLib is
// linked here only, as the yardstick. The files are read once first so that both readers find
// them in the page cache; the rounds alternate which reader goes first. The figure to watch is
// the ratio of the medians: the front's time per file over TagLib's.
//
// Reads the fixtures of build/fixtures (tools/make-fixtures.sh), or those in QV_FIXTURE_DIR.
//
//   bench_tag_reading [ROUNDS [FORMAT]]     FORMAT: MP3, FLAC, Ogg or MP4 alone

#include "tags/formats2/TagsLibrary.h"

#include <QDir>
#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <chrono>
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

// Seconds for one pass over the files.
template <typename Reader>
double pass(const std::vector<QByteArray> &files, Reader reader)
{
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray &path : files)
        reader(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const QDir dir(fixtureDir());
    std::vector<TFormatFiles> formats = {
        {"MP3", {QStringLiteral("*.mp3")}, {}},
        {"FLAC", {QStringLiteral("*.flac")}, {}},
        {"Ogg", {QStringLiteral("*.ogg"), QStringLiteral("*.oga"), QStringLiteral("*.opus")}, {}},
        {"MP4", {QStringLiteral("*.m4a")}, {}},
    };
    for (TFormatFiles &format : formats) {
        for (const QString &name : dir.entryList(format.patterns, QDir::Files, QDir::Name))
            format.files.push_back(dir.filePath(name).toLocal8Bit());
        for (const QByteArray &path : format.files)
            warm(path);
    }

    std::printf("%-5s %6s %14s %14s %7s\n", "", "files", "front us/file", "TagLib us/file", "ratio");
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const TFormatFiles &format : formats) {
        if (!only.isEmpty() && only != format.name)
            continue;
        if (format.files.empty()) {
            std::printf("%-5s no fixtures in %s\n", format.name, qPrintable(dir.path()));
            continue;
        }
        // One untimed pass each, for the caches and the libraries' first-use costs.
        pass(format.files, readWithFront);
        pass(format.files, readWithTagLib);
        std::vector<double> front, tagLib;
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                front.push_back(pass(format.files, readWithFront));
                tagLib.push_back(pass(format.files, readWithTagLib));
            } else {
                tagLib.push_back(pass(format.files, readWithTagLib));
                front.push_back(pass(format.files, readWithFront));
            }
        }
        const double perFile = 1e6 / double(format.files.size());
        const double frontTime = median(front), tagLibTime = median(tagLib);
        std::printf("%-5s %6zu %14.1f %14.1f %7.2f\n", format.name, format.files.size(), frontTime * perFile,
                    tagLibTime * perFile, frontTime / tagLibTime);
    }
    return 0;
}
