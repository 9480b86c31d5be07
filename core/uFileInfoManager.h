#pragma once
// The in-memory index of the catalogue behind the grid: every record of the last load, a lookup
// by full file name, the folders with the records in each, and the drive keys. UI thread only.
// File and folder names compare with exact case; paths split at "/" only.

#include "core/uDirectoryInfo.h"
#include "core/uFileInfo.h"
#include "core/uFileNameIndex.h"
#include "core/uRecordAddressSet.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

using TDirectoryList = std::vector<IDirectoryInfo>;
// Folder path to folder record, in ordinal order of the paths.
using TDirectoryMap = std::map<QString, IDirectoryInfo>;

class TdmSqlite;
class TFileInfoManager;

// Gathers the folders of visible records one record at a time, as GetVisibleFolders does over
// the whole index: each folder with its visible records and their number. Without keepRecords
// the folders get the number alone: a folder tree needs no more, and holding a million records
// costs a touch of each to take and again to let go. Given the index the records are filed in,
// the folders share the texts of its folder records instead of holding copies.
class TVisibleFolders {
public:
    explicit TVisibleFolders(bool keepRecords = true, const TFileInfoManager *filedIn = nullptr)
        : FFiledIn(filedIn), FKeepRecords(keepRecords)
    {
    }
    // A visible record, in the index's order.
    void add(const IMusicFileInfo &record);
    // The folders in ordinal order of their paths; map receives them by path.
    TDirectoryList take(TDirectoryMap &map);

private:
    // A new folder record of the folder, with the texts of the index's record where it has one.
    IDirectoryInfo newFolder(const QString &path) const;

    TDirectoryMap FMap;
    IDirectoryInfo FLast; // records come folder by folder: the last folder spares a look-up
    const TFileInfoManager *FFiledIn;
    bool FKeepRecords;
};

// The numbers of visible records of folders, taken once for a whole tree: each folder's own
// number, summed up in ordinal order of the paths, so that the number of a folder with
// everything below it is the difference of two sums found by binary search. It reads the list
// of folders it was made of.
class TFolderCounts {
public:
    TFolderCounts() = default;
    // The visible records in each folder's items; the counts hold the list.
    static TFolderCounts ofRecords(std::shared_ptr<const TDirectoryList> folders);
    // The number each folder carries (as GetVisibleFolders gives it); the list must outlive the
    // counts.
    static TFolderCounts ofNumbers(const TDirectoryList &folders);

    // The number of visible records of the folder, or of it and every folder below it (exact
    // case; every folder for an empty path).
    int of(const QString &folder, bool includeSubFolders) const;
    // The number of the folder at this position of the list alone.
    int own(std::size_t position) const { return FSums[position + 1] - FSums[position]; }

private:
    template <class Number>
    TFolderCounts(const TDirectoryList &folders, Number number);

    std::shared_ptr<const TDirectoryList> FHeld;
    const TDirectoryList *FFolders = nullptr;
    std::vector<int> FSums{0}; // FSums[i]: the folders before position i together
};

class TFileInfoManager {
public:
    TFileInfoManager() = default;
    TFileInfoManager(const TFileInfoManager &) = delete;
    TFileInfoManager &operator=(const TFileInfoManager &) = delete;

    // Reloads everything from the database (the global module when none is given). Records of
    // the previous load are dropped; holders of one keep a detached record.
    void refresh();
    void refresh(TdmSqlite &db);
    // Replaces the index by these records, in this order.
    void load(TMusicFileList records);
    // The same a few records at a time, as a loader builds them: beginLoad drops the previous
    // records and makes room for about this many, addLoaded files records after those added
    // before, finishLoad ends the load. The records are the loader's alone until finishLoad.
    void beginLoad(std::size_t expectedRecords);
    void addLoaded(TMusicFileList records);
    void finishLoad();

    void addFile(const IMusicFileInfo &item);
    // Takes the record out of the lookups; allFiles keeps it.
    void removeFile(const IMusicFileInfo &item);
    // Takes the records out of the index, allFiles included (whose order changes), in time
    // proportional to their number (the whole list is gone through once when a record was
    // renamed since it was filed): the files are gone from the catalogue. Their folders stay.
    void removeFiles(std::span<const IMusicFileInfo> gone);

    const TMusicFileList &allFiles() const { return FAllFiles; }
    // The record under exactly this name, or none.
    IMusicFileInfo GetItem(const QString &filename) const;
    // The folder record of the path as GetFolderItems keys it, or none.
    IDirectoryInfo FindFolder(const QString &folderName) const;
    // The folder record of the path (one trailing "/" removed, the root "/" kept); created
    // empty when missing.
    IDirectoryInfo GetFolderItems(const QString &folderName);
    // Folder records in ordinal order of their paths; cached until the next change.
    const TDirectoryList &GetFolders();
    // Drive keys in ordinal order ("/" for absolute paths); cached until the next change.
    const QStringList &GetDrives();

    // The visible records of the folder; with includeSubFolders also those of every folder below
    // it (exact case), or of every folder when folder is empty. The order is not defined.
    TMusicFileList GetFilesForFolder(const QString &folder, bool includeSubFolders);
    // The folder records whose visible records GetFilesForFolder lists, for a caller that walks
    // them a part at a time.
    TDirectoryList FoldersOfFiles(const QString &folder, bool includeSubFolders);
    // The number of visible records as above; with includeSubFolders each folder's count is
    // cached in its record (0 means not counted yet).
    int GetFileCountForFolder(const QString &folder, bool includeSubFolders);
    // The same count, always counted afresh and never stored.
    int GetFileCountForFolder2(const QString &folder, bool includeSubFolders);
    void clearCounter();
    // The counts of every folder at once, as GetFileCountForFolder2 gives them, for a tree of
    // the folders GetVisibleFolders gave: their own numbers while every record lies in the
    // folder it was filed in, else counted over the index's folders (each number then cached as
    // GetFileCountForFolder caches it).
    TFolderCounts CountVisibleFiles(const TDirectoryList &visibleFolders);
    // New folder records of the folders that hold visible records, in ordinal order of their
    // paths, each with its visible records (unless withRecords is off) and their number; map
    // receives them by path.
    TDirectoryList GetVisibleFolders(TDirectoryMap &map, bool withRecords = true) const;

    // The grid's cell text of a column for a record (empty for none).
    static QString GetText(int column, const IMusicFileInfo &fi);
    // Sorts by the column, ascending; a direction below 0 reverses the result.
    static void Sort(TMusicFileList &items, int col, int direction);

private:
    // Indexes the record at this position of FAllFiles.
    void IndexFile(std::size_t position);
    void UnindexFile(const IMusicFileInfo &record);
    void AddDrive(const IMusicFileInfo &record);
    IDirectoryInfo folderOf(const TMusicFileInfo &record);
    void clearCaches();
    std::shared_ptr<const TDirectoryList> sortedFolders();
    // Whether the folders hold every record of FAllFiles once, each in the folder it lies in
    // now: no name twice, none taken out, none renamed since the load.
    bool foldersFollowRecords() const;
    // The folder records that a query over folder (with subfolders) covers.
    template <class Fn>
    void forEachFolderBelow(const QString &folder, Fn fn);

    TMusicFileList FAllFiles;
    // File name to the record's position in FAllFiles.
    TFileNameIndex FFileIndex;
    QHash<QString, IDirectoryInfo> FFolders;
    QSet<QString> FParents; // the folders' parent paths, each held once
    QHash<QString, int> FDrives;
    std::shared_ptr<const TDirectoryList> FSortedFolders; // shared with counts made of it
    std::optional<QStringList> FSortedDrives;
    // Records usually arrive folder by folder: the last folder and drive spare a look-up.
    IDirectoryInfo FLastFolder;
    QString FLastDrive;
    std::uint64_t FNameChangesAtLoad = 0; // TFileInfo::nameChanges() when the records were filed
};

// A folder path as the index keys it: one trailing "/" removed, the root "/" kept.
QString FolderKey(const QString &folder);
// Where the folders that a query over folder with its subfolders covers lie in a list in ordinal
// order of their paths: the folder itself (-1 when it is not listed, or when it lies within the
// range as the root "/" does) and the range [first, last) of the folders below it. An empty
// folder covers the whole list.
struct TFolderSpan {
    std::ptrdiff_t self = -1;
    std::size_t first = 0;
    std::size_t last = 0;
};
TFolderSpan FolderSpan(const TDirectoryList &folders, const QString &folder);
// Whether a path is the folder itself or lies below it; a sibling whose name merely begins like
// the folder's does not.
bool IsFolderOrBelow(const QString &path, const QString &folder);
