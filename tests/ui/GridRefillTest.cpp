// Rows made ready away from the UI thread are the rows, in the order, that listing and sorting
// on the UI thread give; the current file and the selection follow their records; a newer
// refill or a cancel ends one still running unapplied; the grid's selection is kept across the
// slices.
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridRefill.h"
#include "ui/uVisibilityFilter.h"

#include <QSet>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// More records than one slice gets through, with many ties: few artists, albums and titles,
// and track numbers, years and bitrates that repeat.
TMusicFileList manyRecords()
{
    const int count = int(TGridRefill::InSlicesFrom) + 5000;
    TMusicFileList records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int n = int((i * 7919LL) % count);
        auto fi = qvtest::makeRecord(QStringLiteral("/m/Artist %1/Album %2/%3.mp3").arg(n % 7).arg(n % 50).arg(n), 320,
                                     n % 6 == 0 ? 128 : 320);
        fi->setArtist(n % 3 ? QStringLiteral("Abba") : QStringLiteral("abba"));
        fi->setTitle(QStringLiteral("Song %1").arg(n % 40));
        fi->setNumber(QString::number(n % 12));
        fi->setYear(n % 5 ? QString::number(1990 + n % 4) : QStringLiteral("MCMXC"));
        records.push_back(std::move(fi));
    }
    return records;
}

TMusicFileList refilled(TGridRefill &refill, TFileInfoManager &index, const QString &folder, bool subfolders,
                        int column, int direction)
{
    TMusicFileList rows;
    bool done = false;
    refill.start(index.FoldersOfFiles(folder, subfolders), TRowsGathering(column, direction, {}, 0), {},
                 [&](TPreparedRows prepared) {
                     EXPECT_EQ(prepared.sortColumn, column);
                     EXPECT_EQ(prepared.sortDirection, direction);
                     rows = std::move(prepared.rows);
                     done = true;
                 });
    EXPECT_TRUE(refill.isRunning()) << "one slice does not get through the records";
    EXPECT_TRUE(qvtest::spinUntil([&] { return done; }));
    return rows;
}

QStringList names(const TMusicFileList &rows)
{
    QStringList list;
    for (const IMusicFileInfo &fi : rows)
        list << fi->filename();
    return list;
}

} // namespace

TEST(GridRefill, ListsTheVisibleRowsOfTheFolderInThePlainSortOrder)
{
    TFileInfoManager index;
    index.load(manyRecords());
    ApplyVisibilityFilter(index.allFiles(), TFilterSwitches{false, true, true, true}); // no fakes
    TGridRefill refill;
    struct Case {
        QString folder;
        bool subfolders;
        int column;
        int direction;
    };
    const Case cases[] = {
        {QString(), true, gcArtist, 1},
        {QString(), true, gcYear, -1},
        {QStringLiteral("/m/Artist 3"), true, gcTrackNumber, 1},
        {QStringLiteral("/m/Artist 3/"), true, gcStatus, -1},
        {QStringLiteral("/m/Artist 2/Album 9"), false, gcRealBitrate, 1},
        {QStringLiteral("/m/Artist 2"), false, gcTitle, 1}, // holds no file of its own
    };
    for (const Case &c : cases) {
        TMusicFileList expected = index.GetFilesForFolder(c.folder, c.subfolders);
        TFileInfoManager::Sort(expected, c.column, c.direction);
        const TMusicFileList rows = refilled(refill, index, c.folder, c.subfolders, c.column, c.direction);
        EXPECT_EQ(names(rows), names(expected)) << c.folder.toStdString() << " column " << c.column;
    }
}

TEST(GridRefill, TheCurrentFileAndTheSelectionFollowTheirRecords)
{
    TMusicFileList records;
    for (const char *name : {"d", "b", "e", "a", "c"})
        records.push_back(qvtest::makeRecord(QStringLiteral("/m/%1.mp3").arg(QLatin1String(name))));
    const IMusicFileInfo gone = qvtest::makeRecord(QStringLiteral("/m/gone.mp3"));
    // Whether the sort reads copies of the keys or the records: the same rows.
    for (const TSortKeysFrom keysFrom : {TSortKeysFrom::Copies, TSortKeysFrom::Records}) {
        SCOPED_TRACE(keysFrom == TSortKeysFrom::Copies ? "keys copied" : "keys read from the records");
        const auto gather = [&](const IMusicFileInfo &current, int direction, TRecordAddresses selected) {
            TRowsGathering gathering(gcFileName, direction, current, 7, keysFrom);
            for (const IMusicFileInfo &fi : records)
                gathering.add(fi);
            return gathering.take(std::move(selected));
        };

        TPreparedRows rows = gather(records[1], 1, {records[0].get(), records[4].get(), gone.get()});
        EXPECT_EQ(names(rows.rows), QStringList({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3", "/m/e.mp3"}));
        EXPECT_EQ(rows.currentRow, 1);
        EXPECT_EQ(rows.selected, std::vector<char>({0, 0, 1, 1, 0})) << "c and d; the unlisted record selects nothing";
        EXPECT_EQ(rows.selectionStamp, 7u);

        // A record of another load with the current file's name: found by the name.
        rows = gather(qvtest::makeRecord(QStringLiteral("/m/e.mp3")), -1, {gone.get()});
        EXPECT_EQ(rows.rows.front()->filenameOnly(), QStringLiteral("e.mp3"));
        EXPECT_EQ(rows.currentRow, 0);
        EXPECT_TRUE(rows.selected.empty()) << "no selected record is listed";

        rows = gather(gone, 1, {});
        EXPECT_EQ(rows.currentRow, -1);
    }
}

TEST(GridRefill, ANewerRefillOrACancelEndsTheRunningOneUnapplied)
{
    TFileInfoManager index;
    index.load(manyRecords());
    TGridRefill refill;
    int stale = 0;
    const auto startStale = [&] {
        refill.start(index.FoldersOfFiles(QString(), true), TRowsGathering(gcTitle, 1, {}, 0), {},
                     [&](TPreparedRows) { ++stale; });
        ASSERT_TRUE(refill.isRunning());
    };
    startStale();
    const TMusicFileList rows = refilled(refill, index, QStringLiteral("/m/Artist 1"), true, gcArtist, 1);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(rows.size(), index.GetFilesForFolder(QStringLiteral("/m/Artist 1"), true).size());

    startStale();
    refill.cancel();
    EXPECT_FALSE(refill.isRunning());
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(stale, 0);
}

// The grid's selection is copied between the slices too: the rows keep it however the grid was
// sorted meanwhile, and a selection the user changed meanwhile is left to the grid to work out.
TEST(GridRefill, TheGridsSelectionIsKeptAcrossTheSlices)
{
    TFileInfoManager index;
    index.load(manyRecords());
    TFileGridModel grid;
    grid.setRows(index.allFiles());
    QSet<const TMusicFileInfo *> chosen;
    for (int row = 0; row < grid.rowCount(); row += 3) {
        grid.setSelected(row, true);
        chosen.insert(grid.record(row).get());
    }
    TGridRefill refill;
    const auto refilledWithSelection = [&](const std::function<void()> &meanwhile) {
        std::optional<TPreparedRows> result;
        refill.start(index.FoldersOfFiles(QString(), true), TRowsGathering(gcTitle, 1, {}, grid.selectionStamp()),
                     &grid, [&](TPreparedRows prepared) { result = std::move(prepared); });
        meanwhile();
        EXPECT_TRUE(qvtest::spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : TPreparedRows();
    };

    // Sorted before the selection was copied: the same records keep it, at their new places.
    TPreparedRows rows = refilledWithSelection([&] { grid.sortRows(gcArtist, -1); });
    ASSERT_EQ(rows.selected.size(), rows.rows.size());
    QSet<const TMusicFileInfo *> kept;
    for (size_t i = 0; i < rows.rows.size(); ++i)
        if (rows.selected[i])
            kept.insert(rows.rows[i].get());
    EXPECT_EQ(kept, chosen);
    EXPECT_EQ(rows.selectionStamp, grid.selectionStamp());

    // Another choice of the user's meanwhile: the stamp tells the grid to work it out itself.
    rows = refilledWithSelection([&] { grid.selectOnly(1); });
    EXPECT_NE(rows.selectionStamp, grid.selectionStamp());
}
