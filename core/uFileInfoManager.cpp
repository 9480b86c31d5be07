#include "core/uFileInfoManager.h"

#include "core/dm.h"
#include "platform/base/uExceptions.h"
#include "core/uGridColumns.h"

#include <algorithm>
#include <unordered_set>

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
    FFolders.clear();
    FDrives.clear();
    FFileIndex.clear();
    FParents.clear();
    FLastFolder.reset();
    FLastDrive.clear();
    FAllFiles = std::move(records);
    FFileIndex.reserve(FAllFiles.size());
    for (std::size_t i = 0; i < FAllFiles.size(); ++i)
        IndexFile(i);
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

void TFileInfoManager::removeFiles(const TMusicFileList &records)
{
    std::unordered_set<const TMusicFileInfo *> gone;
    gone.reserve(records.size());
    for (const IMusicFileInfo &record : records)
        gone.insert(record.get());
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < FAllFiles.size(); ++i)
        if (gone.count(FAllFiles[i].get()) != 0)
            positions.push_back(i);
    if (positions.size() * 2 >= FAllFiles.size()) {
        // Most records go: indexing the rest anew is the shorter way.
        TMusicFileList rest;
        rest.reserve(FAllFiles.size() - positions.size());
        for (IMusicFileInfo &record : FAllFiles)
            if (gone.count(record.get()) == 0)
                rest.push_back(std::move(record));
        load(std::move(rest));
        return;
    }
    // From the end, so that the last record, which fills each hole, is never one still to go.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const std::size_t position = *it;
        // Under the name it was indexed with: a renamed record keeps that one in the lookups.
        const QString indexed = FFileIndex.nameAt(position);
        const QString &name = indexed.isEmpty() ? FAllFiles[position]->filename() : indexed;
        TFolderItems &items = folderOf(*FAllFiles[position])->items();
        items.remove(name);
        if (FAllFiles[position]->filename() != name)
            items.remove(FAllFiles[position]->filename()); // a small folder looks names up as they are now
        FFileIndex.remove(name);
        const std::size_t last = FAllFiles.size() - 1;
        if (position != last) {
            FAllFiles[position] = std::move(FAllFiles[last]);
            FFileIndex.move(last, position);
        }
        FAllFiles.pop_back();
    }
    clearCaches();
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
    const bool isNew = FFileIndex.insert(record->filename(), position);
    AddDrive(record);
    TFolderItems &items = folderOf(*record)->items();
    if (isNew)
        items.append(record);
    else
        items.insert(record->filename(), record);
}

void TFileInfoManager::UnindexFile(const IMusicFileInfo &record)
{
    FFileIndex.remove(record->filename());
    folderOf(*record)->items().remove(record->filename());
}

void TFileInfoManager::AddDrive(const IMusicFileInfo &record)
{
    // Linux has one root: every absolute path has the drive key "/". A relative name keys by
    // its first element.
    const QString &name = record->filename();
    const QStringView key = QStringView(name).left(name.indexOf(QLatin1Char('/')) + 1);
    if (!FDrives.isEmpty() && key == FLastDrive)
        return;
    FLastDrive = key.toString();
    FDrives.insert(FLastDrive, 0);
}

IMusicFileInfo TFileInfoManager::GetItem(const QString &filename) const
{
    const std::ptrdiff_t position = FFileIndex.find(filename);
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

const TDirectoryList &TFileInfoManager::GetFolders()
{
    if (!FSortedFolders) {
        QStringList keys = FFolders.keys();
        std::sort(keys.begin(), keys.end());
        TDirectoryList folders;
        folders.reserve(size_t(keys.size()));
        for (const QString &key : keys)
            folders.push_back(GetFolderItems(key));
        FSortedFolders = std::move(folders);
    }
    return *FSortedFolders;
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

template <class Fn>
void TFileInfoManager::forEachFolderBelow(const QString &folder, Fn fn)
{
    const QString self = FolderKey(folder);
    const TDirectoryList &folders = GetFolders();
    if (self.isEmpty()) {
        for (const IDirectoryInfo &dir : folders)
            fn(*dir);
        return;
    }
    // In ordinal order the folders below self lie together: from self + "/" up to the first
    // path past that start. Self itself lies apart when names like "self 2" sort between.
    const QString prefix = self.endsWith(QLatin1Char('/')) ? self : self + QLatin1Char('/');
    const auto pathBefore = [](const IDirectoryInfo &dir, const QString &path) { return dir->fullpath() < path; };
    const auto selfAt = std::lower_bound(folders.begin(), folders.end(), self, pathBefore);
    if (selfAt != folders.end() && (*selfAt)->fullpath() == self && self != prefix)
        fn(**selfAt);
    const auto first = std::lower_bound(selfAt, folders.end(), prefix, pathBefore);
    for (auto it = first; it != folders.end() && (*it)->fullpath().startsWith(prefix); ++it)
        fn(**it);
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
    TDirectoryList folders;
    forEachFolderBelow(folder, [&](const TDirectoryInfo &dir) { folders.push_back(GetFolderItems(dir.fullpath())); });
    return folders;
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

void TVisibleFolders::add(const IMusicFileInfo &record)
{
    const QStringView folder = record->pathOnlyView();
    if (!FLast || FLast->fullpath() != folder) {
        const QString key = folder.toString();
        auto it = FMap.find(key);
        if (it == FMap.end())
            it = FMap.emplace(key, NewDirectoryInfo(key)).first;
        FLast = it->second;
    }
    FLast->setCount(FLast->count() + 1);
    if (FKeepRecords)
        FLast->items().insert(record->filename(), record);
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
    TVisibleFolders folders(withRecords);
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
