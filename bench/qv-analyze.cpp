// qv-analyze [--claim KBPS] [--vbr] [--aggressive | --normal] FILE...
//
// Runs the analysis on each file as the import does (the import's window: the whole file by
// default) and prints one tab-separated line per file:
//   claimed kbit/s, VBR 0/1, cut-off Hz (or the error result), estimated kbit/s, fake 0/1,
//   clipping count, cut-off analysis ms, clipping pass ms, plain-decode ms, peak memory MB, file
// Plain decoding is the audio layer decoding the same window to floats and nothing else, so
// (cut-off analysis ms / plain-decode ms) is the analysis' own cost. Errors go to stderr.
// Nothing is written outside a temporary folder, which is removed at the end.
//
// Settings: without a flag those of an empty settings store, as a first import runs (the
// analyser aggressive with the FHG pattern ignored, the estimate not aggressive);
// --aggressive as the settings dialog's aggressive box ticked (aggressive everywhere);
// --normal as the box unticked (analyser not aggressive, FHG pattern honoured, estimate not
// aggressive).

#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "platform/bass/BassStream.h"
#include "platform/files/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

struct Options {
    int claim = 0; // 0: the stream's own bitrate
    bool vbr = false;
    enum class Mode { EmptyStore, Aggressive, Normal } mode = Mode::EmptyStore;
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
    double decodeMs = 0;
};

constexpr int ErrorResult = -1; // what the analysis job stores for a failed analysis
constexpr int FloatRequestBytes = 200000;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    const auto start = std::chrono::steady_clock::now();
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
    try {
        r.decodeMs = timePlainDecode(file, secStart, secStop);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
    }

    TFileAnalyzer analyzer; // takes its modes from the settings store
    analyzer.setFilename(file);
    auto start = std::chrono::steady_clock::now();
    try {
        r.cutoff = analyzer.GetTriggerFrequency(r.claimed, secStart, secStop);
    } catch (const std::exception &e) {
        r.cutoff = ErrorResult;
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
    }
    r.cutoffMs = msSince(start);
    // The import's verdict; a cut-off below 1 Hz is not judged.
    const TBitrateVerdict verdict =
        judgeBitrate(r.cutoff, r.claimed, o.vbr, analyzer.SampleRate(), Settings->AggressiveMode());
    r.estimate = r.cutoff >= 1 ? verdict.estimate : 0;
    r.fake = verdict.fake;

    start = std::chrono::steady_clock::now();
    try {
        analyzer.GetClippingCount(secStart, secStop);
        r.clipping = analyzer.clippingCount();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
    }
    r.clippingMs = msSince(start);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // Logs and the settings database live in a private folder that goes away at the end.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    Options o;
    if (!parse(app.arguments(), o)) {
        std::fprintf(stderr, "usage: qv-analyze [--claim KBPS] [--vbr] [--aggressive | --normal] FILE...\n");
        return 2;
    }
    std::unique_ptr<TdmSqlite> db;
    std::unique_ptr<TSettings> settings;
    try {
        db = std::make_unique<TdmSqlite>(scratch.filePath(QStringLiteral("settings.db3")));
        dmSqlite = db.get();
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
        if (o.mode != Options::Mode::EmptyStore)
            settings->setAggressiveMode(o.mode == Options::Mode::Aggressive);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qv-analyze: %s\n", e.what());
        return 2;
    }

    QTextStream out(stdout);
    for (const QString &file : o.files) {
        const FileResult r = analyzeFile(file, o);
        out << r.claimed << '\t' << (o.vbr ? 1 : 0) << '\t' << r.cutoff << '\t' << r.estimate << '\t'
            << (r.fake ? 1 : 0) << '\t' << r.clipping << '\t' << QString::number(r.cutoffMs, 'f', 1) << '\t'
            << QString::number(r.clippingMs, 'f', 1) << '\t' << QString::number(r.decodeMs, 'f', 1) << '\t'
            << QString::number(peakMemoryMB(), 'f', 1) << '\t' << file << '\n';
        out.flush();
    }
    Settings = nullptr;
    return 0;
}
