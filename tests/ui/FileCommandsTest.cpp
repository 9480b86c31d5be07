// The window's file commands on real files in scratch folders with the program's own database:
// delete into the trash of the test's XDG_DATA_HOME or for good, remove from the catalogue,
// copy and move with a name clash, and the false-positive mark. After every command no row may
// be missing for a file that is still on disk.

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uBatchRun.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "platform/files/NewFileBeside.h"
#include "tests/core/DbTestSupport.h"
#include "tests/tags1/QStringPrinter.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uGridVerdicts.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uNameList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The widget services with the modifier keys a test holds down.
class TKeysUiServices : public TWidgetUiServices {
public:
    // Answers with the public field below, so a test can press or release Shift between two
    // commands without sending key events.
    Qt::KeyboardModifiers KeyboardModifiers() override { return modifiers; }
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The names that appear in a folder (made, linked or renamed into it) while the object lives.
class TNamesAppearing {
public:
    // Watching starts here, so the folder must already exist and names made earlier are not
    // reported. The descriptor is non-blocking, so that names() can stop at an empty queue instead
    // of waiting for the next event.
    explicit TNamesAppearing(const QString &folder) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // IN_CREATE covers new files and hard links, IN_MOVED_TO a rename into the folder;
        // together they catch a temporary name even if it is gone again before names() is called.
        EXPECT_GE(::inotify_add_watch(FFd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~TNamesAppearing() { ::close(FFd); }
    TNamesAppearing(const TNamesAppearing &) = delete;
    TNamesAppearing &operator=(const TNamesAppearing &) = delete;

    // Reading takes the events out of the kernel's queue, so a second call returns just the names
    // that appeared since the first.
    QStringList names() const
    {
        QStringList seen;
        // The bytes are read in place as inotify_event records, which requires the buffer to have
        // that type's alignment.
        alignas(inotify_event) char buffer[1 << 16];
        // One read may return several events. The loop ends when read gives -1 because nothing is
        // queued.
        for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;)
            for (const char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // An event without a name has len 0 and concerns the watched folder itself.
                if (event->len > 0)
                    seen << QFile::decodeName(event->name);
                // Records vary in length: the fixed header is followed by len bytes, which hold
                // the name and its zero padding.
                at += sizeof(inotify_event) + event->len;
            }
        // Sorted, so that a comparison does not depend on the order in which the files were made.
        seen.sort();
        return seen;
    }

private:
    // Owned by this object and closed once by the destructor, which is why copying is deleted.
    int FFd;
};

// Fixture for commands on real files. makeFile writes a file and notes its path, startForm
// catalogues the noted paths and selects their rows, and the test then triggers an action and
// compares disk, database and grid. Files must therefore be made before startForm if they are to
// have rows.
class FileCommands : public ::testing::Test {
protected:
    // The choosers set by the tests refer to their locals or to this fixture, so none may stay
    // installed after it.
    ~FileCommands() override { SetFolderChooser({}); }

    QString makeFile(const QString &relative, const QByteArray &content = "audio")
    {
        const QString path = dir.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The list feeds startForm and expectRowsOfExistingFiles. A test that wants a file on disk
        // without a row removes the entry again or writes the file itself.
        catalogued.append(path);
        return path;
    }

    // The window over the catalogued files, every row selected and the grid focused.
    std::unique_ptr<TMainForm> startForm(int bitrate = 320, int estimated = 320)
    {
        auto form = std::make_unique<TMainForm>();
        // Equal bitrates, as in the defaults, make records that are not fakes; tests that need a
        // fake pass 320 with an estimate of 128.
        for (const QString &name : std::as_const(catalogued))
            dmSqlite->importFile(qvtest::makeRecord(name, bitrate, estimated));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        qvtest::reloadAndWait(*form);
        // The delete command works on the grid or on the folder tree depending on the focus, so
        // the window is activated for the grid's focus to count.
        QApplication::setActiveWindow(form.get());
        form->ListView()->setFocus();
        form->ListView()->selectAllRows();
        answers.questions.clear(); // the first start's notice
        return form;
    }

    // Looks into the database, not the grid, so it also notices a row that vanished just from the
    // view.
    static bool hasRow(const QString &name) { return dmSqlite->GetAFileInfoByFilename(name) != nullptr; }

    // No command may take the row of a file that is still on disk.
    void expectRowsOfExistingFiles() const
    {
        // Checks one direction: a file on disk must have its row. That a deleted or moved file
        // lost its row is left to the tests.
        for (const QString &name : catalogued) {
            if (QFile::exists(name)) {
                EXPECT_TRUE(hasRow(name)) << name.toStdString();
            }
        }
    }

    static QString trashFiles()
    {
        // On Linux this location follows XDG_DATA_HOME. The trash keeps the files in "files" and
        // their descriptions in "info" beside it, which the tests reach as "../info/".
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/");
    }

    qvtest::FreshProgramDatabase database;
    // Kept here as well as in the services, so that a test can still change the modifiers after
    // the services are installed. It must stand before services, which is initialised from it.
    std::shared_ptr<TKeysUiServices> keys = std::make_shared<TKeysUiServices>();
    TScopedUiServices services{keys};
    // Answers Yes unless a test changes the answer, and collects text and type of each dialog in
    // questions, reports included.
    qvtest::ScopedDialogAnswer answers{mrYes};
    qvtest::ScratchDir dir;
    QStringList catalogued;
};

TEST_F(FileCommands, DeleteMovesTheFilesToTheTrashAndTakesTheirRows)
{
    // The trash outlives a single test, and a file of a name already in it would be stored under
    // another. The scratch folder's name makes these names unique, so the exact lookups below
    // hold.
    const QString unique = QFileInfo(dir.path()).fileName();
    const QString a = makeFile(QStringLiteral("Music/A/") + unique + QStringLiteral("-1.mp3"));
    const QString b = makeFile(QStringLiteral("Music/A/") + unique + QStringLiteral("-2.mp3"));
    // An uncatalogued file that keeps Music from becoming empty; its entry is taken off the list
    // again so that it gets no row.
    makeFile(QStringLiteral("Music/keep.txt"));
    catalogued.removeLast();
    auto form = startForm();
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue

    ASSERT_FALSE(answers.questions.empty());
    EXPECT_TRUE(answers.questions.front().first.contains(QStringLiteral("delete 2 files")));
    EXPECT_FALSE(answers.questions.front().first.contains(QStringLiteral("cannot be undone")));
    // A single dialog means that the confirmation was not followed by an error report.
    EXPECT_EQ(answers.questions.size(), 1u);
    for (const QString &name : {a, b}) {
        EXPECT_FALSE(QFile::exists(name));
        EXPECT_TRUE(QFile::exists(trashFiles() + QFileInfo(name).fileName()));
        EXPECT_TRUE(QFile::exists(trashFiles() + QStringLiteral("../info/") + QFileInfo(name).fileName()
                                  + QStringLiteral(".trashinfo")));
        EXPECT_FALSE(hasRow(name));
    }
    // The folder emptied by the delete goes too, while Music, which still holds keep.txt, stays.
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("Music/A"))).exists());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("Music"))).exists());
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 0);
    EXPECT_TRUE(form->ListView()->isEnabled());
    form->close();
}

// Runs delete and move through the same checks right after the trigger, without waiting: the rows
// must already be gone from the grid, the list of all files and the folder index, with no reload
// under way.
TEST_F(FileCommands, DeleteAndMoveTakeTheirRowsOutOfTheGridWithoutReadingTheCatalogueAgain)
{
    SetFolderChooser([this](const QString &) { return dir.file(QStringLiteral("target")); });
    for (QAction *TMainActions::*command : {&TMainActions::acDelete, &TMainActions::acMoveToDirectory}) {
        catalogued.clear();
        // The second round needs an empty catalogue, so the database file of the first is removed
        // before startForm builds a new window.
        QFile::remove(TdmSqlite::DefaultDatabasePath());
        QStringList names;
        // The remainder spreads the files: t0 and t2 go into Music/0, t1 and t3 into Music/1.
        for (int i = 0; i < 4; ++i)
            names << makeFile(QStringLiteral("Music/%1/t%2.mp3").arg(i % 2).arg(i));
        auto form = startForm();
        TFileGridModel *model = form->ListView()->gridModel();
        // Chooses t1 and t2, one from each folder, so that both folders lose a file and keep one.
        model->selectOnly(model->rowOfFile(names[1]));
        model->setSelected(model->rowOfFile(names[2]), true);
        (form->actions().*command)->trigger();
        EXPECT_FALSE(form->isReloading());

        ASSERT_EQ(model->rowCount(), 2);
        EXPECT_GE(model->rowOfFile(names[0]), 0);
        EXPECT_GE(model->rowOfFile(names[3]), 0);
        // The list of all files is kept apart from the grid's rows and must shrink with them: 4
        // files less 2.
        EXPECT_EQ(form->GetAllFiles().size(), 2u);
        for (int i : {1, 2})
            EXPECT_FALSE(hasRow(names[i]) || QFile::exists(names[i])) << i;
        // Music/1 held t1 and t3; with t1 gone the folder index must count 1.
        EXPECT_EQ(form->fim()->GetFilesForFolder(dir.file(QStringLiteral("Music/1")), false).size(), 1u);
        expectRowsOfExistingFiles();
        form->close();
    }
}

// What a move leaves in the grid and the index, worked out in place, is what reading the
// catalogue again shows; a file that could not move keeps its row and its selection.
TEST_F(FileCommands, AMoveLeavesGridAndIndexAsTheCatalogueHasThem)
{
    const QString target = dir.file(QStringLiteral("target"));
    SetFolderChooser([&target](const QString &) { return target; });
    QStringList names;
    // t0, t2 and t4 go into Music/0, t1, t3 and t5 into Music/1.
    for (int i = 0; i < 6; ++i)
        names << makeFile(QStringLiteral("Music/%1/t%2.mp3").arg(i % 2).arg(i), QByteArray::number(i));
    QDir().mkpath(target);
    // Occupies the name t4.mp3 in the target, so that of the four chosen files exactly this one
    // fails to move.
    QFile blocker(target + QStringLiteral("/t4.mp3")); // a move never replaces a file
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto form = startForm();
    TFileGridModel *model = form->ListView()->gridModel();
    // Selects t4, t1, t2 and t5; t0 and t3 are left out and must come through untouched.
    model->selectOnly(model->rowOfFile(names[4]));
    for (int i : {1, 2, 5})
        model->setSelected(model->rowOfFile(names[i]), true);
    form->actions().acMoveToDirectory->trigger();
    ASSERT_FALSE(form->isReloading());

    // Gives the names sorted and joined into one string, so that row order does not matter and a
    // failure prints readable text.
    const auto gridNames = [model](bool selectedOnly) {
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            if (!selectedOnly || model->isSelected(row))
                shown << model->record(row)->filename();
        shown.sort();
        return shown.join(QLatin1Char('\n')).toStdString();
    };
    // Lists every file with a 1 or 0 for whether the index finds it by name, so a file present in
    // the list but lost from the lookup shows up.
    const auto indexed = [&form] {
        QStringList all;
        for (const IMusicFileInfo &fi : form->GetAllFiles())
            all << fi->filename() + QStringLiteral(" ") + QString::number(bool(form->fim()->GetItem(fi->filename())));
        all.sort();
        return all.join(QLatin1Char('\n')).toStdString();
    };
    const auto folderCounts = [&form, this] {
        return std::vector<size_t>{form->fim()->GetFilesForFolder(dir.file(QStringLiteral("Music/0")), false).size(),
                                   form->fim()->GetFilesForFolder(dir.file(QStringLiteral("Music/1")), false).size()};
    };
    const std::string shown = gridNames(false);
    // t1, t2 and t5 have left the grid. The sorted paths begin with Music/0, hence t0, t4, t3.
    EXPECT_EQ(shown, QStringList({names[0], names[4], names[3]}).join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(gridNames(true), names[4].toStdString());
    const std::string inIndex = indexed();
    const std::vector<size_t> counts = folderCounts();
    // Music/0 keeps t0 and t4, Music/1 keeps t3.
    EXPECT_EQ(counts, std::vector<size_t>({2, 1}));
    expectRowsOfExistingFiles();

    // The values above were taken before this reload; comparing them with the fresh ones shows
    // whether the update in place agrees with the database.
    ASSERT_TRUE(qvtest::reloadAndWait(*form));
    EXPECT_EQ(gridNames(false), shown);
    EXPECT_EQ(indexed(), inIndex);
    EXPECT_EQ(folderCounts(), counts);
    form->close();
}

TEST_F(FileCommands, ShiftDeleteDeletesForGoodAfterSayingSo)
{
    // The scratch folder's name makes the file name unique, so that a file left in the trash by
    // another test cannot be taken for this one.
    const QString a = makeFile(QFileInfo(dir.path()).fileName() + QStringLiteral("-shift.mp3"));
    auto form = startForm();
    // Set after the window is up, just before the command that asks for the modifiers.
    keys->modifiers = Qt::ShiftModifier;
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_TRUE(answers.questions.front().first.contains(QStringLiteral("\r\nThis cannot be undone!")));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(trashFiles() + QFileInfo(a).fileName()));
    EXPECT_FALSE(hasRow(a));
    form->close();
}

TEST_F(FileCommands, AFileThatCannotBeDeletedKeepsItsRowAndIsReported)
{
    const QString locked = makeFile(QStringLiteral("locked/a.mp3"));
    const QString free = makeFile(QStringLiteral("free/b.mp3"));
    auto form = startForm();
    // Removing a file needs write permission on its folder, not on the file. The folder is locked
    // after startForm, when the file and its row already exist.
    qvtest::UnwritableFolder readOnly(dir.file(QStringLiteral("locked")));
    if (!readOnly.active())
        GTEST_SKIP() << "no way to make a folder read-only here";
    // With Shift the files are deleted directly, so the failure comes from the delete itself and
    // not from the way to the trash.
    keys->modifiers = Qt::ShiftModifier;
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue

    // The confirmation comes first, the report of what failed second.
    ASSERT_EQ(answers.questions.size(), 2u);
    EXPECT_EQ(answers.questions[1].first,
              QStringLiteral("The following files could not be deleted:\r\n") + locked + QStringLiteral("\r\n"));
    EXPECT_TRUE(QFile::exists(locked));
    EXPECT_TRUE(hasRow(locked));
    EXPECT_FALSE(hasRow(free));
    // The failure of one file does not stop the other: free/b.mp3 is gone and the locked file's
    // row is the one left.
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 1);
    expectRowsOfExistingFiles();
    form->close();
}

TEST_F(FileCommands, RemoveFromCatalogueAsksAndLeavesTheFiles)
{
    const QString a = makeFile(QStringLiteral("a.mp3"));
    const QString b = makeFile(QStringLiteral("b.mp3"));
    auto form = startForm();
    // Shift turns a delete into one for good, but here it must make no difference: the files stay
    // on disk.
    keys->modifiers = Qt::ShiftModifier;
    form->actions().acRemoveFromDB->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions.front().first,
              QStringLiteral("Do you really want to remove 2 files from the database?"));
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));
    EXPECT_FALSE(hasRow(a) || hasRow(b));
    form->close();
}

// Ctrl+D on a folder of the tree takes its rows out; the tree then shows the folder above it,
// and the grid that folder's rows, with and without the files of subfolders.
TEST_F(FileCommands, RemovingAFolderFromTheTreeShowsTheRowsOfTheFolderAbove)
{
    const QString top = makeFile(QStringLiteral("Music/top.mp3"));
    const QString gone = makeFile(QStringLiteral("Music/A/a1.mp3"));
    makeFile(QStringLiteral("Music/A/a2.mp3"));
    const QString kept = makeFile(QStringLiteral("Music/B/b1.mp3"));
    const QString music = QFileInfo(top).path();
    for (const bool subfolders : {true, false}) {
        // The files stay on disk through each round, so a new database and another startForm bring
        // back all four rows for the next setting.
        QFile::remove(TdmSqlite::DefaultDatabasePath());
        auto form = startForm();
        // Set before the click on the folder, since the rows shown for a folder depend on it.
        Settings->ShowTracksInSubfolder = subfolders;
        TFolderTreePanel *tree = form->TreeView();
        QTreeWidgetItem *folder = tree->nodeOf(QFileInfo(gone).path());
        ASSERT_TRUE(folder);
        // The item must lie inside the viewport, or the click at its rectangle would miss it.
        tree->scrollToItem(folder);
        // A real click selects the folder and moves the focus from the grid to the tree, which
        // Ctrl+D below relies on.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(folder).center());
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
        // Music/A holds a1 and a2 directly, so both settings show 2 rows at this point.
        ASSERT_EQ(form->ListView()->gridModel()->rowCount(), 2);
        ASSERT_TRUE(tree->hasFocus());

        QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
        ASSERT_EQ(answers.questions.size(), 1u);
        EXPECT_FALSE(hasRow(gone));
        ASSERT_TRUE(tree->GetSelectedDirectoryInfo());
        EXPECT_EQ(tree->GetSelectedDirectoryInfo()->fullpath(), music);
        const TFileGridModel *model = form->ListView()->gridModel();
        // With subfolders Music shows top.mp3 and B/b1.mp3, without them top.mp3 alone.
        EXPECT_EQ(model->rowCount(), subfolders ? 2 : 1) << subfolders;
        EXPECT_GE(model->rowOfFile(top), 0);
        EXPECT_EQ(model->rowOfFile(kept) >= 0, subfolders);
        form->close();
        answers.questions.clear();
    }
}

TEST_F(FileCommands, DeleteAnsweredNoChangesNothing)
{
    const QString a = makeFile(QStringLiteral("a.mp3"));
    auto form = startForm();
    // Takes the dialogs over from the fixture's Yes for the rest of this test.
    qvtest::ScopedDialogAnswer no(mrNo);
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(hasRow(a));
    form->close();
}

TEST_F(FileCommands, CopyOfTwoFilesOfOneNameKeepsTheFirstAndReportsTheSecond)
{
    const QString first = makeFile(QStringLiteral("a/x.mp3"), "first");
    const QString second = makeFile(QStringLiteral("b/x.mp3"), "second");
    const QString other = makeFile(QStringLiteral("b/y.mp3"), "other");
    // Neither out nor out/new exists yet, so the command has to create both levels itself.
    const QString target = dir.file(QStringLiteral("out/new"));
    SetFolderChooser([&](const QString &) { return target; });
    auto form = startForm();
    form->actions().acCopyToDirectory->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue

    // The files are taken in grid order, so a/x.mp3 gets the name and b/x.mp3 finds it occupied.
    EXPECT_EQ(qvtest::readAll(target + QStringLiteral("/x.mp3")), "first");
    EXPECT_EQ(qvtest::readAll(target + QStringLiteral("/y.mp3")), "other");
    // The second x.mp3 leads to no question about replacing, just to the closing report with its
    // one error.
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Unfortunately, 1 error occurred."));
    for (const QString &name : {first, second, other})
        EXPECT_TRUE(QFile::exists(name) && hasRow(name));
    // A copy gets no row of its own; the catalogue goes on listing the originals.
    EXPECT_FALSE(hasRow(target + QStringLiteral("/x.mp3")));
    expectRowsOfExistingFiles();
    form->close();
}

// A copy that found no clash when it started replaces nothing: a file that another program puts
// at one of its targets meanwhile stays, that copy fails with "file exists", and every copy
// goes straight to its name, without a hidden one on the way that a kill could leave behind.
TEST_F(FileCommands, ACopyNeverReplacesAFileThatAppearsWhileItRuns)
{
    // Each file contains its own name, which shows later whose content arrived under which target.
    for (const char *name : {"x.mp3", "y.mp3", "z.mp3"})
        makeFile(QStringLiteral("a/") + QLatin1String(name), name);
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    SetFolderChooser([&](const QString &) { return out; });
    auto form = startForm();
    // Created after the folder and before the command, so it sees the names of all the copies and
    // nothing older.
    const TNamesAppearing appearing(out);
    int batches = 0; // the look for clashes, then the copies
    // Runs before each step of a batch. Index 0 marks the start of a batch: the look for clashes
    // raises batches to 1, the copies raise it to 2. At index 1 of the second batch x.mp3 is done
    // and y.mp3 is next, so the foreign y.mp3 appears after the clash check and before its copy.
    TBatchRun::SetBeforeStepHook([&](int index) {
        batches += index == 0 ? 1 : 0;
        if (batches == 2 && index == 1) {
            QFile download(out + QStringLiteral("/y.mp3"));
            // NewOnly fails if the file exists, so it also proves that the copy of y.mp3 has not
            // begun.
            ASSERT_TRUE(download.open(QIODevice::NewOnly));
            download.write("someone's download");
        }
    });
    form->actions().acCopyToDirectory->trigger();
    // The hook is global and refers to locals of this test, so it is taken out as soon as the
    // command is through.
    TBatchRun::SetBeforeStepHook({});
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));

    EXPECT_EQ(batches, 2);
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/x.mp3")), "x.mp3");
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/y.mp3")), "someone's download");
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/z.mp3")), "z.mp3");
    // y.mp3 comes from the hook, the other two from the copies. A copy that went through a
    // temporary name would add a fourth entry, even if it was renamed afterwards.
    EXPECT_EQ(appearing.names(),
              (QStringList{QStringLiteral("x.mp3"), QStringLiteral("y.mp3"), QStringLiteral("z.mp3")}));
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Unfortunately, 1 error occurred."));
    // The dialog gives just the number of errors; which file failed and why is in the log.
    EXPECT_TRUE(TLogger::getLastLogMessagesText(0, 0).contains(
        QStringLiteral("Failed to copy file ") + dir.file(QStringLiteral("a/y.mp3")) + QStringLiteral(" to ") + out
        + QStringLiteral("/y.mp3: File exists")));
    expectRowsOfExistingFiles();
    form->close();
}

// The rows have to follow the outcome of each file: the two that moved lose theirs, while the
// x.mp3 that came second stays where it was and keeps its row.
TEST_F(FileCommands, MoveOfTwoFilesOfOneNameMovesTheFirstAndKeepsTheSecondWithItsRow)
{
    const QString first = makeFile(QStringLiteral("a/x.mp3"), "first");
    const QString second = makeFile(QStringLiteral("b/x.mp3"), "second");
    const QString other = makeFile(QStringLiteral("b/y.mp3"), "other");
    const QString target = dir.file(QStringLiteral("out"));
    SetFolderChooser([&](const QString &) { return target; });
    auto form = startForm();
    form->actions().acMoveToDirectory->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue

    EXPECT_EQ(qvtest::readAll(target + QStringLiteral("/x.mp3")), "first");
    EXPECT_EQ(qvtest::readAll(target + QStringLiteral("/y.mp3")), "other");
    EXPECT_FALSE(QFile::exists(first) || hasRow(first));
    EXPECT_FALSE(QFile::exists(other) || hasRow(other));
    EXPECT_TRUE(QFile::exists(second) && hasRow(second));
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Unfortunately, 1 error occurred."));
    // Three rows less the two moved files.
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), 1);
    expectRowsOfExistingFiles();
    form->close();
}

TEST_F(FileCommands, CopyNeverReplacesAChosenFile)
{
    // a/x.mp3 and b/x.mp3 are both chosen; copying into a/ must not put b's audio under a's row.
    const QString first = makeFile(QStringLiteral("a/x.mp3"), "first");
    makeFile(QStringLiteral("b/x.mp3"), "second");
    makeFile(QStringLiteral("b/y.mp3"), "new y");
    SetFolderChooser([&](const QString &) { return dir.file(QStringLiteral("a")); });
    auto form = startForm();
    form->actions().acCopyToDirectory->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    EXPECT_EQ(qvtest::readAll(first), "first");
    EXPECT_EQ(qvtest::readAll(dir.file(QStringLiteral("a/y.mp3"))), "new y");
    ASSERT_EQ(answers.questions.size(), 1u);
    // a/x.mp3 would be copied onto itself, and b/x.mp3 onto the chosen a/x.mp3. Both count as
    // errors without a question, and b/y.mp3 is copied.
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Unfortunately, 2 errors occurred."));
    expectRowsOfExistingFiles();
    form->close();
}

// Goes through the three answers to the clash question: Cancel and No leave the file that is
// there, Yes puts the new content in its place.
TEST_F(FileCommands, CopyAsksBeforeReplacingAnotherFileAndNamesBoth)
{
    const QString song = makeFile(QStringLiteral("b/y.mp3"), "new y");
    const QString outside = dir.file(QStringLiteral("out/y.mp3"));
    QDir().mkpath(dir.file(QStringLiteral("out")));
    auto form = startForm();
    SetFolderChooser([&](const QString &) { return dir.file(QStringLiteral("out")); });
    for (const int answer : {mrCancel, mrNo, mrYes}) {
        // Opening with WriteOnly truncates, so each round starts from the same old content. The
        // file is written here instead of by makeFile because it must not be in the catalogue.
        QFile old(outside);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("someone's file");
        old.close();
        answers.questions.clear();
        answers.answer = answer;
        form->actions().acCopyToDirectory->trigger();
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
        ASSERT_EQ(answers.questions.size(), 1u) << answer;
        // The question names the file to be replaced first and, after the arrow on the next line,
        // the one that would take its place.
        EXPECT_TRUE(answers.questions[0].first.contains(outside + QStringLiteral("\r\n<-- ") + song));
        EXPECT_EQ(qvtest::readAll(outside), answer == mrYes ? QByteArray("new y") : QByteArray("someone's file"))
            << answer;
    }
    expectRowsOfExistingFiles();
    form->close();
}

// Yes to the clash question replaces a catalogued file that was not chosen: the question says it
// is in the catalogue, and its row no longer describes the old audio but is read from the new.
TEST_F(FileCommands, CopyOntoACataloguedFileSaysSoAndReadsItsRowAgain)
{
    QDir().mkpath(dir.file(QStringLiteral("b")));
    // A real MP3 is needed, since the row is read anew from the copied file.
    const QString song = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("b/y.mp3"));
    catalogued.append(song);
    const QString target = makeFile(QStringLiteral("out/y.mp3"), "the old audio");
    SetFolderChooser([&](const QString &) { return dir.file(QStringLiteral("out")); });
    auto form = startForm(320, 97); // an estimate no analysis of the new file gives
    TFileGridModel *model = form->ListView()->gridModel();
    // startForm selected both files, but the target must not be among the chosen ones: a chosen
    // file is never replaced, and no question would come.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->record(row)->filename() == song)
            model->selectOnly(row);
    answers.answer = mrYes;

    form->actions().acCopyToDirectory->trigger();
    // Reading the row again is an import that runs on after the trigger returns. It has to finish
    // before the wait for the reload means anything.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !form->Importing(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));

    ASSERT_FALSE(answers.questions.empty());
    EXPECT_TRUE(answers.questions[0].first.contains(target + QLatin1Char(' ')
                                                    + TResourceManager::LoadString(QStringLiteral("MSG_IN_CATALOGUE"))
                                                    + QStringLiteral("\r\n<-- ") + song))
        << answers.questions[0].first.toStdString();
    EXPECT_EQ(qvtest::readAll(target), qvtest::readAll(song));
    const IMusicFileInfo row = dmSqlite->GetAFileInfoByFilename(target);
    ASSERT_NE(row, nullptr) << "the replaced file's row is read again";
    EXPECT_EQ(row->size(), QFileInfo(song).size());
    // The row was stored with an estimate of 97; any other value shows that the file was analysed
    // and the old row not merely kept.
    EXPECT_NE(row->EstimatedBitrate(), 97);
    expectRowsOfExistingFiles();
    form->close();
}

TEST_F(FileCommands, CopyOfAMixedSelectionPutsExactlyTheAllowedFilesIntoTheFolder)
{
    // One of each case the copy decides file by file, in grid order: a name copied twice, a clash
    // the user keeps, a plain copy, a chosen file already in the folder and one of its name.
    const QString out = dir.file(QStringLiteral("out"));
    makeFile(QStringLiteral("a/x.mp3"), "first");
    makeFile(QStringLiteral("b/x.mp3"), "second");
    const QString y = makeFile(QStringLiteral("b/y.mp3"), "new y");
    makeFile(QStringLiteral("b/z.mp3"), "z");
    makeFile(QStringLiteral("c/v.mp3"), "other v");
    makeFile(QStringLiteral("out/v.mp3"), "v");
    // The folder exists already, made by makeFile for out/v.mp3. This file is written directly and
    // so has no row, which makes it a clash to ask about.
    QFile kept(out + QStringLiteral("/y.mp3"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("someone's file");
    kept.close();
    SetFolderChooser([&](const QString &) { return out; });
    auto form = startForm();
    // Kept for the end: a copy must leave the selection as it found it.
    const TMusicFileList selectedBefore = form->ListView()->gridModel()->selectedRecords();
    answers.answer = mrNo; // keep the file that is there

    form->actions().acCopyToDirectory->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));

    const QStringList expected = {QStringLiteral("v.mp3"), QStringLiteral("x.mp3"), QStringLiteral("y.mp3"),
                                  QStringLiteral("z.mp3")};
    // Hidden files are listed too, so a temporary file left behind would make the lists differ.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/v.mp3")), "v");
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/x.mp3")), "first");
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/y.mp3")), "someone's file");
    EXPECT_EQ(qvtest::readAll(out + QStringLiteral("/z.mp3")), "z");
    ASSERT_EQ(answers.questions.size(), 2u);
    EXPECT_TRUE(answers.questions[0].first.contains(out + QStringLiteral("/y.mp3\r\n<-- ") + y));
    // The errors are b/x.mp3, whose name a/x.mp3 has taken, c/v.mp3, which would replace a chosen
    // file, and out/v.mp3, which would be copied onto itself. The y.mp3 kept by the user's No is
    // not counted.
    EXPECT_EQ(answers.questions[1].first, QStringLiteral("Unfortunately, 3 errors occurred."));
    // v.mp3 is left out of this check because out/v.mp3 was catalogued from the start.
    for (const QString &name : {QStringLiteral("x.mp3"), QStringLiteral("y.mp3"), QStringLiteral("z.mp3")})
        EXPECT_FALSE(hasRow(out + QStringLiteral("/") + name)) << name.toStdString();
    expectRowsOfExistingFiles();
    EXPECT_EQ(form->ListView()->gridModel()->rowCount(), int(catalogued.size()));
    EXPECT_EQ(form->ListView()->gridModel()->selectedRecords(), selectedBefore);
    form->close();
}

// The folder is remembered after the files are through; it must still be what the chooser
// offers next, whether the command ran to its end or the user cancelled at the clash question.
TEST_F(FileCommands, TheChosenFolderIsOfferedNextTime)
{
    makeFile(QStringLiteral("a/x.mp3"), "x");
    const QString first = dir.file(QStringLiteral("first"));
    const QString second = dir.file(QStringLiteral("second"));
    makeFile(QStringLiteral("second/x.mp3"), "there");
    // One entry is used up for each time the chooser opens. The third is there so that the third
    // call has something to return; what matters then is the folder it was offered.
    QStringList chosen = {first, second, first};
    QStringList offered;
    SetFolderChooser([&](const QString &initial) {
        offered << initial;
        return chosen.takeFirst();
    });
    auto form = startForm();
    answers.answer = mrCancel;

    form->actions().acCopyToDirectory->trigger(); // copied
    form->actions().acCopyToDirectory->trigger(); // cancelled at the clash
    form->actions().acCopyToDirectory->trigger();

    // Nothing is remembered at first, so the first offer is empty. After that each offer is the
    // folder chosen the time before, with a slash at its end.
    EXPECT_EQ(offered, QStringList({QString(), first + u'/', second + u'/'}));
    EXPECT_EQ(qvtest::readAll(first + QStringLiteral("/x.mp3")), "x");
    EXPECT_EQ(qvtest::readAll(second + QStringLiteral("/x.mp3")), "there");
    form->close();
}

// Source and target are the same file here, so carrying the command out could empty or remove it.
// Both commands must leave content and row alone and report one error.
TEST_F(FileCommands, CopyOrMoveIntoTheFilesOwnFolderIsRefused)
{
    const QString a = makeFile(QStringLiteral("a/x.mp3"), "content");
    SetFolderChooser([&](const QString &) { return dir.file(QStringLiteral("a")); });
    auto form = startForm();
    for (QAction *command : {form->actions().acCopyToDirectory, form->actions().acMoveToDirectory}) {
        answers.questions.clear();
        command->trigger();
        EXPECT_EQ(qvtest::readAll(a), "content");
        EXPECT_TRUE(hasRow(a));
        ASSERT_EQ(answers.questions.size(), 1u);
        EXPECT_EQ(answers.questions[0].first, QStringLiteral("Unfortunately, 1 error occurred."));
    }
    form->close();
}

TEST_F(FileCommands, FalsePositiveMarkIsStoredInTheUserflagAndShownInTheGrid)
{
    const QString fake = makeFile(QStringLiteral("fake.mp3"));
    auto form = startForm(320, 128);
    // This object is held across both commands and the grid's status is worked out from it below,
    // so the mark has to reach the record in memory as well as the database.
    const IMusicFileInfo record = form->GetCurrentFileInfo();
    ASSERT_TRUE(record && record->isFake());
    form->actions().acMarkAsFalsePositive->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    // The mark is the lowest bit of userflag; the other bits are masked out.
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(fake)->userflag() & 1, 1);
    EXPECT_EQ(GetStatusImageIndex(*record, false), siFalsePositive);

    // The context menu's choice wins once, then the keys decide again.
    form->actions().acMarkAsFalsePositive->setData(2);
    form->actions().acMarkAsFalsePositive->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    // The 2 set on the action asked for the mark to be taken off, so the bit is clear and the file
    // counts as a fake again.
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(fake)->userflag() & 1, 0);
    EXPECT_EQ(GetStatusImageIndex(*record, false), siFake);
    // The command sets the choice back to 0 after use; a value left here would decide the next
    // call from the keyboard as well.
    EXPECT_EQ(form->actions().acMarkAsFalsePositive->data().toInt(), 0);
    form->close();
}

// Marks two rows one after the other and deletes the third. Current row and selection have to move
// on together after each mark, or the next command would hit a file the user no longer sees
// highlighted.
TEST_F(FileCommands, AfterMarkingTheSelectionFollowsTheNextRowAndDeleteNamesIt)
{
    for (const char *name : {"1.mp3", "2.mp3", "3.mp3"})
        makeFile(QString::fromLatin1(name));
    auto form = startForm(320, 128);
    TFileGrid *grid = form->ListView();
    // startForm selected all three rows; this leaves the first one, so that the mark concerns a
    // single file.
    grid->selectCurrentRowOnly();
    const IMusicFileInfo marked = form->GetCurrentFileInfo();
    form->actions().acMarkAsFalsePositive->trigger();
    EXPECT_EQ(marked->userflag() & 1, 1);
    // The mark moves the current row from 0 to 1 and takes the selection along.
    ASSERT_EQ(grid->currentRow(), 1);
    EXPECT_FALSE(grid->gridModel()->isSelected(0));
    EXPECT_TRUE(grid->gridModel()->isSelected(1));

    // A second mark and a delete act on the highlighted row, not on the marked one.
    const IMusicFileInfo next = form->GetCurrentFileInfo();
    form->actions().acMarkAsFalsePositive->trigger();
    // Had the second command acted on the first row again, it could have toggled this mark off.
    EXPECT_EQ(marked->userflag() & 1, 1);
    EXPECT_EQ(next->userflag() & 1, 1);
    const QString third = form->GetCurrentFileInfo()->filename();
    form->actions().acDelete->trigger();
    ASSERT_EQ(answers.questions.size(), 1u);
    // For a single file the question names it, which shows the user that the third row is meant.
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Do you really want to delete the file?\r\n\r\n") + third);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_TRUE(QFile::exists(marked->filename()) && QFile::exists(next->filename()));
    form->close();
}

// The focus is in the tree while the grid's rows are still selected, so the question has to speak
// of the folder. Answering No keeps the files and leaves just the wording to check.
TEST_F(FileCommands, DeleteFromTheTreeNamesTheFolderAndTheTrash)
{
    const QString a = makeFile(QStringLiteral("Album/a.mp3"));
    makeFile(QStringLiteral("Album/b.mp3"));
    auto form = startForm();
    TFolderTreePanel *tree = form->TreeView();
    ASSERT_TRUE(tree->nodeOf(QFileInfo(a).path()));
    // Without the focus set on the next line the command would still take the grid as its source.
    tree->setCurrentItem(tree->nodeOf(QFileInfo(a).path()));
    tree->setFocus();
    qvtest::ScopedDialogAnswer no(mrNo);
    form->actions().acDelete->trigger();
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0].first,
              QStringLiteral("Do you really want to delete 2 files?\r\n\r\nFolder: ") + QFileInfo(a).path()
                  + QStringLiteral("\r\nThe files go to the trash, from where they can be restored."));
    EXPECT_TRUE(QFile::exists(a));
    form->close();
}

TEST_F(FileCommands, GridMenuNamesWhatTheFalsePositiveCommandWillDo)
{
    makeFile(QStringLiteral("fake.mp3"));
    auto form = startForm(320, 128);
    QAction *action = form->actions().acMarkAsFalsePositive;
    // Called directly, in place of opening the context menu.
    UpdateFalsePositiveAction(*form);
    EXPECT_EQ(action->text(), TResourceManager::LoadString(QStringLiteral("MSG_MARK_AS_FALSE_POSITIVE")));
    // 1 stands for setting the mark and 2 for removing it; the command reads the value when it is
    // triggered.
    EXPECT_EQ(action->data().toInt(), 1);
    action->trigger();
    // Every chosen file marked: the menu offers to unmark.
    UpdateFalsePositiveAction(*form);
    EXPECT_EQ(action->text(), TResourceManager::LoadString(QStringLiteral("MSG_MARK_AS_FAKE")));
    EXPECT_EQ(action->data().toInt(), 2);
    EXPECT_TRUE(action->isEnabled());
    form->close();
}

TEST_F(FileCommands, MarkingAFileThatIsNeitherFakeNorCorruptedChangesNothing)
{
    const QString ok = makeFile(QStringLiteral("ok.mp3"));
    auto form = startForm();
    // Asks outright for the mark, so that an unchanged flag cannot be the result of a toggle that
    // chose to unmark.
    form->actions().acMarkAsFalsePositive->setData(1);
    form->actions().acMarkAsFalsePositive->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    // The whole flag is compared, not just the mark's bit, so no other bit may be set either.
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(ok)->userflag(), 0);
    form->close();
}

// Adds the marker and takes it off again; file and row must carry the same name after both steps,
// and neither step asks the user anything.
TEST_F(FileCommands, FakeMarkerAtTheEndRenamesFileAndRow)
{
    const QString fake = makeFile(QStringLiteral("song.mp3"));
    auto form = startForm(320, 128);
    form->actions().acAppendFakeToEnd->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    // The marker shows the stated bitrate of 320, not the estimated 128, and goes before the
    // extension.
    const QString renamed = dir.file(QStringLiteral("song [FAKE 320].mp3"));
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_TRUE(hasRow(renamed));
    EXPECT_FALSE(hasRow(fake));
    form->actions().acRemoveAllMarkers->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    // Removing the markers restores the first name exactly, without the space that stood before
    // the bracket.
    EXPECT_TRUE(QFile::exists(fake) && hasRow(fake));
    EXPECT_TRUE(answers.questions.empty());
    form->close();
}

// The disk reports an error when the batch flushes the folder after its rename: the file keeps
// its new name and row, and the user is told that the disk did not confirm it.
TEST_F(FileCommands, ARenameWhoseFolderFlushFailsNamesTheFileInTheReport)
{
    const QString song = makeFile(QStringLiteral("song.mp3"));
    auto form = startForm(320, 128);
    InjectFolderFlushFailure(2); // the first is the journal's, before the rename
    // The injected failure is global. The guard clears it even when an ASSERT leaves the test
    // early, so it cannot reach the next one.
    const auto noMoreFailures = qScopeGuard([] { InjectFolderFlushFailure(0); });
    form->actions().acAppendFakeToEnd->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    const QString renamed = dir.file(QStringLiteral("song [FAKE 320].mp3"));
    // The rename itself succeeded, so the row must follow the file; going back to the old name
    // would leave the row without a file.
    EXPECT_TRUE(QFile::exists(renamed) && hasRow(renamed));
    EXPECT_FALSE(hasRow(song));
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].second, mtError);
    // The report names the new path, since that is where the file now is, and carries EIO as the
    // reason.
    EXPECT_EQ(answers.questions[0].first, FormatNameList({UnconfirmedNameText(renamed, EIO)}));
    EXPECT_TRUE(answers.questions[0].first.contains(QStringLiteral("was written, but the disk did not confirm it")));
    form->close();
}

TEST_F(FileCommands, ShowingAFileThatIsGoneReportsItAndOpensNothing)
{
    const QString gone = makeFile(QStringLiteral("gone.mp3"));
    auto form = startForm();
    // Removed after the catalogue was loaded, so the row is there and the command finds out about
    // the loss by itself.
    QFile::remove(gone);
    form->actions().acOpenWithWindowsExplorer->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form)); // a command that changed files reloads the catalogue
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("No such file or directory\r\n\r\n") + gone);
    form->close();
}

// Nine names fit as they are. From ten on the list shows eight names and a line with the number of
// the rest, so it takes nine lines either way and never has to say that one more follows.
TEST(FormatNameList, ListsNineNamesOrEightAndTheRest)
{
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine.append(QStringLiteral("/m/%1.mp3").arg(i));
    // Each name ends with a line break, the last one included, so nine names give nine.
    EXPECT_EQ(FormatNameList(nine).count(QStringLiteral("\r\n")), 9);
    QStringList ten = nine;
    ten.append(QStringLiteral("/m/10.mp3"));
    const QString list = FormatNameList(ten);
    EXPECT_TRUE(list.contains(QStringLiteral("/m/8.mp3\r\n")));
    EXPECT_FALSE(list.contains(QStringLiteral("/m/9.mp3")));
    // Ten names less the eight shown leave 2, the number that the closing line gives.
    EXPECT_TRUE(
        list.endsWith(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_FAILED_TO_DELETE_MORE")), {2.0})));
}

} // namespace
