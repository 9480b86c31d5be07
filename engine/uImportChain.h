#pragma once
// The import's conveyor, run on the UI thread from the completions of its jobs: a finished
// listing turns every accepted audio file into a database row and a tag job; a finished tag
// job is stored and queues an analysis job; a finished analysis completes the tag job's record
// with its stream's facts where the tag job left them out, gets the bitrate verdict, is
// stored, adds its silences to the run's report and, by the setting "AutoCalcSpectrum",
// queues a spectrogram image. The jobs and the silence lines leave through the sinks given to
// the constructor, so that the chain holds no manager of its own.
//
// When the catalogue cannot store the rows (a group's commit fails, SQLite ends the group's
// transaction, or a row write fails because the file cannot take writes), the chain stops at
// once: it keeps the groups committed before, writes nothing more, counts the files whose rows
// were stored, and tells the run through the sink storeFailed from a later turn of the event
// loop (never from inside its own walk).

#include "core/uFileInfo.h"
#include "core/uWriteGroup.h"
#include "engine/BassAccess.h"
#include "engine/uScanDirectoryThread.h"

#include <QHash>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

using TOnShouldProcessFileEvent = std::function<bool(const QString &filename, double filedate, std::int64_t filesize)>;
using TOnShouldAnalyzeFileEvent = std::function<bool(const QString &filename)>;

// One job for a manager's execute (appended at the end of its queue).
struct TImportJob {
    QString id;
    QString param;
    QString param2;
    int integerParam = 0;
};
using TQueueImportJob = std::function<void(const TImportJob &job)>;

// What a finished analysis job hands over.
struct TAnalysisOutcome {
    bool skipped = false;    // queued with param2 "X": nothing was measured
    int frequency = -1;      // cut-off in Hz; below 1 when the analysis failed
    double actualLength = 0; // decoded length in days
    double maxSilenceSec = 0;
    int clippingCount = 0;
    double clippingPercentage = 0;
    int bps = 0;
    bool hasHole = false;
    QString silenceText; // report lines, each ended by CR LF
    TBassAccess::TStreamFacts streamFacts;
};

class TImportChain {
public:
    // Marks the analysis job that only passes the file through.
    static constexpr const char16_t *SkipAnalysis = u"X";

    struct TSinks {
        TQueueImportJob tagJob;
        TQueueImportJob analysisJob;
        TQueueImportJob spectrogramJob;
        // Appends one analysis's silence lines to the run's report; may raise.
        std::function<void(const QString &text)> silenceLog;
        // The catalogue could not store the rows; called once, with the database's reason.
        std::function<void(const QString &reason)> storeFailed;
        // The last entry of the listings left for later slices has been walked.
        std::function<void()> entriesWalked;
    };

    // A listing's entries are walked in slices of at most this long on the UI thread; the
    // event loop runs between them, so a list of 100,000 dropped files freezes nothing, and the
    // first tag jobs' completions, which queue the first analyses, wait no longer than this.
    static constexpr int DefaultSliceMs = 16;

    TImportChain(TSinks sinks, TAutoCalcSpectrum autoCalcSpectrum, TOnShouldProcessFileEvent shouldProcess,
                 TOnShouldAnalyzeFileEvent shouldAnalyze, int sliceMs = DefaultSliceMs);

    // Files accepted for import so far; only grows.
    int pendingCount() const { return FPendingCount; }
    TAutoCalcSpectrum AutoCalcSpectrum() const { return FAutoCalcSpectrum; }
    // Files between their row creation and their analysis completion.
    int InFlightCount() const { return int(FRecords.size()); }
    // Files whose rows this run has committed to the catalogue.
    int storedFiles() const { return FStoredFiles; }
    // Why the catalogue stopped taking the rows; empty while it takes them.
    const QString &storeFailure() const { return FStoreFailure; }

    // Walks the listing's files from the last to the first: playlists stay, rejected and
    // non-audio entries are removed, accepted ones are replaced by their new record, get their
    // row and a tag job. A failing entry is logged and the walk goes on. What one slice does
    // not reach is walked, in the same order, in later turns of the event loop (the listing's
    // own list then keeps those entries as they were).
    void ProcessScannedFiles(std::vector<IFileInfo> &files, const QString &baseDir);
    // Listed entries wait for a later slice.
    bool HasPendingEntries() const { return !FPendingListings.empty(); }
    // Cancel: the entries not walked yet get no row.
    void DropPendingEntries();
    // The tag job's record (none: nothing more happens); pending: the record still lacks its
    // stream facts, which the analysis job's outcome brings.
    void OnTagInfoDone(const IMusicFileInfo &item,
                       const std::optional<TBassAccess::TFrontTagRead> &pending = std::nullopt);
    void OnFQCalculated(const QString &filename, const TAnalysisOutcome &outcome);
    // Logs a failure to write the report instead of raising: the results are stored already.
    void AppendSilenceLog(const QString &text);

    // The image of an analysed file: "Spec/" + digest + ".png" in the application-data folder.
    static QString SpectrogramFileName(const QString &md5);
    // MD5 of the name's UTF-8 bytes, the image name of a file whose content digest is unknown.
    static QString NameDigest(const QString &filename);

private:
    struct TPendingListing {
        std::vector<IFileInfo> files; // walked from the back
        QString baseDir;
    };
    void ProcessEntry(std::vector<IFileInfo> &files, std::size_t index, const QString &baseDir);
    // ProcessEntry, logging a failure instead of raising.
    void WalkEntry(std::vector<IFileInfo> &files, std::size_t index, const QString &baseDir);
    void ContinuePendingListings();
    // Runs one row's writes in the group; false (and nothing more is stored) once the
    // catalogue cannot store rows.
    bool Store(const std::function<void()> &rowWrites);
    // Keeps what the open group holds if it can, then stores nothing more.
    void StopStoring(const QString &reason);
    void QueueSpectrogram(const QString &filename, const TMusicFileInfo &record);
    // Completes and stores a record whose tag job left its stream facts out.
    void CompleteStreamFacts(const QString &filename, const IMusicFileInfo &record,
                             const TBassAccess::TStreamFacts &facts);

    TSinks FSinks;
    TOnShouldProcessFileEvent FOnShouldProcessFile;
    TOnShouldAnalyzeFileEvent FOnShouldAnalyzeFile;
    TAutoCalcSpectrum FAutoCalcSpectrum;
    QHash<QString, IMusicFileInfo> FRecords;
    QHash<QString, TBassAccess::TFrontTagRead> FPendingStreamFacts;
    int FPendingCount = 0;
    const int FSliceMs;
    std::deque<TPendingListing> FPendingListings;
    QTimer FNextSlice;
    // Rows, tags and results are committed in groups: a durable commit per file would keep
    // the UI thread, and with it every job's hand-over, waiting for the disk.
    TWriteGroup FWrites;
    int FFilesInGroup = 0; // files whose row the open group holds
    int FStoredFiles = 0;
    QString FStoreFailure;
    QTimer FReportFailure;
};
