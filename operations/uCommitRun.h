#pragma once
// The working half of the commit wizard: sorts records into fakes, corrupted and unanalysed
// files, and applies the chosen actions file by file (new marker, rename, copy or move,
// playlist entries, database rows). Every failure becomes one line of the run's failure list;
// none stops the run. Runs on the UI thread in slices (TBatchRun): pending events run between
// them, the rows of each slice are written in one transaction after its renames and moves
// were journalled, and the run stops between two files when the host's cancel flag is set.

#include "core/uBatchRun.h"
#include "core/uFileInfo.h"
#include "operations/uMarkerTools.h"
#include "platform/files/FileOperations.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

class ICommitHost;
class TdmSqlite;
struct TPlannedFileOp;

// The three scope lists of one scope.
struct TCommitLists {
    TMusicFileList fakes;
    TMusicFileList corrupted;
    TMusicFileList unanalyzed;

    bool empty() const { return fakes.empty() && corrupted.empty() && unanalyzed.empty(); }
};

// What to do with the files of one category. A folder is used with a trailing "/" added.
struct TCommitCategoryOptions {
    bool process = false;
    bool rename = false;
    TMarkerType marker = mtCorrupted; // mtFake takes the claimed, mtReal the real bitrate
    bool copy = false;
    QString copyFolder;
    bool move = false;
    QString moveFolder;
    bool savePlaylist = false;
    QString playlistFile;
};

struct TCommitOptions {
    TCommitCategoryOptions fakes;
    TCommitCategoryOptions corrupted;
    TCommitCategoryOptions unanalyzed;
    bool markerAtEnd = true;
    // An existing copy or move target is replaced (never the file itself).
    bool overwriteFiles = false;
};

class TCommitRun {
public:
    // A processed record goes to the first list that fits: fake, else corrupted, else not
    // analysed; others are left out. Input order is kept.
    static TCommitLists ClassifyFiles(const TMusicFileList &files);

    TCommitRun(ICommitHost &host, TdmSqlite &db, const TMarkerTool &markers, const TCommitOptions &options);

    // Called with the progress value and maximum after every step.
    void setProgressObserver(std::function<void(int value, int maximum)> observer) { FObserver = std::move(observer); }

    // The number of files the run will visit: the lists of the categories to process.
    int FileCount(const TCommitLists &scope) const;
    // Processes fakes, corrupted and unanalysed files in turn.
    void Run(const TCommitLists &scope);

    const QStringList &Errors() const { return FErrors; }
    bool WasCancelled() const { return FCancelled; }

    // After the run: writes the failure lines to errorFile (UTF-8, CR LF; an earlier file is
    // replaced, and left alone by a run without failures) and shows the end box; its Info
    // button opens the file.
    void ReportResult(const QString &errorFile) const;

    // The failure texts of the file operations.
    bool RenameFileTo(const QString &source, const QString &target);
    bool CopyFileTo(const QString &source, const QString &target);
    bool MoveFileTo(const QString &source, const QString &target);
    // Copies or moves by operation, refusing a target this run has placed a file at already.
    bool PlaceFile(const QString &failureKey, const QString &source, const QString &target,
                   TFileOpResult (*operation)(const QString &, const QString &, TExistingTarget));

private:
    // One file of the run with its category's options, and where it ended up.
    struct TCommitItem {
        const TCommitCategoryOptions *category;
        IMusicFileInfo record;
        QString playlistEntry;
        bool started;
    };

    static QString TargetFolder(const TCommitCategoryOptions &category);
    // The journal entries of the item's rename and move.
    void PlanItem(const TCommitItem &item, QList<TPlannedFileOp> &ops) const;
    void ProcessItem(TBatchRun &batch, TCommitItem &item);
    // The playlists of the categories the run reached, with the files it went through.
    void WritePlaylists(const std::vector<TCommitItem> &items);
    // Renames the file and its row together; returns where the file is now.
    QString RenameWithRow(const IMusicFileInfo &record, const QString &target);
    QString RenamedName(const TCommitCategoryOptions &category, const IMusicFileInfo &record) const;
    void WritePlaylist(const TCommitCategoryOptions &category, const QStringList &entries);
    void Step();
    void AddFailure(const QString &textKey, const QString &source, const QString &target, const TFileOpResult &result);
    void AddFailure(const QString &textKey, const QString &source, const QString &target, const QString &message);
    // The run stopped because the catalogue could not store a group of its rows, or the
    // journal of a group's file operations could not be written (stopText says which).
    void AddStoreFailure(const QString &stopText);

    ICommitHost &FHost;
    TdmSqlite &FDb;
    const TMarkerTool &FMarkerTool;
    TCommitOptions FOptions;
    std::function<void(int, int)> FObserver;
    QStringList FErrors;
    bool FCancelled = false;
    int FProgress = 0;
    int FProgressMax = 0;
    // Every name this run has put a file under: a later file of the same name never replaces it.
    QSet<QString> FPlacedTargets;
};

// The failure file of the last commit run: GetAppDataFolder() + "error.txt".
QString CommitErrorFileName();
