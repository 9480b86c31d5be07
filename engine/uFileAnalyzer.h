#pragma once
// The analysis engine: one object per job and worker thread, never shared between threads.
// It decodes a time window of a file through the audio layer into FFT frames and builds from
// them the presence histograms, band statistics and per-frame cut-offs (TAnalysisFrames), from
// which the detector chain and the band rules (engine/uCutoffDecision.h) find the cut-off; it
// also tracks silences during that loop, and counts clipped samples either in the same loop
// (from the decoded samples the frames are made of) or in a pass of its own.

#include "engine/uAnalysisFrames.h"
#include "engine/uColorTable.h"
#include "engine/uSpectrogramLayout.h"
#include "platform/bass/BassStream.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Progress of a decoding loop: (bytes done, bytes of the window) before each frame, (-1, -1)
// at its end. Byte counts are 64-bit: long or high-rate files exceed 4 GiB of float data.
using TOnMP3Progress = std::function<void(std::int64_t progress, std::int64_t maxcount)>;

// How many frames one analysis keeps for its second passes; every analyzer's creation sets it
// from the processor count (the budget is shared by at most four concurrent analyses).
extern std::atomic<int> MaxBufferedFrames;

// Byte positions of an analysis window in the decoded float stream.
struct TAnalysisWindow {
    std::int64_t Total = 0; // length of the stream
    std::int64_t Start = 0;
    std::int64_t Stop = 0;
    std::int64_t EdgeStart = 0; // silences count only between EdgeStart and EdgeEnd
    std::int64_t EdgeEnd = 0;
};

// What an analyzer takes from the settings when it is made. Read on the UI thread: the settings
// store and the options object belong to it, and the options may change while a job runs.
struct TAnalyzerOptions {
    bool Aggressive = true;
    bool AllowFHG = false;
    int FontSize = 12;
    int ImageWidth = 0;
    int ImageHeight = 0;
    int MaxSongLenSpectrum = 30;
    int FadeOutDurationMS = 0;
    int MaxSilenceMS = 0;

    static TAnalyzerOptions Stored();
};

class TFileAnalyzer {
public:
    // A song shorter than this has no considerable length: the analysis result is -2.
    static constexpr double MinSongLength = 0.001;
    static constexpr int NoConsiderableLength = -2;

    // With the stored options: UI thread.
    TFileAnalyzer();
    // frames: the frame store of a spent analyzer (TakeFrameStore), cleared here; none: a new one.
    explicit TFileAnalyzer(const TAnalyzerOptions &options, std::unique_ptr<TAnalysisFrames> frames = nullptr);
    ~TFileAnalyzer();
    TFileAnalyzer(const TFileAnalyzer &) = delete;
    TFileAnalyzer &operator=(const TFileAnalyzer &) = delete;

    QString filename() const { return Ffilename; }
    void setFilename(const QString &name);
    // The caller has just found the file present: opening it does not test that again (the
    // test runs on a thread of its own, whose start the analysis job would wait for twice).
    void setExistenceTested() { FExistenceTested = true; }
    bool isMp3() const { return FIsMp3; }
    std::uint32_t datafft() const { return FDataFFT; }
    void setDatafft(std::uint32_t flag);
    int NumberFFT() const { return FNumberFFT; }
    bool aggressive() const { return Faggressive; }
    void setAggressive(bool value) { Faggressive = value; }
    bool AllowFHG() const { return FAllowFHG; }
    int FontSize() const { return FFontSize; }
    // The point size of the images' texts that the settings give.
    static int StoredFontSize();
    int ImageWidth() const { return FImageWidth; }
    int ImageHeight() const { return FImageHeight; }
    void setOnProgress(TOnMP3Progress handler) { FOnProgress = std::move(handler); }
    const TOnMP3Progress &OnProgress() const { return FOnProgress; }
    // May be called from any thread: the running loop stops before its next frame.
    void cancel() { FCancelled = true; }
    bool cancelled() const { return FCancelled; }

    // Facts of the last opened stream and window.
    int SampleRate() const { return FFrequency; }
    double LogFrequency() const { return FLogFrequency; }
    int MaxFrequency() const { return FMaxFrequency; }
    int ChannelCount() const { return FChannelCount; }
    int bps() const { return FBPS; }
    double SongLength() const { return FSongLength; }
    double SecStart() const { return FSecStart; }
    double SecStop() const { return FSecStop; }

    // Results of the last analysis and clipping count.
    double ActualLentgh() const { return FActualLength; } // decoded length in days
    double maxSilenceSec() const { return FMaxSilenceSec; }
    const QStringList &SilenceLog() const { return FSilenceLog; }
    int clippingCount() const { return FClippingCount; }
    double clippingPercentage() const { return FClippingPercentage; }

    // Cut-off frequency in Hz of the window (the arguments of AcquireFrames), found by the
    // detector chain and the band rules; -2 when the song has no considerable length.
    // claimedBitrate is what the file declares (lossless files far more than 320 kbit/s).
    // Failures raise EQvError. Side results: HasHole, ActualLentgh, the silences, bps, and with
    // countClipping the clipping figures of GetClippingCount over the same window, counted in
    // the same decoding pass (left at 0 when the analysis fails).
    int GetTriggerFrequency(int claimedBitrate, double secStart, double secStop, bool countClipping = false);
    // The same with the claimed bitrate asked for once the file's stream is open, for a caller
    // that learns it from that stream (setOnStreamOpened).
    int GetTriggerFrequency(const std::function<int()> &claimedBitrate, double secStart, double secStop,
                            bool countClipping = false);
    // Called with each stream OpenStream opens, before anything is decoded from it beyond
    // what opening does.
    void setOnStreamOpened(std::function<void(const qvbass::BassStream &)> handler)
    {
        FOnStreamOpened = std::move(handler);
    }
    // The cut-off stored for the file, else one measured now over the window of the stored
    // "AnalysisStartSec" / "AnalysisEndSec" with the row's claimed bitrate, and then stored.
    int GetCachedTriggerFrequency();
    // The bitrate the file really carries (see core/uBitrateEstimate.h); negative: a transcode.
    static int estimateBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive);
    bool HasHole() const { return FHasHole; }

    // Opens the file, fixes the window (secStop <= 0: to the end; -99 < secStart < -1: a
    // percentage of the song) and the FFT size, and runs the decoding loop, filling Frames().
    // False, after logging, when the song has no considerable length (the result -2).
    // Failures (missing file, stream, invalid window, repeated read errors) raise EQvError.
    // The FFT size in force before is restored at the end; the frames stay until ReleaseFrames.
    // countClipping: see GetTriggerFrequency.
    bool AcquireFrames(double secStart, double secStop, bool countClipping = false);
    TAnalysisFrames &Frames() { return *FFrames; }
    const TAnalysisFrames &Frames() const { return *FFrames; }
    void ReleaseFrames() { FFrames->ReleaseFrames(); }
    // Hands the frame store over to a later analyzer, so that its mapped histograms are neither
    // unmapped nor mapped again; this analyzer must not be used any more.
    std::unique_ptr<TAnalysisFrames> TakeFrameStore() { return std::move(FFrames); }

    // Longest run of clipped samples and the share of clipped samples in the window.
    void GetClippingCount(double secStart, double secStop);

    // Renders the spectrogram of the file from secStart to its end (at most
    // Settings.MaxSongLenSpectrum minutes; secStop is not used) into imageFileName, PNG or JPEG
    // by its extension, and the overlay by the image options. Returns the number of images
    // written: 0 when the analyzer was cancelled before or during the rendering.
    // defaultTriggerFQ is the cut-off line in Hz (negative: not measured). Defined with the
    // renderer in uSpectrogram.cpp.
    int saveSpectogram(const QString &imageFileName, bool separateChannels, double secStart, double secStop,
                       int defaultTriggerFQ);
    TSpectrogramOptions &ImageOptions() { return FImageOptions; }
    const TSpectrogramLayout &ImageLayout() const { return FImageLayout; }
    const QStringList &SavedImages() const { return FSavedImages; }
    bool saveAsPng() const { return FsaveAsPng; }
    bool saveAsJpeg() const { return FsaveAsJpeg; }
    // The process-wide colour table of the images.
    static void loadColors(const QString &filename) { TColorTable::LoadFromFile(filename); }
    static void loadDefaultColors() { TColorTable::LoadDefaults(); }

    // Building blocks of the analysis and the images.
    std::unique_ptr<qvbass::BassStream> OpenStream(std::uint32_t flags = 0);
    void ReadChannelInfo(const qvbass::BassStream &stream);
    TAnalysisWindow SetAnalysisWindow(qvbass::BassStream &stream, double secStart, double secStop);
    // FFT size by song length: 128 bins under 1 s, 256 under 5 s, 512 under 10 s, else 1024.
    void ChooseFftSize();
    void ResetSilence();
    // Called once per frame of the analysis: the duration of a silence that has just ended
    // when it is the longest so far, else 0.
    double TrackSilence(const qvbass::BassStream &stream, std::span<const float> frame, int channel,
                        std::int64_t position, int frameCutoff);

private:
    void DecodeFrames(qvbass::BassStream &stream, const TAnalysisWindow &window);
    void ReportSilence(const qvbass::BassStream &stream, std::span<const float> frame, std::int64_t position,
                       int frameCutoff);
    // A file without one audible frame: its whole decoded length (up to end) is its silence.
    void ReportWhollySilent(const qvbass::BassStream &stream, std::int64_t end);
    // Logs a silence of d seconds that ended at time, and lists it when it is to be reported.
    void LogSilence(double time, double d);
    // Whether a frame's level below 10 kHz is inaudible (never with a cut-off at or above it).
    bool IsSilentFrame(std::span<const float> frame, int channel, int frameCutoff) const;
    void LogTimeslot() const;
    // Logs and, on the third failure in a row, raises; code 45 (end of stream) returns false.
    bool HandleReadFailure(int &errors, std::int64_t position, std::int64_t stop);

    QString Ffilename;
    std::uint32_t FDataFFT = qvbass::BASS_DATA_FFT2048;
    int FNumberFFT = 1024;
    int FFrequency = 44100;
    double FLogFrequency = 22050;
    int FMaxFrequency = 22050;
    int FImageWidth = 0;
    int FImageHeight = 0;
    // Options the worker needs, taken on the UI thread when the analyzer is made: the options
    // object belongs to that thread and may change while a job runs.
    int FMaxSongLenSpectrum = 30;
    int FFadeOutDurationMS = 0;
    int FMaxSilenceMS = 0;
    double FSongLength = 0;
    int FChannelCount = 0;
    int FDecodedChannelCount = 1;
    TOnMP3Progress FOnProgress;
    std::function<void(const qvbass::BassStream &)> FOnStreamOpened;
    bool FExistenceTested = false;
    double FSecStart = 0;
    double FSecStop = 0;
    std::unique_ptr<TAnalysisFrames> FFrames;
    bool FIsMp3 = true;
    bool Faggressive = true;
    bool FAllowFHG = false;
    int FFontSize = 12;
    double FMaxSilenceSec = 0;
    int FClippingCount = 0;
    double FClippingPercentage = 0;
    std::atomic<bool> FCancelled{false};
    double FActualLength = 0;
    bool FHasHole = false;
    int FTriggerFrequencyFromDB = -1;
    std::int64_t FSilcenceStart = -1;
    QStringList FSilenceLog;
    int FBPS = 16;
    TSpectrogramOptions FImageOptions;
    TSpectrogramLayout FImageLayout;
    QStringList FSavedImages;
    bool FsaveAsPng = false;
    bool FsaveAsJpeg = false;
};
