/*
 * Runs the user-defined buttons of a real main window against a fresh database and checks what
 * pressing them does to files, records, web addresses and started programs. A test builds records,
 * opens the window with startForm, binds templates with setItems, selects rows and then triggers
 * an entry of acUser. That order matters, because binding works on a live form and the commands
 * take the selected rows. Message boxes are answered by the fixture and collected in
 * answers.questions, where tests count them, so the list is cleared whenever a new count begins.
 */
#include "core/dm.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "operations/uTagUtil.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uUserButtons.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Seconds since the epoch, long past, so a tag write that leaves the current time on the file
// cannot go unnoticed.
constexpr qint64 OldTime = 1500000000;

class UserButtonsTest : public ::testing::Test {
protected:
    // Opens the window on the given records. They are imported after the form is built but before
    // show(), so that they are in the catalogue before the wait for the start-up load. The
    // collected questions are emptied at the end, which lets a test assert that its own action
    // asked nothing.
    std::unique_ptr<TMainForm> startForm(const TMusicFileList &records)
    {
        auto form = std::make_unique<TMainForm>();
        for (const IMusicFileInfo &record : records)
            dmSqlite->importFile(record);
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        answers.questions.clear(); // the first start's disclaimer
        return form;
    }

    // The items of the settings, bound as the settings dialog's OK binds them.
    static void setItems(TMainForm &form, const QStringList &templates)
    {
        auto &items = Settings->userDefinedItems();
        items.clear();
        for (const QString &t : templates)
            items.push_back(TUserDefinedItem::create(t, QStringLiteral("Button"), QString(), 0));
        // Binding comes after the list is filled, since the buttons are set up from the settings'
        // items. Changing an item later needs another InitUserButtons call.
        form.UserButtons().LoadUserButtonIcons();
        form.UserButtons().InitUserButtons();
    }

    // Selects the first count rows of the grid.
    static void selectRows(TMainForm &form, int count)
    {
        TFileGridModel *model = form.ListView()->gridModel();
        // Rows count from 0, so -1 picks none. Without this reset, rows from an earlier, larger
        // selection would stay selected.
        model->selectOnly(-1);
        for (int row = 0; row < count; ++row)
            model->setSelected(row, true);
    }

    // Makes a tagged copy of a fixture and a matching record. The record is not read from the
    // file, so its comment is set by hand to the same "nice". Its estimated bitrate of 128 differs
    // from the stated 320, which shows which of the two a template fills in.
    IMusicFileInfo realFile(const QString &name)
    {
        const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), name);
        bool ok = false;
        TTagUtil::TagFile(path, tagSet, tfComment, QStringLiteral("nice"), ok);
        EXPECT_TRUE(ok);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // Set last, after the tag has been written, so that nothing done here changes the time
        // again.
        EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(OldTime), QFileDevice::FileModificationTime));
        IMusicFileInfo record = qvtest::makeRecord(path, 320, 128);
        record->setComment(QStringLiteral("nice"));
        return record;
    }

    qvtest::ScratchDir dir;
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    // Every question gets No, which the twenty-file confirmation relies on.
    qvtest::ScopedDialogAnswer answers{mrNo};
};

} // namespace

// The button is pressed twice: the first press turns "nice" into "nice FAKE:128", the second must
// find the text there and add nothing. The result is checked in the file, in the window's record
// and in the database, as the three could drift apart.
TEST_F(UserButtonsTest, TagCommandAppendsOnceAndKeepsTheFileTime)
{
    auto form = startForm({realFile(QStringLiteral("song.mp3"))});
    const QString path = dir.file(QStringLiteral("song.mp3"));
    setItems(*form, {QStringLiteral("tag:append comment FAKE:$realbitrate")});
    selectRows(*form, 1);
    form->actions().acUser[0]->trigger();
    form->actions().acUser[0]->trigger();

    EXPECT_TRUE(answers.questions.empty());
    EXPECT_EQ(qvtest::mutagenId3Text(path, QStringLiteral("COMM")), QStringLiteral("nice FAKE:128"));
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), OldTime);
    EXPECT_EQ(form->GetCurrentFileInfo()->comment(), QStringLiteral("nice FAKE:128"));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(path)->comment(), QStringLiteral("nice FAKE:128"));

    // An unknown verb and an unknown field both throw, and the tag read afterwards is still the
    // old one.
    EXPECT_THROW(form->UserButtons().RunTagCommand(QStringLiteral("remove comment x")), std::runtime_error);
    EXPECT_THROW(form->UserButtons().RunTagCommand(QStringLiteral("set lyrics x")), std::runtime_error);
    EXPECT_EQ(qvtest::mutagenId3Text(path, QStringLiteral("COMM")), QStringLiteral("nice FAKE:128"));
    form->close();
}

TEST_F(UserButtonsTest, TagCommandAsksFromTwentyFilesAndListsFailures)
{
    // Files that vanished fail quickly and leave their records alone.
    TMusicFileList records;
    for (int i = 0; i < 20; ++i) {
        // Two-digit numbers give gone00 to gone19, so order by name equals order by number and the
        // last name listed can be predicted.
        records.push_back(qvtest::makeRecord(dir.file(QStringLiteral("gone%1.mp3").arg(i, 2, 10, QLatin1Char('0')))));
        records.back()->setComment(QStringLiteral("kept"));
    }
    auto form = startForm(records);
    setItems(*form, {QStringLiteral("tag:set comment new")});
    const auto run = [&](int files) {
        answers.questions.clear();
        selectRows(*form, files);
        form->actions().acUser[0]->trigger();
    };

    // Twelve failures are still listed in full, gone11 being the twelfth name.
    run(12);
    ASSERT_EQ(answers.questions.size(), 1u);
    const QString twelve = answers.questions[0].first;
    EXPECT_TRUE(twelve.startsWith(QStringLiteral("Unfortunately, 12 errors occurred.\r\n\r\n")));
    EXPECT_TRUE(twelve.contains(QStringLiteral("gone11.mp3\r\n\r\n\r\n")));
    EXPECT_FALSE(twelve.contains(QStringLiteral("...")));

    // From thirteen on the list is cut to ten names, gone00 to gone09, followed by "...".
    run(13);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_TRUE(answers.questions[0].first.contains(QStringLiteral("gone09.mp3\r\n...\r\n")));
    EXPECT_FALSE(answers.questions[0].first.contains(QStringLiteral("gone10.mp3")));

    // Nineteen files start without a confirmation: the only box is the error list.
    run(19);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].second, mtError);

    // The twentieth file brings the confirmation first, and No ends the command, so no error list
    // follows.
    run(20); // answered No
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Rename 20 files?"));
    EXPECT_EQ(answers.questions[0].second, mtConfirmation);

    for (const IMusicFileInfo &record : form->GetAllFiles())
        EXPECT_EQ(record->comment(), QStringLiteral("kept"));
    form->close();
}

TEST_F(UserButtonsTest, WebTemplatesOpenEncodedHttpAddressesOnly)
{
    IMusicFileInfo acdc = qvtest::makeRecord(QStringLiteral("/music/a.mp3"));
    acdc->setArtist(QStringLiteral("AC/DC"));
    acdc->setTitle(QStringLiteral("Back in Black"));
    IMusicFileInfo sneaky = qvtest::makeRecord(QStringLiteral("/music/b.mp3"));
    // A tag value that looks like a variable must reach the address as plain text and not be
    // filled in a second time.
    sneaky->setArtist(QStringLiteral("$filename"));
    auto form = startForm({acdc, sneaky});
    QStringList opened;
    // Replaces the real opener, so no browser starts and each address is recorded instead.
    form->UserButtons().setOpener([&](const QString &target, const QStringList &arguments) {
        opened << target + arguments.join(QLatin1Char('|'));
        return true;
    });

    setItems(*form, {QStringLiteral("https://example.org/search?q=$artist+$title"), QStringLiteral("$bps"),
                     QStringLiteral("http://$artist")});
    selectRows(*form, 2);
    form->actions().acUser[0]->trigger();
    opened.sort(); // in row order, which the grid's sort decides
    // Sorted, "$" comes before "A". The slash and blanks of the values are encoded while the
    // template's own "+" stays, and the missing title leaves nothing after it.
    EXPECT_EQ(opened, QStringList({"https://example.org/search?q=$filename+",
                                   "https://example.org/search?q=AC%2FDC+Back%20in%20Black"}));
    EXPECT_TRUE(answers.questions.empty());

    // "-1" is too short to be anything: reported once, nothing started.
    opened.clear();
    form->actions().acUser[1]->trigger();
    EXPECT_TRUE(opened.isEmpty());
    // Two rows are selected, yet only one box appears.
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first, QStringLiteral("Nothing found"));

    // An address that is no valid web address after filling is refused.
    answers.questions.clear();
    form->actions().acUser[2]->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(answers.questions.size(), 1u);
    form->close();
}

// The title and artist hold quotes, a semicolon and shell substitutions. Each must arrive as one
// unchanged argument, with no shell running them.
TEST_F(UserButtonsTest, ProgramsReceiveHostileTagValuesAsSingleLiteralArguments)
{
    const QString hostile = QStringLiteral("\"; touch x; \"");
    IMusicFileInfo record = qvtest::makeRecord(dir.file(QStringLiteral("song.mp3")));
    record->setTitle(hostile);
    record->setArtist(QStringLiteral("$(id) `id`"));
    auto form = startForm({record});

    // A recorder in a folder whose name has a blank, writing each argument on a line of its own.
    QDir(dir.path()).mkdir(QStringLiteral("rec dir"));
    const QString recorder = dir.file(QStringLiteral("rec dir/recorder.sh"));
    const QString output = dir.file(QStringLiteral("arguments.txt"));
    {
        // The inner block closes the script, so its text is on disk before the button starts it.
        QFile script(recorder);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '%1'; done\n")
                         .arg(output)
                         .toUtf8());
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QString touched = QDir::current().filePath(QStringLiteral("x"));
    // Checked beforehand, or a leftover file would look like the result of an executed "touch x".
    ASSERT_FALSE(QFileInfo::exists(touched));

    setItems(*form, {QStringLiteral("\"%1\" $title $artist --file=$filename").arg(recorder)});
    selectRows(*form, 1);
    form->actions().acUser[0]->trigger();
    // The program runs on its own, so the test waits for three lines, one for each argument after
    // the recorder's path.
    ASSERT_TRUE(qvtest::spinUntil([&] { return qvtest::readAll(output).count('\n') >= 3; }, std::chrono::seconds(20)));
    // The brackets show where each argument begins and ends; "--file=" and its value form a single
    // one.
    EXPECT_EQ(QString::fromUtf8(qvtest::readAll(output)),
              QStringLiteral("[\"; touch x; \"]\n[$(id) `id`]\n[--file=%1]\n").arg(record->filename()));
    EXPECT_FALSE(QFileInfo::exists(touched));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("x"))));
    EXPECT_TRUE(answers.questions.empty());
    form->close();
}

TEST_F(UserButtonsTest, EightButtonsAreBoundAndTheRestLogged)
{
    auto form = startForm({qvtest::makeRecord(QStringLiteral("/music/a.mp3"))});
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine << QStringLiteral("https://example.org/%1/$artist").arg(i);
    setItems(*form, nine);
    Settings->userDefinedItems()[2]->setShortcut(TShortCut(0x4000 | 'K'));
    // The shortcut was set after setItems had bound the items, so they are bound again to bring it
    // to the action.
    form->UserButtons().InitUserButtons();
    for (QAction *action : form->actions().acUser) {
        EXPECT_TRUE(action->isVisible());
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(form->actions().acUser[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_NE(Settings->userDefinedItems()[0]->button(), nullptr);
    // Index 8 is the ninth item, one more than there are buttons, so it gets none.
    EXPECT_EQ(Settings->userDefinedItems()[8]->button(), nullptr);

    // Fewer items: the dropped ones' actions are hidden and keep no shortcut.
    setItems(*form, {nine[0]});
    EXPECT_TRUE(form->actions().acUser[0]->isVisible());
    EXPECT_FALSE(form->actions().acUser[2]->isVisible());
    EXPECT_TRUE(form->actions().acUser[2]->shortcut().isEmpty());
    form->actions().acUser[2]->trigger(); // asks for an item that is gone: nothing happens
    EXPECT_TRUE(answers.questions.empty());

    // The modifier sits in the high bits and the key in the low byte: 0x2000 with 0x70 gives
    // Shift+F1, as 0x4000 with 'K' gave Ctrl+K above. Zero means no shortcut.
    EXPECT_EQ(ShortCutToKeySequence(TShortCut(0x2000 | 0x70)), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    EXPECT_TRUE(ShortCutToKeySequence(0).isEmpty());
    form->close();
}
