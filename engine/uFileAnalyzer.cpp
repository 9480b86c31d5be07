/*
 * Measures the cut-off frequency, silences and clipping of an audio file through BASS. A
 * measurement opens the stream, fixes the window in seconds and bytes, decodes it as FFT frames
 * into the TAnalysisFrames store, and hands that store to the detector chain and the band rules.
 * Clipping is counted from a tap on the same decoding pass or in a pass of its own. The window,
 * the stream's properties and the silence state live in members that a new run overwrites, so one
 * analyzer can do one measurement at a time. The cached variant wraps the measurement in database
 * steps on the UI thread.
 */
#include "engine/uFileAnalyzer.h"

#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"
#include "core/uManagedThread.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/BassAccess.h"
#include "engine/uClippingCounter.h"
#include "engine/uCutoffDecision.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

using namespace qvbass;

// Shared by all analyzers of the process and overwritten whenever one is constructed; a decoding
// loop reads it once at its start.
std::atomic<int> MaxBufferedFrames{20000};

namespace {

// The source name under which this code writes its log lines.
const QString LogSource = QStringLiteral("TFileAnalyzer");

constexpr double FrameBudget = 2000000.0 / 8.5;
constexpr int MaxConcurrentAnalyses = 4;
constexpr int FrameListCapacity = 10000;
constexpr int MaxConsecutiveReadErrors = 3;
constexpr auto ReadRetryDelay = std::chrono::milliseconds(50);
constexpr double SecondsPerDay = 86400.0;
constexpr int DefaultEdgeMS = 2000;
constexpr double MinWindowTail = 20.0; // a start beyond the song is pulled back this far before its end
constexpr double SilenceCutoffHz = 10000;
constexpr double SilenceReportSec = 10.0;
constexpr double SilenceDebugSec = 1.0;
// The clipping pass asks for this many bytes of float samples at a time.
constexpr std::int64_t ClippingRequestBytes = 200000;
// The window of a cut-off measured for the cache, unless the settings store holds another.
constexpr int DefaultCacheWindowStartSec = 60;
constexpr int DefaultCacheWindowEndSec = 180;

QString n2(double v)
{
    return FormatText(QStringLiteral("%1.2n"), {v});
}

void log(TLogLevel level, const QString &message)
{
    TLogger::writelogfile(LogSource, level, message);
}

} // namespace

int TFileAnalyzer::StoredFontSize()
{
    return TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("SpectrumFontSize"), 12);
}

// Draws on both the settings store and the Settings object, which must exist by the time an
// analyzer is made without explicit options.
TAnalyzerOptions TAnalyzerOptions::Stored()
{
    TAnalyzerOptions o;
    // The analyzer's own defaults, not those of the options object.
    o.Aggressive =
        TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AggressiveMode"), 1) != 0;
    o.AllowFHG =
        TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("SupportFHGEncoder"), 0) != 0;
    o.FontSize = TFileAnalyzer::StoredFontSize();
    o.ImageWidth = Settings->SpectrumWidth;
    o.ImageHeight = Settings->SpectrumHeight;
    o.MaxSongLenSpectrum = Settings->MaxSongLenSpectrum;
    o.FadeOutDurationMS = Settings->FadeOutDurationMS;
    o.MaxSilenceMS = Settings->MaxSilenceMS;
    return o;
}

TFileAnalyzer::TFileAnalyzer() : TFileAnalyzer(TAnalyzerOptions::Stored())
{
}

// Takes ownership of a store handed in, so that a caller can pass on one that was used before;
// without one it makes its own.
TFileAnalyzer::TFileAnalyzer(const TAnalyzerOptions &options, std::unique_ptr<TAnalysisFrames> frames)
    : FFrames(frames ? std::move(frames) : std::make_unique<TAnalysisFrames>())
{
    Faggressive = options.Aggressive;
    FAllowFHG = options.AllowFHG;
    FFontSize = options.FontSize;
    const int processors = std::clamp(GetProcessorCount(), 1, MaxConcurrentAnalyses);
    // The budget of about 235294 frames is split between analyses that may run side by side: with
    // four or more processors each gets 58823.
    MaxBufferedFrames = int(FrameBudget / processors);
    setDatafft(BASS_DATA_FFT2048);
    FImageWidth = options.ImageWidth;
    FImageHeight = options.ImageHeight;
    FMaxSongLenSpectrum = options.MaxSongLenSpectrum;
    FFadeOutDurationMS = options.FadeOutDurationMS;
    FMaxSilenceMS = options.MaxSilenceMS;
    // A store of an earlier analyzer still holds that one's results and its cancel flag.
    FFrames->Cancelled = nullptr;
    FFrames->ReleaseFrames();
    FFrames->ResetBandStats();
    FFrames->ResetCounters();
}

TFileAnalyzer::~TFileAnalyzer() = default;

// The extension alone decides about MP3; the content is not looked at.
void TFileAnalyzer::setFilename(const QString &name)
{
    Ffilename = name;
    FIsMp3 = name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive);
}

// Flag and bin count must change together: BASS fills the buffer according to the flag, while
// buffers and loops are sized by the count. The count is half the FFT length, 1024 for
// BASS_DATA_FFT2048.
void TFileAnalyzer::setDatafft(std::uint32_t flag)
{
    FDataFFT = flag;
    switch (flag) {
    case BASS_DATA_FFT256: FNumberFFT = 128; break;
    case BASS_DATA_FFT512: FNumberFFT = 256; break;
    case BASS_DATA_FFT1024: FNumberFFT = 512; break;
    case BASS_DATA_FFT2048: FNumberFFT = 1024; break;
    case BASS_DATA_FFT4096: FNumberFFT = 2048; break;
    case BASS_DATA_FFT8192: FNumberFFT = 4096; break;
    case BASS_DATA_FFT16384: FNumberFFT = 8192; break;
    case BASS_DATA_FFT32768: FNumberFFT = 16384; break;
    default: FNumberFFT = 128; break;
    }
}

// Throws if the file is missing or BASS cannot open it, so a caller gets a usable stream or none.
// The channel facts are read before the callback runs, which may therefore rely on them.
std::unique_ptr<BassStream> TFileAnalyzer::OpenStream(std::uint32_t flags)
{
    if (!FExistenceTested && !WideFileExistsEx(Ffilename)) {
        log(TLogLevel::INFO, QStringLiteral("File does not exist: ") + Ffilename);
        throw EQvError(QStringLiteral("FileAnalyzer: ") + Ffilename + QStringLiteral("does not exist."));
    }
    // Without a flag for individual channels BASS mixes all channels into one FFT, so a frame
    // holds one channel whatever the file has.
    FDecodedChannelCount = 1;
    auto stream = BassStream::createFile(Ffilename, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | flags);
    if (!stream)
        throw EQvError(Ffilename + QStringLiteral(": Channel could not be openend: ")
                       + TBassAccess::BassErrorMessage(BassErrorGetCode()));
    ReadChannelInfo(*stream);
    if (FOnStreamOpened)
        FOnStreamOpened(*stream);
    return stream;
}

void TFileAnalyzer::ReadChannelInfo(const BassStream &stream)
{
    const BassChannelInfo info = stream.info();
    FFrequency = info.freq;
    // Does not go below 22050 Hz: a file of 32000 Hz gets 22050, one of 48000 Hz gets 24000.
    FLogFrequency = std::max(info.freq, 44100) / 2.0;
    FMaxFrequency = info.freq / 2;
    FChannelCount = info.chans;
    // A format that reports no original resolution counts as 8 bits if the sample flag says so,
    // else as 16.
    FBPS = info.origres != 0 ? info.origres : ((info.flags & BASS_SAMPLE_8BITS) ? 8 : 16);
}

// Turns the requested marks into seconds, in FSecStart and FSecStop, and byte positions, in the
// returned window, and moves the stream to the start. A stop of 0 or less means the end of the
// song. A start between -99 and -1 is a percentage of the song, and the stop is then a duration.
// Throws if the start does not lie before the stop, except for songs too short to measure.
TAnalysisWindow TFileAnalyzer::SetAnalysisWindow(BassStream &stream, double secStart, double secStop)
{
    TAnalysisWindow w;
    w.Total = stream.length();
    const double fullLength = stream.bytesToSeconds(w.Total);
    FSongLength = std::min(fullLength, FMaxSongLenSpectrum * 60.0);

    // Edge zones where no silence counts; a negative stored duration counts as none.
    const int fadeOut = std::max(0, FFadeOutDurationMS);
    // The default of 2000 ms applies if no silence limit is set and the fade-out is under a
    // second: a fade-out of 500 ms gives 2000 without a limit, and 500 with one.
    const int edgeMS = (FMaxSilenceMS != 0 || fadeOut >= 1000) ? fadeOut : DefaultEdgeMS;
    const std::int64_t edgeBytes = stream.secondsToBytes(edgeMS / 1000.0);
    w.EdgeStart = edgeBytes;
    w.EdgeEnd = std::max<std::int64_t>(0, w.Total - edgeBytes);

    FSecStop = FSongLength;
    if (secStop <= 0) {
        w.Stop = w.Total;
    } else {
        w.Stop = stream.secondsToBytes(secStop);
        if (w.Stop == 0 || secStop > FSongLength)
            w.Stop = w.Total;
        else
            FSecStop = secStop;
    }
    // In a song of 100 s a start at 90 is pulled back to 80; a song shorter than 20 s starts at 0.
    // A percentage also ends up as 0 here and is worked out below.
    FSecStart = std::min(std::max(secStart, 0.0), std::max(FSongLength - MinWindowTail, 0.0));

    if (secStart > -99 && secStart < -1) { // percentage of the song
        FSecStart = std::abs(secStart / 100) * FSongLength;
        // For a song of 200 s, -30 with 60 gives 60 to 120 s. With -90 the start is 180 and the
        // stop is cut from 240 to 200; that leaves less than the 60 s asked for, so the start
        // moves back to 140.
        if (secStop > 0)
            FSecStop = FSecStart + secStop; // a duration here
        FSecStop = std::min(FSecStop, FSongLength);
        const double span = secStop > 0 ? secStop : MinWindowTail;
        if (span > FSecStop - FSecStart)
            FSecStart = std::max(0.0, FSecStop - span);
        // The byte position found above took secStop as a point in the song, so it has to be
        // worked out again.
        w.Stop = stream.secondsToBytes(FSecStop);
        if (w.Stop == 0 || FSecStop > FSongLength) {
            w.Stop = w.Total;
            FSecStop = FSongLength;
        }
    }

    if (FSecStart >= 0) {
        w.Start = stream.secondsToBytes(FSecStart);
        // A start beyond the decodable data leaves the stream at its end: the decoding loop
        // then ends at once and records how far the data really goes.
        stream.setPosition(w.Start);
    }
    // A song without considerable length is the caller's result (-2), not an invalid window.
    if (FSecStart >= FSecStop && FSongLength >= MinSongLength)
        throw EQvError(QStringLiteral("Invalid start/stop marks."));
    return w;
}

// Trades frequency resolution for frames in short songs. At 44100 Hz, 0.8 s holds 137 whole blocks
// of 256 samples but just 17 of 2048.
void TFileAnalyzer::ChooseFftSize()
{
    if (FSongLength < 1)
        setDatafft(BASS_DATA_FFT256);
    else if (FSongLength < 5)
        setDatafft(BASS_DATA_FFT512);
    else if (FSongLength < 10)
        setDatafft(BASS_DATA_FFT1024);
    else
        setDatafft(BASS_DATA_FFT2048);
}

void TFileAnalyzer::LogTimeslot() const
{
    log(TLogLevel::DEBUG,
        FormatText(QStringLiteral("Analysis timeslot set to %1.2n - %1.2n. Full songlength: %1.2n. FFT-Resolution: %d"),
                   {FSecStart, FSecStop, FSongLength, FNumberFFT}));
}

void TFileAnalyzer::ResetSilence()
{
    // The log and the longest silence belong to one run; left over, an old maximum would hide
    // shorter silences of the next file.
    FSilenceLog.clear();
    FMaxSilenceSec = 0;
    // Any value up to 0 means that no silence is running, so the -1 here and the 0 set by
    // TrackSilence are equal.
    FSilcenceStart = -1;
}

// Fills the store for one window. Returns false if the song is too short, in which case nothing
// was decoded; errors in opening or reading are thrown.
bool TFileAnalyzer::AcquireFrames(double secStart, double secStop, bool countClipping)
{
    if (countClipping) {
        FClippingCount = 0;
        FClippingPercentage = 0;
    }
    ResetSilence();
    FFrames->ResetBandStats();
    FFrames->ReleaseFrames();
    FActualLength = 0;
    FCancelled = false;
    const std::uint32_t savedFft = FDataFFT;
    // ChooseFftSize may pick a shorter FFT for this song. The caller's choice returns on every way
    // out, so code that runs afterwards must take the bin count and bin width from the store, not
    // from FNumberFFT.
    auto restoreFft = qScopeGuard([&] { setDatafft(savedFft); });

    std::optional<TClippingCounter> clipping; // outlives the stream whose tap feeds it
    auto stream = OpenStream();
    // Once the stream is open, the progress event hears of the end however the analysis ends.
    auto endProgress = qScopeGuard([&] {
        if (!FOnProgress)
            return;
        // The guard runs in a destructor, where an exception that escaped would end the process.
        // It is declared after the stream, so the callback comes before the stream is closed.
        try {
            FOnProgress(-1, -1);
        } catch (...) {
        }
    });
    const TAnalysisWindow window = SetAnalysisWindow(*stream, secStart, secStop);
    // The decoded length is the header's full length unless decoding ends early; the length
    // cap only bounds the window and the images.
    FActualLength = stream->bytesToSeconds(window.Total) / SecondsPerDay;
    ChooseFftSize();
    if (FSongLength < MinSongLength) {
        log(TLogLevel::INFO, FormatText(QStringLiteral("Song has no considerable length: %1.2n"), {FSongLength}));
        return false;
    }
    LogTimeslot();

    TAnalysisFrames &frames = *FFrames;
    // The store needs rate, bin count and channel count before its band limits are set and the
    // first frame is counted.
    frames.SampleRate = FFrequency;
    frames.NumberFFT = FNumberFFT;
    frames.DecodedChannelCount = FDecodedChannelCount;
    frames.Aggressive = Faggressive;
    // The store keeps a pointer into this object, so it must not consult the flag once the
    // analyzer is gone; the constructor clears the pointer in a store it takes over.
    frames.Cancelled = &FCancelled;
    frames.SetBandLimits();
    if (countClipping) {
        // The samples the FFT frames are made of, up to the window's stop: the last frame may
        // reach beyond it, the clipping pass never does.
        clipping.emplace(FBPS, (window.Stop - window.Start) / std::int64_t(sizeof(float)));
        // The tap is fed while DecodeFrames pulls its FFT data, so one pass over the file serves
        // both measurements. It holds the counter by reference, hence the order of the
        // declarations above.
        stream->setSampleTap([&clipping](const BassStream::SampleBlock &block) {
            // Most blocks hold no sample near full scale, which their peak tells at once.
            const std::int64_t samples = block.planes.empty() ? std::int64_t(block.interleaved.size())
                                                              : block.frames * std::int64_t(block.planes.size());
            if (clipping->addIfUnclipped(block.peak, samples))
                return;
            if (block.planes.empty())
                clipping->add(block.interleaved);
            else
                clipping->addPlanes(block.planes, block.frames);
        });
    }
    DecodeFrames(*stream, window);
    // Closes the band averages and variances after the last frame; the band rules read them later.
    frames.FinishBandStatistics();
    if (clipping) {
        FClippingCount = clipping->longestRun();
        FClippingPercentage = clipping->share();
    }
    return true;
}

// Decides how a read loop goes on: false means the data has ended, true means try again after a
// short pause. The third failure in a row throws. The caller sets the counter back to 0 after a
// good read, so failures scattered over a long file do not add up.
bool TFileAnalyzer::HandleReadFailure(int &errors, std::int64_t position, std::int64_t stop)
{
    ++errors;
    const int code = BassErrorGetCode();
    if (code == BASS_ERROR_ENDED)
        return false;
    const QString detail = QStringLiteral("Could not get data from channel: ") + TBassAccess::BassErrorMessage(code)
                           + QStringLiteral(", position: ") + QString::number(position)
                           + QStringLiteral(", totalsize: ") + QString::number(stop);
    log(TLogLevel::INFO, Ffilename + QStringLiteral(": ") + detail);
    if (errors >= MaxConsecutiveReadErrors)
        throw EQvError(detail);
    std::this_thread::sleep_for(ReadRetryDelay);
    return true;
}

// Feeds the store frame by frame until the window's stop, the end of the data or a cancel.
// Progress is reported before the cancel flag is tested, so a cancel made in the callback takes
// effect before the next read.
void TFileAnalyzer::DecodeFrames(BassStream &stream, const TAnalysisWindow &window)
{
    TAnalysisFrames &frames = *FFrames;
    frames.ResetCounters();
    if (FAllowFHG)
        frames.GatedFrames.reserve(FrameListCapacity);

    const size_t frameFloats = size_t(FNumberFFT) * size_t(FDecodedChannelCount);
    // A negative limit counts as 0: no frame is kept and none enters the variances, while presence
    // and cut-offs are still counted.
    const std::int64_t keepLimit = std::max(0, MaxBufferedFrames.load());
    std::int64_t frameIndex = 0;
    std::int64_t position = window.Start;
    int errors = 0;
    // Whether any frame of the whole window held sound.
    bool audible = false;
    // One buffer serves the whole loop; a frame that has to outlive its turn is copied into the
    // store.
    std::vector<float> frame(frameFloats);
    while (position < window.Stop) {
        if (FOnProgress)
            FOnProgress(position - window.Start, window.Stop - window.Start);
        if (FCancelled)
            break;
        const std::int64_t got = stream.getData(frame.data(), FDataFFT);
        if (got <= 0) {
            FActualLength = stream.bytesToSeconds(stream.position()) / SecondsPerDay;
            if (!HandleReadFailure(errors, position, window.Stop))
                break;
            continue;
        }
        errors = 0;
        // Frames within the budget count towards the variances (gathered in this pass, so no
        // raw copy is kept) and, when the FHG recount may need them, are kept gated.
        const bool keep = frameIndex++ < keepLimit;
        // Raw presence and band averages must come before the gate, which changes the frame;
        // presence, cut-off and silence are judged on the gated frame.
        frames.CountRawPresence(frame, 0);
        frames.AddBandAverages(frame, 0, keep);
        frames.ApplyNoiseGate(frame, 0);
        frames.CountPresence(frame, 0);
        position += got;
        const int cutoff = frames.GetFrameCutoff(frame, 0);
        // Once a frame was audible the test is skipped here, as the answer can no longer change.
        audible = audible || !IsSilentFrame(frame, 0, cutoff);
        // Silence inside the edge zones is not tracked. One that still runs when the end zone
        // begins is therefore never closed and goes unreported.
        if (window.EdgeStart < position && position < window.EdgeEnd)
            ReportSilence(stream, frame, position, cutoff);
        frames.AddFrameCutoff(0, cutoff);
        if (keep && FAllowFHG)
            frames.GatedFrames.push_back(frame);
    }
    // Needs the whole file, read without a cancel: silence in a partial window says nothing about
    // the rest of the song.
    if (!audible && frameIndex > 0 && !FCancelled && window.Start == 0 && window.Stop == window.Total)
        ReportWhollySilent(stream, position);
}

bool TFileAnalyzer::IsSilentFrame(std::span<const float> frame, int channel, int frameCutoff) const
{
    // A frame that reaches 10 kHz has sound, and the sum below can be saved.
    if (frameCutoff >= SilenceCutoffHz)
        return false;
    // Mean level below 10 kHz; at low sample rates 10 kHz lies above the last bin.
    const TAnalysisFrames &frames = *FFrames;
    // With bins of 21.55 Hz this is 463; the cap by the frame's size keeps the index inside the
    // buffer.
    const int bins = std::min(int(SilenceCutoffHz / frames.GetBinWidth()), frames.NumberFFT);
    double sum = 0;
    for (int i = 0; i < bins; ++i)
        sum += frame[size_t(channel) + size_t(i) * size_t(frames.DecodedChannelCount)];
    const double level = bins > 0 ? sum / bins : 0;
    return level <= AudibleLevel;
}

// Follows one silence across calls through FSilcenceStart. A silent frame opens it or lets it run
// on; the next audible frame closes it and gets its length in seconds, provided it beats the
// longest so far. Silences of 3, 2 and 5 s thus return 3, 0 and 5.
double TFileAnalyzer::TrackSilence(const BassStream &stream, std::span<const float> frame, int channel,
                                   std::int64_t position, int frameCutoff)
{
    if (IsSilentFrame(frame, channel, frameCutoff)) {
        // The position is taken after the frame was read and is therefore above 0, which leaves 0
        // free to mean none.
        if (FSilcenceStart <= 0)
            FSilcenceStart = position;
        return 0;
    }
    if (FSilcenceStart <= 0)
        return 0;
    const double duration = stream.bytesToSeconds(position) - stream.bytesToSeconds(FSilcenceStart);
    FSilcenceStart = 0;
    if (duration <= FMaxSilenceSec)
        return 0;
    FMaxSilenceSec = duration;
    return duration;
}

void TFileAnalyzer::ReportSilence(const BassStream &stream, std::span<const float> frame, std::int64_t position,
                                  int frameCutoff)
{
    // The time logged is the point where sound resumes, not where the silence began.
    LogSilence(stream.bytesToSeconds(position), TrackSilence(stream, frame, 0, position, frameCutoff));
}

void TFileAnalyzer::ReportWhollySilent(const BassStream &stream, std::int64_t end)
{
    // A silence that runs to the end of a song is no fault; one that is the whole song is.
    const double d = stream.bytesToSeconds(end);
    // A silence of at least this length was already found, so nothing is logged a second time.
    if (d <= FMaxSilenceSec)
        return;
    FMaxSilenceSec = d;
    LogSilence(d, d);
}

// Called for nearly every frame, mostly with a duration of 0, which returns at once. With a limit
// of 3000 ms a silence of 4 s is reported and one of 2 s goes to the debug log. Without a limit 5
// s is a debug line, and anything over 10 s is reported either way.
void TFileAnalyzer::LogSilence(double time, double d)
{
    const bool overOption = FMaxSilenceMS > 0 && d > FMaxSilenceMS / 1000.0;
    const bool report = overOption || d > SilenceReportSec;
    if (!report && d <= SilenceDebugSec)
        return;
    const QString message = FormatText(
        QStringLiteral("Silence part found for %s at position %1.2n sec, duration: %1.2n sec"), {Ffilename, time, d});
    if (report) {
        // One tab-separated line: file name, position and duration, both with two decimals.
        FSilenceLog.append(Ffilename + QLatin1Char('\t') + n2(time) + QLatin1Char('\t') + n2(d));
        log(TLogLevel::INFO, message);
    } else {
        log(TLogLevel::DEBUG, message);
    }
}

// Counts clipping in a pass of its own over plain float samples, without FFT or frame store. Takes
// the same marks as the frequency measurement. For a song too short to measure both results stay
// 0.
void TFileAnalyzer::GetClippingCount(double secStart, double secStop)
{
    FClippingCount = 0;
    FClippingPercentage = 0;
    auto stream = OpenStream();
    const TAnalysisWindow window = SetAnalysisWindow(*stream, secStart, secStop);
    if (FSongLength < MinSongLength) {
        log(TLogLevel::INFO, FormatText(QStringLiteral("Song has no considerable length: %1.2n"), {FSongLength}));
        return;
    }
    LogTimeslot();

    const std::int64_t frameBytes = std::int64_t(FChannelCount) * std::int64_t(sizeof(float));
    // Rounded down to whole sample frames: six channels take 24 bytes per frame, so 200000 becomes
    // 199992.
    const std::int64_t wholeRequest = ClippingRequestBytes / frameBytes * frameBytes;
    std::vector<float> buffer(size_t(ClippingRequestBytes / sizeof(float)));
    TClippingCounter counter(FBPS, (window.Stop - window.Start) / std::int64_t(sizeof(float)));
    std::int64_t position = window.Start;
    int errors = 0;
    while (position < window.Stop && !FCancelled) {
        // Never past the window's stop; whole sample frames only.
        const std::int64_t request =
            std::min(wholeRequest, (window.Stop - position + frameBytes - 1) / frameBytes * frameBytes);
        // For plain samples BASS expects the byte count in the same argument as the flag; the
        // request is small enough not to touch the flag's bits.
        const std::int64_t got = stream->getData(buffer.data(), BASS_DATA_FLOAT | std::uint32_t(request));
        if (got <= 0) {
            if (!HandleReadFailure(errors, position, window.Stop))
                break;
            continue;
        }
        errors = 0;
        counter.add({buffer.data(), size_t(got / std::int64_t(sizeof(float)))});
        // Brought up to date after each block, so the run found so far stands even if a later read
        // throws; the share is set at the end.
        FClippingCount = counter.longestRun();
        position += got;
        if (got < request) // the stream ended inside this read
            break;
    }
    FClippingPercentage = counter.share();
}

int TFileAnalyzer::GetTriggerFrequency(int claimedBitrate, double secStart, double secStop, bool countClipping)
{
    return GetTriggerFrequency([claimedBitrate] { return claimedBitrate; }, secStart, secStop, countClipping);
}

// Measures the window and returns the cut-off in Hz, or NoConsiderableLength for a song that is
// too short. The claimed bitrate is asked for after decoding, so the callback may use what the
// open stream revealed; for a song that is too short it is not called.
int TFileAnalyzer::GetTriggerFrequency(const std::function<int()> &claimedBitrateOfStream, double secStart,
                                       double secStop, bool countClipping)
{
    FHasHole = false;
    log(TLogLevel::DEBUG, (Faggressive ? QStringLiteral("Analyzing frequency (aggressive) for ")
                                       : QStringLiteral("Analyzing frequency (non-aggressive) for "))
                              + Ffilename + QStringLiteral("..."));
    // The kept frames go, however the measurement ends.
    auto release = qScopeGuard([this] { ReleaseFrames(); });
    int result = NoConsiderableLength;
    if (AcquireFrames(secStart, secStop, countClipping)) {
        const int claimedBitrate = claimedBitrateOfStream();
        TAnalysisFrames &frames = *FFrames;
        const TDetectorChainResult chain = RunDetectorChain(frames, claimedBitrate, FAllowFHG, currentUserCutoff(),
                                                            [](const QString &line) { log(TLogLevel::DEBUG, line); });
        // The kept frames go before the band rules, which need just the band statistics and the
        // bin width.
        ReleaseFrames();
        FHasHole = chain.hasHole;
        // The bin width comes from the store, because the FFT size of the analyzer has been
        // restored by now.
        result = ApplyBandRules(chain.cutoff, claimedBitrate, BandLevelsOf(frames), frames.GetBinWidth(),
                                BandRuleLowerBound(FFrequency, claimedBitrate), Faggressive);
    }
    if (TLogger::GetLogLevel() == TLogLevel::DEBUG)
        log(TLogLevel::DEBUG, QStringLiteral("Computed frequency ") + QString::number(result) + QStringLiteral(" (")
                                  + Ffilename + QStringLiteral(")"));
    return result;
}

// Looks the cut-off up in the database, measures it if there is none and stores the new value. The
// database is touched in two separate steps on the UI thread; the long measurement between them
// runs on the calling thread.
int TFileAnalyzer::GetCachedTriggerFrequency()
{
    // The database (the settings store included) belongs to the UI thread; nothing may leave
    // the handed-over step.
    int claimedBitrate = 0;
    double secStart = DefaultCacheWindowStartSec;
    double secStop = DefaultCacheWindowEndSec;
    // The lambda writes to local variables, so the call must not return before it has run. An
    // exception counts as a cache miss, and a mark not read by then keeps its default.
    TManagedThread::RunOnUiThread([&] {
        try {
            FTriggerFrequencyFromDB = dmSqlite ? dmSqlite->GetTriggerFrequency(Ffilename, &claimedBitrate) : -1;
            secStart = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisStartSec"),
                                                       DefaultCacheWindowStartSec);
            secStop = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisEndSec"),
                                                      DefaultCacheWindowEndSec);
        } catch (const std::exception &) {
            FTriggerFrequencyFromDB = -1;
        }
    });
    // A stored 0 is a row not analysed yet, not a cut-off at 0 Hz.
    if (FTriggerFrequencyFromDB > 0)
        return FTriggerFrequencyFromDB;

    int result;
    {
        // The measurement runs without progress events. The callback is set to null explicitly,
        // since a moved-from one need not test as empty, and the guard puts it back even if the
        // measurement throws.
        TOnMP3Progress detached = std::move(FOnProgress);
        FOnProgress = nullptr;
        auto restore = qScopeGuard([&] { FOnProgress = std::move(detached); });
        // The row's own claim, so that the claim-dependent band rules act as in the import.
        result = GetTriggerFrequency(claimedBitrate, secStart, secStop);
    }
    // Negative results are codes such as the one for a short song and are not cached, so the next
    // call measures again.
    if (result >= 0) {
        TManagedThread::RunOnUiThread([&] {
            try {
                if (dmSqlite)
                    dmSqlite->updateTriggerFrequency(Ffilename, result);
            } catch (const std::exception &) {
                // The measurement stands; only its cache entry is lost.
            }
        });
    }
    return result;
}

int TFileAnalyzer::estimateBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive)
{
    // The leading :: is needed: without it the name would find this method and call itself without
    // end.
    return ::estimateBitrate(frequency, claimedBitrate, isVbr, sampleRate, aggressive);
}
