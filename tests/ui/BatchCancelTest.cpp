// The window's batch commands cancelled midway, by the footer's button or by Esc, on real
// files: the files before the cancel keep what was done to them, with their rows; the files
// after it are untouched and keep their rows; the user is told how far the command got. A
// command whose rows the catalogue cannot store stops, says so, and shows what is stored. And
// the start's check after a crash: rows follow files that a killed command left renamed or moved.

#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uBatchRun.h"
#include "core/uFileOpJournal.h"
#include "core/uSqlite.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/tags1/QStringPrinter.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

constexpr int kFiles = 6;
constexpr int kCancelAt = 3;

class BatchCancel : public ::testing::Test {
protected:
    ~BatchCancel() override
    {
        TBatchRun::SetBeforeStepHook({});
        SetFolderChooser({});
    }

    void SetUp() override
    {
        QDir().mkpath(dir.file(QStringLiteral("music")));
        for (int i = 0; i < kFiles; ++i) {
            const QString path = dir.file(QStringLiteral("music/track %1.mp3").arg(i));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("audio");
            files.append(path);
        }
    }

    // The window over the files, all selected, as fakes (320 kbit/s claimed, 128 real).
    std::unique_ptr<TMainForm> startForm()
    {
        auto form = std::make_unique<TMainForm>();
        for (const QString &name : std::as_const(files))
            dmSqlite->importFile(qvtest::makeRecord(name, 320, 128));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        EXPECT_TRUE(qvtest::reloadAndWait(*form));
        QApplication::setActiveWindow(form.get());
        form->ListView()->setFocus();
        form->ListView()->selectAllRows();
        answers.questions.clear();
        return form;
    }

    static bool hasRow(const QString &name) { return dmSqlite->GetAFileInfoByFilename(name) != nullptr; }

    // The last box told how far the command got.
    void expectCancelReport() const
    {
        ASSERT_FALSE(answers.questions.empty());
        const QString expected = FormatText(TResourceManager::LoadString(QStringLiteral("MSG_BATCH_CANCELLED")),
                                            {QStringLiteral("3"), QStringLiteral("6")});
        EXPECT_EQ(answers.questions.back().first, expected);
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrYes};
    qvtest::ScratchDir dir;
    QStringList files;
};

struct CommandCase {
    const char *name;
    QAction *TMainActions::*action;
    // Whether the command was done to the file: checked on disk and in the catalogue.
    std::function<bool(const QString &file, const QString &target)> done;
    // Whether an untouched file is as it was.
    std::function<bool(const QString &file)> untouched;
    // The batch of the command that the cancel hits (a copy first looks for clashes in one).
    int cancelledBatch = 1;
};

bool atOldPlaceWithRow(const QString &file)
{
    return QFile::exists(file) && dmSqlite->GetAFileInfoByFilename(file) != nullptr;
}

bool markedFalsePositive(const QString &file)
{
    const IMusicFileInfo row = dmSqlite->GetAFileInfoByFilename(file);
    return row && (row->userflag() & 1) != 0;
}

bool renamedWithRow(const QString &file, const QString &)
{
    const QString renamed = file.left(file.size() - 4) + QStringLiteral(" [FAKE 320].mp3");
    return !QFile::exists(file) && QFile::exists(renamed) && dmSqlite->GetAFileInfoByFilename(renamed)
           && !dmSqlite->GetAFileInfoByFilename(file);
}

bool movedWithoutRow(const QString &file, const QString &target)
{
    return !QFile::exists(file) && QFile::exists(target + QStringLiteral("/") + QFileInfo(file).fileName())
           && !dmSqlite->GetAFileInfoByFilename(file);
}

bool copiedBesideItsRow(const QString &file, const QString &target)
{
    return atOldPlaceWithRow(file) && QFile::exists(target + QStringLiteral("/") + QFileInfo(file).fileName());
}

bool goneWithRow(const QString &file, const QString &)
{
    return !QFile::exists(file) && !dmSqlite->GetAFileInfoByFilename(file);
}

bool rowGoneFileKept(const QString &file, const QString &)
{
    return QFile::exists(file) && !dmSqlite->GetAFileInfoByFilename(file);
}

const CommandCase kCases[] = {
    {"marker rename", &TMainActions::acAppendFakeToEnd, renamedWithRow, atOldPlaceWithRow},
    {"move to folder", &TMainActions::acMoveToDirectory, movedWithoutRow, atOldPlaceWithRow},
    {"copy to folder", &TMainActions::acCopyToDirectory, copiedBesideItsRow, atOldPlaceWithRow, 2},
    {"delete to the trash", &TMainActions::acDelete, goneWithRow, atOldPlaceWithRow},
    {"remove from catalogue", &TMainActions::acRemoveFromDB, rowGoneFileKept, atOldPlaceWithRow},
    {"false positive", &TMainActions::acMarkAsFalsePositive,
     [](const QString &file, const QString &) { return atOldPlaceWithRow(file) && markedFalsePositive(file); },
     [](const QString &file) { return atOldPlaceWithRow(file) && !markedFalsePositive(file); }},
};

} // namespace

TEST_F(BatchCancel, CancelMidwayKeepsWhatWasDoneAndLeavesTheRestUntouched)
{
    const QString target = dir.file(QStringLiteral("target"));
    SetFolderChooser([&](const QString &) { return target; });
    for (const CommandCase &command : kCases) {
        SCOPED_TRACE(command.name);
        QFile::remove(TdmSqlite::DefaultDatabasePath());
        QDir(target).removeRecursively();
        // each command starts over the same six files at their old places
        for (const QString &name : std::as_const(files)) {
            QFile file(name);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write("audio");
        }
        for (const QString &stray : QDir(dir.file(QStringLiteral("music"))).entryList({QStringLiteral("*FAKE*")}))
            QFile::remove(dir.file(QStringLiteral("music/") + stray));
        auto form = startForm();
        int batches = 0;
        TBatchRun::SetBeforeStepHook([&form, &batches, &command](int index) {
            batches += index == 0 ? 1 : 0;
            if (index == kCancelAt && batches == command.cancelledBatch)
                form->Footer()->cancelButton()->click();
        });
        (form->actions().*command.action)->trigger();
        TBatchRun::SetBeforeStepHook({});

        int done = 0;
        int untouched = 0;
        for (const QString &file : std::as_const(files)) {
            if (command.done(file, target))
                ++done;
            else if (command.untouched(file))
                ++untouched;
            else
                ADD_FAILURE() << "neither done nor untouched: " << file.toStdString();
        }
        EXPECT_EQ(done, kCancelAt);
        EXPECT_EQ(untouched, kFiles - kCancelAt);
        expectCancelReport();
        EXPECT_FALSE(QFile::exists(TFileOpJournal(TdmSqlite::DefaultDatabasePath()).path()));
        form->close();
    }
}

TEST_F(BatchCancel, EscStopsARunningBatch)
{
    auto form = startForm();
    TBatchRun::SetBeforeStepHook([&form](int index) {
        if (index == kCancelAt) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form->ListView(), &esc);
        }
    });
    form->actions().acAppendFakeToEnd->trigger();
    int renamed = 0;
    for (const QString &file : std::as_const(files))
        renamed += renamedWithRow(file, {}) ? 1 : 0;
    EXPECT_EQ(renamed, kCancelAt);
    expectCancelReport();
    form->close();
}

TEST_F(BatchCancel, TheStartBringsRowsInLineWithFilesAKilledCommandHandled)
{
    {
        // the rows as a killed command left them: its last group's changes never committed
        TdmSqlite db;
        for (const QString &name : std::as_const(files))
            db.importFile(qvtest::makeRecord(name));
    }
    const QString renamed = dir.file(QStringLiteral("music/renamed.mp3"));
    ASSERT_TRUE(QFile::rename(files[0], renamed));
    ASSERT_TRUE(QFile::remove(files[1]));
    TFileOpJournal(TdmSqlite::DefaultDatabasePath())
        .plan({{TPlannedFileOp::RowFollows, files[0], renamed},
               {TPlannedFileOp::RowLeaves, files[1], {}},
               {TPlannedFileOp::RowFollows, files[2], dir.file(QStringLiteral("music/never.mp3"))},
               {TPlannedFileOp::RowLeaves, files[3], {}}});

    auto form = std::make_unique<TMainForm>();
    EXPECT_TRUE(hasRow(renamed));
    EXPECT_FALSE(hasRow(files[0]));
    EXPECT_FALSE(hasRow(files[1]));
    for (int i = 2; i < kFiles; ++i)
        EXPECT_TRUE(hasRow(files[i])) << i;
    EXPECT_FALSE(QFile::exists(TFileOpJournal(TdmSqlite::DefaultDatabasePath()).path()));
    form->close();
}

namespace {

// From the file at index on, a second connection holds the catalogue so that the program's
// commits fail with "database is locked", as another process would: the rows before it are
// committed first, and the program's connection gives up its exclusive hold.
class TCatalogueLockedFrom {
public:
    explicit TCatalogueLockedFrom(int index)
    {
        TBatchRun::SetBeforeStepHook([this, index](int step) {
            if (step != index)
                return;
            TSqliteConnection &own = dmSqlite->Connection();
            own.commitWriteGroup();
            own.execute(QStringLiteral("PRAGMA locking_mode = NORMAL; select count(*) from settings"));
            FOther.open(TdmSqlite::DefaultDatabasePath());
            FOther.execute(QStringLiteral("BEGIN; select count(*) from settings"));
        });
    }
    ~TCatalogueLockedFrom() { TBatchRun::SetBeforeStepHook({}); }
    void release() { FOther.close(); }

private:
    TSqliteConnection FOther;
};

bool recordMarked(TMainForm &form, const QString &file)
{
    for (const IMusicFileInfo &fi : form.GetAllFiles())
        if (fi->filename() == file)
            return (fi->userflag() & 1) != 0;
    ADD_FAILURE() << "no record of " << file.toStdString();
    return false;
}

} // namespace

TEST_F(BatchCancel, RowsTheCatalogueCannotStoreStopTheCommandAndAreNotShownAsDone)
{
    auto form = startForm();
    {
        TCatalogueLockedFrom locked(kCancelAt);
        form->actions().acMarkAsFalsePositive->trigger();
        ASSERT_FALSE(answers.questions.empty());
        const QString expected = FormatText(
            TResourceManager::LoadString(QStringLiteral("MSG_BATCH_NOT_STORED")),
            {QStringLiteral("database is locked"), QStringLiteral("6"), QStringLiteral("6"), QStringLiteral("3")});
        EXPECT_EQ(answers.questions.back().first, expected);
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
        locked.release();
    }
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(markedFalsePositive(files[i]), i < kCancelAt) << i;
        EXPECT_EQ(recordMarked(*form, files[i]), i < kCancelAt) << i;
    }
    form->close();
}

TEST_F(BatchCancel, RenamedFilesWhoseRowsCouldNotBeStoredGetThemFromTheJournal)
{
    auto form = startForm();
    TCatalogueLockedFrom locked(kCancelAt);
    form->actions().acAppendFakeToEnd->trigger();
    ASSERT_FALSE(answers.questions.empty());
    EXPECT_TRUE(answers.questions.back().first.contains(QStringLiteral("database is locked")));
    const QString journal = TFileOpJournal(TdmSqlite::DefaultDatabasePath()).path();
    ASSERT_TRUE(QFile::exists(journal)) << "the rows of the renamed files are to follow them";
    locked.release();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    TFileOpJournal::Recover(*dmSqlite); // what the next start does
    for (const QString &file : std::as_const(files))
        EXPECT_TRUE(renamedWithRow(file, {})) << file.toStdString();
    EXPECT_FALSE(QFile::exists(journal));
    form->close();
}

// The same within one run of the program: once the catalogue takes writes again, the next
// command that plans file operations (a delete of one more file) replays that journal before
// it writes its own, so that the renamed files get their rows and the window shows them.
TEST_F(BatchCancel, TheNextCommandReplaysTheJournalOfOneWhoseRowsWereNotStored)
{
    auto form = startForm();
    TFileGridModel *model = form->ListView()->gridModel();
    const QString last = files.back(); // left out of the first command
    model->setSelected(model->rowOfFile(last), false);
    const QString journal = TFileOpJournal(TdmSqlite::DefaultDatabasePath()).path();
    {
        TCatalogueLockedFrom locked(kCancelAt);
        form->actions().acAppendFakeToEnd->trigger();
        ASSERT_TRUE(QFile::exists(journal));
        locked.release();
    }
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    model->selectOnly(model->rowOfFile(last));
    form->ListView()->setFocus();
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));

    EXPECT_TRUE(goneWithRow(last, {}));
    for (int i = 0; i < kFiles - 1; ++i)
        EXPECT_TRUE(renamedWithRow(files[i], {})) << files[i].toStdString();
    EXPECT_FALSE(QFile::exists(journal));
    QStringList shown;
    for (const IMusicFileInfo &fi : form->GetAllFiles())
        shown << fi->filename();
    shown.sort();
    QStringList expected;
    for (int i = 0; i < kFiles - 1; ++i)
        expected << files[i].left(files[i].size() - 4) + QStringLiteral(" [FAKE 320].mp3");
    EXPECT_EQ(shown, expected);
    form->close();
}
