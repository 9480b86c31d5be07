// The commit run at work: every fake of a catalogue renamed with a new marker (file and
// database row), and the safe copy of a large file.
//
//   bench_commit [--files=500] [--megabytes=256] [benchmark options]
//
// Each figure is also reported as a ratio to a reference timed in the same process on the same
// files: the commit run against plain rename() calls of the same names, the safe copy (temporary
// name, flush, rename) against a plain read/write copy without flushing. Files and database live
// in a temporary folder beside the build, removed at the end.

#include "core/dm.h"
#include "core/uSettings.h"
#include "operations/uCommitHost.h"
#include "operations/uCommitRun.h"
#include "platform/files/FileOperations.h"
#include "platform/base/uProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The two benchmarks share one pattern: each iteration times a plain reference, then the program's
// own operation on equal files, and adds the quotient of the two times to a sum that is divided by
// the iteration count at the end. The renames go through a host stub, a database and a settings
// object built anew for each iteration, while the copies share one source file. main sets the
// sizes below from the command line before any benchmark runs, since the benchmarks read them as
// globals.
int fileCount = 500;
int megabytes = 256;

// Stands in for the window: both list calls return the same files whatever filter is passed,
// progress is dropped and cancelling is never reported, so the run goes through the whole list
// without any display cost.
class BenchHost : public ICommitHost {
public:
    TMusicFileList files;
    TMusicFileList GetAllFiles() override { return files; }
    TMusicFileList GetVisibleFiles(bool, bool, bool, bool, bool, bool) override { return files; }
    void StopIfPlaying(const QString &) override {}
    void ShowProgressPanel() override {}
    void SetProgress(int, int) override {}
    void HideProgressPanel() override {}
    bool IsCancelled() const override { return false; }
    void SetCancelled(bool) override {}
    void ReloadData() override {}
};

// QTemporaryDir replaces the trailing XXXXXX with random characters, so each scratch folder gets
// its own name under the current directory.
QString scratchBase()
{
    return QDir::currentPath() + QStringLiteral("/qv-bench-XXXXXX");
}

void writeFile(const QString &path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Data goes out in blocks of up to 1 MiB, the last one cut to what remains: 4096 bytes take
    // one short write, 2.5 MiB take three. A size of 0 leaves an empty file.
    QByteArray chunk(1 << 20, 'x');
    for (qint64 done = 0; done < size; done += chunk.size())
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - done));
}

void BM_CommitRenames(benchmark::State &state)
{
    double ratioSum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(scratchBase());
        QDir().mkpath(dir.filePath("plain"));
        auto db = std::make_unique<TdmSqlite>(dir.filePath("quarvelstone.db3"));
        // The globals must point at this iteration's objects before the run starts.
        dmSqlite = db.get();
        auto settings = std::make_unique<TSettings>();
        Settings = settings.get();
        BenchHost host;
        for (int i = 0; i < fileCount; ++i) {
            const QString name = dir.filePath(QStringLiteral("Song %1 [FAKE 320].mp3").arg(i));
            writeFile(name, 4096);
            writeFile(dir.filePath(QStringLiteral("plain/Song %1.mp3").arg(i)), 4096);
            auto fi = std::make_shared<TMusicFileInfo>();
            fi->setFilename(name);
            // A claimed 320 against an estimated 128 makes the record a fake, so the run has a
            // rename to do for every file.
            fi->setBitrate(320);
            fi->setMaxfq(16000);
            fi->setEstimatedBitrate(128);
            host.files.push_back(fi);
        }
        // One transaction around all the inserts spares a separate commit for each row.
        db->StartTransaction();
        for (const IMusicFileInfo &fi : host.files)
            db->importFile(fi);
        db->Commit();
        state.ResumeTiming();

        // The framework's clock spans both parts, so each has its own timer for the ratio.
        // Building and encoding the names counts towards the reference too.
        QElapsedTimer reference;
        reference.start();
        for (int i = 0; i < fileCount; ++i) {
            const QByteArray from = QFile::encodeName(dir.filePath(QStringLiteral("plain/Song %1.mp3").arg(i)));
            const QByteArray to =
                QFile::encodeName(dir.filePath(QStringLiteral("plain/Song %1 [ECHT 128].mp3").arg(i)));
            std::rename(from.constData(), to.constData());
        }
        const qint64 referenceNs = reference.nsecsElapsed();

        QElapsedTimer timer;
        timer.start();
        TCommitOptions options;
        options.fakes.process = true;
        options.fakes.rename = true;
        options.fakes.marker = mtReal;
        const TMarkerTool markers;
        TCommitRun run(host, *db, markers, options);
        // Classifying the files happens inside the timed span, so it is part of the run's figure.
        run.Run(TCommitRun::ClassifyFiles(host.files));
        const qint64 runNs = timer.nsecsElapsed();
        if (!run.Errors().isEmpty())
            state.SkipWithError("the run reported failures");
        // The floor of 1 ns keeps the division defined. A run of 30 ms against a reference of 5 ms
        // adds 6.
        ratioSum += double(runNs) / double(std::max<qint64>(referenceNs, 1));
        // Nanoseconds to microseconds per file: 50 ms for 500 files gives 100. Each iteration
        // overwrites the value, so the last one is reported, unlike the averaged ratio.
        state.counters["per_file_us"] = double(runNs) / 1000.0 / fileCount;

        state.PauseTiming();
        // The global is cleared before its object goes, and the settings are released before the
        // database that was created ahead of them.
        Settings = nullptr;
        settings.reset();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["ratio_to_plain_rename"] = ratioSum / double(state.iterations());
}

void BM_SafeCopy(benchmark::State &state)
{
    QTemporaryDir dir(scratchBase());
    const QString source = dir.filePath("big.flac");
    // Widening before the shift matters: 2048 << 20 is 2^31, which no longer fits a 32-bit int.
    const qint64 size = qint64(megabytes) << 20;
    writeFile(source, size);
    double ratioSum = 0;
    for (auto _ : state) {
        // Both targets are removed first, so every iteration creates them anew and Keep meets no
        // file from the iteration before.
        QFile::remove(dir.filePath("plain.flac"));
        QFile::remove(dir.filePath("safe.flac"));
        QElapsedTimer reference;
        reference.start();
        {
            // The inner scope closes both files before the reference time is read, so writing out
            // QFile's buffer is counted.
            QFile in(source), out(dir.filePath("plain.flac"));
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly);
            while (!in.atEnd())
                out.write(in.read(1 << 20));
        }
        const qint64 referenceNs = reference.nsecsElapsed();
        QElapsedTimer timer;
        timer.start();
        if (!SafeCopyFile(source, dir.filePath("safe.flac"), TExistingTarget::Keep).ok)
            state.SkipWithError("the copy failed");
        ratioSum += double(timer.nsecsElapsed()) / double(std::max<qint64>(referenceNs, 1));
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["ratio_to_plain_copy"] = ratioSum / double(state.iterations());
}

} // namespace

// Fixed iteration counts stop the framework from repeating the costly file work until its usual
// minimum time is reached.
BENCHMARK(BM_CommitRenames)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SafeCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    // The platform is picked when QApplication is constructed, so this has to be set before it;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data(QDir::currentPath() + QStringLiteral("/qv-bench-data-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        // The lengths 8 and 12 are those of the prefixes, so atoi starts right at the digits. Text
        // that is not a number gives 0.
        if (std::strncmp(argv[i], "--files=", 8) == 0)
            fileCount = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atoi(argv[i] + 12);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
