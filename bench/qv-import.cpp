// qv-import FOLDER [--recurse] [--reference]
//
// Runs a whole import of FOLDER with the real job managers on a QCoreApplication, against the
// database in the application-data folder ($XDG_DATA_HOME/Quarvelstone/quarvelstone.db3, so
// XDG_DATA_HOME=/tmp/x keeps the user's own catalogue out of it), with the settings stored
// there. Prints one "name<TAB>value" line each, in this order:
//   files        files accepted for import by this run
//   seconds      from the start of the import until every job queue is empty
//   files/s      files / seconds
//   rows         rows of the catalogue after the run
//   fakes        rows whose verdict is below their claimed bitrate
//   corrupted    rows with a corrupted verdict (length, silence)
//   failed       rows whose analysis failed (estimate -1)
// With --reference, the folder's audio files are also decoded to their ends, as the analysis
// reads them, on as many threads as the import has workers per kind of job, once before the
// import and once after it, and the analysis jobs alone run on as many threads over the same
// files (the import's window and clipping setting), and four more lines follow:
//   decode files/s     files / the mean seconds of those two plain decodings
//   import/decode      files/s of the import / files/s of the plain decoding
//   analysis files/s   files / seconds of the analysis jobs alone
//   analysis/decode    files/s of the analysis jobs / files/s of the plain decoding: what the
//                      import could reach if nothing but its analyses took time
//   import/decode cpu, analysis/decode cpu
//                      the same two ratios from the processor time of the whole process in
//                      each phase instead of wall time: what a shared, loaded machine barely
//                      moves, though it leaves out any time the import's threads sit waiting
// The last line, always:
//   longest stall ms   the longest time the UI thread ran without turning its event loop
//                      during the import (a 5 ms timer's largest gap, less its interval)
// Every file is read once before, so that all runs start from the page cache.
// Errors go to stderr; the exit code is 1 on a usage or database error, and 2 when the import
// stopped because the catalogue could not store its rows or results (stderr says which; the
// lines are printed still).

#include "ProgramStore.h"

#include "core/dm.h"
#include "core/uFileInfo.h"
#include "core/uImportRoots.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uImporter.h"

#include "core/Tools.h"
#include "core/uFileTypes.h"
#include "core/uRegistry.h"
#include "platform/base/uProcessMemory.h"
#include "platform/bass/BassStream.h"
#include "platform/files/RegularFile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace {

struct Counts {
    int rows = 0;
    int fakes = 0;
    int corrupted = 0;
    int failed = 0;
};

Counts countRows(TdmSqlite &db)
{
    Counts c;
    for (const IMusicFileInfo &fi : db.read()) {
        ++c.rows;
        c.fakes += fi->isFake() ? 1 : 0;
        c.corrupted += fi->isCorrupted() ? 1 : 0;
        c.failed += fi->storedEstimatedBitrate() == -1 ? 1 : 0;
    }
    return c;
}

// The audio files an import of the folder looks at, each read once into the page cache.
QStringList readAudioFiles(const QString &folder, bool recurse)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!IsAudioFile(file))
            continue;
        files << file;
        QFile f(file);
        if (OpenRegularFile(f, QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }
    return files;
}

// Processor seconds of the whole process so far, every thread included.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall and processor seconds of one phase.
struct PhaseTime {
    double wall = 0;
    double cpu = 0;
};

// Seconds for `work` (thread number, file) to run on every file, on `threads` threads each
// taking the next file.
PhaseTime secondsOnThreads(const QStringList &files, int threads, const std::function<void(int, const QString &)> &work)
{
    std::atomic<int> next{0};
    const double cpuStart = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i; (i = next++) < files.size();)
                work(t, files[i]);
        });
    }
    for (std::thread &t : pool)
        t.join();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processSeconds() - cpuStart};
}

// Decodes the file to its end as the analysis reads it, and nothing else.
void decodePlainly(int, const QString &file)
{
    constexpr std::uint32_t FloatRequestBytes = 64 * 1024;
    std::vector<float> buffer(FloatRequestBytes / sizeof(float));
    if (auto stream = qvbass::BassStream::createFile(file))
        while (stream->getData(buffer.data(), qvbass::BASS_DATA_FLOAT | FloatRequestBytes) > 0) {
        }
}

// The analysis jobs alone, one analyzer per thread (made here: their creation reads the
// settings store, which belongs to this thread), over the import's window.
PhaseTime analysisSeconds(const QStringList &files, int threads)
{
    double secStart = 0, secStop = 0;
    if (!Settings->AnalyzeEntireFile) {
        secStart = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisStartSec"), 60);
        secStop = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisEndSec"), 180);
    }
    std::vector<std::unique_ptr<TFileAnalyzer>> analyzers;
    for (int t = 0; t < threads; ++t)
        analyzers.push_back(std::make_unique<TFileAnalyzer>());
    const bool clipping = Settings->AnalyzeClipping;
    return secondsOnThreads(files, threads, [&](int t, const QString &file) {
        TFileAnalyzer &analyzer = *analyzers[size_t(t)];
        analyzer.setFilename(file);
        try {
            analyzer.GetTriggerFrequency(0, secStart, secStop, clipping);
        } catch (const std::exception &) {
            // the import reports a failed analysis; here only its time counts
        }
    });
}

void line(const char *name, const QString &value)
{
    std::printf("%s\t%s\n", name, value.toUtf8().constData());
}

// What a run that the catalogue stopped did: which rows it stored, and what it could not.
QString StoreFailureText(const QString &reason, int stored, int files)
{
    if (stored >= files)
        return QStringLiteral("Every file's row is stored (%1 of %2), but the catalogue could not store what came "
                              "after them (%3): the import stopped there, and results it had not stored yet "
                              "(analyses, spectrograms) are missing from their rows\n")
            .arg(stored)
            .arg(files)
            .arg(reason);
    return QStringLiteral("The catalogue could not store the rows (%1): the import stopped with the rows of %2 of %3 "
                          "files stored; importing the folder again adds the others\n")
        .arg(reason)
        .arg(stored)
        .arg(files);
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool recurse = args.removeAll(QStringLiteral("--recurse")) > 0;
    const bool reference = args.removeAll(QStringLiteral("--reference")) > 0;
    if (args.size() != 1 || !QFileInfo(args[0]).isDir()) {
        std::fprintf(stderr, "usage: qv-import FOLDER [--recurse] [--reference]\n");
        return 1;
    }
    QString folder = QFileInfo(args[0]).absoluteFilePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    bench::ProgramStore store;
    if (!store.open("qv-import"))
        return 1;
    TFileAnalyzer::loadDefaultColors();
    const int threads = std::min(GetProcessorCount(), TImporter::MaxJobThreads);
    QStringList audioFiles;
    PhaseTime decode;
    if (reference) {
        audioFiles = readAudioFiles(folder, recurse);
        decode = secondsOnThreads(audioFiles, threads, decodePlainly);
    }

    // As any import: the folder is a root that removing emptied folders never takes.
    TImportRoots::Record({folder});
    auto importer = std::make_unique<TImporter>(nullptr, nullptr);
    const double cpuStart = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    importer->import(folder, recurse, false, QString(), QString());
    constexpr int PollMs = 5;
    QTimer poll;
    auto lastTick = std::chrono::steady_clock::now();
    double longestStallMs = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestStallMs =
            std::max(longestStallMs, std::chrono::duration<double, std::milli>(now - lastTick).count() - PollMs);
        lastTick = now;
        if (importer->Idle())
            app.quit();
    });
    poll.setTimerType(Qt::PreciseTimer);
    poll.start(PollMs);
    app.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = processSeconds() - cpuStart;
    const int files = importer->pendingCount();
    const QString storeFailure = importer->StoreFailure();
    if (!storeFailure.isEmpty())
        std::fputs(StoreFailureText(storeFailure, importer->StoredFiles(), files).toUtf8().constData(), stderr);
    importer.reset();

    const Counts c = countRows(*dmSqlite);
    line("files", QString::number(files));
    line("seconds", QString::number(seconds, 'f', 3));
    line("files/s", QString::number(seconds > 0 ? files / seconds : 0, 'f', 1));
    line("rows", QString::number(c.rows));
    line("fakes", QString::number(c.fakes));
    line("corrupted", QString::number(c.corrupted));
    line("failed", QString::number(c.failed));
    if (reference) {
        const PhaseTime again = secondsOnThreads(audioFiles, threads, decodePlainly);
        decode = {(decode.wall + again.wall) / 2, (decode.cpu + again.cpu) / 2};
        const PhaseTime analysisOnly = analysisSeconds(audioFiles, threads);
        const double importRate = seconds > 0 ? files / seconds : 0;
        const double decodeRate = decode.wall > 0 ? audioFiles.size() / decode.wall : 0;
        const double analysisRate = analysisOnly.wall > 0 ? audioFiles.size() / analysisOnly.wall : 0;
        // Same files in each phase: the ratio of processor times is that of the rates.
        auto cpuRatio = [&](double phaseCpu) { return phaseCpu > 0 ? decode.cpu / phaseCpu : 0; };
        line("decode files/s", QString::number(decodeRate, 'f', 1));
        line("import/decode", QString::number(decodeRate > 0 ? importRate / decodeRate : 0, 'f', 2));
        line("analysis files/s", QString::number(analysisRate, 'f', 1));
        line("analysis/decode", QString::number(decodeRate > 0 ? analysisRate / decodeRate : 0, 'f', 2));
        line("import/decode cpu", QString::number(files == audioFiles.size() ? cpuRatio(cpuSeconds) : 0, 'f', 2));
        line("analysis/decode cpu", QString::number(cpuRatio(analysisOnly.cpu), 'f', 2));
    }
    line("longest stall ms", QString::number(std::max(0.0, longestStallMs), 'f', 1));
    return storeFailure.isEmpty() ? 0 : 2;
}
