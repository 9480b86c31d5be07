// Saving one changed title through the tag front (load every format, prepare the format
// objects from the common list, automatic format choice, file time kept) against the format's
// own writer alone on the same file (load the format, set the field, save), with the front's
// padding settings. The ratio is what the front adds to a save; both write the same bytes in
// the same way. Wall times include the flush to the disk; compare the CPU times.
//
// Reads the fixtures of build/fixtures (tools/make-fixtures.sh), or those in QV_FIXTURE_DIR.
//
//   bench_tags_save [benchmark options]

#include "tags/formats2/TagsLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void frontSave(benchmark::State &state, const char *fixture)
{
    const QString path = copyOf(fixture);
    if (path.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        TTags tags;
        tags.PreserveFileDateTime = true;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("TITLE"), kTitles[n++ % 2]);
        if (tags.SaveToFile(path, TTagType::ttAutomatic) != 0)
            state.SkipWithError("save failed");
    }
}

template <typename Save>
void nativeSave(benchmark::State &state, const char *fixture, Save &&save)
{
    const QString path = copyOf(fixture);
    if (path.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    int n = 0;
    for (auto _ : state)
        if (save(path, kTitles[n++ % 2]) != 0)
            state.SkipWithError("save failed");
}

void BM_FrontMP3(benchmark::State &state) { frontSave(state, "mp3_320.mp3"); }
void BM_NativeMP3(benchmark::State &state)
{
    nativeSave(state, "mp3_320.mp3", [](const QString &path, const QString &title) {
        TID3v2Tag tag;
        tag.LoadFromFile(path);
        tag.SetUnicodeText(QStringLiteral("TIT2"), title);
        return tag.SaveToFile(path);
    });
}

void BM_FrontFLAC(benchmark::State &state) { frontSave(state, "tagged.flac"); }
void BM_NativeFLAC(benchmark::State &state)
{
    nativeSave(state, "tagged.flac", [](const QString &path, const QString &title) {
        TFlacTag tag;
        tag.LoadFromFile(path);
        tag.SetTextFrameText(QStringLiteral("TITLE"), title);
        return tag.SaveToFile(path);
    });
}

void BM_FrontMP4(benchmark::State &state) { frontSave(state, "tagged.m4a"); }
void BM_NativeMP4(benchmark::State &state)
{
    nativeSave(state, "tagged.m4a", [](const QString &path, const QString &title) {
        TMP4Tag tag;
        tag.LoadFromFile(path);
        tag.SetText("\xA9nam", title);
        return tag.SaveToFile(path, kTagsDefaults.MP4KeepPadding);
    });
}

void BM_FrontOpus(benchmark::State &state) { frontSave(state, "tagged.opus"); }
void BM_NativeOpus(benchmark::State &state)
{
    nativeSave(state, "tagged.opus", [](const QString &path, const QString &title) {
        TOpusTag tag;
        tag.PaddingSizeToWrite = kTagsDefaults.PaddingSizeToWrite;
        tag.LoadFromFile(path);
        tag.SetTextFrameText(QStringLiteral("TITLE"), title);
        return tag.SaveToFile(path);
    });
}

BENCHMARK(BM_NativeMP3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontMP3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeFLAC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontFLAC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeMP4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontMP4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontOpus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    scratch = std::make_unique<QTemporaryDir>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scratch.reset();
    return 0;
}
