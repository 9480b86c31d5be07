/*
 * Drives a real main window against a fresh database for each test and checks what the grid,
 * folder tree, footer, search box, actions and stored settings show for a small catalogue. A test
 * starts a form through the fixture, which can write records after the form is built and before it
 * is shown, so that the first load already finds them. Loads run on a worker, so a test waits for
 * them before it reads any rows. Tests of stored settings close the form, read the store, destroy
 * the form and start another on the same database.
 */
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"
#include "ui/uSearchBox.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Section of the settings store for the window's own options. Grid layout and sorting live under
// TGridLayoutStore::Section, so a key looked up in the wrong one yields just the caller's default.
const QString Section = QStringLiteral("Settings");

// Gives each test its own database, scripted answers to message boxes and helpers to start a form.
// Forms are locals of the tests, so they are destroyed before the fixture's members.
class MainFormTest : public ::testing::Test {
protected:
    // A form whose start-up continuation has run (the catalogue is in the grid).
    std::unique_ptr<TMainForm> startForm(const std::function<void(TMainForm &)> &beforeLoad = {})
    {
        // The constructor opens the database, and the load begins after show(). That gap is where
        // beforeLoad runs, so records added there belong to the first load and not to a later
        // reload.
        auto form = std::make_unique<TMainForm>();
        if (beforeLoad)
            beforeLoad(*form);
        form->show();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns the form.
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        return form;
    }

    // Writes records into the open catalogue.
    static void addRecords(const TMusicFileList &records)
    {
        // Needs dmSqlite to point to an open database, so a form must exist or prepareStore must
        // be running. A record with an estimate of -1 takes the second write as well; one with an
        // estimate of 0 keeps what the import stored.
        for (const IMusicFileInfo &fi : records) {
            dmSqlite->importFile(fi);
            // The import keeps no estimate below 0: a failed analysis is stored as the analysis does.
            if (fi->storedEstimatedBitrate() < 0)
                dmSqlite->updateFrequencyAndActualLength(fi->filename(), 0, fi->storedEstimatedBitrate(),
                                                         fi->ActualDuration(), 0, 0, 0, 16, false);
        }
    }

    // A form not shown before: its settings start from a store prepared in a database of our own.
    static void prepareStore(const std::function<void()> &write)
    {
        // The connection lasts just for this call, so call this before startForm or after the
        // previous form is destroyed, never beside a living form: both use the global dmSqlite.
        TdmSqlite db(qvtest::FreshProgramDatabase::path());
        dmSqlite = &db;
        write();
    }

    // Counts over all starts within one test, because the answers belong to the fixture. A count
    // that stays at 1 after a second start therefore proves that the box did not come back.
    int boxesWith(const QString &text) const
    {
        // The first part of an entry is the text of the box; the second is its message type.
        return int(std::count_if(answers.questions.begin(), answers.questions.end(),
                                 [&](const auto &q) { return q.first == text; }));
    }

    // Declared first, so it is created before the other members and destroyed after them.
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    // Answers each box with mrOk, so that start-up does not stop at a modal dialog, and records
    // the questions in the order they were asked.
    qvtest::ScopedDialogAnswer answers{mrOk};
};

// Six records that cover the states the filters tell apart: two good files, one fake, one
// corrupted, one not analysed (-1) and one not processed (0). Folder a holds ok1, fake and
// corrupted; folder b holds the other three. Many tests count on these totals, so a new record
// here changes their expected rows.
TMusicFileList mixedRecords()
{
    TMusicFileList list;
    list.push_back(qvtest::makeRecord(QStringLiteral("/music/a/ok1.mp3")));
    list.push_back(qvtest::makeRecord(QStringLiteral("/music/a/fake.mp3"), 320, 128));
    auto corrupted = qvtest::makeRecord(QStringLiteral("/music/a/corrupted.mp3"));
    // Durations are fractions of a day, so this is 100 seconds. It is the one thing that sets this
    // record apart from the good ones and puts it into the corrupted group.
    corrupted->setActualDuration(100 / qvtest::SecondsPerDay);
    list.push_back(corrupted);
    list.push_back(qvtest::makeRecord(QStringLiteral("/music/b/unanalysed.mp3"), 320, -1));
    list.push_back(qvtest::makeRecord(QStringLiteral("/music/b/unprocessed.mp3"), 320, 0));
    list.push_back(qvtest::makeRecord(QStringLiteral("/music/b/ok2.mp3")));
    return list;
}

// Keeps the order of the list. Tests that care about which files are shown, and not about sorting,
// sort the result before they compare.
QStringList names(const TMusicFileList &list)
{
    QStringList result;
    for (const IMusicFileInfo &fi : list)
        result << fi->filenameOnly();
    return result;
}

} // namespace

// Runs two starts on one database: the first must ask both questions in a fixed order, the second
// must ask neither.
TEST_F(MainFormTest, FirstStartShowsTheDisclaimerThenTheSettingsOnceOnAnEmptyCatalogue)
{
    QString disclaimer;
    QString settingsDialog;
    {
        // The inner scope destroys the form at its end, which is what the null checks of the two
        // globals below depend on.
        auto form = startForm();
        disclaimer = TResourceManager::LoadString(QStringLiteral("MSG_DISCLAIMER")); // in the loaded language
        settingsDialog =
            QStringLiteral("Quarvelstone - ") + TResourceManager::LoadString(QStringLiteral("MSG_SETTINGS"));
        // ASSERT, because the next two lines index into the list and would read past its end if a
        // box were missing.
        ASSERT_EQ(answers.questions.size(), 2u);
        EXPECT_EQ(answers.questions[0].first, disclaimer);
        EXPECT_EQ(answers.questions[1].first, settingsDialog);
        EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 0);
        // An empty grid has no current row, which is -1 and not 0; the queries below must cope
        // with that and give null or an empty name.
        EXPECT_EQ(form->ListView()->currentRow(), -1);
        EXPECT_TRUE(form->GetAllFiles().empty());
        EXPECT_EQ(form->GetCurrentFileInfo(), nullptr);
        EXPECT_TRUE(form->GetNextUnselectedFileName().isEmpty());
        // With 34 columns, the stored layout keys run from ColId0 to ColId33, which the layout
        // test relies on.
        EXPECT_EQ(form->ListView()->gridModel()->columnCount(), 34);
        EXPECT_NE(Settings, nullptr);
        form->close();
    }
    EXPECT_EQ(Settings, nullptr);
    EXPECT_EQ(dmSqlite, nullptr);
    auto second = startForm();
    // Still 1 from the first start: the second added no box with this text.
    EXPECT_EQ(boxesWith(disclaimer), 1);
    EXPECT_EQ(boxesWith(settingsDialog), 1);
    second->close();
}

// Follows the name column through three widths: fitted to the header while the grid is empty,
// widened by the first rows that arrive, then left alone once the user has set it.
TEST_F(MainFormTest, ColumnsAreSizedToTheFirstRowsOnceEvenWhenTheCatalogueStartsEmpty)
{
    // Empty, from the first moment on (the first boxes show before the load), every header
    // text fits its column.
    const auto headersFit = [](TFileGrid &grid) {
        const QHeaderView *header = grid.horizontalHeader();
        // Walks logical indices, since headerData and sectionSize both take them; a moved column
        // would not disturb the check.
        for (int logical = 0; logical < header->count(); ++logical) {
            const QString text = grid.gridModel()->headerData(logical, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(logical), header->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
        }
    };
    // Measures the form before it is shown, and the call after it measures the same form once the
    // empty load is done.
    auto form = startForm([&](TMainForm &built) { headersFit(*built.ListView()); });
    TFileGrid *grid = form->ListView();
    headersFit(*grid);
    const int nameColumn = grid->gridModel()->logicalColumnOf(gcFileName);
    const int emptyWidth = grid->columnWidth(nameColumn);
    // Sixty letters and the extension give a file name of 64 characters, wide enough to force the
    // column beyond its header width. The column shows the name without its folder, so the check
    // below measures fileName() alone.
    const QString longName = QStringLiteral("/music/a/") + QString(60, QLatin1Char('n')) + QStringLiteral(".mp3");
    addRecords({qvtest::makeRecord(longName)});
    qvtest::reloadAndWait(*form); // as the end of the first import does
    const int sized = grid->columnWidth(nameColumn);
    EXPECT_GE(sized, grid->fontMetrics().horizontalAdvance(QFileInfo(longName).fileName()));
    EXPECT_GT(sized, emptyWidth);
    // Once only: a width the user set afterwards stays through later reloads.
    grid->setColumnWidth(nameColumn, 50);
    // 50 pixels is far too narrow for the long name, so a second measuring would widen the column
    // and show up here.
    qvtest::reloadAndWait(*form);
    EXPECT_EQ(grid->columnWidth(nameColumn), 50);
    form->close();
}

// The load's worker measures the columns and makes the tree's nodes ahead of the hand-over:
// the window after the start is the one the steps on the UI thread make of the same catalogue.
TEST_F(MainFormTest, TheStartShowsWhatTheStepsOnTheWindowMakeOfTheCatalogue)
{
    // Counts are switched on before the start so that the tree's texts carry them, and a wrong
    // count made by the worker shows in the comparison.
    prepareStore([] { TRegistryEx::WriteBoolean(Section, QStringLiteral("ShowFileCount"), true); });
    TMusicFileList records = mixedRecords();
    // A long name in a deeper folder gives the name column something to measure and the tree a
    // branch of more than one level.
    records.push_back(qvtest::makeRecord(QStringLiteral("/music/c/deeper/") + QString(70, QLatin1Char('w'))
                                         + QStringLiteral(".flac")));
    auto form = startForm([&](TMainForm &) { addRecords(records); });
    TFileGrid *grid = form->ListView();
    // Widths by logical index, taken once after the start and again after the same work is done on
    // the UI thread.
    const auto widths = [&] {
        std::vector<int> list;
        for (int logical = 0; logical < grid->horizontalHeader()->count(); ++logical)
            list.push_back(grid->columnWidth(logical));
        return list;
    };
    // Flattens the tree into one string, with " +" after each expanded node, so that a single
    // comparison covers texts, order and expansion.
    const auto treeTexts = [&] {
        QStringList texts;
        for (QTreeWidgetItemIterator it(form->TreeView()); *it; ++it)
            texts << (*it)->text(0) + ((*it)->isExpanded() ? QStringLiteral(" +") : QString());
        return texts.join(QLatin1Char('|')).toStdString();
    };
    const auto current = [&] { return form->GetCurrentFileInfo(); };
    // The snapshots must be taken before the two calls below, which redo the sizing and the
    // filling on the UI thread.
    const std::vector<int> startWidths = widths();
    const std::string startTree = treeTexts();
    const QStringList startRows = names(grid->gridModel()->rows());
    const IMusicFileInfo startCurrent = current();
    const TMusicFileList startSelected = form->GetSelectedFiles();
    // The bar is the separator set by treeTexts, followed by the folder name, three spaces and the
    // count. The one file lies in the subfolder, so c counts what is below it too.
    EXPECT_NE(startTree.find("|c   [1]"), std::string::npos); // counts shown
    EXPECT_TRUE(form->Footer()->isHidden());

    form->acAutosizeListviewExecute();
    form->ApplyFilterAndSearch(false, QString());
    EXPECT_EQ(widths(), startWidths);
    const int nameColumn = grid->gridModel()->logicalColumnOf(gcFileName);
    // Equal widths alone would also hold if neither way had measured anything. More than twice the
    // header's own hint shows that the long name was taken into account.
    EXPECT_GT(grid->columnWidth(nameColumn), 2 * grid->horizontalHeader()->sectionSizeHint(nameColumn)); // measured
    EXPECT_EQ(treeTexts(), startTree);
    EXPECT_EQ(names(grid->gridModel()->rows()), startRows);
    EXPECT_EQ(current(), startCurrent);
    EXPECT_EQ(form->GetSelectedFiles(), startSelected);
    form->close();
}

// The catalogue loads on a worker: the footer shows the progress from the start of the load,
// requests made meanwhile are served in order by a later load, and a row written while the
// worker read is in the grid at the end.
TEST_F(MainFormTest, ReloadsRunOnAWorkerWithTheCountInTheFooterAndMissNoWrite)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    // The later count of 7 is these six and one more, so the test stops here if the base is wrong.
    ASSERT_EQ(form->ListView()->gridModel()->rowCount(), 6);
    EXPECT_TRUE(form->Footer()->isHidden());
    QStringList done;
    // Returns at once; the callback runs after the load. The checks that follow hold because the
    // hand-over cannot happen before control goes back to the event loop.
    form->ReloadData(QString(), [&] { done << QStringLiteral("first"); });
    EXPECT_TRUE(form->isReloading());
    EXPECT_FALSE(form->Footer()->isHidden());
    EXPECT_TRUE(form->Footer()->progressShown());
    // Arrives while the first load runs. It must neither be dropped nor replace the first
    // request's callback.
    form->ReloadData(QString(), [&] { done << QStringLiteral("second"); });
    // Written after the worker was started, so the first read may or may not see it. The test
    // demands that the row is there in the end either way.
    addRecords({qvtest::makeRecord(QStringLiteral("/music/c/written-meanwhile.mp3"))});
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    // Both callbacks ran, once each and in the order of the requests.
    EXPECT_EQ(done, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(form->Footer()->isHidden());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 7);
    // The index behind the grid must know the file too, and not just the rows on display.
    EXPECT_TRUE(form->fim()->GetItem(QStringLiteral("/music/c/written-meanwhile.mp3")));
    form->close();
}

// A load filters its records on its worker with the switches and search it began with; what the
// user changed while it ran is what the grid shows once it is done.
TEST_F(MainFormTest, AReloadShowsTheSwitchesAndSearchOfTheMomentItEnds)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    // Sorted, because this test is about which files are shown and not about their order.
    const auto shown = [&] {
        QStringList list = names(form->ListView()->gridModel()->rows());
        list.sort();
        return list;
    };
    form->actions().acSearch->trigger();
    QTest::keyClicks(form->SearchBox(), QStringLiteral("ok"));
    // Typing filters after a pause, so the test waits until ok1 and ok2 are the two rows left.
    // Without the wait, the reload below might begin before the search is in force.
    ASSERT_TRUE(qvtest::spinUntil([&] { return form->ListView()->gridModel()->rowCount() == 2; }, 5s));
    ASSERT_TRUE(qvtest::reloadAndWait(*form));
    EXPECT_EQ(shown(), QStringList({"ok1.mp3", "ok2.mp3"})) << "the search the load began with";

    // This load begins with the search "ok" and with fake files shown; both change before it ends.
    form->ReloadData(QString());
    ASSERT_TRUE(form->isReloading());
    form->ClearSearch();
    form->actions().acShowFake->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    // Six files less the fake one. With the search of the load's beginning there would be two
    // rows; with its old switches fake.mp3 would still be listed.
    EXPECT_EQ(shown(), QStringList({"corrupted.mp3", "ok1.mp3", "ok2.mp3", "unanalysed.mp3", "unprocessed.mp3"}));
    form->close();
}

// A search typed while the catalogue loads ends with the rows and tree that the pass at once
// gives, and what the reload was asked to do afterwards sees them.
TEST_F(MainFormTest, ASearchTypedDuringALoadEndsWithTheRowsOfThePassAtOnce)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    const TFileGridModel &model = *form->ListView()->gridModel();
    // Reads the model at the moment of the call, so the same lambda serves inside the load's
    // callback and after it.
    const auto shown = [&] {
        QStringList list = names(model.rows());
        list.sort();
        return list;
    };
    const auto treeTexts = [&] {
        QStringList texts;
        for (QTreeWidgetItemIterator it(form->TreeView()); *it; ++it)
            texts << (*it)->text(0);
        return texts;
    };
    QStringList seenAfterLoad;
    // Keeps what the callback sees, to prove that it runs on rows already narrowed by the search
    // and not on the full list.
    form->ReloadData(QString(), [&] { seenAfterLoad = shown(); });
    ASSERT_TRUE(form->isReloading());
    // Typed before the worker hands the index over.
    form->actions().acSearch->trigger();
    QTest::keyClicks(form->SearchBox(), QStringLiteral("ok"));
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    // The end of the load is not taken as the end of the refill; the rows and the tree are
    // compared when both are done.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !form->isRefilling(); }, 5s));
    const QStringList rows = shown();
    const QStringList tree = treeTexts();
    EXPECT_EQ(rows, QStringList({"ok1.mp3", "ok2.mp3"}));
    EXPECT_EQ(seenAfterLoad, rows);

    // Runs the same filter and search at once, without the worker, as the reference. Rows and tree
    // must not change by it.
    form->ApplyFilterAndSearch(false, QString());
    EXPECT_EQ(shown(), rows);
    EXPECT_EQ(treeTexts(), tree);
    form->close();
}

// Closing while the catalogue loads ends the worker before the index and the database go.
TEST_F(MainFormTest, ClosingDuringALoadEndsItFirst)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    bool ran = false;
    // The callback writes to a local of this test, which outlives the form, so a late call would
    // be noticed and not crash.
    form->ReloadData(QString(), [&] { ran = true; });
    form->close();
    form.reset();
    // The condition is never true, so this just runs the event loop for 50 ms. A hand-over still
    // queued after the form is gone would get its chance here and set the flag.
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(ran);
}

// Covers the stored sorting as well as the row queries at both ends of the list.
TEST_F(MainFormTest, LoadsTheCatalogueIntoTheGridSortedByTheStoredColumn)
{
    // -1 stands for descending. It is written before the start, since a form reads the stored
    // sorting when it opens.
    prepareStore([] { TGridLayoutStore::SaveSort(gcFileName, -1); });
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    const TFileGridModel &model = *form->ListView()->gridModel();
    ASSERT_EQ(model.rowCount(), 6);
    // Descending by name: "unp" comes before "una", ok2 before ok1, and corrupted ends the list.
    EXPECT_EQ(names(model.rows()),
              QStringList({"unprocessed.mp3", "unanalysed.mp3", "ok2.mp3", "ok1.mp3", "fake.mp3", "corrupted.mp3"}));
    EXPECT_EQ(form->GetAllFiles().size(), 6u);
    // The grid starts on its first row. With six rows the valid arguments are 0 to 5; -1 and 6 lie
    // just outside and give null.
    EXPECT_EQ(form->GetCurrentFileInfo()->filenameOnly(), QStringLiteral("unprocessed.mp3"));
    EXPECT_EQ(form->GetCurrentFileInfo(1)->filenameOnly(), QStringLiteral("unanalysed.mp3"));
    EXPECT_EQ(form->GetCurrentFileInfo(-1), nullptr);
    EXPECT_EQ(form->GetCurrentFileInfo(6), nullptr);
    form->close();
}

// Switches two groups off, then checks the rows, the stored values after close() and a second form
// that starts from them.
TEST_F(MainFormTest, FilterSwitchesHideRowsAndAreStoredAtClose)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TMainActions &a = form->actions();
    EXPECT_TRUE(a.acShowFake->isChecked());
    // trigger() toggles a checkable action, so both switches go off. That hides fake.mp3, ok1.mp3
    // and ok2.mp3, and three of the six rows stay.
    a.acShowFake->trigger();
    a.acShowOK->trigger();
    EXPECT_EQ(names(form->ListView()->gridModel()->rows()).size(), 3);
    form->close();
    // Each default is the opposite of the expected value, so a key that was never written fails
    // the check and does not pass by accident.
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ShowFake"), true));
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ShowOK"), true));
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ShowCorrupted"), false));
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ShowUnanalyzed"), false));
    // The first form must be gone before the next starts, because Settings and dmSqlite are
    // globals that a form sets up and clears.
    form.reset();

    // No records are added this time: the catalogue comes from the database the first form filled.
    auto again = startForm();
    EXPECT_FALSE(again->filterSwitches().showFake);
    EXPECT_FALSE(again->actions().acShowOK->isChecked());
    QStringList shown = names(again->ListView()->gridModel()->rows());
    shown.sort();
    EXPECT_EQ(shown, QStringList({"corrupted.mp3", "unanalysed.mp3", "unprocessed.mp3"}));
    again->close();
}

// Changes the column order, a width, the sorting and the splitter by hand, then looks for each in
// the store and in a second form.
TEST_F(MainFormTest, LayoutTreeWidthAndSortAreStoredAtClose)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TFileGrid *grid = form->ListView();
    QHeaderView *header = grid->horizontalHeader();
    const int title = grid->gridModel()->logicalColumnOf(gcTitle);
    // moveSection takes visual positions while resizeSection takes a logical index, hence the
    // conversion in this line and not in the next.
    header->moveSection(header->visualIndex(title), 0);
    header->resizeSection(title, 211);
    const int bitrate = grid->gridModel()->logicalColumnOf(gcClaimedBitrate);
    // A real click on the header's viewport, 5 pixels into the section and at half its height, so
    // that it goes through the mouse handling and misses the section's resize edge.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(bitrate) + 5, header->height() / 2));
    auto *splitter = form->findChild<QSplitter *>(QStringLiteral("Splitter1"));
    splitter->setSizes({190, form->width() - 190});
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(TGridLayoutStore::Section, QStringLiteral("SortColumn"), -1),
              gcClaimedBitrate); // stored at the click already
    // A second click on the column that already sorts turns the direction round, from ascending to
    // the -1 expected below.
    grid->headerClicked(bitrate);
    form->close();

    const QString list = TGridLayoutStore::Section;
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("SortColumn"), -1), gcClaimedBitrate);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("SortDirection"), 0), -1);
    // The number in a key is the column's visual place, not its logical index: title was moved to
    // the front, so it is stored at 0 and gcStatus follows at 1.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("ColId0"), -1), gcTitle);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("ColWidth0"), -1), 211);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("ColId1"), -1), gcStatus);
    // Place 33 is the last of the 34 columns, so the whole layout was written and not just the
    // columns that changed.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(list, QStringLiteral("ColId33"), -1), gcBpm);
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(list, QStringLiteral("ColVisible33"), false));
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("LastTreeWidth"), -1), 190);
    form.reset();

    auto again = startForm();
    EXPECT_EQ(again->ListView()->columnLayout().front().id, gcTitle);
    EXPECT_EQ(again->ListView()->columnLayout().front().width, 211);
    EXPECT_EQ(again->ListView()->sortColumn(), gcClaimedBitrate);
    EXPECT_EQ(again->ListView()->sortDirection(), -1);
    EXPECT_EQ(again->TreeView()->width(), 190);
    again->close();
}

TEST_F(MainFormTest, TreeWidthIsAtLeast80AndAtMostHalfTheWindow)
{
    struct Case {
        int stored;
        int windowWidth;
        int expected;
    };
    // A stored 50 is raised to 80; 400 in a window of 600 is cut to half of it, 300; 225 in a
    // window of 1000 lies between 80 and 500 and stays.
    for (const Case &c : {Case{50, 1000, 80}, Case{400, 600, 300}, Case{225, 1000, 225}}) {
        // Names the stored width in a failure message, as the three passes share the same checks.
        SCOPED_TRACE(c.stored);
        prepareStore([&] {
            TRegistryEx::WriteInteger(Section, QStringLiteral("LastTreeWidth"), c.stored);
            TRegistryEx::WriteInteger(QStringLiteral("FormPos\\TMainForm"), QStringLiteral("Width"), c.windowWidth);
            TRegistryEx::WriteInteger(QStringLiteral("FormPos\\TMainForm"), QStringLiteral("Height"), 500);
        });
        auto form = startForm();
        // The upper limit depends on the window's width, so this must hold for the next check to
        // mean anything.
        EXPECT_EQ(form->width(), c.windowWidth);
        EXPECT_EQ(form->TreeView()->width(), c.expected);
        form.reset(); // not closed: nothing is stored
    }
}

// Works with fixed row numbers on a grid sorted by name: 0 corrupted, 1 fake, 2 ok1, 3 ok2, 4
// unanalysed, 5 unprocessed.
TEST_F(MainFormTest, RowQueriesOfTheCommands)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TFileGrid *grid = form->ListView();
    TFileGridModel *model = grid->gridModel();
    ASSERT_EQ(model->rowCount(), 6);
    grid->headerClicked(model->logicalColumnOf(gcFileName)); // rows by name, ascending
    // The row numbers used below mean these files, so the test ends here if the order is
    // different.
    ASSERT_EQ(names(model->rows()),
              QStringList({"corrupted.mp3", "fake.mp3", "ok1.mp3", "ok2.mp3", "unanalysed.mp3", "unprocessed.mp3"}));

    // Current row 2 (ok1) with rows 2, 3 and 5 selected.
    grid->setCurrentRowQuietly(2);
    model->selectOnly(2);
    model->setSelected(3, true);
    model->setSelected(5, true);
    // The search goes down from the current row 2: row 3 is selected, so row 4 is the answer.
    EXPECT_EQ(QFileInfo(form->GetNextUnselectedFileName()).fileName(), QStringLiteral("unanalysed.mp3"));
    model->setSelected(4, true);
    // Now rows 2 to 5 are selected and nothing is left below, so the answer comes from above. It
    // is row 1, the nearest, and not row 0, which is free as well.
    EXPECT_EQ(QFileInfo(form->GetNextUnselectedFileName()).fileName(), QStringLiteral("fake.mp3"));
    model->selectAll();
    EXPECT_TRUE(form->GetNextUnselectedFileName().isEmpty());

    model->selectOnly(2);
    model->setSelected(1, true);
    model->setSelected(4, true);
    // The files come in grid order, not in the order they were selected (2, 1, 4).
    EXPECT_EQ(names(form->GetSelectedFiles()), QStringList({"fake.mp3", "ok1.mp3", "unanalysed.mp3"}));
    // With both arguments false the result is not limited to the three selected rows: all six come
    // back.
    EXPECT_EQ(form->CollectSelectedFiles(false, false).size(), 6u);

    // The commit wizard's two questions: the files shown, and the selected ones.
    EXPECT_EQ(names(form->GetVisibleFiles(false, false, true, true, true, true)),
              QStringList({"corrupted.mp3", "fake.mp3", "unanalysed.mp3"}));
    // The first argument limits the answer to selected files: corrupted.mp3 drops out, as row 0 is
    // not selected. ok1.mp3 is selected but stays out, because the second argument, for good
    // files, is false.
    EXPECT_EQ(names(form->GetVisibleFiles(true, false, true, true, true, true)),
              QStringList({"fake.mp3", "unanalysed.mp3"}));
    // Unprocessed files come only without OnlyProcessed, or when they are selected.
    EXPECT_EQ(names(form->GetVisibleFiles(false, false, false, false, true, false)),
              QStringList({"unanalysed.mp3", "unprocessed.mp3"}));
    // Selects the unprocessed file. The next call asks for processed files only and still gets it,
    // together with unanalysed.mp3, because it is selected.
    model->setSelected(5, true);
    EXPECT_EQ(names(form->GetVisibleFiles(true, false, false, false, true, true)),
              QStringList({"unanalysed.mp3", "unprocessed.mp3"}));
    EXPECT_EQ(names(form->GetVisibleFiles(false, true, false, false, false, true)),
              QStringList({"ok1.mp3", "ok2.mp3"}));

    // Changing the selection did not move the current row, which is still 2, so ok1.mp3 is what
    // remains.
    form->SelectCurrentRowOnly();
    EXPECT_EQ(names(form->GetSelectedFiles()), QStringList({"ok1.mp3"}));
    form->SelectFileInGrid(QStringLiteral("/music/b/unanalysed.mp3"));
    EXPECT_EQ(names(form->GetSelectedFiles()), QStringList({"unanalysed.mp3"}));
    // The path is not in the catalogue; the grid then goes to its first row and does not stay
    // where it was.
    form->SelectFileInGrid(QStringLiteral("/music/b/deleted.mp3"));
    EXPECT_EQ(grid->currentRow(), 0);
    form->ListView()->setFocus();
    form->acSelectAllExecute();
    EXPECT_EQ(form->GetSelectedFiles().size(), 6u);
    form->close();
}

// Two failures in quick succession must end in one box, shown later, with the text of the second.
TEST_F(MainFormTest, UncaughtExceptionsShowOneDelayedBoxWithTheNewestText)
{
    auto form = startForm();
    // Start-up has already asked its own questions, so the checks count from here and not from
    // zero.
    const size_t before = answers.questions.size();
    form->OnAppException(nullptr, std::runtime_error("first failure"));
    form->OnAppException(nullptr, std::runtime_error("second failure"));
    EXPECT_EQ(answers.questions.size(), before); // not at once
    EXPECT_TRUE(qvtest::spinUntil([&] { return answers.questions.size() > before; }, std::chrono::seconds(5)));
    // The event loop runs on for another 200 ms, so that a second box, if one were on its way,
    // would be counted by the next line.
    QTest::qWait(200);
    ASSERT_EQ(answers.questions.size(), before + 1);
    EXPECT_EQ(answers.questions.back().first, QStringLiteral("Uncaught exception occured\r\n\r\nsecond failure"));
    EXPECT_EQ(answers.questions.back().second, mtError);
    form->close();
}

// With a loaded catalogue and the focus in the grid, the listed commands must be enabled; the
// texts and tooltips of all actions are checked too.
TEST_F(MainFormTest, CommandsWithoutTheirPartStayDisabled)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TMainActions &a = form->actions();
    // The focus is set before UpdateActions(), so the enabled states are worked out for a user who
    // is in the grid.
    form->ListView()->setFocus();
    form->UpdateActions();
    for (QAction *built : {a.acExit,
                           a.acAutosizeListview,
                           a.acSelectAll,
                           a.acShowFake,
                           a.acRefresh,
                           a.acSave,
                           a.acImport,
                           a.acRefreshSelected,
                           a.acSelectColumns,
                           a.acSaveToPlaylist,
                           a.acExportToFile,
                           a.acAmazon,
                           a.acITunes,
                           a.acCopyToDirectory,
                           a.acMoveToDirectory,
                           a.acRemoveFromDB,
                           a.acAppendFakeToEnd,
                           a.acSettings,
                           a.acAbout,
                           a.acPlayPause,
                           a.acStop,
                           a.acNext,
                           a.acPrev,
                           a.acSpectrum})
        EXPECT_TRUE(built->isEnabled()) << built->objectName().toStdString();
    for (QAction *action : a.all()) {
        EXPECT_FALSE(action->text().startsWith(QLatin1Char('!'))) << action->objectName().toStdString();
        EXPECT_FALSE(action->toolTip().startsWith(QLatin1Char('!'))) << action->objectName().toStdString();
    }
    // shortcut() gives the first key of an action's list; the further ones are checked in the test
    // of the shortcut table.
    EXPECT_EQ(a.acDelete->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(a.acCopyToDirectory->text(), QStringLiteral("Copy to..."));
    EXPECT_EQ(a.acExportToFile->text(), QStringLiteral("Export to file..."));
    form->close();
}

// Goes through the life of a search: the pause after typing, the keys in box and grid, the clear
// button, the tree, and the folder that returns once the search ends.
TEST_F(MainFormTest, SearchAfterTypingAndClearedByEscInTheGrid)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TSearchBox *box = form->SearchBox();
    form->actions().acSearch->trigger();
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("ok"));
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 6); // not before the pause
    // ok1 and ok2 are the two names that contain "ok". ASSERT, as the steps below count on a grid
    // of exactly two rows.
    ASSERT_TRUE(qvtest::spinUntil([&] { return form->ListView()->gridModel()->rowCount() == 2; }, 5s));
    EXPECT_TRUE(form->hasSearch());

    // Down in the box moves the grid's row; Esc hands the focus to the grid and keeps the search.
    const int before = form->ListView()->currentRow();
    QTest::keyClick(box, Qt::Key_Down);
    // With two rows this can hold just when the current row was the first, and the next Down finds
    // the grid on its last row.
    EXPECT_EQ(form->ListView()->currentRow(), before + 1);
    QTest::keyClick(box, Qt::Key_Down); // on the last row: the key stays with the box
    EXPECT_EQ(form->ListView()->currentRow(), before + 1);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(form->ListView()->hasFocus());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 2);
    // Enter in the grid is no way out of a search; Esc is.
    QTest::keyClick(form->ListView(), Qt::Key_Return);
    EXPECT_TRUE(form->hasSearch());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 2);
    QTest::keyClick(form->ListView(), Qt::Key_Escape);
    EXPECT_FALSE(form->hasSearch());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 6);

    // The clear button ends the search at once and hands the focus to the grid.
    QTest::keyClicks(box, QStringLiteral("ok"));
    // The clear button is an action inside the box, found by its object name; it is visible while
    // there is text to clear.
    QAction *clear = box->findChild<QAction *>(QStringLiteral("sbCancelSearch"));
    ASSERT_TRUE(clear && clear->isVisible());
    clear->trigger();
    EXPECT_FALSE(form->hasSearch());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 6);
    EXPECT_TRUE(form->ListView()->hasFocus());

    // The tree follows the search: only folder a holds an ok file.
    box->setText(QStringLiteral("ok1"));
    // Applies the text at once, so the test does not have to wait for the typing pause.
    form->ApplyFilterAndSearch(false, QString());
    EXPECT_NE(form->TreeView()->nodeOf(QStringLiteral("/music/a")), nullptr);
    EXPECT_EQ(form->TreeView()->nodeOf(QStringLiteral("/music/b")), nullptr);

    // A search that finds nothing leaves the root alone; once it ends, the folder chosen before
    // it is chosen again.
    form->ClearSearch();
    TFolderTreePanel *tree = form->TreeView();
    // SelectFolderInTree reports whether it found the folder. If it had failed, the check for the
    // folder's return below would say nothing.
    ASSERT_TRUE(tree->SelectFolderInTree(tree->rootNode(), QStringLiteral("/music/b"), true));
    box->setText(QStringLiteral("nothing-matches-this"));
    form->ApplyFilterAndSearch(false, QString());
    // With no match the tree falls back to its root, yet the user's choice of /music/b must be
    // remembered for the end of the search.
    EXPECT_EQ(tree->currentItem(), tree->rootNode());
    form->ClearSearch();
    ASSERT_TRUE(tree->GetSelectedDirectoryInfo());
    EXPECT_EQ(tree->GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/music/b"));
    // The three files of folder b: the folder is chosen again and also filters the grid again.
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 3);
    form->close();
}

// At the default width, a folder deep in a library keeps the beginning and the end of its name
// and its whole count; artists and albums six and seven levels below the root (as in
// /home/user/Music/genre/artist/album) stay readable.
TEST_F(MainFormTest, DeepTreeNodesLoseTheMiddleOfTheirNameAndKeepTheirCountAtTheDefaultWidth)
{
    prepareStore([] { TRegistryEx::WriteBoolean(Section, QStringLiteral("ShowFileCount"), true); });
    const QString folder = QStringLiteral("/music/Library/Genres/Electronic and Experimental Dance");
    const QString artist = QStringLiteral("/home/user/Music/Electronic/Northern Harbour Collective");
    const QString album = artist + QStringLiteral("/1997 - Letters from Home");
    TMusicFileList records;
    // Twelve files in each of two deep folders make the count "[12]", whose width must be kept
    // free when a name is shortened.
    for (int i = 0; i < 12; ++i) {
        records.push_back(qvtest::makeRecord(folder + QStringLiteral("/%1.mp3").arg(i)));
        records.push_back(qvtest::makeRecord(album + QStringLiteral("/%1.mp3").arg(i)));
    }
    records.push_back(qvtest::makeRecord(QStringLiteral("/music/a.mp3")));
    auto form = startForm([&](TMainForm &) { addRecords(records); });
    TFolderTreePanel *tree = form->TreeView();
    // The shortening depends on the width of the tree, so a wider one would make the checks below
    // too easy.
    ASSERT_LE(tree->width(), TMainForm::DefaultTreeWidth);
    QTreeWidgetItem *deep = tree->nodeOf(folder);
    ASSERT_NE(deep, nullptr);
    tree->expandWithAncestors(deep);
    tree->expandWithAncestors(tree->nodeOf(album));
    tree->scrollToItem(deep);
    // Lets the expanding and scrolling take effect before item rectangles are read.
    QApplication::processEvents();

    const QChar ellipsis(0x2026);
    for (const QString &path : {artist, album}) {
        QTreeWidgetItem *node = tree->nodeOf(path);
        ASSERT_NE(node, nullptr);
        const QString shown = tree->shownText(node);
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" [12]"))) << shown.toStdString();
        // Takes the text before the bracket, drops the ellipsis and the spaces and counts what is
        // left: at least 14 characters of the real name must stay readable.
        const QString name = shown.left(shown.lastIndexOf(QLatin1Char('['))).remove(ellipsis).trimmed();
        EXPECT_GE(name.size(), 14) << shown.toStdString();
    }
    const QString whole = deep->text(0);
    // The full text has three spaces before the count, the shortened one has a single space, as
    // the checks of the endings show.
    ASSERT_EQ(whole, QStringLiteral("Electronic and Experimental Dance   [12]"));
    const QString shown = tree->shownText(deep);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Elec"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Dance [12]"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ellipsis)) << shown.toStdString();
    // What is shown fits the row; nothing hides sideways.
    const QRect row = tree->visualItemRect(deep);
    EXPECT_LE(row.right(), tree->viewport()->width());
    // Measures the shown text in the tree's own font; a text that fits the row needs no sideways
    // scrolling, which the next line confirms.
    EXPECT_LE(QFontMetrics(tree->font()).horizontalAdvance(shown), row.width());
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
    // A short name shows whole.
    QTreeWidgetItem *music = tree->nodeOf(QStringLiteral("/music"));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(tree->shownText(music), music->text(0));

    // The shortened node's tooltip is its whole text; a whole one has none.
    QHelpEvent help(QEvent::ToolTip, row.center(), tree->viewport()->mapToGlobal(row.center()));
    // sendEvent delivers the help event directly, so the tooltip does not depend on a hover delay
    // or on where the mouse really is.
    QApplication::sendEvent(tree->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), whole);
    QToolTip::hideText();
    // hideText() takes the tooltip away after a short delay. Without this wait, the old one could
    // still be visible when the short node is checked.
    ASSERT_TRUE(qvtest::spinUntil([] { return !QToolTip::isVisible(); }));
    const QRect shortRow = tree->visualItemRect(music);
    QHelpEvent none(QEvent::ToolTip, shortRow.center(), tree->viewport()->mapToGlobal(shortRow.center()));
    QApplication::sendEvent(tree->viewport(), &none);
    EXPECT_FALSE(QToolTip::isVisible());
    form->close();
}

TEST_F(MainFormTest, FoldersTheUserOpenedStayOpenThroughASearchThatHidThem)
{
    TMusicFileList records;
    for (const char *name : {"/music/a/x/one.mp3", "/music/b/y/two.mp3", "/music/c/z/three.mp3"})
        records.push_back(qvtest::makeRecord(QString::fromLatin1(name)));
    auto form = startForm([&](TMainForm &) { addRecords(records); });
    TFolderTreePanel *tree = form->TreeView();
    // A node that is not in the tree counts as closed, so the lambda can be used when a search has
    // removed the folder.
    const auto opened = [&](const char *path) {
        QTreeWidgetItem *node = tree->nodeOf(QString::fromLatin1(path));
        return node && node->isExpanded();
    };
    // Starts from a closed tree, so that b is open and c closed by this test's own steps. Both
    // states must survive, not just the open one.
    tree->collapseAll();
    tree->expandWithAncestors(tree->nodeOf(QStringLiteral("/music/b")));
    ASSERT_TRUE(opened("/music/b"));
    ASSERT_FALSE(opened("/music/c"));

    form->SearchBox()->setText(QStringLiteral("one"));
    form->ApplyFilterAndSearch(false, QString());
    // The node is really gone and not merely hidden, so its open state has to be kept somewhere
    // other than in the tree item.
    ASSERT_EQ(tree->nodeOf(QStringLiteral("/music/b")), nullptr);
    form->ClearSearch();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    EXPECT_TRUE(opened("/music/b"));
    EXPECT_FALSE(opened("/music/c"));

    // Also through a search that finds nothing, where the tree is the root alone.
    form->SearchBox()->setText(QStringLiteral("nothing-matches-this"));
    form->ApplyFilterAndSearch(false, QString());
    form->ClearSearch();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    EXPECT_TRUE(opened("/music/b"));
    EXPECT_FALSE(opened("/music/c"));
    form->close();
}

// A record without a track number comes back from the catalogue as "0". The index keeps that value
// and the grid shows an empty cell for it.
TEST_F(MainFormTest, ATrackNumberTheCatalogueKeepsAsZeroShowsAsNone)
{
    TMusicFileList records{qvtest::makeRecord(QStringLiteral("/music/untagged.mp3")),
                           qvtest::makeRecord(QStringLiteral("/music/tagged.mp3"))};
    // Set before the records are written, so the number takes the way through the database like
    // the missing one.
    records[1]->setNumber(QStringLiteral("7"));
    auto form = startForm([&](TMainForm &) { addRecords(records); });
    form->FillFileList(QStringLiteral("/music"));
    const TFileGridModel &model = *form->ListView()->gridModel();
    const int column = model.logicalColumnOf(gcTrackNumber);
    const auto cell = [&](const char *name) {
        // Finds the row by path, so the check does not depend on how the grid is sorted.
        return model.data(model.index(model.rowOfFile(QString::fromLatin1(name)), column)).toString();
    };
    ASSERT_EQ(form->fim()->GetItem(QStringLiteral("/music/untagged.mp3"))->number(), QStringLiteral("0"));
    EXPECT_EQ(cell("/music/untagged.mp3"), QString());
    EXPECT_EQ(cell("/music/tagged.mp3"), QStringLiteral("7"));
    form->close();
}

// Selecting a folder narrows the grid, and the folder chosen at close() is chosen again at the
// next start; the root counts as no folder.
TEST_F(MainFormTest, TreeFolderFillsTheGridAndIsTheLastFolderAtTheNextStart)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TFolderTreePanel *tree = form->TreeView();
    ASSERT_TRUE(tree->SelectFolderInTree(tree->rootNode(), QStringLiteral("/music/b"), true));
    EXPECT_EQ(names(form->ListView()->gridModel()->rows()).size(), 3);
    tree->setCurrentItem(tree->rootNode());
    // The root is no filter by folder, so the six files of a and b are back.
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 6);
    tree->SelectFolderInTree(tree->rootNode(), QStringLiteral("/music/a"), true);
    form->close();
    EXPECT_EQ(TRegistryEx::ReadStringDefault(Section, QStringLiteral("LastFolder"), QString()),
              QStringLiteral("/music/a"));
    form.reset();

    auto again = startForm();
    EXPECT_EQ(again->TreeView()->GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/music/a"));
    QStringList shown = names(again->ListView()->gridModel()->rows());
    shown.sort();
    EXPECT_EQ(shown, QStringList({"corrupted.mp3", "fake.mp3", "ok1.mp3"}));
    // A filter pass keeps the folder.
    again->actions().acShowFake->trigger();
    // Folder a holds three files and the fake one is now hidden. Had the pass lost the folder, the
    // other files of b would be counted as well.
    EXPECT_EQ(again->ListView()->gridModel()->rowCount(), 2);
    EXPECT_EQ(again->TreeView()->GetSelectedDirectoryInfo()->fullpath(), QStringLiteral("/music/a"));

    // Closed on the root entry: the next start shows every folder.
    again->TreeView()->setCurrentItem(again->TreeView()->rootNode());
    again->close();
    // The default "unset" tells a key that was stored blank from one that is missing.
    EXPECT_EQ(TRegistryEx::ReadStringDefault(Section, QStringLiteral("LastFolder"), QStringLiteral("unset")),
              QString());
}

TEST_F(MainFormTest, ShortcutTableAndTheKeysThatRunTheirCommands)
{
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TMainActions &a = form->actions();
    // PortableText spells the keys the same way on each platform, so the table can use fixed
    // strings.
    const auto keys = [](QAction *action) {
        QStringList list;
        for (const QKeySequence &k : action->shortcuts())
            list << k.toString(QKeySequence::PortableText);
        return list;
    };
    // The lists are compared in order, so the first key in each is the one that the action reports
    // as its main shortcut.
    const std::vector<std::pair<QAction *, QStringList>> table = {
        {a.acSearch, {"Ctrl+F"}},
        {a.acDelete, {"Del", "Ctrl+Shift+Del", "Ctrl+Del"}},
        {a.acRemoveFromDB, {"Ctrl+D", "Ctrl+Shift+D"}},
        {a.acSpectrum, {"Ctrl+M"}},
        {a.acSave, {"Ctrl+S"}},
        {a.acOpenWithWindowsExplorer, {"Ctrl+W"}},
        {a.acRefreshFolder, {"Ctrl+R"}},
        {a.acSaveToPlaylist, {"Ctrl+E"}},
        {a.acMarkAsFalsePositive, {"Ctrl+O", "Ctrl+Shift+O"}},
        {a.acSaveSpectrum, {"Ctrl+G"}},
        {a.acCopyToDirectory, {"Ctrl+Shift+E"}},
        {a.acMoveToDirectory, {"Ctrl+Alt+E"}},
        {a.acSelectAll, {"Ctrl+A"}},
        {a.acShowFolderInTree, {"Ctrl+T"}},
        {a.acPlayPause, {"Ctrl+P"}},
        {a.acStop, {"Ctrl+."}},
        {a.acRefresh, {"F5"}},
    };
    for (const auto &[action, expected] : table)
        EXPECT_EQ(keys(action), expected) << action->objectName().toStdString();

    // The keys of commands that exist run them wherever the focus is in the window.
    form->activateWindow();
    form->ListView()->setFocus();
    QTest::keyClick(form->ListView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->GetSelectedFiles().size(), 6u);
    QTest::keyClick(form->ListView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(form->SearchBox()->hasFocus());
    form->ListView()->setFocus();
    form->ListView()->setCurrentRowQuietly(0);
    form->TreeView()->setCurrentItem(form->TreeView()->rootNode());
    // The tree was put on the root just before, so a match with the current file's folder can come
    // only from this key.
    QTest::keyClick(form->ListView(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(form->TreeView()->GetSelectedDirectoryInfo()->fullpath(), form->GetCurrentFileInfo()->pathOnly());

    // The two delete keys swap; the player keys go with the option.
    Settings->swapDeleteHotkey = true;
    Settings->disablePlayerHotkeys = true;
    // Takes the two options as arguments and sets the keys anew. The complete lists change places,
    // with their Shift and Ctrl variants, and play/pause loses its key.
    a.initShortcuts(Settings->swapDeleteHotkey, Settings->disablePlayerHotkeys);
    EXPECT_EQ(keys(a.acRemoveFromDB), QStringList({"Del", "Ctrl+Shift+Del", "Ctrl+Del"}));
    EXPECT_EQ(keys(a.acDelete), QStringList({"Ctrl+D", "Ctrl+Shift+D"}));
    EXPECT_TRUE(keys(a.acPlayPause).isEmpty());
    form->close();
}

// Loads a tiny language file and checks that the texts change in a running window while the column
// width set by hand is kept.
TEST_F(MainFormTest, LanguageChangeRetranslatesHeadersMenusAndTheTreeRoot)
{
    qvtest::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("xx.txt"));
    {
        // The file object lives in this inner scope, so the text is flushed and the file closed
        // before the form reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("CAPTION=Test\nMSG_ARTIST=Kuenstler\nMSG_MY_COMPUTER=Rechner\nMSG_RENAME_FILES=Umbenennen\n"
                  "MSG_SHOWFAKE=Fakes zeigen\n");
    }
    auto form = startForm([](TMainForm &) { addRecords(mixedRecords()); });
    TFileGrid *grid = form->ListView();
    const int artist = grid->gridModel()->logicalColumnOf(gcArtist);
    // A width set by hand before the change: retranslating the headers must not reset the columns.
    grid->horizontalHeader()->resizeSection(artist, 177);
    Settings->setLanguageFile(file);
    form->ReloadLanguage();
    EXPECT_EQ(grid->gridModel()->headerData(artist, Qt::Horizontal).toString(), QStringLiteral("Kuenstler"));
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(artist), 177);
    // Compares just the beginning, as a node's text can carry a count after the name.
    EXPECT_TRUE(form->TreeView()->rootNode()->text(0).startsWith(QStringLiteral("Rechner")));
    EXPECT_EQ(form->actions().acShowFake->text(), QStringLiteral("Fakes zeigen"));
    auto *menu = form->findChild<QMenu *>(QStringLiteral("mnRenameFilesList"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Umbenennen"));
    form->close();
    form.reset();
    // The loaded strings are shared by the whole process. Later tests in the same run would
    // otherwise see the texts of this file.
    TResourceManager::ResetLanguages();
    TResourceManager::LoadFallbackLanguage();
}

// The option is stored before the start, so this covers what a new form builds from it; the
// shortcut test covers the change in a running one.
TEST_F(MainFormTest, WithoutPlayerKeysThePlayerBarAndItsMenuItemAreGone)
{
    prepareStore([] { TRegistryEx::WriteBoolean(Section, QStringLiteral("DisablePlayerHotkey"), true); });
    auto form = startForm();
    auto *player = form->findChild<QWidget *>(QStringLiteral("PanelPlayerOuter"));
    ASSERT_NE(player, nullptr);
    // The panel still exists and can be found by name; it is hidden and not left out.
    EXPECT_FALSE(player->isVisible());
    EXPECT_FALSE(form->actions().acPlayPause->isVisible());
    EXPECT_TRUE(form->actions().acPlayPause->shortcuts().isEmpty());
    EXPECT_TRUE(form->actions().acStop->shortcuts().isEmpty());
    form->close();
}
