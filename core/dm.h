#pragma once
// The database module: the one connection to "quarvelstone.db3", the schema upgrade by numbered
// SQL scripts, transactions, the query factory, the settings rows and the maintenance at exit.
// The operations on the table "title" are members too, in a block of their own at the end.

#include "platform/base/uExceptions.h"
#include "core/uCatalogueRescue.h"
#include "core/uFileInfo.h"
#include "core/uSettingsRows.h"
#include "core/uSqlite.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

// The user declined to recreate a damaged database. The program must end with exit code 1:
// main() catches this and returns ExitCode.
class EDatabaseAbandoned : public EQvError {
public:
    static constexpr int ExitCode = 1;
    EDatabaseAbandoned();
    QString className() const override { return QStringLiteral("EDatabaseAbandoned"); }
};

// The file at the catalogue's path is another program's database: it was left unchanged, and
// the message names it for the user.
class EForeignDatabase : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("EForeignDatabase"); }
};

class TdmSqlite : public ISettingsRows {
public:
    static constexpr int RequiredSchemaVersion = 14;
    // Guards the upgrade loop against scripts that record no progress.
    static constexpr int MaxUpgradePasses = 101;

    // The file in the application-data folder.
    static QString DefaultDatabasePath();
    // The folder "SQL" beside the program, else ../share/quarvelstone/SQL; with a trailing "/".
    static QString DefaultScriptFolder();

    // Opens (creating when missing) and upgrades the database. Empty arguments take the
    // defaults above. Raises EDatabaseError (or EQvError) when the database cannot be used,
    // and EDatabaseAbandoned when the user chose not to recreate a damaged file.
    explicit TdmSqlite(const QString &databasePath = {}, const QString &scriptFolder = {});
    // Runs the maintenance unless DataModuleDestroy already did; its errors are logged here,
    // since a destructor may not raise.
    ~TdmSqlite();
    TdmSqlite(const TdmSqlite &) = delete;
    TdmSqlite &operator=(const TdmSqlite &) = delete;

    const QString &DatabasePath() const { return path_; }
    // Why the catalogue cannot take writes, in words for the user ("" when it can): found by a
    // harmless write when the file is opened (a read-only file or folder, a full disk).
    const QString &WriteRefusal() const { return writeRefusal_; }
    // Tries that write again (the user may have freed the disk meanwhile) and returns the new
    // WriteRefusal.
    const QString &CheckWrites();
    // Whether a statement found the file damaged since it opened. The first time, the file
    // takes no more writes (WriteRefusal says why) and a mark beside it makes the next start
    // offer what a damaged file found at open gets: keep it aside, start anew, rescue its rows.
    bool DamageFound();
    // The name under which a damaged catalogue was kept aside at this open; empty when none was.
    const QString &DamagedFileKept() const { return damagedAside_; }
    // Rows taken over from it (-1: the rescue failed; RescueFailure says why).
    int RescuedRows() const { return rescuedRows_; }
    // What the rescue took over from it and what it found lost.
    const TCatalogueRescue &Rescue() const { return rescue_; }
    const QString &RescueFailure() const { return rescueFailure_; }
    // Whether opening ran at least one schema script.
    bool SchemaUpgraded() const { return upgraded_; }
    // Test hook: runs at each step of a rescue ("kept": the damaged file has its second name;
    // "taken": the new catalogue holds the rows, not yet in the damaged one's place), so that
    // a test can kill the process there; empty to remove it.
    static void SetRescueStepHook(std::function<void(const QString &step)> hook);

    // The maintenance at exit: "vacuum" once a week, "analyze" once a day, "PRAGMA optimize"
    // always. Errors leave it; it runs at most once.
    void DataModuleDestroy();

    // Transactions on the connection (deferred). While one is open on a thread, the other
    // threads' statements wait for its end.
    void StartTransaction();
    void Commit();
    void Rollback();

    TSqliteQuery NewQuery(const QString &sql);
    TSqliteConnection &Connection() { return connection_; }

    void AnalyzeDatabase();
    void ReorgDatabase();
    void cleardatabase();
    void wipedatabase();

    // The settings rows (keys "Section:Name"). Reads return the default when no row exists;
    // writes create the row or replace one column of it, and change nothing while the catalogue
    // refuses writes (WriteRefusal).
    int GetRegValueI(const QString &key, int defaultValue) override;
    QString GetRegValueS(const QString &key, const QString &defaultValue) override;
    double GetRegValueF(const QString &key, double defaultValue);
    void SetRegValueI(const QString &key, int value) override;
    void SetRegValueS(const QString &key, const QString &value) override;
    void SetRegValueF(const QString &key, double value);
    // Removes every row whose key begins with the prefix (SQL LIKE).
    void DeleteRegKey(const QString &prefix) override;
    // The value names (key without its section) of every row whose key begins with the prefix.
    QStringList GetRegNamesFromKey(const QString &prefix);

    // The analysis engine's cache of measured cut-offs in the table "title".
    // The stored "frequency" of the file's first row (0: not analysed yet), -1 without a row;
    // claimedBitrate, when given, receives that row's "bitrate" (0 without a row).
    int GetTriggerFrequency(const QString &filename, int *claimedBitrate = nullptr);
    // Stores the cut-off in every row of the file; nothing happens without a row.
    void updateTriggerFrequency(const QString &filename, int value);

private:
    void Connect(const QString &file);
    bool UpgradeSchema();
    int ReadSchemaVersion();
    bool TableExists(const QString &lowerCaseName);
    void RunUpdateScript(int n);
    void RunScriptStatement(const QString &statement);
    // Reads every settings row: the start reads them next, and damage there is asked about at
    // open, before the open writes anything into the file.
    void ReadSettingsThrough();
    // Unless the file is as this program left it at a clean close (NoteCleanClose), raises
    // SQLite's damage for what the start's first writes would make worse: CheckFreeList, then
    // CheckPages.
    void CheckUnlessClosedCleanly();
    // Raises SQLite's damage when the file's free list names a page in use: the first write that
    // takes a page from it would overwrite rows. Reads the file only when the free list holds
    // pages.
    void CheckFreeList();
    // Raises SQLite's damage when a page of the file is malformed (SQLite's quick check).
    void CheckPages();
    void NoteCleanClose();
    // Raises, in the user's words, when the catalogue's path is a folder or a link to nothing.
    void RefuseUnopenablePath();
    // Raises EForeignDatabase when the file holds tables but not the catalogue's own.
    void RefuseForeignDatabase(const QString &file);
    void HandleOpenError(const EDatabaseError &error);
    // Keeps the damaged file (and its journal) under a dated name as well and starts the new
    // catalogue beside it, under a work name, leaving the damaged one at its name for now.
    void RecreateDatabase();
    // Takes the rows and settings that can still be read from the kept file into the new
    // catalogue, puts that in the damaged file's place in one step, and tells the user what was
    // kept where and what was lost.
    void RescueRows();
    void InstallRescuedCatalogue();
    QString RescueWorkPath() const;
    // The work files of a rescue that a killed process left.
    void RemoveRescueLeftovers();
    void SetRegValue(const QString &key, const QString &column, const QVariant &value);

    QString path_;
    QString writeRefusal_;
    QString damagedAside_;
    int rescuedRows_ = -1;
    TCatalogueRescue rescue_;
    QString rescueFailure_;
    QString scriptFolder_;
    TSqliteConnection connection_;
    bool upgraded_ = false;
    bool maintenanceDone_ = false;

    // ---- the table "title": one row per catalogued file, keyed by its exact full path ----
public:
    // Inserts or updates the row of the record's file; a deleted record writes nothing.
    void importFile(const IMusicFileInfo &info);
    // Rewrites the columns that differ from the record; errors are logged, not passed on.
    void UpdateTagInformation(const IMusicFileInfo &info);
    // Stores an analysis's results; a file without a row changes nothing.
    void updateFrequencyAndActualLength(const QString &filename, int maxFq, int Estimated, double actualDuration,
                                        double maxSilence, int clippingCount, double clippingPercentage, int bps,
                                        bool hasHole);
    // Every row, in the table's own order.
    TMusicFileList read();
    // The number of rows (an estimate for progress: rows may change while a load reads).
    qint64 titleRowCount();
    IMusicFileInfo GetAFileInfoByFilename(const QString &filename);
    // Gives the row of orgfile the name newfile; a row already named newfile is removed first,
    // so one file never has two rows.
    void renamefile(const QString &orgfile, const QString &newfile);
    // The same inside the caller's transaction (a batch groups many); returns whether a row
    // took the new name.
    bool renameRow(const QString &orgfile, const QString &newfile);
    // Removes the file's row inside the caller's transaction; raises on a database error.
    // Returns whether a row was removed.
    bool deleteRow(const QString &filename);
    // Errors are logged, not passed on.
    void deleteByFilename(const QString &filename);
    void deleteByFilenames(const QStringList &filenames);
    // Removes the rows of every file in the folder and below it. foldername ends with "/";
    // the comparison is an exact, case-sensitive prefix.
    void deleteFilesForFolder(const QString &foldername);
    // Sets or clears the bits of flagId; raises when the file has no row. fi (may be none)
    // receives the new flags when they changed.
    void updateUserflag(const QString &filename, int flagId, bool value, const IMusicFileInfo &fi);
    void updateMD5(const QString &filename, const QString &md5);
    void updateSpectrumFilename(const QString &filename, const QString &specFilename);
    QString getSpectrumFilename(const QString &filename);
    void ClearSpectrumFilenames();
    // Recomputes the stored estimate of every analysed row with the import's verdict; rows
    // without a measured cut-off keep theirs. Returns whether any row changed.
    bool recalcEstimatedBitrate(bool aggressive);

private:
    int NextTrackId();
    static IMusicFileInfo RowToFileInfo(const TSqliteQuery &query);

    int FLastTRackID = -1;
};

// Reads the table "title" slice by slice, in the order of TdmSqlite::read, with the texts of all
// slices shared as read() shares them. The connection is held for one slice only, so a worker
// can load the catalogue while the UI thread goes on using the database between slices. The rows
// are copied out and their records built on a second thread meanwhile.
class TTitleReader {
public:
    // Receives the records of a few rows at a time, in the order of the rows, on the thread
    // that builds them.
    using TRecordSink = std::function<void(TMusicFileList records)>;

    // expectedRows: room made for as many records at once (growing a list of a million
    // step by step touches its memory several times over). With a sink, the records go to it as
    // they are built instead of to the list readSlice fills, so that its work goes on while
    // further rows are read.
    explicit TTitleReader(TdmSqlite &db, std::size_t expectedRows = 0, TRecordSink sink = {});
    ~TTitleReader();
    TTitleReader(const TTitleReader &) = delete;
    TTitleReader &operator=(const TTitleReader &) = delete;

    // Reads up to maxRows further rows; false once every row has been read, and then appends
    // the records of all of them to list, or has given them all to the sink (waiting for the
    // last to be built).
    bool readSlice(TMusicFileList &list, int maxRows);
    // Rows read so far.
    int rowsRead() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Why a write into the catalogue at path failed, in the user's words: the file is read-only,
// its folder is, its disk is full, or else SQLite's own text.
QString CatalogueWriteFailureText(const EDatabaseError &error, const QString &path);

// Removes characters below code 32 and every blank that follows another blank.
QString CleanStatement(const QString &text);

extern TdmSqlite *dmSqlite;
