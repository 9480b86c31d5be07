// What a search, a filter switch and the folder tree show, pinned on a catalogue of awkward
// values: a faster filter pass or tree build must find exactly these rows and counts.
#include "core/ResStrings.h"
#include "core/uFileInfoManager.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/core/PinnedCatalogue.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uSearchFilter.h"
#include "ui/uVisibilityFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Each entry is used as UTF-8 and becomes part of a key in the pinned file, so a new or reworded
// entry needs its own line there. The entries mix field prefixes, a minus before or after the
// prefix, quotes, wildcards, blank input and unclosed brackets.
const char *const Searches[] = {
    "abba",
    "ABBA",
    "ar:abba",
    "-abba",
    "ar:-abba",
    "-ar:abba",
    "\"the band\"",
    "\"live at\"",
    "\"x:1\"",
    "ti:*band",
    "*a*",
    "?bba",
    "émile",
    "ÉMILE",
    "straße",
    "STRASSE",
    "ärger",
    "fi:song",
    "fn:01*",
    "file:*.mp3",
    "pa:/m/abba",
    "path:GOLD/CD",
    "filepath:*zed*",
    "ge:zed",
    "genre:-zed",
    "-ge:zed",
    "com:remaster",
    "cm:one/two",
    "-cm:two",
    "al:live",
    "album:*hall",
    "10",
    "x",
    "zed abba",
    "abba -gold",
    "\"\"",
    "  ",
    "-",
    "so:",
    "[a",
    "a[b",
    "*[*",
    "t?ack",
    "in:the",
    "tr:the ba:zed",
    "ogg",
    "01 s",
};

// The visible records as names in catalogue order.
QString visibleNames(const TMusicFileList &catalogue)
{
    // A record's name here is its position in the list passed in. The tests pass their own
    // catalogue although the filter ran on the index's list, so this relies on both holding the
    // same records.
    QStringList names;
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i]->isVisible())
            names << QString::number(i);
    return names.join(QLatin1Char(' '));
}

// One digit per switch in the order fake, corrupted, unanalyzed, OK: {true, false, false, false}
// gives "1000".
QString switchesText(const TFilterSwitches &s)
{
    return QStringLiteral("%1%2%3%4").arg(s.showFake).arg(s.showCorrupted).arg(s.showUnanalyzed).arg(s.showOK);
}

// The tree as one line: each node's name and count, two blanks per level. The root's name is
// the language's, and an "&" may show doubled: neither is what is pinned.
QString outline(const TFolderTreePanel &tree)
{
    const QString rootName = TResourceManager::LoadString(QStringLiteral("MSG_MY_COMPUTER"));
    QStringList lines;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int depth) {
        QString text = node->text(0).replace(QStringLiteral("&&"), QStringLiteral("&"));
        // Only the root node is renamed, so a folder that happens to bear the same name keeps it.
        // What follows the name stays: a count of 6 leaves "(root)   [6]".
        if (node == tree.rootNode() && text.startsWith(rootName))
            text = QStringLiteral("(root)") + text.mid(rootName.size());
        lines << QString(depth * 2, QLatin1Char(' ')) + text;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    if (tree.rootNode())
        walk(tree.rootNode(), 0);
    return lines.join(QLatin1Char('|'));
}

// Compares key and value pairs with the pinned file. A differing value fails at once but lets the
// test go on; keys the file lacks are counted and fail together at the end.
class FilterPinned : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.AnalyzeClipping = true;
        settings.MaxSilenceMS = 3000;
        // The global points into this fixture, so TearDown has to clear it before the member goes.
        Settings = &settings;
        index.load(catalogue);
        pinned = qvtest::pinnedLines(QStringLiteral("pinned-filter-results.txt"));
    }
    void TearDown() override
    {
        // Prints every line this test produced, not just the missing ones. Both tests read the
        // same file, so one test's output does not replace the whole of it.
        EXPECT_EQ(missing, 0) << "lines for the pinned file:\n" << actual.join(QLatin1Char('\n')).toStdString();
        Settings = nullptr;
    }

    void expectPinned(const QString &key, const QString &value)
    {
        actual << key + QStringLiteral(": ") + value;
        const auto it = pinned.find(key);
        if (it == pinned.end())
            ++missing;
        else
            EXPECT_EQ(value.toStdString(), it->second.toStdString()) << key.toStdString();
    }

    // Members are built from top to bottom and destroyed in reverse, so the database is there
    // before the settings and the catalogue and outlives them.
    qvtest::ScopedDatabase db;
    TSettings settings;
    const TMusicFileList catalogue = qvtest::pinnedCatalogue();
    TFileInfoManager index;
    std::map<QString, QString> pinned;
    QStringList actual;
    int missing = 0;
};

} // namespace

TEST_F(FilterPinned, EverySearchAndSwitchCombinationShowsThePinnedRows)
{
    for (const char *search : Searches) {
        QStringList terms;
        QStringList fields;
        ParseSearchText(QString::fromUtf8(search), terms, fields);
        // The third argument stays true even for blank searches; the switch test below passes
        // false for the empty one. The returned count is pinned beside the names, so a count that
        // disagrees with the flags shows up.
        const int count = ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{}, true, terms, fields);
        expectPinned(QStringLiteral("search <%1>").arg(QString::fromUtf8(search)),
                     QString::number(count) + QStringLiteral(" = ") + visibleNames(catalogue));
    }
    for (int bits = 0; bits < 16; ++bits) {
        // The bits run through all 16 combinations and read like the key: 10 is 8 + 2, so {true,
        // false, true, false} and "1010". The bool() casts are needed because braces refuse a
        // narrowing int.
        const TFilterSwitches switches{bool(bits & 8), bool(bits & 4), bool(bits & 2), bool(bits & 1)};
        for (const char *search : {"", "abba", "-zed"}) {
            QStringList terms;
            QStringList fields;
            ParseSearchText(QString::fromUtf8(search), terms, fields);
            const int count = ApplyVisibilityFilter(index.allFiles(), switches, *search != 0, terms, fields);
            expectPinned(QStringLiteral("switches %1 <%2>").arg(switchesText(switches), QString::fromUtf8(search)),
                         QString::number(count) + QStringLiteral(" = ") + visibleNames(catalogue));
        }
    }
}

TEST_F(FilterPinned, FolderTreeCountsAndFolderRowsAreThePinnedOnes)
{
    // One panel is rebuilt for every combination. The outline leaves out expansion and selection,
    // so what a rebuild carries over does not reach the pinned lines.
    TFolderTreePanel tree;
    for (const TFilterSwitches &switches :
         {TFilterSwitches{}, TFilterSwitches{true, false, false, false}, TFilterSwitches{false, true, true, false},
          TFilterSwitches{false, false, false, true}}) {
        // Sets the flags that the trees and rows below are pinned against, so it has to come first
        // in each round.
        ApplyVisibilityFilter(index.allFiles(), switches);
        const QString on = switchesText(switches);
        for (bool countSubfolders : {true, false}) {
            tree.BuildFolderTree(index, true, countSubfolders);
            expectPinned(QStringLiteral("tree %1 %2").arg(on).arg(countSubfolders), outline(tree));
        }
        tree.BuildFolderTree(index, false, true);
        expectPinned(QStringLiteral("tree %1 without counts").arg(on), outline(tree));
        // The rows a folder change gives, in catalogue order (the grid sorts them itself).
        for (const QString folder :
             {"", "/", "/m", "/m/Abba", "/m/Abba/Gold", "/m/abba", "/m/Zed & Co", "/music", "/nowhere"}) {
            // The paths include two that differ only in case, and "/music", which begins with "/m"
            // without lying below it.
            for (bool withSubfolders : {true, false}) {
                TMusicFileList rows = index.GetFilesForFolder(folder, withSubfolders);
                // Positions are compared as numbers, since as text "10" would come before "2".
                std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
                    return qvtest::pinnedName(catalogue, a).toInt() < qvtest::pinnedName(catalogue, b).toInt();
                });
                // The count comes from a call of its own, not from the rows' size, so both answers
                // are pinned side by side.
                expectPinned(QStringLiteral("rows %1 <%2> %3").arg(on, folder).arg(withSubfolders),
                             QString::number(index.GetFileCountForFolder(folder, withSubfolders))
                                 + QStringLiteral(" = ") + qvtest::pinnedNames(catalogue, rows));
            }
        }
    }
}
