#include "core/ResStrings.h"
#include "core/uFileInfoManager.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uVisibilityFilter.h"

#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

// The tree as indented lines: two blanks per level, "+" for an expanded node.
QStringList outline(const TFolderTreePanel &tree)
{
    QStringList lines;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + (node->isExpanded() ? QStringLiteral("+") : QString())
                     + node->text(0);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    if (tree.rootNode())
        walk(tree.rootNode(), 0);
    return lines;
}

class FolderTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        TMusicFileList records;
        for (const char *name : {"/data/Music/A/1.mp3", "/data/Music/A/2.mp3", "/data/Music/B/3.mp3",
                                 "/data/Music/b/4.mp3", "/data/Music/A/Live/5.mp3", "/top.mp3"})
            records.push_back(qvtest::makeRecord(QString::fromLatin1(name)));
        records[1]->setEstimatedBitrate(128); // 2.mp3 is a fake
        index.load(records);
        root = TResourceManager::LoadString(QStringLiteral("MSG_MY_COMPUTER"));
    }

    TFileInfoManager index;
    TFolderTreePanel tree;
    QString root;
};

} // namespace

TEST_F(FolderTree, FoldersOfVisibleFilesBelowTheRootWithExactCaseAndCounts)
{
    QTreeWidgetItem *selected = tree.BuildFolderTree(index, true, true);
    EXPECT_EQ(selected, tree.rootNode());
    EXPECT_EQ(outline(tree),
              QStringList({"+" + root + "   [6]", "  +/   [6]", "    +data   [5]", "      +Music   [5]",
                           "        +A   [3]", "          +Live   [1]", "        +B   [1]", "        +b   [1]"}));
    EXPECT_EQ(tree.directoryInfo(tree.rootNode())->fullpath(), QString());
    EXPECT_EQ(tree.directoryInfo(tree.nodeOf(QStringLiteral("/data/Music/B")))->parent(),
              QStringLiteral("/data/Music"));

    // Without the fakes, and counting each folder alone.
    ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{false, true, true, true});
    tree.BuildFolderTree(index, true, false);
    EXPECT_EQ(tree.nodeOf(QStringLiteral("/data/Music/A"))->text(0), QStringLiteral("A   [1]"));
    EXPECT_EQ(tree.nodeOf(QStringLiteral("/data/Music"))->text(0), QStringLiteral("Music   [0]"));
    EXPECT_EQ(tree.rootNode()->text(0), root + QStringLiteral("   [5]"));

    // All switches off: the root alone.
    ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{false, false, false, false});
    tree.BuildFolderTree(index, false, true);
    EXPECT_EQ(outline(tree), QStringList({"+" + root}));
}

TEST_F(FolderTree, RebuildKeepsExpansionAndSelectionOrItsNearestShownAncestor)
{
    tree.BuildFolderTree(index, false, true);
    tree.nodeOf(QStringLiteral("/data/Music/B"))->setExpanded(false);
    tree.nodeOf(QStringLiteral("/data/Music/A"))->setExpanded(false);
    ASSERT_TRUE(tree.SelectFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/A/Live"), true));
    EXPECT_EQ(tree.GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/data/Music/A/Live"));
    EXPECT_TRUE(tree.nodeOf(QStringLiteral("/data/Music/A"))->isExpanded()); // its ancestors open

    QTreeWidgetItem *kept = tree.BuildFolderTree(index, false, true);
    EXPECT_EQ(kept, tree.nodeOf(QStringLiteral("/data/Music/A/Live")));
    EXPECT_FALSE(tree.nodeOf(QStringLiteral("/data/Music/B"))->isExpanded());

    // Live's only file is hidden: its folder goes, and A is what stays of the selection.
    for (const IMusicFileInfo &fi : index.allFiles())
        fi->setIsVisible(!fi->filename().contains(QStringLiteral("Live")));
    tree.setCurrentItem(tree.nodeOf(QStringLiteral("/data/Music/A/Live")));
    kept = tree.BuildFolderTree(index, false, true);
    EXPECT_EQ(kept, tree.nodeOf(QStringLiteral("/data/Music/A")));
    EXPECT_EQ(tree.nodeOf(QStringLiteral("/data/Music/A/Live")), nullptr);

    // Unknown folders and other case are simply not found.
    EXPECT_FALSE(tree.SelectFolderInTree(tree.rootNode(), QStringLiteral("/data/music/a"), true));
    EXPECT_FALSE(tree.SelectFolderInTree(tree.rootNode(), QStringLiteral("/nowhere"), true));
    // A collapsed folder is found but, without expand, not selected.
    tree.setCurrentItem(tree.rootNode());
    tree.nodeOf(QStringLiteral("/data/Music/B"))->setExpanded(false);
    EXPECT_TRUE(tree.SelectFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/B"), false));
    EXPECT_EQ(tree.currentItem(), tree.rootNode());

    // An open folder below a closed one stays open, as the user left it.
    tree.nodeOf(QStringLiteral("/data/Music/A"))->setExpanded(true);
    tree.nodeOf(QStringLiteral("/data/Music"))->setExpanded(false);
    tree.BuildFolderTree(index, false, true);
    EXPECT_TRUE(tree.nodeOf(QStringLiteral("/data/Music/A"))->isExpanded());
    EXPECT_FALSE(tree.nodeOf(QStringLiteral("/data/Music"))->isExpanded());
    EXPECT_FALSE(tree.nodeOf(QStringLiteral("/data/Music/B"))->isExpanded());
}

// What the user collapsed stays collapsed: through a search's small tree, which opens whole, and
// back; and when the grid's current file lies inside it.
TEST_F(FolderTree, FoldersTheUserCollapsedStayCollapsed)
{
    tree.BuildFolderTree(index, false, true);
    tree.collapseItem(tree.nodeOf(QStringLiteral("/data/Music/A")));
    tree.collapseItem(tree.nodeOf(QStringLiteral("/data/Music/B")));
    const auto expanded = [&](const char *path) { return tree.nodeOf(QString::fromLatin1(path))->isExpanded(); };

    // A search that finds A's and b's files, then the search cleared.
    for (const IMusicFileInfo &fi : index.allFiles())
        fi->setIsVisible(fi->filename().contains(QStringLiteral("/A/"))
                         || fi->filename().contains(QStringLiteral("/b/")));
    tree.BuildFolderTree(index, false, true);
    EXPECT_FALSE(expanded("/data/Music/A"));
    for (const IMusicFileInfo &fi : index.allFiles())
        fi->setIsVisible(true);
    tree.BuildFolderTree(index, false, true);
    EXPECT_FALSE(expanded("/data/Music/A"));
    EXPECT_FALSE(expanded("/data/Music/B"));
    EXPECT_TRUE(expanded("/data/Music/b"));

    // Every folder closed: a rebuild opens none of them.
    for (const char *path : {"/data/Music/A/Live", "/data/Music/b", "/data/Music", "/data", "/"})
        tree.collapseItem(tree.nodeOf(QString::fromLatin1(path)));
    tree.BuildFolderTree(index, false, true);
    EXPECT_EQ(outline(tree).filter(QStringLiteral("+")), QStringList({"+" + root}));

    // The grid's current file does not open what the user closed on its way.
    tree.FollowFolder(QStringLiteral("/data/Music/A/Live"));
    EXPECT_FALSE(expanded("/data/Music"));
    for (const char *path : {"/", "/data", "/data/Music", "/data/Music/A"})
        tree.expandItem(tree.nodeOf(QString::fromLatin1(path)));
    tree.FollowFolder(QStringLiteral("/data/Music/A/Live"));
    EXPECT_FALSE(expanded("/data/Music/A/Live"));
    EXPECT_TRUE(expanded("/data/Music/A"));
}

// The nodes made on a worker are the tree, counts and kept selection that the rebuild at once
// gives; the tree stays usable until they are shown, and a newer rebuild ends an older one.
TEST_F(FolderTree, ARebuildInTheBackgroundShowsWhatTheRebuildAtOnceShows)
{
    const auto visibleFolders = [&] {
        TDirectoryMap map;
        return index.GetVisibleFolders(map, false);
    };
    const auto inBackground = [&](bool showCount, bool countSubfolders) {
        QTreeWidgetItem *selected = nullptr;
        int calls = 0;
        tree.BuildFolderTreeInBackground(index, visibleFolders(), showCount, countSubfolders,
                                         [&](QTreeWidgetItem *node) {
                                             selected = node;
                                             ++calls;
                                         });
        EXPECT_EQ(tree.GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/data/Music/A/Live"))
            << "the tree stays as it is meanwhile";
        EXPECT_TRUE(tree.isBuilding());
        EXPECT_TRUE(qvtest::spinUntil([&] { return !tree.isBuilding(); }));
        EXPECT_EQ(calls, 1);
        return selected;
    };
    tree.BuildFolderTree(index, false, true);
    tree.nodeOf(QStringLiteral("/data/Music/B"))->setExpanded(false);
    ASSERT_TRUE(tree.SelectFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/A/Live"), true));
    ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{false, true, true, true});
    for (const bool countSubfolders : {true, false}) {
        SCOPED_TRACE(countSubfolders);
        // The window selects the node a rebuild gives.
        QTreeWidgetItem *selected = tree.BuildFolderTree(index, true, countSubfolders);
        tree.setCurrentItem(selected);
        const QStringList expected = outline(tree);
        selected = inBackground(true, countSubfolders);
        tree.setCurrentItem(selected);
        EXPECT_EQ(outline(tree), expected);
        EXPECT_EQ(tree.directoryInfo(selected)->fullpath(), QStringLiteral("/data/Music/A/Live"));
    }

    // A newer rebuild in the background ends the running one unapplied; one at once ends it
    // too, and what waited for it gets the tree made at once.
    int stale = 0;
    tree.BuildFolderTreeInBackground(index, visibleFolders(), false, true, [&](QTreeWidgetItem *) { ++stale; });
    QTreeWidgetItem *selected = inBackground(false, true);
    EXPECT_EQ(tree.directoryInfo(selected)->fullpath(), QStringLiteral("/data/Music/A/Live"));
    EXPECT_EQ(stale, 0);
    std::vector<QTreeWidgetItem *> waited;
    tree.BuildFolderTreeInBackground(index, visibleFolders(), true, true,
                                     [&](QTreeWidgetItem *node) { waited.push_back(node); });
    selected = tree.BuildFolderTree(index, false, true);
    EXPECT_FALSE(tree.isBuilding());
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(waited, std::vector<QTreeWidgetItem *>({selected}));
    EXPECT_EQ(tree.rootNode()->text(0), root) << "the rebuild at once stays";
}

TEST_F(FolderTree, FiftyFoldersOrMoreExpandOnlyTheRoot)
{
    for (int folders : {49, 50}) {
        SCOPED_TRACE(folders);
        TMusicFileList records;
        for (int i = 0; i < folders - 1; ++i)
            records.push_back(qvtest::makeRecord(QStringLiteral("/m/%1/x.mp3").arg(i)));
        records.push_back(qvtest::makeRecord(QStringLiteral("/m/x.mp3")));
        TFileInfoManager many;
        many.load(records);
        TFolderTreePanel fresh;
        fresh.BuildFolderTree(many, false, true);
        EXPECT_TRUE(fresh.rootNode()->isExpanded());
        EXPECT_EQ(fresh.nodeOf(QStringLiteral("/m"))->isExpanded(), folders < 50);
    }
}

// When rows leave (whole folders, or some of a folder's files) the shown tree is changed in
// place rather than swapped: its counts, records, expanded folders and kept selection are what
// a tree made anew shows, and a folder hidden while open opens again when it comes back.
TEST(FolderTreeInPlace, ATreeThatLostBranchesIsWhatARebuildShows)
{
    TMusicFileList records;
    for (int artist = 0; artist < 10; ++artist)
        for (int album = 0; album < 6; ++album)
            for (int track = 0; track < 2; ++track)
                records.push_back(
                    qvtest::makeRecord(QStringLiteral("/m/Artist%1/Album%2/%3.mp3").arg(artist).arg(album).arg(track)));
    TFileInfoManager index;
    index.load(records);
    const auto visibleFolders = [&] {
        TDirectoryMap map;
        return index.GetVisibleFolders(map, false);
    };
    // Each node's line of the outline with its record's path, and whether the index finds it.
    const auto described = [](const TFolderTreePanel &tree) {
        QStringList lines = outline(tree);
        QStringList paths;
        for (QTreeWidgetItemIterator it(tree.rootNode()); *it; ++it) {
            const QString path = tree.directoryInfo(*it)->fullpath();
            paths << path + (path.isEmpty() || tree.nodeOf(path) == *it ? QString() : QStringLiteral(" (not indexed)"));
        }
        return lines + paths + QStringList{QStringLiteral("selected ") + tree.GetSelectedDirectoryInfo()->fullpath()};
    };
    TFolderTreePanel inPlace, anew;
    for (TFolderTreePanel *tree : {&inPlace, &anew}) {
        tree->BuildFolderTree(index, true, true);
        tree->nodeOf(QStringLiteral("/m/Artist3"))->setExpanded(true);
        tree->nodeOf(QStringLiteral("/m/Artist5"))->setExpanded(true);
        tree->nodeOf(QStringLiteral("/m/Artist5/Album1"))->setExpanded(true);
        tree->setCurrentItem(tree->nodeOf(QStringLiteral("/m/Artist3/Album2")));
    }
    const auto rebuild = [&] {
        QTreeWidgetItem *selected = nullptr;
        inPlace.BuildFolderTreeInBackground(index, visibleFolders(), true, true,
                                            [&](QTreeWidgetItem *node) { selected = node; });
        EXPECT_TRUE(qvtest::spinUntil([&] { return !inPlace.isBuilding(); }));
        inPlace.setCurrentItem(selected);
        anew.setCurrentItem(anew.BuildFolderTree(index, true, true));
        EXPECT_EQ(described(inPlace), described(anew));
    };
    QTreeWidgetItem *kept = inPlace.nodeOf(QStringLiteral("/m/Artist7/Album0"));
    // The selected album, an open artist with an open album, and one file of another album go.
    for (const IMusicFileInfo &fi : index.allFiles()) {
        const QString name = fi->filename();
        fi->setIsVisible(!name.startsWith(QLatin1String("/m/Artist3/Album2/"))
                         && !name.startsWith(QLatin1String("/m/Artist5/"))
                         && name != QLatin1String("/m/Artist7/Album0/0.mp3"));
    }
    rebuild();
    EXPECT_EQ(inPlace.nodeOf(QStringLiteral("/m/Artist7/Album0")), kept) << "changed in place";
    EXPECT_EQ(kept->text(0), QStringLiteral("Album0   [1]"));
    EXPECT_EQ(inPlace.GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/m/Artist3"));

    // Every file back: new folders, so the tree is made anew, with the hidden open ones open.
    for (const IMusicFileInfo &fi : index.allFiles())
        fi->setIsVisible(true);
    rebuild();
    EXPECT_TRUE(inPlace.nodeOf(QStringLiteral("/m/Artist5/Album1"))->isExpanded());

    // The last branches but one go: fewer nodes stay than go, and the tree is made anew.
    for (const IMusicFileInfo &fi : index.allFiles())
        fi->setIsVisible(fi->filename().startsWith(QLatin1String("/m/Artist0/")));
    rebuild();
}

TEST_F(FolderTree, ExpandFolderInTreeOpensTheWayAndSelectsWhenAsked)
{
    tree.BuildFolderTree(index, false, true);
    tree.collapseAll();
    tree.setCurrentItem(tree.rootNode());
    EXPECT_TRUE(tree.ExpandFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/A/Live"), false));
    EXPECT_TRUE(tree.nodeOf(QStringLiteral("/data/Music/A/Live"))->isExpanded());
    EXPECT_TRUE(tree.nodeOf(QStringLiteral("/data"))->isExpanded());
    EXPECT_EQ(tree.currentItem(), tree.rootNode());
    EXPECT_TRUE(tree.ExpandFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/b"), true));
    EXPECT_EQ(tree.GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/data/Music/b"));
    EXPECT_FALSE(tree.ExpandFolderInTree(tree.rootNode(), QStringLiteral("/data/Music/C"), true));
    EXPECT_FALSE(
        tree.ExpandFolderInTree(tree.nodeOf(QStringLiteral("/data/Music/A")), QStringLiteral("/data/Music/b"), true));
}

TEST(FolderTreeNames, AnAmpersandInAFolderNameShowsOnce)
{
    // The tree shows no mnemonics: an "&" is text, never doubled.
    TFileInfoManager index;
    index.load({qvtest::makeRecord(QStringLiteral("/Rock & Roll/Tom & Jerry/1.mp3"))});
    TFolderTreePanel tree;
    tree.BuildFolderTree(index, false, true);
    EXPECT_EQ(tree.nodeOf(QStringLiteral("/Rock & Roll"))->text(0), QStringLiteral("Rock & Roll"));
    EXPECT_EQ(tree.nodeOf(QStringLiteral("/Rock & Roll/Tom & Jerry"))->text(0), QStringLiteral("Tom & Jerry"));
}

// Albums of one artist that share their first words stay apart when the tree is too narrow for
// their names: the part where each differs stays in sight, and the count whole.
TEST(FolderTreeNames, NarrowNamesKeepWhereTheyDifferFromTheirNeighbours)
{
    TFileInfoManager index;
    TMusicFileList records;
    for (const char *album : {"Album 0011 (2011 remaster)", "Album 0012 (2011 remaster)", "Album 0013 (2011 remaster)"})
        records.push_back(qvtest::makeRecord(QStringLiteral("/Music/Artist/%1/1.mp3").arg(QLatin1String(album))));
    index.load(records);
    TFolderTreePanel tree;
    tree.BuildFolderTree(index, true, true);
    const QString wholeText = tree.nodeOf(QStringLiteral("/Music/Artist/Album 0012 (2011 remaster)"))->text(0);
    tree.resize(QFontMetrics(tree.font()).horizontalAdvance(wholeText) / 2 + 4 * TFolderTreePanel::Indentation, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    for (const char *number : {"0011", "0012", "0013"}) {
        const QString path = QStringLiteral("/Music/Artist/Album %1 (2011 remaster)").arg(QLatin1String(number));
        const QString shown = tree.shownText(tree.nodeOf(path));
        EXPECT_NE(shown, tree.nodeOf(path)->text(0)) << "not shortened at all";
        EXPECT_TRUE(shown.contains(QLatin1String(number))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" [1]"))) << shown.toStdString();
    }
}
