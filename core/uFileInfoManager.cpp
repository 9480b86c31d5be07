#include "core/uFileInfoManager.h"

#include "core/dm.h"
#include "core/uBackgroundRelease.h"
#include "platform/base/uExceptions.h"
#include "core/uGridColumns.h"

#include <algorithm>
#include <utility>

QString FolderKey(const QString &folder)
{
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        return folder.left(folder.size() - 1);
    return folder;
}

bool IsFolderOrBelow(const QString &path, const QString &folder)
{
    const QString key = FolderKey(folder);
    if (FolderKey(path) == key)
        return true;
    return path.startsWith(key.endsWith(QLatin1Char('/')) ? key : key + QLatin1Char('/'), Qt::CaseSensitive);
}

void TFileInfoManager::refresh()
{
    if (!dmSqlite)
        throw EQvError(QStringLiteral("The file index needs an open database"));
    refresh(*dmSqlite);
}

void TFileInfoManager::refresh(TdmSqlite &db)
{
    load(db.read());
}

void TFileInfoManager::load(TMusicFileList records)
{
    beginLoad(0);
    FAllFiles = std::move(records);
    FFileIndex.reserve(FAllFiles.size());
    for (std::size_t i = 0; i < FAllFiles.size(); ++i)
        IndexFile(i);
    finishLoad();
}

void TFileInfoManager::beginLoad(std::size_t expectedRecords)
{
    FFolders.clear();
    FDrives.clear();
    FFileIndex.clear();
    FParents.clear();
    FLastFolder.reset();
    FLastDrive.clear();
    FAllFiles.clear();
    FAllFiles.reserve(expectedRecords);
    FFileIndex.reserve(expectedRecords);
}

void TFileInfoManager::addLoaded(TMusicFileList records)
{
    for (IMusicFileInfo &record : records) {
        FAllFiles.push_back(std::move(record));
        TDirectoryInfo *filling = FLastFolder.get();
        IndexFile(FAllFiles.size() - 1);
        // A folder's records come one after the other: the list of the folder left is done
        // growing, and the room it gives back now serves the next folder's list, where given
        // back at the end of the load it would stay a hole among the index's memory.
        if (filling && filling != FLastFolder.get())
            filling->items().squeeze();
    }
}

void TFileInfoManager::finishLoad()
{
    // Taken once every record is built: the records were the loader's alone, so no rename of
    // one can have gone unseen.
    FNameChangesAtLoad = TFileInfo::nameChanges();
    for (const IDirectoryInfo &dir : std::as_const(FFolders))
        dir->items().squeeze();
    clearCaches();
}

void TFileInfoManager::addFile(const IMusicFileInfo &item)
{
    FAllFiles.push_back(item);
    IndexFile(FAllFiles.size() - 1);
    clearCaches();
}

void TFileInfoManager::removeFile(const IMusicFileInfo &item)
{
    UnindexFile(item);
    clearCaches();
}

void TFileInfoManager::removeFiles(std::span<const IMusicFileInfo> gone)
{
    // Each record lies where its name leads; one renamed since it was filed is filed under its
    // old name still, and only such records are looked for along the whole list.
    std::vector<std::size_t> positions;
    positions.reserve(gone.size());
    TMusicFileList renamed;
    for (const IMusicFileInfo &record : gone) {
        if (!record)
            continue;
        const std::ptrdiff_t position = FFileIndex.find(record->filePath().view());
        if (position >= 0 && FAllFiles[std::size_t(position)] == record)
            positions.push_back(std::size_t(position));
        else
            renamed.push_back(record);
    }
    if (!renamed.empty()) {
        const TRecordAddressSet others(renamed);
        for (std::size_t i = 0; i < FAllFiles.size(); ++i)
            if (others.contains(FAllFiles[i].get()))
                positions.push_back(i);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.size() * 2 >= FAllFiles.size()) {
        // Most records go: indexing the rest anew is the shorter way.
        TMusicFileList rest;
        rest.reserve(FAllFiles.size() - positions.size());
        auto nextGone = positions.begin();
        for (std::size_t i = 0; i < FAllFiles.size(); ++i) {
            if (nextGone != positions.end() && *nextGone == i)
                ++nextGone;
            else
                rest.push_back(std::move(FAllFiles[i]));
        }
        // A hundred thousand folders take a while to free: a worker frees them, with the sorted
        // list of them.
        ReleaseAllInBackground(std::exchange(FFolders, {}), std::exchange(FSortedFolders, {}));
        load(std::move(rest));
        return;
    }
    // From the end, so that the last record, which fills each hole, is never one still to go.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const std::size_t position = *it;
        // Under the name it was indexed with: a renamed record keeps that one in the lookups.
        const TFilePath indexed = FFileIndex.nameAt(position);
        const TFilePath &current = FAllFiles[position]->filePath();
        const TFilePath &name = indexed.isEmpty() ? current : indexed;
        TFolderItems &items = folderOf(*FAllFiles[position])->items();
        items.remove(name);
        if (current != name)
            items.remove(current); // a small folder looks names up as they are now
        FFileIndex.remove(name.view());
        const std::size_t last = FAllFiles.size() - 1;
        if (position != last) {
            FAllFiles[position] = std::move(FAllFiles[last]);
            FFileIndex.move(last, position);
        }
        FAllFiles.pop_back();
    }
    // The folders stay, emptied or not, and so do the drives: their sorted lists still hold.
}

void TFileInfoManager::clearCaches()
{
    FSortedFolders.reset();
    FSortedDrives.reset();
}

IDirectoryInfo TFileInfoManager::folderOf(const TMusicFileInfo &record)
{
    const QStringView folder = record.pathOnlyView();
    if (!FLastFolder || FLastFolder->fullpath() != folder)
        FLastFolder = GetFolderItems(folder.toString());
    return FLastFolder;
}

void TFileInfoManager::IndexFile(std::size_t position)
{
    const IMusicFileInfo &record = FAllFiles[position];
    record->setIsVisible(true);
    // A folder holds a name exactly when the index does: only a name seen before needs the
    // folder's look-up.
    const bool isNew = FFileIndex.insert(record->filePath(), position);
    AddDrive(record);
    TFolderItems &items = folderOf(*record)->items();
    if (isNew)
        items.append(record);
    else
        items.insert(record->filePath(), record);
}

void TFileInfoManager::UnindexFile(const IMusicFileInfo &record)
{
    FFileIndex.remove(record->filePath().view());
    folderOf(*record)->items().remove(record->filePath());
}

void TFileInfoManager::AddDrive(const IMusicFileInfo &record)
{
    // Linux has one root: every absolute path has the drive key "/". A relative name keys by
    // its first element, which lies in the folder part.
    const QStringView folder = record->folderWithDelimiterView();
    const QStringView key = folder.left(folder.indexOf(QLatin1Char('/')) + 1);
    if (!FDrives.isEmpty() && key == FLastDrive)
        return;
    FLastDrive = key.toString();
    FDrives.insert(FLastDrive, 0);
}

IMusicFileInfo TFileInfoManager::GetItem(const QString &filename) const
{
    const std::ptrdiff_t position = FFileIndex.find(TFilePathView::of(filename));
    return position < 0 ? IMusicFileInfo() : FAllFiles[std::size_t(position)];
}

IDirectoryInfo TFileInfoManager::GetFolderItems(const QString &folderName)
{
    const QString key = FolderKey(folderName);
    auto it = FFolders.find(key);
    if (it == FFolders.end()) {
        IDirectoryInfo folder = NewDirectoryInfo(key);
        // The folders of one artist or one disk share the text of their parent.
        folder->setParent(*FParents.insert(folder->parent()));
        it = FFolders.insert(key, std::move(folder));
        FSortedFolders.reset(); // the sorted list must show the new folder too
    }
    return it.value();
}

IDirectoryInfo TFileInfoManager::FindFolder(const QString &folderName) const
{
    return FFolders.value(FolderKey(folderName));
}

const TDirectoryList &TFileInfoManager::GetFolders()
{
    return *sortedFolders();
}

std::shared_ptr<const TDirectoryList> TFileInfoManager::sortedFolders()
{
    if (!FSortedFolders) {
        QStringList keys = FFolders.keys();
        std::sort(keys.begin(), keys.end());
        TDirectoryList folders;
        folders.reserve(size_t(keys.size()));
        for (const QString &key : keys)
            folders.push_back(GetFolderItems(key));
        FSortedFolders = std::make_shared<const TDirectoryList>(std::move(folders));
    }
    return FSortedFolders;
}

const QStringList &TFileInfoManager::GetDrives()
{
    if (!FSortedDrives) {
        QStringList keys = FDrives.keys();
        std::sort(keys.begin(), keys.end());
        FSortedDrives = std::move(keys);
    }
    return *FSortedDrives;
}

namespace {

// Whether path sorts before stem followed by the character last, in ordinal order.
bool sortsBefore(QStringView path, QStringView stem, QChar last)
{
    const qsizetype common = std::min(path.size(), stem.size());
    if (const int order = path.first(common).compare(stem.first(common)); order != 0)
        return order < 0;
    return path.size() <= stem.size() || path[stem.size()] < last;
}

// The first folder from `from` on whose path does not sort before stem followed by last.
TDirectoryList::const_iterator firstFolderFrom(TDirectoryList::const_iterator from, const TDirectoryList &folders,
                                               QStringView stem, QChar last)
{
    return std::lower_bound(from, folders.end(), stem, [last](const IDirectoryInfo &dir, QStringView s) {
        return sortsBefore(dir->fullpath(), s, last);
    });
}

// The folder of exactly this path, or the end.
TDirectoryList::const_iterator folderAt(const TDirectoryList &folders, const QString &path)
{
    const auto at = std::lower_bound(folders.begin(), folders.end(), path,
                                     [](const IDirectoryInfo &dir, const QString &p) { return dir->fullpath() < p; });
    return at != folders.end() && (*at)->fullpath() == path ? at : folders.end();
}

} // namespace

TFolderSpan FolderSpan(const TDirectoryList &folders, const QString &folder)
{
    const QString self = FolderKey(folder);
    if (self.isEmpty())
        return {-1, 0, folders.size()};
    // In ordinal order the folders below self lie together: every path that begins with
    // self + "/" sorts from there up to self + "0", "0" being the character after "/". Self
    // itself lies apart when names like "self 2" sort between; the root "/" lies within.
    const bool isRoot = self.endsWith(QLatin1Char('/'));
    const QStringView stem = isRoot ? QStringView(self).chopped(1) : QStringView(self);
    const auto first = firstFolderFrom(folders.begin(), folders, stem, QLatin1Char('/'));
    const auto last = firstFolderFrom(first, folders, stem, QChar(u'/' + 1));
    TFolderSpan span;
    if (const auto selfAt = folderAt(folders, self); !isRoot && selfAt != folders.end())
        span.self = selfAt - folders.begin();
    span.first = std::size_t(first - folders.begin());
    span.last = std::size_t(last - folders.begin());
    return span;
}

template <class Fn>
void TFileInfoManager::forEachFolderBelow(const QString &folder, Fn fn)
{
    const TDirectoryList &folders = GetFolders();
    const TFolderSpan span = FolderSpan(folders, folder);
    if (span.self >= 0)
        fn(*folders[std::size_t(span.self)]);
    for (std::size_t i = span.first; i < span.last; ++i)
        fn(*folders[i]);
}

namespace {

int countVisible(const TDirectoryInfo &dir)
{
    int n = 0;
    for (const IMusicFileInfo &record : dir.items())
        n += record->isVisible() ? 1 : 0;
    return n;
}

void appendVisible(const TDirectoryInfo &dir, TMusicFileList &list)
{
    for (const IMusicFileInfo &record : dir.items())
        if (record->isVisible())
            list.push_back(record);
}

} // namespace

TMusicFileList TFileInfoManager::GetFilesForFolder(const QString &folder, bool includeSubFolders)
{
    TMusicFileList list;
    if (!includeSubFolders) {
        appendVisible(*GetFolderItems(folder), list);
        return list;
    }
    // Room for every record of the folders first: growing a list of a million records step by
    // step touches its memory several times over.
    size_t records = 0;
    forEachFolderBelow(folder, [&](const TDirectoryInfo &dir) { records += size_t(dir.items().size()); });
    list.reserve(records);
    forEachFolderBelow(folder, [&](const TDirectoryInfo &dir) { appendVisible(dir, list); });
    if (list.size() < list.capacity() / 2)
        list.shrink_to_fit(); // the caller keeps the list: no room for hidden records
    return list;
}

TDirectoryList TFileInfoManager::FoldersOfFiles(const QString &folder, bool includeSubFolders)
{
    if (!includeSubFolders)
        return {GetFolderItems(folder)};
    // The sorted list holds the index's own folders: no look-up by name for each of them.
    const TDirectoryList &folders = GetFolders();
    const TFolderSpan span = FolderSpan(folders, folder);
    TDirectoryList below;
    below.reserve(span.last - span.first + 1);
    if (span.self >= 0)
        below.push_back(folders[std::size_t(span.self)]);
    below.insert(below.end(), folders.begin() + std::ptrdiff_t(span.first),
                 folders.begin() + std::ptrdiff_t(span.last));
    return below;
}

int TFileInfoManager::GetFileCountForFolder(const QString &folder, bool includeSubFolders)
{
    if (!includeSubFolders)
        return countVisible(*GetFolderItems(folder));
    int total = 0;
    forEachFolderBelow(folder, [&](TDirectoryInfo &dir) {
        if (dir.count() == 0)
            dir.setCount(countVisible(dir));
        total += dir.count();
    });
    return total;
}

int TFileInfoManager::GetFileCountForFolder2(const QString &folder, bool includeSubFolders)
{
    if (!includeSubFolders)
        return countVisible(*GetFolderItems(folder));
    int total = 0;
    forEachFolderBelow(folder, [&](const TDirectoryInfo &dir) { total += countVisible(dir); });
    return total;
}

void TFileInfoManager::clearCounter()
{
    for (const IDirectoryInfo &dir : std::as_const(FFolders))
        dir->setCount(0);
}

bool TFileInfoManager::foldersFollowRecords() const
{
    return FFileIndex.size() == FAllFiles.size() && TFileInfo::nameChanges() == FNameChangesAtLoad;
}

TFolderCounts TFileInfoManager::CountVisibleFiles(const TDirectoryList &visibleFolders)
{
    // The visible folders were gathered from the records where they lie now, the counts of the
    // index are of the records where they were filed: the same while none moved.
    if (foldersFollowRecords())
        return TFolderCounts::ofNumbers(visibleFolders);
    const std::shared_ptr<const TDirectoryList> held = sortedFolders();
    const TDirectoryList &folders = *held;
    TFolderCounts counts = TFolderCounts::ofRecords(held);
    for (std::size_t i = 0; i < folders.size(); ++i)
        folders[i]->setCount(counts.own(i));
    return counts;
}

template <class Number>
TFolderCounts::TFolderCounts(const TDirectoryList &folders, Number number) : FFolders(&folders)
{
    FSums.reserve(folders.size() + 1);
    for (const IDirectoryInfo &dir : folders)
        FSums.push_back(FSums.back() + number(*dir));
}

TFolderCounts TFolderCounts::ofRecords(std::shared_ptr<const TDirectoryList> folders)
{
    TFolderCounts counts(*folders, countVisible);
    counts.FHeld = std::move(folders);
    return counts;
}

TFolderCounts TFolderCounts::ofNumbers(const TDirectoryList &folders)
{
    return TFolderCounts(folders, [](const TDirectoryInfo &dir) { return dir.count(); });
}

int TFolderCounts::of(const QString &folder, bool includeSubFolders) const
{
    if (!FFolders)
        return 0;
    const TDirectoryList &folders = *FFolders;
    if (!includeSubFolders) {
        const auto at = folderAt(folders, FolderKey(folder));
        return at != folders.end() ? own(std::size_t(at - folders.begin())) : 0;
    }
    const TFolderSpan span = FolderSpan(folders, folder);
    const int self = span.self >= 0 ? own(std::size_t(span.self)) : 0;
    return self + FSums[span.last] - FSums[span.first];
}

IDirectoryInfo TVisibleFolders::newFolder(const QString &path) const
{
    const IDirectoryInfo filed = FFiledIn ? FFiledIn->FindFolder(path) : nullptr;
    if (!filed)
        return NewDirectoryInfo(path);
    auto info = std::make_shared<TDirectoryInfo>();
    info->setFullpath(filed->fullpath());
    info->setName(filed->name());
    info->setParent(filed->parent());
    return info;
}

void TVisibleFolders::add(const IMusicFileInfo &record)
{
    const QStringView folder = record->pathOnlyView();
    if (!FLast || FLast->fullpath() != folder) {
        const QString path = folder.toString();
        auto it = FMap.find(path);
        if (it == FMap.end()) {
            IDirectoryInfo info = newFolder(path);
            it = FMap.emplace(info->fullpath(), std::move(info)).first;
        }
        FLast = it->second;
    }
    FLast->setCount(FLast->count() + 1);
    if (FKeepRecords)
        FLast->items().insert(record->filePath(), record);
}

TDirectoryList TVisibleFolders::take(TDirectoryMap &map)
{
    FLast.reset();
    map = std::move(FMap);
    FMap.clear();
    TDirectoryList list;
    list.reserve(map.size());
    for (const auto &[key, dir] : map)
        list.push_back(dir);
    return list;
}

TDirectoryList TFileInfoManager::GetVisibleFolders(TDirectoryMap &map, bool withRecords) const
{
    TVisibleFolders folders(withRecords, this);
    for (const IMusicFileInfo &record : FAllFiles)
        if (record->isVisible())
            folders.add(record);
    return folders.take(map);
}

QString TFileInfoManager::GetText(int column, const IMusicFileInfo &fi)
{
    return fi ? GridCellText(column, *fi) : QString();
}

void TFileInfoManager::Sort(TMusicFileList &items, int col, int direction)
{
    SortFiles(items, col, direction);
}
