// The file index: look-ups by name and folder, folder queries with exact case, counts, drives.
#include "core/uFileInfoManager.h"
#include "core/uRecordAddressSet.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

IMusicFileInfo record(const QString &filename)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(filename);
    return fi;
}

TMusicFileList records(const QStringList &names)
{
    TMusicFileList list;
    for (const QString &name : names)
        list.push_back(record(name));
    return list;
}

QStringList names(const TMusicFileList &list)
{
    QStringList result;
    for (const IMusicFileInfo &fi : list)
        result.append(fi->filename());
    result.sort();
    return result;
}

const QStringList kLibrary = {
    "/m/Music/a.mp3",  "/m/Music/b.mp3",     "/m/Music/Sub/c.mp3", "/m/Music/Sub/Deep/d.mp3",
    "/m/Music2/e.mp3", "/m/music/Sub/f.mp3", "/m/My_Band/g.mp3",   "/root.mp3",
};

} // namespace

TEST(FileIndex, LookupsAreExact)
{
    TFileInfoManager index;
    index.load(records(kLibrary));
    ASSERT_TRUE(index.GetItem("/m/Music/a.mp3"));
    EXPECT_FALSE(index.GetItem("/m/music/a.mp3"));
    EXPECT_TRUE(index.GetItem("/m/Music/a.mp3")->isVisible());
    EXPECT_EQ(index.GetDrives(), QStringList({"/"}));

    const IDirectoryInfo root = index.GetFolderItems("/");
    EXPECT_EQ(root->items().size(), 1);
    EXPECT_EQ(root->name(), "");
    EXPECT_EQ(root->parent(), "/");
    EXPECT_EQ(index.GetFolderItems("/m/Music/"), index.GetFolderItems("/m/Music")) << "one trailing / is dropped";

    QStringList folders;
    for (const IDirectoryInfo &dir : index.GetFolders())
        folders.append(dir->fullpath());
    EXPECT_EQ(folders, QStringList({"/", "/m/Music", "/m/Music/Sub", "/m/Music/Sub/Deep", "/m/Music2", "/m/My_Band",
                                    "/m/music/Sub"}));
}

TEST(FileIndex, FilesForFolder)
{
    TFileInfoManager index;
    index.load(records(kLibrary));
    EXPECT_EQ(names(index.GetFilesForFolder("/m/Music", false)), QStringList({"/m/Music/a.mp3", "/m/Music/b.mp3"}));
    // Below /m/Music with exact case: not /m/Music2, not /m/music/Sub.
    EXPECT_EQ(names(index.GetFilesForFolder("/m/Music/", true)),
              QStringList({"/m/Music/Sub/Deep/d.mp3", "/m/Music/Sub/c.mp3", "/m/Music/a.mp3", "/m/Music/b.mp3"}));
    EXPECT_EQ(index.GetFilesForFolder("/", true).size(), size_t(kLibrary.size()));
    EXPECT_EQ(index.GetFilesForFolder("", true).size(), size_t(kLibrary.size()));
    EXPECT_EQ(names(index.GetFilesForFolder("/", false)), QStringList({"/root.mp3"}));

    const size_t folders = index.GetFolders().size();
    EXPECT_TRUE(index.GetFilesForFolder("/nothing/here", false).empty());
    EXPECT_EQ(index.GetFolders().size(), folders + 1) << "a query leaves an empty folder record";

    index.GetItem("/m/Music/b.mp3")->setIsVisible(false);
    EXPECT_EQ(names(index.GetFilesForFolder("/m/Music", false)), QStringList({"/m/Music/a.mp3"}));
}

TEST(FileIndex, CountsCacheOnlyWhatWasCounted)
{
    TFileInfoManager index;
    index.load(records(kLibrary));
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music", true), 4);
    EXPECT_EQ(index.GetFolderItems("/m/Music/Sub")->count(), 1);

    // A cached count stays until cleared; the fresh count sees the filter at once.
    index.GetItem("/m/Music/Sub/c.mp3")->setIsVisible(false);
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music", true), 4);
    EXPECT_EQ(index.GetFileCountForFolder2("/m/Music", true), 3);
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music/Sub", false), 0);
    index.clearCounter();
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music", true), 3);

    // A folder whose files are all filtered out caches 0, which means "count again".
    index.GetItem("/m/Music/Sub/Deep/d.mp3")->setIsVisible(false);
    index.clearCounter();
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music/Sub", true), 0);
    index.GetItem("/m/Music/Sub/Deep/d.mp3")->setIsVisible(true);
    EXPECT_EQ(index.GetFileCountForFolder("/m/Music/Sub", true), 1);
}

TEST(FileIndex, VisibleFoldersKeepFoldersOfDifferentCaseApart)
{
    TFileInfoManager index;
    index.load(records({"/m/Music/a.mp3", "/m/music/b.mp3", "/m/Music/c.mp3", "/m/Hidden/d.mp3"}));
    index.GetItem("/m/Hidden/d.mp3")->setIsVisible(false);
    TDirectoryMap map;
    const TDirectoryList folders = index.GetVisibleFolders(map);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0]->fullpath(), "/m/Music");
    EXPECT_EQ(folders[0]->count(), 2);
    EXPECT_EQ(folders[0]->items().size(), 2);
    EXPECT_EQ(folders[1]->fullpath(), "/m/music");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_NE(folders[0], index.GetFolderItems("/m/Music")) << "new records, not the index's own";

    // For a tree the numbers are enough: the same folders and numbers, no records held.
    const TDirectoryList counted = index.GetVisibleFolders(map, false);
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted[0]->fullpath(), "/m/Music");
    EXPECT_EQ(counted[0]->count(), 2);
    EXPECT_TRUE(counted[0]->items().isEmpty());
    EXPECT_EQ(counted[1]->count(), 1);
}

TEST(FileIndex, AddAndRemove)
{
    TFileInfoManager index;
    index.load(records({"/m/a.mp3"}));
    EXPECT_EQ(index.GetFolders().size(), 1u);
    const IMusicFileInfo added = record("/n/b.mp3");
    index.addFile(added);
    EXPECT_EQ(index.GetFolders().size(), 2u) << "the folder cache is dropped by a change";
    EXPECT_EQ(index.GetItem("/n/b.mp3"), added);

    index.removeFile(added);
    EXPECT_FALSE(index.GetItem("/n/b.mp3"));
    EXPECT_TRUE(index.GetFilesForFolder("/n", false).empty());
    EXPECT_EQ(index.allFiles().size(), 2u) << "allFiles keeps a removed record";
}

TEST(FileIndex, RemovedRecordsLeaveAllFilesAndEveryOtherRecordIsStillFound)
{
    TFileInfoManager index;
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("/m/%1/t%2.mp3").arg(i % 3).arg(i);
    index.load(records(names));
    const TMusicFileList all = index.allFiles();
    all[4]->setFilename(QStringLiteral("/m/1/t4 [FAKE].mp3")); // renamed since it was indexed
    const TMusicFileList gone = {all[0], all[4], all[8], all[9]};
    index.removeFiles(gone);

    EXPECT_EQ(index.allFiles().size(), 6u);
    for (const IMusicFileInfo &record : gone) {
        EXPECT_EQ(std::count(index.allFiles().begin(), index.allFiles().end(), record), 0);
        EXPECT_FALSE(index.GetItem(record->filename()));
    }
    EXPECT_FALSE(index.GetItem(names[4])) << "the name it was indexed with is gone too";
    for (int i : {1, 2, 3, 5, 6, 7})
        EXPECT_EQ(index.GetItem(names[i]), all[size_t(i)]) << i;
    EXPECT_EQ(index.GetFilesForFolder(QStringLiteral("/m/0"), false).size(), 2u); // t3, t6
    EXPECT_EQ(index.GetFilesForFolder(QStringLiteral("/m/1"), false).size(), 2u); // t1, t7
    EXPECT_EQ(index.GetFilesForFolder(QStringLiteral("/m/2"), false).size(), 2u); // t2, t5

    index.removeFiles(TMusicFileList{all[1], all[2], all[3], all[5], all[6]}); // most of them: indexed anew
    ASSERT_EQ(index.allFiles().size(), 1u);
    EXPECT_EQ(index.GetItem(names[7]), all[7]);
    EXPECT_FALSE(index.GetItem(names[1]));
    EXPECT_EQ(index.GetFilesForFolder(QStringLiteral("/m"), true).size(), 1u);
}

// Records made one after another lie close together: the set still answers for exactly those it
// was given, once each, and for no other record and no null.
TEST(RecordAddressSet, HoldsExactlyTheRecordsItWasGiven)
{
    TMusicFileList all;
    for (int i = 0; i < 5000; ++i)
        all.push_back(record(QStringLiteral("/m/%1.mp3").arg(i)));
    TMusicFileList chosen;
    for (size_t i = 0; i < all.size(); i += 3)
        chosen.push_back(all[i]);
    chosen.push_back(all[0]);
    chosen.push_back(nullptr);
    const TRecordAddressSet set(chosen);
    EXPECT_EQ(set.size(), 1667u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(set.contains(all[i].get()), i % 3 == 0) << i;
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_TRUE(TRecordAddressSet().empty());
    EXPECT_FALSE(TRecordAddressSet().contains(all[0].get()));
}

TEST(FileIndex, RefreshFromTheDatabase)
{
    qvtest::ScopedDatabase db;
    TFileInfoManager index;
    index.refresh();
    EXPECT_TRUE(index.allFiles().empty());
    EXPECT_TRUE(index.GetFolders().empty());
    EXPECT_TRUE(index.GetDrives().empty());

    for (const QString &name : {QStringLiteral("/m/x/1.mp3"), QStringLiteral("/m/x/2.mp3")})
        db.db().importFile(record(name));
    index.refresh();
    ASSERT_EQ(index.allFiles().size(), 2u);
    EXPECT_EQ(index.GetFileCountForFolder("/m", true), 2);
    EXPECT_EQ(index.GetItem("/m/x/1.mp3")->existingStatus(), -1);
}

// A folder keeps its records in a list while small and adds a hash of the names when large: both
// must replace a record of the same name, and removing from the middle must keep the others
// findable.
TEST(FileIndex, FoldersSmallAndLargeReplaceAndRemoveByName)
{
    for (int files : {5, 300}) {
        SCOPED_TRACE(files);
        const auto name = [](int i) { return QStringLiteral("/m/flat/%1.mp3").arg(i); };
        const auto path = [&name](int i) { return TFilePath::of(name(i)); };
        TMusicFileList list;
        for (int i = 0; i < files; ++i)
            list.push_back(record(name(i)));
        const IMusicFileInfo duplicate = record(name(1)); // two rows with one name: the later wins
        list.push_back(duplicate);
        TFileInfoManager index;
        index.load(list);
        const TFolderItems &items = index.GetFolderItems("/m/flat")->items();
        EXPECT_EQ(items.size(), files);
        EXPECT_EQ(items.value(path(1)), duplicate);

        for (int i : {0, 3, files - 1})
            index.removeFile(index.GetItem(name(i)));
        EXPECT_EQ(items.size(), files - 3);
        EXPECT_FALSE(items.contains(path(3)));
        QStringList expected;
        for (int i = 1; i < files - 1; ++i)
            if (i != 3)
                expected.append(name(i));
        expected.sort();
        EXPECT_EQ(names(index.GetFilesForFolder("/m/flat", false)), expected);
        for (const QString &n : expected)
            EXPECT_EQ(items.value(TFilePath::of(n)), index.GetItem(n)) << n.toStdString();

        const IMusicFileInfo again = record(name(3));
        index.addFile(again);
        EXPECT_EQ(items.value(path(3)), again);
        EXPECT_EQ(index.GetFileCountForFolder2("/m/flat", false), files - 2);
    }
}

// The name look-up against a plain map of what must be found, through many additions, removals
// and re-additions: removing a name must never hide another name stored after it.
TEST(FileIndex, LookupFollowsAdditionsAndRemovals)
{
    TFileInfoManager index;
    index.load({});
    std::map<QString, IMusicFileInfo> expected;
    std::uint32_t seed = 12345;
    const auto nextRandom = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 20000; ++step) {
        const QString name = QStringLiteral("/m/%1/%2.mp3").arg(nextRandom() % 7).arg(nextRandom() % 1500);
        if (nextRandom() % 3 == 0) {
            if (const IMusicFileInfo stored = index.GetItem(name))
                index.removeFile(stored);
            expected.erase(name);
        } else {
            const IMusicFileInfo added = record(name);
            index.addFile(added);
            expected[name] = added;
        }
    }
    for (int folder = 0; folder < 7; ++folder)
        for (int file = 0; file < 1500; ++file) {
            const QString name = QStringLiteral("/m/%1/%2.mp3").arg(folder).arg(file);
            const auto it = expected.find(name);
            ASSERT_EQ(index.GetItem(name), it == expected.end() ? IMusicFileInfo() : it->second) << name.toStdString();
        }
    EXPECT_EQ(std::size_t(index.GetFileCountForFolder2("/m", true)), expected.size());
}

// A record renamed after indexing is still found under the name it was indexed with, and not
// under its new one, until the next load.
TEST(FileIndex, ARenamedRecordKeepsItsIndexedName)
{
    TFileInfoManager index;
    index.load(records({"/m/old.mp3", "/m/other.mp3"}));
    const IMusicFileInfo renamed = index.GetItem("/m/old.mp3");
    renamed->setFilename("/m/new.mp3");
    EXPECT_EQ(index.GetItem("/m/old.mp3"), renamed);
    EXPECT_FALSE(index.GetItem("/m/new.mp3"));
    index.load(index.allFiles());
    EXPECT_EQ(index.GetItem("/m/new.mp3"), renamed);
    EXPECT_FALSE(index.GetItem("/m/old.mp3"));
}

namespace {

// Folders whose names sort around the range of /m/Music and what lies below it: "Music 2" and
// "Music-Live" before "Music/", "Music0" right after it, other case apart; a file in the root
// and one without a folder.
const QStringList kNeighbours = {
    "/m/Music/a.mp3",     "/m/Music/b.mp3",
    "/m/Music/Sub/c.mp3", "/m/Music/Sub/Deep/d.mp3",
    "/m/Music 2/e.mp3",   "/m/Music-Live/f.mp3",
    "/m/Music0/g.mp3",    "/m/music/Sub/h.mp3",
    "/root.mp3",          "bare.mp3",
};
const char *const kCountQueries[] = {
    "",           "/",         "/m",       "/m/",    "/m/Music", "/m/Music/", "/m/Music/Sub",
    "/m/Music 2", "/m/Music0", "/m/music", "/m/Mus", "/nowhere", "bare"};

// Each query's count with and without subfolders, as GetFileCountForFolder2 counts it.
std::vector<int> countsOneByOne(TFileInfoManager &index)
{
    std::vector<int> counts;
    for (const char *query : kCountQueries)
        for (bool subfolders : {false, true})
            counts.push_back(index.GetFileCountForFolder2(query, subfolders));
    return counts;
}

std::vector<int> countsOf(const TFolderCounts &counts)
{
    std::vector<int> result;
    for (const char *query : kCountQueries)
        for (bool subfolders : {false, true})
            result.push_back(counts.of(query, subfolders));
    return result;
}

// The counts a tree takes, for the folders GetVisibleFolders gives.
std::vector<int> treeCounts(TFileInfoManager &index)
{
    TDirectoryMap map;
    const TDirectoryList visible = index.GetVisibleFolders(map, false);
    return countsOf(index.CountVisibleFiles(visible));
}

} // namespace

// Counted once for a whole tree, each folder's number is the one counted folder by folder, from
// the visible folders' numbers as from the folders' records.
TEST(FileIndex, OnePassCountsAreTheCountsFolderByFolder)
{
    // Per query: alone, then with subfolders.
    const std::vector<int> allShown = {1, 10, 1, 9, 0, 8, 0, 8, 2, 4, 2, 4, 1, 2, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    const std::vector<int> someHidden = {1, 6, 0, 5, 0, 5, 0, 5, 1, 2, 1, 2, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    TFileInfoManager index;
    index.load(records(kNeighbours));
    for (const std::vector<int> *expected : {&allShown, &someHidden}) {
        if (expected == &someHidden)
            for (int hide : {1, 3, 6, 8})
                index.GetItem(kNeighbours[hide])->setIsVisible(false);
        EXPECT_EQ(countsOneByOne(index), *expected);
        EXPECT_EQ(treeCounts(index), *expected);
        EXPECT_EQ(countsOf(TFolderCounts::ofRecords(std::make_shared<const TDirectoryList>(index.GetFolders()))),
                  *expected);
    }
    EXPECT_EQ(TFolderCounts().of("/m", true), 0);
}

// The visible folders follow where the records lie now; the index counts them where it filed
// them. Once a record moved, was listed twice or was taken out, the tree's counts are
// still the index's own, each also cached as GetFileCountForFolder caches it.
TEST(FileIndex, TreeCountsStayTheIndexsOnceRecordsMoved)
{
    const std::vector<std::pair<const char *, std::function<void(TFileInfoManager &)>>> changes = {
        {"renamed into another folder",
         [](TFileInfoManager &index) { index.GetItem("/m/Music/a.mp3")->setFilename("/m/Music0/a.mp3"); }},
        {"listed twice", [](TFileInfoManager &index) { index.addFile(index.GetItem("/m/Music/b.mp3")); }},
        {"taken out", [](TFileInfoManager &index) { index.removeFile(index.GetItem("/m/Music/Sub/c.mp3")); }},
    };
    for (const auto &[change, apply] : changes) {
        SCOPED_TRACE(change);
        TFileInfoManager index;
        index.load(records(kNeighbours));
        apply(index);
        const std::vector<int> expected = countsOneByOne(index);
        EXPECT_EQ(treeCounts(index), expected);
        EXPECT_EQ(index.GetFolderItems("/m/Music")->count(), index.GetFileCountForFolder2("/m/Music", false));
    }
}
