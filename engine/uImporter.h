#pragma once
// One import run over a folder (with or without its subfolders) or an explicit list of files.
// The importer owns the run's four job managers, answers the listing's two questions (import
// this file? analyse it again?) and counts the folder listings still pending, so that it can
// tell its caller when the listing phase is over. The jobs' completions drive the run's
// TImportChain, which turns listings into rows and chains tags, analyses and images.
//
// Lifetime: free the importer only when Idle() - every manager, the folder-listing one
// included, has nothing queued or running (after a cancel, once the running listings and
// analyses have stopped at their next entry or frame). Freed earlier, its managers drop the
// ends of their workers, so nothing reaches the freed importer.

#include "core/uThreadManager.h"
#include "engine/uFileAnalyzerThread.h"
#include "engine/uGetTagInfoThread.h"
#include "engine/uImportChain.h"
#include "engine/uImportDecisions.h"
#include "engine/uScanDirectoryThread.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TImporter {
public:
    using TOnScanFolderEvent = std::function<void(TImporter *sender, const QString &folder)>;
    using TNotifyEvent = std::function<void(TImporter *sender)>;

    // At most this many threads per kind of job; spectrogram images at most MaxImageThreads.
    static constexpr int MaxJobThreads = 4;
    static constexpr int MaxImageThreads = 2;
    // The window of the import's spectrogram images, in seconds.
    static constexpr double SpectrogramWindowSec = 320;

    // onQueueEmpty becomes the folder-listing manager's queue-empty callback.
    TImporter(TOnScanFolderEvent onScanFolder, TManagerEvent onQueueEmpty);
    ~TImporter();
    TImporter(const TImporter &) = delete;
    TImporter &operator=(const TImporter &) = delete;

    void import(const QString &basepath, bool recurse, bool refreshAll, const QString &filetypes,
                const QString &exceptFileTypes);
    // A run over explicit file names (folders in the list are listed like subfolders when
    // recurse is set); it never applies change detection.
    void import(const QStringList &files, bool recurse, const QString &filetypes, const QString &exceptFileTypes);
    void cancel();
    // Stored facts keyed by LinguisticUpper of the full file name; call before import.
    void SetExistingFiles(const TImportDecisions::TStoredFacts &files) { FDecisions.SetExistingFiles(files); }

    // Fired once, when the last pending folder listing has been handled and every entry it
    // found has been walked, so that the count of files to import is complete by then.
    void setOnTerminate(TNotifyEvent handler) { FOnTerminate = std::move(handler); }
    // Fired once when the catalogue could not store the rows: the run has been cancelled, and
    // StoreFailure says why.
    void setOnStoreFailed(TNotifyEvent handler) { FOnStoreFailed = std::move(handler); }
    // Why the catalogue stopped taking this run's rows; empty while it takes them.
    const QString &StoreFailure() const { return FChain->storeFailure(); }
    // Files whose rows this run has committed to the catalogue.
    int StoredFiles() const { return FChain->storedFiles(); }

    TMusicScanDirectoryManager *DIManager() const { return FManager.get(); }
    TCalcTriggerFequencyManager *FQManager() const { return FFQManager.get(); }
    TGetTagInfoManager *TIManager() const { return FTIManager.get(); }
    TSaveSpectogramManager *SpecManager() const { return FSaveSpectogramManager.get(); }

    // The names this run left out because they are not valid UTF-8, escaped (see
    // TScanDirectoryThread::unreadableNames).
    const QStringList &skippedNames() const { return FSkippedNames; }
    // Files accepted for import by this run so far.
    int pendingCount() const { return FChain->pendingCount(); }
    // Folder listings queued or running whose completion has not been handled yet.
    int Counter() const { return FCounter; }
    bool Cancelled() const { return FCancelled; }
    // No manager of the run has anything queued or running, and no listed entry waits for its row.
    bool Idle() const;

    bool OnShouldProcessFile(const QString &filename, double filedate, std::int64_t filesize);
    bool OnShouldAnalyzeFile(const QString &filename);

private:
    void Start(bool recurse);
    // Queues one listing and counts it, unless that folder was listed in this run already or
    // the manager refuses it (cancelled): only accepted listings ever complete.
    void QueueListing(const QString &id, const QString &param, const QStringList *list);
    void OnThreadTerminated(TManagedThread *sender);
    void TerminateOnceListedAndWalked();
    void OnTagInfoDone(TManagedThread *sender);
    void OnFQCalculated(TManagedThread *sender);

    // Numbers the runs, so that the listings of a cancelled run reach no later one.
    int FRun = 0;
    bool FRecurse = false;
    bool FCancelled = false;
    int FCounter = 0;
    TImportDecisions FDecisions;
    QSet<QString> FListedFolders;
    QStringList FSkippedNames;
    TOnScanFolderEvent FOnScanFolderEvent;
    TNotifyEvent FOnTerminate;
    TNotifyEvent FOnStoreFailed;
    // Reached from the managers' completions: outlives them.
    std::unique_ptr<TImportChain> FChain;
    TThreadManager::Ptr<TCalcTriggerFequencyManager> FFQManager;
    TThreadManager::Ptr<TGetTagInfoManager> FTIManager;
    TThreadManager::Ptr<TSaveSpectogramManager> FSaveSpectogramManager;
    TThreadManager::Ptr<TMusicScanDirectoryManager> FManager;
};
