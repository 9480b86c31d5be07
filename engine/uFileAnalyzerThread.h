#pragma once
// Analysis and spectrogram-image jobs of the worker pool. Each worker owns one TFileAnalyzer,
// runs it on its own thread and keeps the results on itself until its manager hands the
// finished worker to the job's completion callback on the UI thread.
//
// Images are rendered on the worker (QImage and QPainter are safe there, the colour table is
// read from a snapshot); only the cached cut-off goes through the database, on the UI thread.

#include "core/uManagedThread.h"
#include "core/uThreadManager.h"
#include "engine/BassAccess.h"
#include "engine/uAnalyzerPool.h"
#include "engine/uFileAnalyzer.h"

#include <QString>
#include <atomic>
#include <memory>

class TFileAnalyzerThreadBase : public TManagedThread {
public:
    // Creates the analyzer here, on the UI thread: its creation reads the settings store, unless
    // it comes from the pool, which then gets its frame store back when the worker is freed.
    TFileAnalyzerThreadBase(const QString &id, const QString &filename, TThreadEndEvent onTerminate,
                            TOnMP3Progress onProgress, std::shared_ptr<TAnalyzerPool> pool = nullptr);
    ~TFileAnalyzerThreadBase() override;

    // Stops a running analysis or image at its next frame; any thread.
    void cancel();
    bool cancelled() const { return FCancelled; }
    TFileAnalyzer &Analyzer() { return *FAnalyzer; }
    const QString &errormessage() const { return FErrorMessage; }
    int result() const { return FResult; }
    int trackid() const { return FTrackID; }
    // Last progress relayed.
    std::int64_t progress() const { return Fprogress; }
    std::int64_t maxProgress() const { return FMaxProgress; }

    // UI thread only. Clearing it detaches the relay for good: the worker reports nothing more.
    void setOnProgress(TOnMP3Progress value);

protected:
    void TerminatedSet() override { cancel(); }
    // Records a failure of the job's body: result -1 and the message for the completion.
    void Failed(const QString &caption, const std::exception *e);

    std::atomic<std::int64_t> Fprogress{0};
    std::atomic<std::int64_t> FMaxProgress{0};
    std::atomic<bool> FCancelled{false};
    std::unique_ptr<TFileAnalyzer> FAnalyzer;
    QString FErrorMessage;
    int FResult = 0;
    double FsecStart = 0;
    double FsecStop = 0;
    bool FseparateChannels = false;
    int FTrackID = 0;

private:
    void OnAnalyzerProgress(std::int64_t progress, std::int64_t maxcount);

    TOnMP3Progress FOnProgress;                 // read and written on the UI thread only
    std::atomic<bool> FProgressAttached{false}; // lets the worker skip hand-overs nobody wants
    std::shared_ptr<TAnalyzerPool> FPool;
};

// One cut-off, silence and clipping analysis. Job: Param the audio file, Param2 "X" skips the
// analysis (result 0), IntegerParam the claimed bitrate in kbps.
class TCalcTriggerFequencyThread : public TFileAnalyzerThreadBase {
public:
    static inline const QString SkipMarker = QStringLiteral("X");

    TCalcTriggerFequencyThread(const IThreadInfo &job, TThreadEndEvent onTerminate, TOnMP3Progress onProgress,
                               bool analyzeClipping, double secStart, double secStop,
                               std::shared_ptr<TAnalyzerPool> pool = nullptr);

    double ActualLength() const { return FActualLength; } // days
    double MaxSilenceSec() const { return FMaxSilenceSec; }
    // The silence lines, each ended by CR LF; empty without a silence.
    const QString &silenceLog() const { return FSilenceLog; }
    double ClippingPercentage() const { return FClippingPercentage; }
    bool HasHole() const { return FHasHole; }
    int ClippingCount() const { return FClippingCount; }
    int bps() const { return FBPS; }
    bool SkipCalculation() const { return FSkipCalculation; }
    // The facts of the file's stream, from the analysis' own open of it (a job told to skip the
    // analysis opens the file for them alone), so that the import opens each file once; a file
    // that did not open gives an empty record's.
    const TBassAccess::TStreamFacts &streamFacts() const { return FStreamFacts; }

protected:
    void Execute() override;

private:
    void Analyze();
    void CopyResults();
    // The stream's own bitrate once it is open, else the one the job was given.
    int ClaimedBitrate() const { return FStreamOpened ? FStreamFacts.bitrate : FClaimedBitrate; }

    double FActualLength = 0;
    QString FFilename;
    int FClaimedBitrate = 0;
    double FMaxSilenceSec = 0;
    QString FSilenceLog;
    double FClippingPercentage = 0;
    bool FHasHole = false;
    int FClippingCount = 0;
    bool FAnalyzeClipping = false;
    int FBPS = 0;
    bool FSkipCalculation = false;
    TBassAccess::TStreamFacts FStreamFacts = TBassAccess::StreamFacts(nullptr);
    bool FStreamOpened = false;
};

// One spectrogram image; result is the number of images written, or -1.
class TSaveSpectogramThread : public TFileAnalyzerThreadBase {
public:
    // unifiedSpectrum merges the overlay into the image and writes no separate overlay file.
    TSaveSpectogramThread(const QString &id, const QString &filename, const QString &imageFilename,
                          TThreadEndEvent onTerminate, TOnMP3Progress onProgress, bool separateChannels,
                          double secStart, double secStop, bool unifiedSpectrum);

    const QString &ImageFilename() const { return FimageFileName; }
    bool isDisconnected() const { return FIsDisconnected; }
    void setIsDisconnected(bool value) { FIsDisconnected = value; }

protected:
    void Execute() override;

private:
    QString FimageFileName;
    std::atomic<bool> FIsDisconnected{false};
    QString FFileName;
};

class TCalcTriggerFequencyManager : public TThreadManager {
public:
    TCalcTriggerFequencyManager(int maxThreads, TOnMP3Progress onProgress, TManagerEvent onTaskDone,
                                bool analyzeClipping, double secStart, double secStop);

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override;

private:
    TOnMP3Progress FOnProgress;
    double FsecStart;
    double FsecStop;
    bool FAnalyzeClipping;
    // The run's analyzers share their options and pass their frame stores on.
    std::shared_ptr<TAnalyzerPool> FPool;
};

class TSaveSpectogramManager : public TThreadManager {
public:
    TSaveSpectogramManager(int maxThreads, TOnMP3Progress onProgress, double secStart, double secStop,
                           bool unifiedSpectrum);

    bool UnifiedSpectrum() const { return FUnifiedSpectrum; }
    void setUnifiedSpectrum(bool value) { FUnifiedSpectrum = value; }
    // Detaches the progress of every queued and running job, and of jobs that start later.
    // Call before cancelling and freeing the manager of an abandoned export.
    void UnlinkRunningThreads();
    // Relays a worker's progress to the manager's event on the UI thread.
    void OnThreadProgress(std::int64_t progress, std::int64_t maxcount);

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override;

private:
    double FsecStart;
    double FsecStop;
    TOnMP3Progress FOnProgress;
    std::int64_t FProgress = 0;
    std::int64_t FMaxValue = 0;
    bool FUnifiedSpectrum;
};
