// Saving one changed title through the tag front (load every format, prepare the format
// objects from the common list, automatic format choice, file time kept), per format, as the
// ratio of medians against two references timed in turns in the same process:
// - the format's own writer alone on the same file (load the format, set the field, save, with
//   the front's padding settings): what the front adds to a save, both writing the same bytes;
// - copying the same file through the replace helper (copy, flush, rename): a save should cost
//   no more than that, whether it writes in place or rewrites.
//
// Reads the fixtures of build/fixtures (tools/make-fixtures.sh), or those in QV_FIXTURE_DIR.
//
//   bench_tags_save [ROUNDS [FORMAT]]     (31 rounds by default; FORMAT, e.g. Opus, times that
//                                          format alone, for a profiler)

#include "MedianRatio.h"

#include "platform/base/uProcessMemory.h"
#include "platform/files/FileReplace.h"
#include "tags/formats2/TagsLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> scratch;

QString fixtureDir()
{
    if (const char *dir = std::getenv("QV_FIXTURE_DIR"))
        return QString::fromLocal8Bit(dir);
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return QString::fromStdString((exe.parent_path().parent_path() / "fixtures").string());
}

// A fresh copy of the fixture in the scratch folder.
QString copyOf(const char *fixture)
{
    const QString target = scratch->filePath(QString::fromLatin1(fixture));
    QFile::remove(target);
    if (!QFile::copy(fixtureDir() + u'/' + QString::fromLatin1(fixture), target))
        return {};
    return target;
}

const QString kTitles[] = {QStringLiteral("First title"), QStringLiteral("Second title")};

void failed(const char *what)
{
    std::fprintf(stderr, "bench_tags_save: %s\n", what);
    std::exit(1);
}

// Every save, front or native, takes the other of two titles (counted in `n`), so that each
// one changes the file.
auto frontSave(const QString &path, int &n)
{
    return [path, &n] {
        TTags tags;
        tags.PreserveFileDateTime = true;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), kTitles[n++ % 2]);
        if (tags.SaveToFile(path, TTagType::ttAutomatic) != 0)
            failed("a front save failed");
    };
}

template <typename Save>
auto nativeSave(const QString &path, Save save, int &n)
{
    return [path, save, &n] {
        if (save(path, kTitles[n++ % 2]) != 0)
            failed("a native save failed");
    };
}

auto copyThroughReplaceHelper(const QString &path)
{
    return [path] {
        TFileStream source(path, TFileMode::fmOpenRead);
        ReplaceFileWith(path, [&](TFileStream &out) { out.CopyFrom(source, source.Size()); });
    };
}

int saveMP3(const QString &path, const QString &title)
{
    TID3v2Tag tag;
    tag.LoadFromFile(path);
    tag.SetUnicodeText(QStringLiteral("TIT2"), title);
    return tag.SaveToFile(path);
}

int saveFLAC(const QString &path, const QString &title)
{
    TFlacTag tag;
    tag.LoadFromFile(path);
    tag.SetTextFrameText(QStringLiteral("TITLE"), title);
    return tag.SaveToFile(path);
}

int saveMP4(const QString &path, const QString &title)
{
    TMP4Tag tag;
    tag.LoadFromFile(path);
    tag.SetText("\xA9nam", title);
    return tag.SaveToFile(path, kTagsDefaults.MP4KeepPadding);
}

int saveOgg(const QString &path, const QString &title)
{
    TOpusTag tag;
    tag.PaddingSizeToWrite = kTagsDefaults.PaddingSizeToWrite;
    tag.LoadFromFile(path);
    tag.SetTextFrameText(QStringLiteral("TITLE"), title);
    return tag.SaveToFile(path);
}

int saveWMA(const QString &path, const QString &title)
{
    TWMATag tag;
    tag.LoadFromFile(path);
    tag.SetTextFrameText(QStringLiteral("Title"), title);
    return tag.SaveToFile(path);
}

// A WAVE file with both an ID3v2 chunk and a LIST INFO chunk; its own writer is the INFO one.
int saveWAVE(const QString &path, const QString &title)
{
    TWAVTag tag;
    tag.LoadFromFile(path);
    tag.SetTextFrameText(QStringLiteral("INAM"), title);
    return tag.SaveToFile(path);
}

struct TFormat {
    const char *name;
    const char *fixture;
    int (*save)(const QString &, const QString &);
};

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    const QByteArray onlyFormat = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    scratch = std::make_unique<QTemporaryDir>();
    const TFormat formats[] = {
        {"MP3", "mp3_320.mp3", saveMP3},     {"FLAC", "tagged.flac", saveFLAC}, {"MP4", "tagged.m4a", saveMP4},
        {"Opus", "tagged.opus", saveOgg},    {"Vorbis", "vorbis.ogg", saveOgg}, {"WMA", "wma.wma", saveWMA},
        {"WAVE", "front_id3.wav", saveWAVE},
    };
    bench::printRatioHeader("title saved through the front");
    for (const TFormat &format : formats) {
        if (!onlyFormat.isEmpty() && onlyFormat != format.name)
            continue;
        const QString path = copyOf(format.fixture);
        if (path.isEmpty()) {
            std::printf("%-34s fixture %s missing\n", format.name, format.fixture);
            continue;
        }
        // One save first, so that every timed save finds the padding the front leaves.
        int n = 0;
        frontSave(path, n)();
        const QByteArray name = QByteArray(format.name) + " (" + format.fixture + ")";
        bench::printRatio(name.constData(),
                          bench::medianRatio(rounds, frontSave(path, n), nativeSave(path, format.save, n)),
                          "the format's own writer alone");
        bench::printRatio(name.constData(),
                          bench::medianRatio(rounds, frontSave(path, n), copyThroughReplaceHelper(path)),
                          "copying the file through the replace helper");
    }
    scratch.reset();
    return 0;
}
