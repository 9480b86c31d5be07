/*
 * Checks the file grid together with its model: selection, sorting, refilling, removing rows,
 * existence tests and columns. The fixture fills the grid with ten records, a.mp3 to j.mp3, sorted
 * by name, so row 0 is a and row 9 is j until a test changes the order. Clicks go to the viewport
 * as mouse events, and the outcome is read back from the model, by row number or, where rows move,
 * by file name. The grid and the tests share the same record objects, so a change made through one
 * is seen by the other. Existence tests and large sorts run in the background and deliver through
 * the event loop, so their tests spin the loop until the result is there.
 */
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridVerdicts.h"

#include <functional>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

class FileGrid : public ::testing::Test {
protected:
    // Starts from the stored layout but forces the sort to the file name, because the tests rely
    // on row numbers matching letters. The grid gets a size and is shown before any click, as the
    // clicks are aimed by the cells' positions.
    void SetUp() override
    {
        TGridLayout layout = TGridLayoutStore::Load();
        layout.sortColumn = gcFileName;
        grid.applyLayout(layout);
        grid.resize(1000, 600);
        grid.show();
        // The real bitrate is 100 + i, from 100 for a.mp3 to 109 for j.mp3, so sorting by it gives
        // the same order as sorting by name.
        for (int i = 0; i < 10; ++i)
            records.push_back(qvtest::makeRecord(QStringLiteral("/music/%1.mp3").arg(QChar('a' + i)), 320, 100 + i));
        grid.fill(records, false);
    }

    // Clicks the middle of the row's artist cell. The column is looked up by its id, so the click
    // does not depend on where the column stands.
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        const QModelIndex index = model().index(row, model().logicalColumnOf(gcArtist));
        QTest::mouseClick(grid.viewport(), button, modifiers, grid.visualRect(index).center());
    }

    TFileGridModel &model() { return *grid.gridModel(); }

    // Selected rows in ascending order, whatever order they were chosen in.
    std::vector<int> selectedRows()
    {
        std::vector<int> rows;
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().isSelected(row))
                rows.push_back(row);
        return rows;
    }

    // Names are sorted here so that the result does not depend on the grid's order; expected lists
    // must therefore be alphabetical.
    QStringList selectedNames()
    {
        QStringList names;
        for (const IMusicFileInfo &fi : model().selectedRecords())
            names << fi->filenameOnly();
        names.sort();
        return names;
    }

    // Declared before the grid, so the database is there when the grid is built and is still there
    // when it is destroyed.
    qvtest::ScopedDatabase db;
    TFileGrid grid;
    // These are the very objects the grid shows. Removing rows from the grid leaves this list
    // whole, so a test can fill the grid from it again.
    TMusicFileList records;
};

} // namespace

TEST_F(FileGrid, PlainCtrlAndShiftClicksFollowTheGridsOwnRules)
{
    // A fresh fill makes the first row current and selects it.
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(selectedRows(), std::vector<int>({0}));

    click(2);
    EXPECT_EQ(selectedRows(), std::vector<int>({2}));
    click(5, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 5}));
    // Shift after Ctrl: the range between the last two current rows joins the selection.
    click(8, Qt::ShiftModifier);
    // The current row went from 5 to 8, so 5 to 8 joins and row 2 stays selected.
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 5, 6, 7, 8}));
    // Ctrl on a selected row takes it out of the selection but still makes it the current row,
    // which the next Shift click starts from.
    click(6, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 5, 7, 8}));
    click(3, Qt::ShiftModifier);
    // The range runs from 6 back to 3, so 3, 4, 5 and 6 join 2, 5, 7 and 8. Row 6, just taken out,
    // is selected again.
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 3, 4, 5, 6, 7, 8}));
    click(9);
    EXPECT_EQ(selectedRows(), std::vector<int>({9}));

    grid.selectAllRows();
    EXPECT_EQ(selectedRows().size(), 10u);
    // Selecting all rows has not moved the current row, so 9 is the one that remains.
    grid.selectCurrentRowOnly();
    EXPECT_EQ(selectedRows(), std::vector<int>({9}));
}

TEST_F(FileGrid, ARightClickInsideTheSelectionKeepsItAndOutsideSelectsTheRow)
{
    click(2);
    click(5, Qt::ShiftModifier);
    // Row 4 lies within the selected rows 2 to 5: it becomes current, and the four rows stay
    // selected, so a command can act on all of them.
    click(4, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(grid.currentRow(), 4);
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 3, 4, 5}));
    click(8, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(grid.currentRow(), 8);
    EXPECT_EQ(selectedRows(), std::vector<int>({8}));
}

TEST_F(FileGrid, SelectionAndCurrentFileStayWithTheirRecordsThroughASort)
{
    click(1);
    click(4, Qt::ControlModifier);
    click(7, Qt::ControlModifier);
    // Holds the record itself, not its row number, since the row changes with the sort.
    const IMusicFileInfo current = model().record(grid.currentRow());
    ASSERT_EQ(current->filenameOnly(), QStringLiteral("h.mp3"));

    // The real bitrate rises with the name: sorting it descending reverses the rows.
    grid.headerClicked(model().logicalColumnOf(gcRealBitrate));
    // The first click sorts ascending, the second flips it.
    grid.headerClicked(model().logicalColumnOf(gcRealBitrate));
    EXPECT_EQ(model().record(0)->filenameOnly(), QStringLiteral("j.mp3"));
    EXPECT_EQ(selectedNames(), QStringList({"b.mp3", "e.mp3", "h.mp3"}));
    EXPECT_EQ(model().record(grid.currentRow()), current);
    // Reversing ten rows moves row r to 9 - r: 7 goes to 2, 4 to 5 and 1 to 8.
    EXPECT_EQ(selectedRows(), std::vector<int>({2, 5, 8}));
}

TEST_F(FileGrid, HeaderClicksSortAndFlipAndTheIndicatorFollowsTheColumn)
{
    QHeaderView *header = grid.horizontalHeader();
    const int bitrate = model().logicalColumnOf(gcRealBitrate);
    // A click on a column that is not the sort column starts ascending; each further click on it
    // flips the direction.
    grid.headerClicked(bitrate);
    EXPECT_EQ(grid.sortColumn(), gcRealBitrate);
    EXPECT_EQ(grid.sortDirection(), 1);
    grid.headerClicked(bitrate);
    EXPECT_EQ(grid.sortDirection(), -1);
    grid.headerClicked(bitrate);
    EXPECT_EQ(grid.sortDirection(), 1);
    EXPECT_EQ(model().record(0)->filenameOnly(), QStringLiteral("a.mp3"));

    // Moving a section changes its visual place but not its logical index, so the same number
    // still means the bitrate column. The direction was 1 before, so the next click makes it
    // descending.
    header->moveSection(header->visualIndex(bitrate), 0);
    grid.headerClicked(bitrate);
    EXPECT_EQ(header->sortIndicatorSection(), bitrate);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The layout lists columns as they are seen, so the moved column comes first.
    EXPECT_EQ(grid.columnLayout().front().id, gcRealBitrate);

    // A real click on the header goes the same way.
    const int artist = model().logicalColumnOf(gcArtist);
    // The section's position is asked for at the time of the click, because moving the bitrate
    // column has shifted the others.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(artist) + 5, header->height() / 2));
    EXPECT_EQ(grid.sortColumn(), gcArtist);
    EXPECT_EQ(header->sortIndicatorSection(), artist);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(FileGrid, RefillKeepsTheCurrentFileAndTheSelectionOnlyForTheSameFolder)
{
    click(3);
    click(6, Qt::ControlModifier);
    TMusicFileList fewer(records.begin() + 2, records.end()); // a and b are gone
    // With true the rows count as the same folder read again: g stays current although it moved
    // from row 6 to row 4, and d stays selected with it.
    grid.fill(fewer, true);
    EXPECT_EQ(model().record(grid.currentRow())->filenameOnly(), QStringLiteral("g.mp3"));
    EXPECT_EQ(selectedNames(), QStringList({"d.mp3", "g.mp3"}));

    // With false the current file is still found and kept, but the selection shrinks to it.
    grid.fill(fewer, false);
    EXPECT_EQ(selectedNames(), QStringList({"g.mp3"}));

    TMusicFileList other = {qvtest::makeRecord(QStringLiteral("/other/x.mp3"))};
    grid.fill(other, false);
    // No earlier file is among the new rows, so the current row falls back to the first.
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(selectedRows(), std::vector<int>({0}));

    grid.fill({}, false);
    // Without rows there is no current row, which is shown as -1, and nothing is selected.
    EXPECT_EQ(grid.currentRow(), -1);
    EXPECT_TRUE(selectedRows().empty());
}

// Removed rows leave the others in their order with their selection, whether the rows that go
// are the selected ones, some of them, or rows that were not selected, and whether they are
// named in the grid's order or not.
TEST_F(FileGrid, RemovedRowsLeaveTheOthersInOrderWithTheirSelection)
{
    // One removal: the rows selected beforehand, the rows to go, and whether they are named in
    // reverse. selected must not be empty, as its first entry is read without a check.
    struct TCase {
        const char *name;
        std::vector<int> selected;
        std::vector<int> gone;
        bool backwards = false;
    };
    const TCase cases[] = {
        {"the selection", {1, 2, 7}, {1, 2, 7}},
        {"part of the selection", {1, 2, 7}, {2, 7}},
        {"unselected rows too", {1, 2}, {1, 2, 5}},
        {"no selected row", {3}, {0, 9}},
        {"the selection backwards", {1, 2, 7}, {1, 2, 7}, true},
        {"unselected rows backwards", {1, 2}, {1, 2, 5}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the full ten rows again; selectOnly() below then clears what the
        // case before left selected.
        grid.fill(records, false);
        model().selectOnly(c.selected.front());
        for (int row : c.selected)
            model().setSelected(row, true);
        TMusicFileList gone;
        QStringList kept;
        QStringList keptSelected;
        // The expected lists are gathered before the removal, while row numbers still match the
        // case. For "part of the selection" rows 2 and 7 go, which leaves b as the only selected
        // name.
        for (int row = 0; row < model().rowCount(); ++row) {
            const IMusicFileInfo &record = model().record(row);
            const bool goes = std::find(c.gone.begin(), c.gone.end(), row) != c.gone.end();
            if (goes)
                gone.push_back(record);
            else
                kept << record->filenameOnly();
            if (!goes && model().isSelected(row))
                keptSelected << record->filenameOnly();
        }
        // Reverses only the list passed to the grid; the expected order of the kept rows is the
        // same either way.
        if (c.backwards)
            std::reverse(gone.begin(), gone.end());
        grid.removeRecords(gone);
        QStringList rows;
        for (int row = 0; row < model().rowCount(); ++row)
            rows << model().record(row)->filenameOnly();
        EXPECT_EQ(rows, kept);
        EXPECT_EQ(selectedNames(), keptSelected);
    }
}

// Thousands of dropped rows are let go on a worker, the smaller part copied out: the kept rows,
// when most go, else the dropped ones. Either way the kept rows stay in order with their selection.
TEST_F(FileGrid, ThousandsOfRemovedRowsLeaveTheOthersInOrderWithTheirSelection)
{
    constexpr int Rows = 30000;
    TMusicFileList many;
    // Names are padded to five digits, so sorting by name keeps the order of the numbers and row 3
    // is 00003.mp3.
    for (int i = 0; i < Rows; ++i)
        many.push_back(qvtest::makeRecord(QStringLiteral("/music/%1.mp3").arg(i, 5, 10, QChar('0')), 320, 100));
    struct TCase {
        const char *name;
        std::function<bool(int)> goes;
    };
    // The first case keeps only rows 3 and 29990, so the kept part is the small one. In the second
    // 10000 rows go and 20000 stay, so the dropped part is.
    const TCase cases[] = {
        {"all but two rows", [](int row) { return row != 3 && row != Rows - 10; }},
        {"a third of the rows", [](int row) { return row % 3 == 1; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        grid.fill(many, false);
        // Row 3 stays and row 4 goes in both cases, so one selected row has to survive and the
        // other must leave the selection.
        model().selectOnly(3);
        model().setSelected(4, true);
        TMusicFileList gone;
        QStringList kept;
        for (int row = 0; row < Rows; ++row) {
            if (c.goes(row))
                gone.push_back(model().record(row));
            else
                kept << model().record(row)->filenameOnly();
        }
        grid.removeRecords(gone);
        QStringList rows;
        for (int row = 0; row < model().rowCount(); ++row)
            rows << model().record(row)->filenameOnly();
        EXPECT_EQ(rows, kept);
        EXPECT_EQ(selectedNames(), c.goes(4) ? QStringList{"00003.mp3"} : QStringList({"00003.mp3", "00004.mp3"}));
    }
}

TEST_F(FileGrid, CellsReadTheRecordsOnDemand)
{
    const QModelIndex name = model().index(0, model().logicalColumnOf(gcFileName));
    EXPECT_EQ(model().data(name).toString(), QStringLiteral("a.mp3"));
    // Changed through the test's own list and without telling the grid: the cell must show the new
    // name because it reads the record each time it is asked.
    records[0]->setFilename(QStringLiteral("/music/renamed.mp3"));
    EXPECT_EQ(model().data(name).toString(), QStringLiteral("renamed.mp3"));
    const QModelIndex rate = model().index(0, model().logicalColumnOf(gcSampleRate));
    EXPECT_EQ(model().data(rate, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
    const QModelIndex bitrate = model().index(0, model().logicalColumnOf(gcRealBitrate));
    EXPECT_FALSE(model().data(bitrate, Qt::ToolTipRole).toString().isEmpty());
    // The artist cell has no tooltip, unlike the bitrate cell, which has one to show.
    EXPECT_FALSE(model().data(model().index(0, model().logicalColumnOf(gcArtist)), Qt::ToolTipRole).isValid());
    // Row 99 is past the ten rows, so the index is invalid and data() has to answer it with an
    // empty value.
    EXPECT_FALSE(model().data(model().index(99, 0)).isValid());
}

// An existence test that hangs like a share that stopped answering, until it is let go.
struct THangingCheck {
    // Guards the fields below, which the checks write from other threads while the test reads
    // them.
    std::mutex lock;
    std::condition_variable released;
    // Once true it stays true, so checks that start after the release return without waiting.
    bool open = false;
    int calls = 0;
    QStringList names;

    // Sets the flag under the lock, so a check cannot test it and then miss the wake-up just
    // before it starts to wait.
    void letGo()
    {
        const std::lock_guard guard(lock);
        open = true;
        released.notify_all();
    }
    int callCount()
    {
        const std::lock_guard guard(lock);
        return calls;
    }
};

TEST_F(FileGrid, DrawingNeverWaitsForAnExistenceTestThatHangs)
{
    // Shared with the check itself, so a worker that is still inside it keeps the object alive
    // even if the test has already returned.
    auto check = std::make_shared<THangingCheck>();
    model().existenceChecks().setCheck([check](const QString &name) {
        std::unique_lock guard(check->lock);
        ++check->calls;
        check->names << name;
        // Waiting gives up the lock, so further checks can enter and be counted. The five seconds
        // bound the hang: should the test never release them, the workers still come free.
        check->released.wait_for(guard, std::chrono::seconds(5), [&] { return check->open; });
        // Only a.mp3 is reported as missing.
        return !name.endsWith(QLatin1String("/a.mp3"));
    });
    // What a first drawing costs anyway (the window shown, the icons loaded) is not the test's.
    model().setCheckExistence(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
    model().setCheckExistence(true);
    for (const IMusicFileInfo &fi : records)
        fi->setExistingStatus(-1);
    // Created after the reset, so it records only changes that come later.
    QSignalSpy statusChanges(&model(), &QAbstractItemModel::dataChanged);

    QElapsedTimer clock;
    clock.start();
    // repaint() draws before it returns, so a test run as part of the drawing would hold up this
    // very line.
    grid.viewport()->repaint();
    bool backInLoop = false;
    // A timer of zero fires as soon as the event loop gets its turn, which shows that the loop is
    // not held up after the drawing either.
    QTimer::singleShot(0, [&] { backInLoop = true; });
    EXPECT_TRUE(qvtest::spinUntil([&] { return backInLoop; }, std::chrono::milliseconds(100)));
    EXPECT_LT(clock.elapsed(), 100);

    // Meanwhile every row shows its verdict, a few tests run, and drawing again asks nothing new.
    EXPECT_TRUE(qvtest::spinUntil([&] { return check->callCount() == int(TExistenceChecks::MaxRunning); },
                                  std::chrono::seconds(5)));
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
    // Ten rows want a test, but no more than MaxRunning have started, and the second drawing has
    // not raised the number.
    EXPECT_EQ(check->callCount(), int(TExistenceChecks::MaxRunning));
    for (const IMusicFileInfo &fi : records) {
        EXPECT_EQ(fi->existingStatus(), -1);
        EXPECT_EQ(model().statusIcon(fi), GetStatusImageIndex(*fi, false));
    }
    // No row may announce a change while no test has an answer.
    EXPECT_EQ(statusChanges.count(), 0);

    // Once the share answers, every row is tested once and the missing file shows as such.
    check->letGo();
    EXPECT_TRUE(qvtest::spinUntil([&] {
        return std::all_of(records.begin(), records.end(),
                           [](const IMusicFileInfo &fi) { return fi->existingStatus() >= 0; });
    }));
    EXPECT_TRUE(qvtest::spinUntil([&] { return statusChanges.count() > 0; }));
    // One call for each of the ten records, although they were drawn twice while unanswered.
    EXPECT_EQ(check->callCount(), int(records.size()));
    check->names.sort();
    // removeDuplicates() returns how many entries it removed, so 0 means that no file was tested
    // twice. The list can be read without the lock, since all records have their result by now.
    EXPECT_EQ(check->names.removeDuplicates(), 0);
    EXPECT_EQ(model().statusIcon(records[0]), siMissing);
    EXPECT_EQ(model().statusIcon(records[1]), GetStatusImageIndex(*records[1], false));
    EXPECT_NE(model().statusIcon(records[1]), siMissing);
}

TEST_F(FileGrid, NewColumnsKeepTheCurrentRowAndTheSelection)
{
    click(4);
    click(6, Qt::ShiftModifier);
    TGridLayout layout = TGridLayoutStore::Load();
    std::reverse(layout.columns.begin(), layout.columns.end());
    // The sort column is carried over from the grid, so only the columns change and the row
    // numbers below stay comparable.
    layout.sortColumn = grid.sortColumn();
    grid.applyLayout(layout);
    EXPECT_EQ(grid.currentRow(), 6);
    EXPECT_EQ(selectedRows(), std::vector<int>({4, 5, 6}));
    // The column that was last in the loaded layout is first after the reversal.
    EXPECT_EQ(grid.columnLayout().front().id, gcBpm);
}

// Past the rows a sort may take at once, a header click leaves the rows as they are, usable,
// until the background sort applies the very order the plain sort gives; the current file and
// the selection go with their records, and new rows cancel a sort still running.
TEST_F(FileGrid, ManyRowsSortInTheBackgroundToThePlainOrder)
{
    // Taken from the model's own limit, so the list stays above it if the limit is changed.
    const size_t count = TFileGridModel::BackgroundSortFrom + 500;
    TMusicFileList many;
    many.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Scatters the numbers so that the list does not arrive sorted. 7919 is prime: unless
        // count is a multiple of it, each n from 0 to count - 1 comes up exactly once.
        const int n = int((i * 7919) % count);
        // The real bitrate takes only 13 values, 100 to 112, so thousands of rows tie if the list
        // is that long, and the background sort must settle ties as the plain sort does.
        auto fi = qvtest::makeRecord(QStringLiteral("/m/%1/%2.mp3").arg(n % 97).arg(n), 320, 100 + n % 13);
        fi->setArtist(n % 3 ? QStringLiteral("Abba") : QStringLiteral("abba"));
        fi->setTitle(QStringLiteral("Song %1").arg(n % 1000));
        many.push_back(fi);
    }
    grid.fill(many, false);
    // The rows wait for their order in the background, with a busy cursor over them.
    ASSERT_TRUE(model().isSorting());
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(qvtest::spinUntil([&] { return !model().isSorting(); }));
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::ArrowCursor);
    TMusicFileList expected = many;
    TFileInfoManager::Sort(expected, gcFileName, 1);
    // Compares the two lists record by record, so two rows with equal values in the wrong order
    // would fail as well.
    EXPECT_TRUE(model().rows() == expected);

    click(3);
    click(5, Qt::ControlModifier);
    const IMusicFileInfo current = model().record(grid.currentRow());
    // Row 3 was selected by the first click, and the Ctrl click on row 5 made that row current, so
    // the two records together are the whole selection.
    const IMusicFileInfo other = model().record(3);
    for (int direction : {1, -1}) {
        const int rowBefore = grid.currentRow();
        grid.headerClicked(model().logicalColumnOf(gcRealBitrate)); // ascending, then flipped
        EXPECT_TRUE(model().isSorting());
        // Checked before the event loop runs again: the old row number must still lead to the same
        // record while the sort is under way.
        EXPECT_EQ(model().record(rowBefore), current) << "the rows keep their order until the sort is done";
        ASSERT_TRUE(qvtest::spinUntil([&] { return !model().isSorting(); }));
        // Starts again from the scattered list and not from the grid's present rows, so ties must
        // come out the same whatever order the sort began with.
        expected = many;
        TFileInfoManager::Sort(expected, gcRealBitrate, direction);
        EXPECT_TRUE(model().rows() == expected) << "direction " << direction;
        EXPECT_EQ(model().record(grid.currentRow()), current);
        EXPECT_EQ(model().selectedRecords().size(), 2u);
        EXPECT_TRUE(model().isSelected(model().rowOfRecord(other)));
    }

    grid.headerClicked(model().logicalColumnOf(gcTitle));
    ASSERT_TRUE(model().isSorting());
    grid.fill(records, false);
    EXPECT_FALSE(model().isSorting()) << "new rows cancel the sort";
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::ArrowCursor);
    // The condition never holds, so this simply runs the event loop for 300 ms. A result of the
    // cancelled sort that still arrived would get its chance to replace the ten rows, which the
    // next lines rule out.
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(model().rowCount(), 10);
    EXPECT_EQ(model().record(0)->filenameOnly(), QStringLiteral("a.mp3"));
}

// Rows made ready elsewhere are taken as they are while the grid's current row, selection and
// sort are those they were made for; what changed meanwhile is worked out when they arrive.
TEST_F(FileGrid, PreparedRowsTakeWhatChangedSinceTheyWereMade)
{
    // Gathers rows as if made elsewhere. The current record, the selection stamp and the selected
    // addresses are read when it is called, so a click made afterwards leaves the prepared rows
    // behind the grid's state.
    const auto prepare = [&](const TMusicFileList &rows, int direction) {
        TRowsGathering gathering(gcFileName, direction, model().record(grid.currentRow()), model().selectionStamp());
        for (const IMusicFileInfo &fi : rows)
            gathering.add(fi);
        return gathering.take(model().selectedAddresses());
    };
    const TMusicFileList fewer(records.begin() + 2, records.end()); // a and b are gone
    click(3);
    click(6, Qt::ControlModifier);
    // Used at once, so nothing has changed in between: g is still current and d and g are still
    // selected, now at rows 1 and 4.
    grid.fillPrepared(prepare(fewer, 1), true);
    EXPECT_EQ(model().record(grid.currentRow())->filenameOnly(), QStringLiteral("g.mp3"));
    EXPECT_EQ(selectedNames(), QStringList({"d.mp3", "g.mp3"}));

    // The user chose other rows while the rows were made.
    TPreparedRows prepared = prepare(records, 1);
    // The grid shows c to j at this point, so row 5 is h and row 7 is j. The prepared rows were
    // made with g as the current file and with d and g selected.
    click(5);
    click(7, Qt::ControlModifier);
    grid.fillPrepared(std::move(prepared), true);
    EXPECT_EQ(model().rowCount(), 10);
    EXPECT_EQ(model().record(grid.currentRow())->filenameOnly(), QStringLiteral("j.mp3"));
    // The later clicks win over what the rows were prepared with, and the selection follows the
    // files h and j to their new rows among the ten.
    EXPECT_EQ(selectedNames(), QStringList({"h.mp3", "j.mp3"}));

    // Another folder starts afresh; rows made in another order are sorted as the grid sorts.
    grid.fillPrepared(prepare(fewer, -1), false);
    // These rows were made in descending order, which would put j first. The grid sorts ascending,
    // so c must be at row 0 and j at row 7. As with fill(), false keeps the current file and
    // selects it alone.
    EXPECT_EQ(selectedNames(), QStringList({"j.mp3"}));
    EXPECT_EQ(model().record(0)->filenameOnly(), QStringLiteral("c.mp3"));
    EXPECT_EQ(model().record(7)->filenameOnly(), QStringLiteral("j.mp3"));
}
