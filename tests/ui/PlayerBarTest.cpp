/*
 * Runs a real main window with its audio engine and checks that the player bar, the file grid and
 * the engine agree. The fixture imports three copied files, shows the window and fills the grid.
 * The tests then pick a row, trigger an action, move the slider or use the grid, and compare the
 * bar with what the engine reports. What an action changes directly is checked at once; what
 * follows from playback is waited for with spinUntil. The last test builds its own window, because
 * its audio devices must be in place before the engine exists.
 */
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "engine/BassAccess.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/ScopedDevices.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "core/uGridColumns.h"
#include "ui/uFileCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uPlayerBar.h"

#include <QFile>
#include <QIcon>
#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The window over a catalogue of three real files in one folder: a 4 s tone and two 6 s tones.
class PlayerBarTest : public ::testing::Test {
protected:
    // The records go into the catalogue before the window is shown, so that they are there when it
    // loads; FillFileList needs the finished load. A failed ASSERT here makes GoogleTest skip the
    // test's body, so a body can count on three rows and a valid bar.
    void SetUp() override
    {
        // Tests that need a certain file find its row through rowOf, and those with fixed row
        // numbers compare through fileAt, so neither kind depends on how the grid sorts.
        first = folder.copyIn(qvtest::fixture(QStringLiteral("play_997.mp3")), QStringLiteral("a_first.mp3"));
        second = folder.copyIn(qvtest::fixture(QStringLiteral("play_440.mp3")), QStringLiteral("b_second.mp3"));
        last = folder.copyIn(qvtest::fixture(QStringLiteral("play_1500.mp3")), QStringLiteral("c_last.mp3"));
        form = std::make_unique<TMainForm>();
        for (const QString &name : {first, second, last}) {
            auto fi = qvtest::makeRecord(name);
            fi->setArtist(QStringLiteral("Simon & Garfunkel"));
            // The second file gets a title of three blanks, which makes the bar fall back to the
            // file name. The others get a title with markup and an ampersand, such as
            // <b>a_first.mp3</b> & co.
            fi->setTitle(name == second ? QStringLiteral("   ") : titleOf(name));
            dmSqlite->importFile(fi);
        }
        form->show();
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
        form->FillFileList(folder.path());
        ASSERT_EQ(form->ListView()->gridModel()->rowCount(), 3);
        bar = form->Player();
        answers.questions.clear(); // the first start's disclaimer
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a SetUp that failed, so the window may not have
        // been made.
        if (form)
            form->close();
        form.reset();
    }

    TBassAccess &engine() const { return *form->AudioEngine(); }
    // Texts as std::string, so that failures print them.
    std::string playing() const { return engine().getFileName(idPrimary).toStdString(); }
    // The row must exist: the record is used without a check.
    std::string fileAt(int row) const { return form->ListView()->gridModel()->record(row)->filename().toStdString(); }
    void selectRow(int row) { form->ListView()->setCurrentRowQuietly(row); }
    int rowOf(const QString &name) const { return form->ListView()->gridModel()->rowOfFile(name); }
    // The title the bar shows for a row: the tag, or the file name for a title of blanks.
    std::string expectedTitle(int row) const
    {
        const QString name = QString::fromStdString(fileAt(row));
        // The fallback drops the extension, so b_second.mp3 shows as b_second, while the tag
        // titles made by titleOf keep .mp3 in their text.
        return name == second ? "b_second" : titleOf(name).toStdString();
    }
    static QString titleOf(const QString &name)
    {
        return QStringLiteral("<b>%1</b> & co").arg(QFileInfo(name).fileName());
    }
    // The bar's units of a point in seconds of the playing stream.
    int unitsAt(double seconds) const
    {
        // The engine takes a time as a fraction of a day, so 3.5 s goes in as 3.5 / 86400. The
        // position it returns is divided by BytesPerUnit and cut to a whole unit. A stream must be
        // open in idPrimary, as the conversion is made for that stream.
        return int(engine().DTToSongPos(seconds / qvtest::SecondsPerDay, idPrimary) / TPlayerBar::BytesPerUnit);
    }

    // Members are built in this order and destroyed in reverse. The database, services, dialog
    // answers and folder are thus there before the window and outlive it.
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScratchDir folder;
    QString first, second, last;
    std::unique_ptr<TMainForm> form;
    TPlayerBar *bar = nullptr;
};

} // namespace

// On a desktop without an icon theme, the bar's buttons still show pictures, not their captions
// cut to the button's width.
TEST_F(PlayerBarTest, ButtonsShowPicturesWithoutAnIconTheme)
{
    // The theme name belongs to the whole application, so it is put back for the tests that
    // follow.
    const QString themeBefore = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    // The window was built under the old theme; the pictures have to be set again for the missing
    // theme to matter.
    bar->InitPlayerImages();
    const QList<QToolButton *> buttons = bar->findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 4);
    for (const QToolButton *button : buttons)
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    QIcon::setThemeName(themeBefore);
}

// Walks one window through the whole sequence, so each step starts from the state the one before
// left. The checks come straight after each trigger, without waiting: an action must have updated
// engine and bar by the time it returns.
TEST_F(PlayerBarTest, ButtonStatesFollowPlayPauseResumeStopAndNextAtTheEnd)
{
    TMainActions &a = form->actions();
    selectRow(2);
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPlay);
    EXPECT_FALSE(bar->isMonitoring());

    a.acPlayPause->trigger();
    EXPECT_EQ(playing(), fileAt(2));
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPause);
    EXPECT_TRUE(bar->isMonitoring());
    EXPECT_EQ(bar->artistText(), QStringLiteral("Simon & Garfunkel")) << "the ampersand shows once";
    EXPECT_EQ(bar->titleText().toStdString(), expectedTitle(2));

    a.acPlayPause->trigger();
    EXPECT_EQ(engine().GetEngineState(idPrimary), ENGINE_PAUSE);
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPlay);
    EXPECT_TRUE(bar->isMonitoring()) << "the timer keeps running while paused";

    // Another current row does not replace the paused file: play resumes it.
    selectRow(0);
    a.acPlayPause->trigger();
    EXPECT_EQ(playing(), fileAt(2));
    EXPECT_EQ(engine().GetEngineState(idPrimary), ENGINE_PLAY);
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPause);

    // Next past the last row and previous before the first do nothing.
    selectRow(2);
    a.acNext->trigger();
    EXPECT_EQ(playing(), fileAt(2));
    EXPECT_EQ(form->ListView()->currentRow(), 2);
    selectRow(0);
    a.acPrev->trigger();
    EXPECT_EQ(playing(), fileAt(2));
    EXPECT_EQ(form->ListView()->currentRow(), 0);

    // Next counts from the current row, not from the playing one: row 2 plays while row 0 is
    // current, and row 1 is what starts.
    a.acNext->trigger();
    EXPECT_EQ(form->ListView()->currentRow(), 1);
    EXPECT_EQ(playing(), fileAt(1));
    EXPECT_EQ(bar->titleText().toStdString(), expectedTitle(1));

    a.acStop->trigger();
    EXPECT_TRUE(engine().GetIsChannelStopped(idPrimary));
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPlay);
    EXPECT_FALSE(bar->isMonitoring());
    EXPECT_EQ(bar->positionBar()->value(), 0);
    EXPECT_TRUE(answers.questions.empty());
}

// Hands each record to the bar directly, without making its row current. A bar that escaped or
// stripped the markup or the ampersand would no longer match the tag.
TEST_F(PlayerBarTest, TitlesOfBlanksShowTheFileNameAndMarkupStaysText)
{
    for (int row = 0; row < 3; ++row) {
        bar->PlayFileInfo(form->ListView()->gridModel()->record(row));
        EXPECT_EQ(bar->titleText().toStdString(), expectedTitle(row));
    }
}

TEST_F(PlayerBarTest, PositionTextsFollowPlaybackAndASeek)
{
    selectRow(rowOf(second));
    form->actions().acPlayPause->trigger();
    EXPECT_EQ(bar->elapsedText(), QStringLiteral("+00:00:00"));
    // The slider's range may arrive after the action has returned, and until then there is nothing
    // to seek in.
    ASSERT_TRUE(qvtest::spinUntil([&] { return bar->positionBar()->maximum() > 0; }, 5s));
    EXPECT_EQ(bar->positionBar()->maximum(), int(engine().GetSongLen(idPrimary) / TPlayerBar::BytesPerUnit));
    // The last two digits are left out, since playback is already running and the seconds may have
    // moved on.
    EXPECT_EQ(bar->remainingText().left(7), QStringLiteral("-00:00:")) << bar->remainingText().toStdString();
    // A finished drag seeks the file; the bar then follows the engine again.
    bar->positionBar()->setValue(unitsAt(3.5));
    // Both texts cut to whole seconds: at 3.5 s of a 6 s tone the elapsed time reads 3 and the 2.5
    // s left read 2. Aiming at the middle of a second leaves time to read the text before it
    // changes.
    ASSERT_TRUE(qvtest::spinUntil([&] { return bar->elapsedText() == QStringLiteral("+00:00:03"); }, 5s))
        << bar->elapsedText().toStdString();
    EXPECT_EQ(bar->remainingText(), QStringLiteral("-00:00:02"));
    // A tenth of a second less than the target allows for a seek that lands slightly early.
    EXPECT_GE(bar->positionBar()->value(), unitsAt(3.4));

    // A click in the bar goes to that place, not one step towards it.
    QSlider *position = bar->positionBar();
    // A quarter of the width is about 1.5 s of the 6 s tone. The text stood at 3 s or later, so
    // the wait below can end only once the click has moved playback back. The texts have a fixed
    // width, so comparing them as strings orders them by time.
    QTest::mouseClick(position, Qt::LeftButton, Qt::NoModifier, QPoint(position->width() / 4, position->height() / 2));
    ASSERT_TRUE(qvtest::spinUntil([&] { return bar->elapsedText() <= QStringLiteral("+00:00:02"); }, 5s))
        << bar->elapsedText().toStdString();
    EXPECT_LT(position->value(), position->maximum() / 2);

    // Stopped: the texts go back to the start with the bar.
    form->actions().acStop->trigger();
    EXPECT_EQ(position->value(), 0);
    EXPECT_EQ(bar->elapsedText(), QStringLiteral("+00:00:00"));
}

TEST_F(PlayerBarTest, EndOfAFileStopsOrPlaysTheNextRow)
{
    Settings->PlayNextSong = true;
    selectRow(0);
    form->actions().acPlayPause->trigger();
    ASSERT_TRUE(qvtest::spinUntil([&] { return bar->positionBar()->maximum() > 0; }, 5s));
    // Jumps to 0.2 s before the end, so that the file runs out by itself without the test playing
    // all of it.
    bar->positionBar()->setValue(bar->positionBar()->maximum() - unitsAt(0.2));
    ASSERT_TRUE(qvtest::spinUntil([&] { return playing() == fileAt(1); }, 10s));
    EXPECT_EQ(form->ListView()->currentRow(), 1);
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPause);

    // Changed while row 1 already plays: the setting must count when the file ends, not when it
    // starts.
    Settings->PlayNextSong = false;
    // Waits until the range covers more than a second of the stream now playing, so that the
    // subtraction below lands near its end and not below zero.
    ASSERT_TRUE(qvtest::spinUntil([&] { return bar->positionBar()->maximum() > unitsAt(1); }, 5s));
    bar->positionBar()->setValue(bar->positionBar()->maximum() - unitsAt(0.2));
    ASSERT_TRUE(qvtest::spinUntil([&] { return !bar->isMonitoring(); }, 10s));
    EXPECT_EQ(form->ListView()->currentRow(), 1);
    EXPECT_EQ(bar->positionBar()->value(), 0);
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPlay);
}

// Letting go means more than stopping: the engine must also forget the file's name and the bar
// must stop its monitoring. A call for a file that isn't playing leaves playback alone.
TEST_F(PlayerBarTest, StopIfPlayingLetsGoOfThatFileOnly)
{
    selectRow(rowOf(second));
    form->actions().acPlayPause->trigger();
    form->StopIfPlaying(first);
    EXPECT_EQ(playing(), second.toStdString());
    form->StopIfPlaying(second.toUpper());
    EXPECT_EQ(playing(), second.toStdString()) << "another name by case is another file";
    form->StopIfPlaying(second);
    EXPECT_EQ(playing(), "");
    EXPECT_TRUE(engine().GetIsChannelStopped(idPrimary));
    EXPECT_FALSE(bar->isMonitoring());
}

TEST_F(PlayerBarTest, RenamingInTheGridAndMovingStopThePlayingFileFirst)
{
    // Renamed in the grid's file name cell.
    selectRow(rowOf(second));
    form->actions().acPlayPause->trigger();
    ASSERT_EQ(playing(), second.toStdString());
    TFileGrid *grid = form->ListView();
    // F2 edits the current cell, so the file name cell is made current first. Its column is looked
    // up by gcFileName rather than by a fixed number.
    grid->setCurrentIndex(grid->gridModel()->index(rowOf(second), grid->gridModel()->logicalColumnOf(gcFileName)));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    auto *editor = grid->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("renamed.mp3"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt deletes a cell's editor later, from the event loop, so the test waits for it to be gone
    // before it looks at the results.
    qvtest::spinUntil([&] { return grid->findChild<QLineEdit *>() == nullptr; }, 5s);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("renamed.mp3"))));
    EXPECT_EQ(playing(), "");

    // Moved into another folder.
    qvtest::ScratchDir target;
    // Answers the folder question with the target instead of a dialog. The function refers to the
    // local target, so it is taken out again right after the move.
    SetFolderChooser([&](const QString &) { return target.path(); });
    selectRow(rowOf(last));
    grid->selectCurrentRowOnly();
    form->actions().acPlayPause->trigger();
    ASSERT_EQ(playing(), last.toStdString());
    form->actions().acMoveToDirectory->trigger();
    SetFolderChooser({});
    EXPECT_TRUE(QFile::exists(target.file(QFileInfo(last).fileName())));
    EXPECT_EQ(playing(), "");
}

TEST_F(PlayerBarTest, AVanishedFileShowsTheMessageAndKeepsPlayback)
{
    selectRow(rowOf(second));
    form->actions().acPlayPause->trigger();
    // The file goes from the disk but its record stays in the grid, so the row can still be
    // chosen.
    ASSERT_TRUE(QFile::remove(last));
    selectRow(rowOf(last));
    // Stopped first, because play/pause would otherwise pause the second file and never try the
    // missing one.
    form->actions().acStop->trigger();
    form->actions().acPlayPause->trigger();
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first,
              TResourceManager::LoadString(QStringLiteral("MSG_NONEXISTING")) + QStringLiteral("\r\n\r\n") + last);
    EXPECT_EQ(playing(), "");
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPlay);
    // While another file plays, a missing one leaves it playing.
    selectRow(rowOf(second));
    form->actions().acPlayPause->trigger();
    // Goes to the bar directly for the same reason: the action would only pause the file that is
    // playing.
    bar->PlayFileInfo(form->ListView()->gridModel()->record(rowOf(last)));
    EXPECT_EQ(answers.questions.size(), 2u);
    EXPECT_EQ(playing(), second.toStdString());
    EXPECT_EQ(bar->playPauseImage(), TPlayerBar::imPause);
}

TEST_F(PlayerBarTest, DoubleClickPlaysARowUnlessThePlayerIsSwitchedOff)
{
    TFileGrid *grid = form->ListView();
    const auto doubleClickRow = [&](int row) {
        const QRect cell = grid->visualRect(grid->gridModel()->index(row, 0));
        // The single click before the double click matches what a user's mouse sends. Both go to
        // the viewport, as visualRect gives its coordinates.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // The same setting that turns off the player's hotkeys must also turn off playing by double
    // click, and it must take effect in a window already open.
    Settings->disablePlayerHotkeys = true;
    doubleClickRow(1);
    EXPECT_EQ(playing(), "");
    Settings->disablePlayerHotkeys = false;
    doubleClickRow(1);
    EXPECT_EQ(playing(), fileAt(1));
    // Below the last row: no row, so playback stops.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, grid->viewport()->height() - 3));
    EXPECT_TRUE(engine().GetIsChannelStopped(idPrimary));
}

// Each round changes Settings, then opens the dialog, which is answered with OK, and reads the
// result from the engine. Speakers is the default and is expected as device 1, Headphones as
// device 2.
TEST(PlayerSettings, TheSettingsDialogHandsCrossfadeNextSongAndDeviceToTheRunningEngine)
{
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScopedDevices stand(
        {qvtest::ScopedDevices::device("Speakers", true), qvtest::ScopedDevices::device("Headphones")});
    qvtest::ScratchDir folder;
    const QString tone = folder.copyIn(qvtest::fixture(QStringLiteral("play_440.mp3")));
    auto form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    TBassAccess &engine = *form->AudioEngine();
    // The starting values are asserted so that the opposite values after the dialog prove a
    // change.
    ASSERT_TRUE(engine.useFading());
    ASSERT_TRUE(engine.continuousplaying());
    ASSERT_EQ(engine.DeviceID1(), 1);
    // Playback is started first, so that the new settings reach an engine in use.
    engine.PlayFile(tone, 0, idPrimary, 0);
    ASSERT_EQ(engine.GetEngineState(idPrimary), ENGINE_PLAY);

    // The dialog shows these and its OK keeps them; the engine takes them at once.
    Settings->UseCrossfading = false;
    Settings->PlayNextSong = false;
    Settings->AudioDeviceID = 2;
    form->actions().acSettings->trigger();
    EXPECT_FALSE(engine.useFading());
    EXPECT_FALSE(engine.continuousplaying());
    EXPECT_EQ(engine.DeviceID1(), 2);
    // The default of -99 is no device used here, so reading 2 shows that the choice was also
    // stored.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AudioDeviceID1"), -99), 2);
    // The next song plays on the device chosen.
    engine.PlayFile(tone, 0, idPrimary, 0);
    EXPECT_EQ(engine.GetEngineState(idPrimary), ENGINE_PLAY);
    EXPECT_EQ(engine.getFileName(idPrimary), tone);

    // And back, through a second OK.
    Settings->UseCrossfading = true;
    Settings->AudioDeviceID = 1;
    form->actions().acSettings->trigger();
    EXPECT_TRUE(engine.useFading());
    EXPECT_EQ(engine.DeviceID1(), 1);
    form->close();
}
