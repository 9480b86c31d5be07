// qv-analyze [--claim KBPS] [--vbr] [--aggressive | --normal] [--repeat N] [--cpu] [--only job|decode] FILE...
//
// Runs the analysis on each file as the import does (the import's window: the whole file by
// default) and prints one tab-separated line per file:
//   claimed kbit/s, VBR 0/1, cut-off Hz (or the error result), estimated kbit/s, fake 0/1,
//   clipping count, cut-off analysis ms, clipping pass ms, analysis job ms, plain-decode ms,
//   job / plain decode, peak memory MB, file
// and at the end one line "total", the sums' ratios: analysis job / plain decode, then cut-off
// analysis and clipping pass in two passes / plain decode.
// Plain decoding is the audio layer decoding the same window to floats and nothing else, so
// (cut-off analysis ms / plain-decode ms) is the analysis' own cost. The analysis job is the
// cut-off with the clipping count in one decoding pass, as the import's job runs it; the two
// columns before it time the cut-off alone and a clipping pass of its own. With --repeat each
// time is the median of N runs, taken in turns; with --cpu the times are the processor time of
// the thread that runs them instead of wall time. Errors go to stderr.
// --only runs the analysis job or the plain decoding alone (the other columns stay 0), so that
// a profiler attached to the run sees that part and nothing else.
// Nothing is written outside a temporary folder, which is removed at the end.
//
// Settings: without a flag those of an empty settings store, as a first import runs (the
// analyser aggressive with the FHG pattern ignored, the estimate not aggressive);
// --aggressive as the settings dialog's aggressive box ticked (aggressive everywhere);
// --normal as the box unticked (analyser not aggressive, FHG pattern honoured, estimate not
// aggressive).

#include "ProgramStore.h"

#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "platform/bass/BassStream.h"
#include "platform/files/RegularFile.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

struct Options {
    int claim = 0; // 0: the stream's own bitrate
    bool vbr = false;
    enum class Mode { EmptyStore, Aggressive, Normal } mode = Mode::EmptyStore;
    int repeat = 1;
    enum class Part { All, Job, Decode } only = Part::All;
    QStringList files;
};

struct FileResult {
    int claimed = 0;
    int cutoff = 0;
    int estimate = 0;
    bool fake = false;
    int clipping = 0;
    double cutoffMs = 0;
    double clippingMs = 0;
    double jobMs = 0;
    double decodeMs = 0;
};

constexpr int ErrorResult = -1; // what the analysis job stores for a failed analysis
constexpr int FloatRequestBytes = 200000;

// Wall time, or with --cpu the calling thread's processor time (decoding and analysis run on
// it alone), which other work on a shared machine does not inflate.
bool useCpuTime = false;

double nowMs()
{
    timespec t{};
    clock_gettime(useCpuTime ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double msSince(double start)
{
    return nowMs() - start;
}

double peakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool parse(const QStringList &args, Options &o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--claim") && i + 1 < args.size()) {
            bool ok = false;
            o.claim = args[++i].toInt(&ok);
            if (!ok || o.claim <= 0)
                return false;
        } else if (a == QLatin1String("--repeat") && i + 1 < args.size()) {
            bool ok = false;
            o.repeat = args[++i].toInt(&ok);
            if (!ok || o.repeat <= 0)
                return false;
        } else if (a == QLatin1String("--only") && i + 1 < args.size()) {
            const QString part = args[++i];
            if (part == QLatin1String("job"))
                o.only = Options::Part::Job;
            else if (part == QLatin1String("decode"))
                o.only = Options::Part::Decode;
            else
                return false;
        } else if (a == QLatin1String("--cpu")) {
            useCpuTime = true;
        } else if (a == QLatin1String("--vbr")) {
            o.vbr = true;
        } else if (a == QLatin1String("--aggressive") || a == QLatin1String("--normal")) {
            const auto mode = a == QLatin1String("--aggressive") ? Options::Mode::Aggressive : Options::Mode::Normal;
            if (o.mode != Options::Mode::EmptyStore && o.mode != mode)
                return false;
            o.mode = mode;
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            o.files << a;
        }
    }
    return !o.files.isEmpty();
}

// The import's window: the whole file, or the stored start and end seconds.
std::pair<double, double> importWindow()
{
    if (Settings->AnalyzeEntireFile)
        return {0, 0};
    return {double(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisStartSec"), 60)),
            double(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisEndSec"), 180))};
}

// The window as the analyzer fixes it, decoded to floats by the audio layer alone; like the
// analysis, the timing includes opening the file and reaching the window's start.
double timePlainDecode(const QString &file, double secStart, double secStop)
{
    TAnalysisWindow window;
    {
        TFileAnalyzer probe;
        probe.setFilename(file);
        auto stream = probe.OpenStream();
        window = probe.SetAnalysisWindow(*stream, secStart, secStop);
    }
    std::vector<float> buffer(FloatRequestBytes / sizeof(float));
    const auto start = nowMs();
    auto stream = qvbass::BassStream::createFile(file, qvbass::BASS_STREAM_DECODE | qvbass::BASS_SAMPLE_FLOAT);
    if (!stream || !stream->setPosition(window.Start))
        return msSince(start);
    for (std::int64_t position = window.Start; position < window.Stop;) {
        const std::int64_t got = stream->getData(buffer.data(), qvbass::BASS_DATA_FLOAT | FloatRequestBytes);
        if (got <= 0)
            break;
        position += got;
    }
    return msSince(start);
}

// The import's analysis job: the cut-off with the clipping count in one decoding pass.
double timeJob(const QString &file, int claimed, double secStart, double secStop)
{
    TFileAnalyzer job;
    job.setFilename(file);
    const auto start = nowMs();
    try {
        job.GetTriggerFrequency(claimed, secStart, secStop, Settings->AnalyzeClipping);
    } catch (const std::exception &) {
        // reported by the cut-off's own run
    }
    return msSince(start);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const QString &file, const std::exception &e)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
}

FileResult analyzeFile(const QString &file, const Options &o)
{
    FileResult r;
    const auto [secStart, secStop] = importWindow();
    {
        auto stream = qvbass::BassStream::createFile(file);
        r.claimed = o.claim > 0 ? o.claim : (stream ? stream->bitrateKbps() : 0);
    }
    // Read the file once so that every timing below starts from the page cache.
    {
        QFile f(file);
        if (OpenRegularFile(f, QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }
    std::vector<double> decodeMs, cutoffMs, clippingMs, jobMs;
    for (int run = 0; run < o.repeat; ++run) {
        const bool first = run == 0; // errors and results are reported once
        if (o.only == Options::Part::Job) {
            jobMs.push_back(timeJob(file, r.claimed, secStart, secStop));
            continue;
        }
        try {
            decodeMs.push_back(timePlainDecode(file, secStart, secStop));
        } catch (const std::exception &e) {
            decodeMs.push_back(0);
            if (first)
                report(file, e);
        }
        if (o.only == Options::Part::Decode)
            continue;

        TFileAnalyzer analyzer; // takes its modes from the settings store
        analyzer.setFilename(file);
        auto start = nowMs();
        try {
            const int cutoff = analyzer.GetTriggerFrequency(r.claimed, secStart, secStop);
            if (first)
                r.cutoff = cutoff;
        } catch (const std::exception &e) {
            if (first) {
                r.cutoff = ErrorResult;
                report(file, e);
            }
        }
        cutoffMs.push_back(msSince(start));
        if (first) {
            // The import's verdict; a cut-off below 1 Hz is not judged.
            const TBitrateVerdict verdict =
                judgeBitrate(r.cutoff, r.claimed, o.vbr, analyzer.SampleRate(), Settings->AggressiveMode());
            r.estimate = r.cutoff >= 1 ? verdict.estimate : 0;
            r.fake = verdict.fake;
        }

        start = nowMs();
        try {
            analyzer.GetClippingCount(secStart, secStop);
            if (first)
                r.clipping = analyzer.clippingCount();
        } catch (const std::exception &e) {
            if (first)
                report(file, e);
        }
        clippingMs.push_back(msSince(start));

        jobMs.push_back(timeJob(file, r.claimed, secStart, secStop));
    }
    r.decodeMs = median(decodeMs);
    r.cutoffMs = median(cutoffMs);
    r.clippingMs = median(clippingMs);
    r.jobMs = median(jobMs);
    return r;
}

QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

QString ratio(double part, double whole)
{
    return QString::number(whole > 0 ? part / whole : 0, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    // Logs and the settings database live in a private folder that goes away at the end.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    Options o;
    if (!parse(app.arguments(), o)) {
        std::fprintf(stderr, "usage: qv-analyze [--claim KBPS] [--vbr] [--aggressive | --normal] [--repeat N] [--cpu] "
                             "[--only job|decode] FILE...\n");
        return 2;
    }
    bench::ProgramStore store;
    const bool opened =
        store.open("qv-analyze", scratch.filePath(QStringLiteral("settings.db3")), [&o](TSettings &settings) {
            if (o.mode != Options::Mode::EmptyStore)
                settings.setAggressiveMode(o.mode == Options::Mode::Aggressive);
        });
    if (!opened)
        return 2;

    QTextStream out(stdout);
    FileResult sum;
    for (const QString &file : o.files) {
        const FileResult r = analyzeFile(file, o);
        out << r.claimed << '\t' << (o.vbr ? 1 : 0) << '\t' << r.cutoff << '\t' << r.estimate << '\t'
            << (r.fake ? 1 : 0) << '\t' << r.clipping << '\t' << ms(r.cutoffMs) << '\t' << ms(r.clippingMs) << '\t'
            << ms(r.jobMs) << '\t' << ms(r.decodeMs) << '\t' << ratio(r.jobMs, r.decodeMs) << '\t'
            << QString::number(peakMemoryMB(), 'f', 1) << '\t' << file << '\n';
        out.flush();
        sum.cutoffMs += r.cutoffMs;
        sum.clippingMs += r.clippingMs;
        sum.jobMs += r.jobMs;
        sum.decodeMs += r.decodeMs;
    }
    out << "total\t" << ratio(sum.jobMs, sum.decodeMs) << '\t' << ratio(sum.cutoffMs + sum.clippingMs, sum.decodeMs)
        << '\n';
    return 0;
}
