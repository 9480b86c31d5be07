#pragma once
// The window's side of an import: the import dialog, one TImporter at a time, the footer with
// the folder being listed and then the files done of the files found with elapsed and
// remaining time, cancel, and at the end the reloaded catalogue, the imported folder in the
// tree and the statistics. Refreshing a folder or the selected rows imports them again and
// forgets, once the listing has finished, the rows of files that are gone.
//
// While an import runs no second one starts (nor a refresh, nor a drop): the import and
// refresh actions are disabled and StartImport / ImportFiles refuse. The importer is freed only
// when every one of its managers has run empty, and never from inside one of its own events.

#include "engine/uImportDecisions.h"
#include "ui/uFooterJob.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TImporter;
class IMainWindow;

class TImportCommand : public QObject {
    Q_OBJECT
public:
    // The folder label changes at most this often while the listing runs.
    static constexpr qint64 FolderLabelIntervalMs = 100;

    explicit TImportCommand(IMainWindow &form);
    ~TImportCommand() override;

    // Binds the import and refresh actions, the footer's cancel and the shutdown work.
    void Bind();

    bool isRunning() const { return FImporter != nullptr; }
    // The dialog, then the import of the chosen folder.
    void acImportExecute();
    // Each returns false (and does nothing) while an import runs.
    bool StartImport(const QString &folder, const QString &fileTypes, bool recurse, bool refreshAll,
                     const TImportDecisions::TStoredFacts *existingFiles = nullptr);
    bool ImportFiles(const QStringList &files, bool showStats);
    // The selected tree folder again, or else the selected rows.
    void acRefreshFolderExecute();
    // The footer's cancel while an import runs.
    void Cancel();

private:
    struct TForgetGone {
        QString folderPrefix; // rows below this exact prefix...
        QStringList files;    // ...or these rows, when their files are gone
        bool isEmpty() const { return folderPrefix.isEmpty() && files.isEmpty(); }
    };

    void PrepareFooter();
    void CreateImporter();
    void OnImportFolder(const QString &folder);
    void OnImportScanDone();
    void WaitForImportTimerTimer();
    void ShowListingProgress();
    void ShowAnalysisProgress();
    // The footer while the importer's jobs stop (a cancel, or rows the catalogue cannot store).
    void ShowStopping();
    void FinishImport();
    // The import's end when the catalogue could not store its rows.
    void ShowNotStored(const QString &reason, int storedFiles, int foundFiles);
    void ForgetGoneFiles();
    // The statistics box (with the option ShowStats), and the names the run could not import.
    void ShowStatistics(bool withCounts, const QStringList &skipped);
    QString SelectedTreeFolder() const;
    void RevealImportedFolder();

    IMainWindow &FForm;
    std::unique_ptr<TImporter> FImporter;
    TFooterJob FFooterJob;
    QDateTime FStarted;
    qint64 FLastOnDirChange = 0;
    QString FFolderToFocus;
    QString FFolderToExpand;
    TForgetGone FForgetGone;
    bool FShowStats = true;
    bool FListingDone = false;
    bool FClosing = false;
    // Events of the importer running now: the importer must outlive them.
    int FInImporterEvent = 0;
};
