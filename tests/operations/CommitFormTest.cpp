/*
 * Drives the commit wizard through its own widgets and checks what the user would see, what is
 * stored, and what happens to the files. Each test builds a Catalogue first, because the form is
 * opened on a host that refers to it and the options are read from its database. The test then
 * changes boxes or clicks buttons, and usually calls settle() before reading enabled states or
 * colours, since the form refreshes them on a short timer. Folder and playlist pickers are
 * answered from fields of the test form, message boxes by a responder, so no test waits for a
 * person.
 */
#include "core/ResStrings.h"
#include "core/uRegistry.h"
#include "operations/fCommitFM.h"
#include "tests/operations/CommitTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using committest::Catalogue;
using committest::Kind;

namespace {

// Store key of the wizard's options. Values are read and written under it as it stands;
// GetRegNamesFromKey gets it with a colon appended.
const QString kSection = QStringLiteral("Settings\\Apply");

// The wizard with its pickers answered by the test.
class TestForm : public TCommitForm {
public:
    using TCommitForm::TCommitForm;
    // Both answers start empty, which is what a cancelled picker returns; a test sets one just
    // before clicking the matching button.
    QString folderAnswer;
    QString playlistAnswer;

protected:
    // The arguments are ignored, so these tests say nothing about the texts the form hands to its
    // pickers.
    QString ChooseFolder(const QString &, const QString &) override { return folderAnswer; }
    QString ChoosePlaylistFile(const QString &) override { return playlistAnswer; }
};

// Lets the 20 ms refresh run.
void settle()
{
    // A single pass over the event queue would not do, because the timer first has to expire. 60
    // ms leaves room for about three refreshes, and each pass is capped at 10 ms.
    const QDeadlineTimer until(60);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A catalogue with one file of each category.
void addOneOfEach(Catalogue &cat)
{
    cat.add("fake.mp3", Kind::Fake);
    cat.add("corrupt.flac", Kind::Corrupted);
    cat.add("unread.ogg", Kind::Unanalyzed);
}

// Sends only the press, without a release. A check box toggles on release, and a disabled widget
// ignores the mouse anyway, so a change seen after this call comes from the form's own handling of
// the press.
void pressOn(QWidget *target)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

} // namespace

// Runs in two rounds: the form is first opened on an empty store to check the defaults, then on
// values written by hand to check loading and saving. Each form lives in its own block, so it is
// gone before the store is read.
TEST(CommitForm, StoresItsTwentySevenOptionsAndNeverTheOverwriteSwitch)
{
    Catalogue cat;
    addOneOfEach(cat);
    qvtest::ScratchDir folders;
    // These 16 switches, the 9 texts below, ApplyAll and MarkerAtEnd make the 27 stored options.
    const QStringList boolKeys = {
        "ProcessFakes",     "ProcessCorrupted", "ProcessUnanalyzed", "RenameFake1",
        "RenameFake2",      "CopyFakes",        "MoveFakes",         "SaveFakePlaylist",
        "RenameCorrupted",  "CopyCorrupted",    "MoveCorrupted",     "SaveCorruptedPlaylist",
        "RenameUnanalyzed", "CopyUnanalyzed",   "MoveUnanalyzed",    "SaveUnanalyzedPlaylist"};
    const QStringList textKeys = {"CopyFakeDestination",       "MoveFakeDestination",       "FakePlaylist",
                                  "CopyCorruptedDestination",  "MoveCorruptedDestination",  "CorruptedPlaylist",
                                  "CopyUnanalyzedDestination", "MoveUnanalyzedDestination", "UnanalyzedPlaylist"};
    {
        // Defaults of an empty store.
        TestForm form(cat.host);
        EXPECT_TRUE(form.rProcessAll->isChecked());
        EXPECT_TRUE(form.cMarkerAtEnd->isChecked());
        EXPECT_FALSE(form.cMarkerAtBegin->isChecked());
        for (QCheckBox *box : {form.cProcessFakes, form.cProcessCorrupted, form.cProcessUnanalyzed, form.cRenameFake2,
                               form.cRenameCorrupted, form.cRenameUnanalyzed})
            EXPECT_TRUE(box->isChecked());
        for (QCheckBox *box : {form.cRenameFake1, form.cCopyFake, form.cMoveFake, form.cSaveFakePlaylist,
                               form.cCopyCorrupted, form.cMoveUnanalyzed})
            EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(form.sCopyFakeDestination->text().isEmpty());
        // The user cannot type a target; the picker fills it. setText() from code still works on a
        // read-only field.
        EXPECT_TRUE(form.sCopyFakeDestination->isReadOnly());
    }
    // The form was neither accepted nor rejected, yet its full set of options is in the store.
    // OverwriteFiles is not among them: it would make 28.
    EXPECT_EQ(cat.db().GetRegNamesFromKey(kSection + ":").size(), 27);

    // Every stored value comes back into its control, and goes out again unchanged.
    TRegistryEx::WriteBoolean(kSection, "ApplyAll", false);
    TRegistryEx::WriteBoolean(kSection, "MarkerAtEnd", false);
    // This switch is not an option of the wizard. It is written by hand so that the last check can
    // show that the form leaves it in the store.
    TRegistryEx::WriteBoolean(kSection, "OverwriteFiles", true);
    // Process and Rename keys become false, Copy, Move and Save keys true: "RenameFake2" is stored
    // as false, "CopyFakes" as true. That is the reverse of the defaults checked above, except for
    // RenameFake1, which is false in both.
    for (const QString &key : boolKeys)
        TRegistryEx::WriteBoolean(kSection, key,
                                  !key.startsWith("Process") && !key.startsWith("Rename") ? true : false);
    // Switched back on so that one category differs from the other two; a form that mixed up the
    // three keys would fail below.
    TRegistryEx::WriteBoolean(kSection, "ProcessFakes", true);
    for (const QString &key : textKeys)
        TRegistryEx::WriteString(kSection, key, folders.file(key));
    {
        TestForm form(cat.host);
        // With ApplyAll off and no selected files, the scope falls to the visible files.
        EXPECT_TRUE(form.rProcessVisible->isChecked());
        EXPECT_TRUE(form.cMarkerAtBegin->isChecked());
        EXPECT_TRUE(form.cProcessFakes->isChecked());
        EXPECT_FALSE(form.cProcessCorrupted->isChecked());
        EXPECT_FALSE(form.cRenameFake1->isChecked());
        EXPECT_FALSE(form.cRenameFake2->isChecked());
        // Both copy and move stored: loading in table order lets the later move win.
        EXPECT_FALSE(form.cCopyFake->isChecked());
        EXPECT_TRUE(form.cMoveFake->isChecked());
        EXPECT_TRUE(form.cSaveUnanalyzedPlaylist->isChecked());
        EXPECT_EQ(form.sUnanalyzedPlaylist->text(), folders.file("UnanalyzedPlaylist"));
        // Changed just before the dialog is cancelled: reading it back as true below shows that
        // reject() stores the options too.
        form.cRenameFake1->setChecked(true);
        form.reject();
    }
    // The default passed to each of these five reads is the opposite of the expected value, so a
    // missing value fails as well.
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(kSection, "ApplyAll", true));
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(kSection, "MarkerAtEnd", true));
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(kSection, "RenameFake1", false));
    // Stored as true by hand, but written back as false, because the form had resolved the
    // conflict between copy and move.
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(kSection, "CopyFakes", true));
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(kSection, "MoveFakes", false));
    for (const QString &key : textKeys)
        EXPECT_EQ(TRegistryEx::ReadStringDefault(kSection, key, {}), folders.file(key)) << key.toStdString();
    EXPECT_EQ(cat.db().GetRegNamesFromKey(kSection + ":").size(), 28); // with the one written by hand
}

// Neither a good file nor an unprocessed one belongs to a category, so the catalogue has files but
// the wizard has no work.
TEST(CommitForm, WithoutFilesToHandleNothingCanBeReachedOrStarted)
{
    Catalogue cat;
    cat.add("ok.mp3", Kind::Ok);
    cat.add("new.mp3", Kind::Unprocessed);
    TestForm form(cat.host);
    settle();
    for (QWidget *w : std::initializer_list<QWidget *>{form.rProcessAll, form.rProcessVisible, form.rProcessSelected,
                                                       form.LabelOpt1, form.LabelOpt2, form.LabelOpt3})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(form.btStart->isEnabled());
    EXPECT_FALSE(form.btPrev->isEnabled());
    form.btNext->click();
    // The scope page can still be opened, but a second Next stays there, because no category page
    // has files.
    EXPECT_EQ(form.ActivePageIndex(), 1);
    form.btNext->click();
    EXPECT_EQ(form.ActivePageIndex(), 1);
    // Pages 2, 3 and 4 are the fakes, the corrupted and the unanalyzed files, in that order.
    for (int page : {2, 3, 4})
        EXPECT_FALSE(form.IsTabEnabled(page));
    EXPECT_FALSE(form.btFakes->isEnabled());
}

// The catalogue has no corrupted file, so page 3 must be passed over in both directions.
TEST(CommitForm, NextAndPrevSkipCategoriesWithoutFiles)
{
    Catalogue cat;
    cat.add("fake.mp3", Kind::Fake);
    cat.add("unread.ogg", Kind::Unanalyzed);
    TestForm form(cat.host);
    settle();
    EXPECT_EQ(form.LabelSubheader->text(), TResourceManager::LoadString("MSG_WIZARD_CAPTION_SCOPE"));
    // Starting from page 0, the third click jumps from 2 to 4, and the fourth finds no further
    // page and changes nothing.
    const int expectedForward[] = {1, 2, 4, 4};
    for (int expected : expectedForward) {
        form.btNext->click();
        settle();
        EXPECT_EQ(form.ActivePageIndex(), expected);
        // The form is not shown in this test, so isVisible() would be false for every panel;
        // isVisibleTo() tells whether the panel would appear with the form.
        EXPECT_TRUE(form.Panel(expected)->isVisibleTo(&form));
    }
    EXPECT_FALSE(form.btNext->isEnabled());
    EXPECT_TRUE(form.btUnanalyzed->isChecked());
    EXPECT_FALSE(form.btFakes->isChecked());
    EXPECT_EQ(form.LabelSubheader->text(), TResourceManager::LoadString("MSG_WIZARD_CAPTION_UNANALYZED"));
    form.btPrev->click();
    EXPECT_EQ(form.ActivePageIndex(), 2);
    EXPECT_FALSE(form.btCorrupted->isEnabled());
}

TEST(CommitForm, ExclusiveBoxesAndPickersAndTheStartRule)
{
    Catalogue cat;
    addOneOfEach(cat);
    qvtest::ScratchDir folders;
    // The folder has to exist on disk, because a missing target counts as unusable and blocks
    // Start, as the later steps show.
    QDir().mkpath(folders.file("copies"));
    TestForm form(cat.host);
    settle();
    EXPECT_TRUE(form.btStart->isEnabled()); // the default renames are usable actions

    // These are check boxes, not radio buttons: checking one clears its rival, and both may be
    // off. Each pair is tried in both directions.
    form.cRenameFake1->setChecked(true);
    EXPECT_FALSE(form.cRenameFake2->isChecked());
    form.cRenameFake2->setChecked(true);
    EXPECT_FALSE(form.cRenameFake1->isChecked());
    form.cCopyCorrupted->setChecked(true);
    form.cMoveCorrupted->setChecked(true);
    EXPECT_FALSE(form.cCopyCorrupted->isChecked());
    form.cCopyCorrupted->setChecked(true);
    EXPECT_FALSE(form.cMoveCorrupted->isChecked());

    // The corrupted page's picker fills its own field and checks its own box.
    form.cCopyCorrupted->setChecked(false);
    form.folderAnswer = folders.file("copies");
    form.btSelectCopyCorrupted->click();
    EXPECT_EQ(form.sCopyCorruptedDestination->text(), folders.file("copies"));
    EXPECT_TRUE(form.cCopyCorrupted->isChecked());
    // The fakes page has a field and a box of the same purpose; they must not react to the
    // corrupted page's picker.
    EXPECT_TRUE(form.sCopyFakeDestination->text().isEmpty());
    EXPECT_FALSE(form.cCopyFake->isChecked());
    // A cancelled picker changes nothing.
    form.folderAnswer.clear();
    form.btSelectMoveFake->click();
    EXPECT_FALSE(form.cMoveFake->isChecked());
    // No such file exists yet. A playlist needs only a usable name, and Start stays available
    // below.
    form.playlistAnswer = folders.file("fakes.m3u");
    form.BtSelectPlaylistFake->click();
    EXPECT_TRUE(form.cSaveFakePlaylist->isChecked());
    settle();
    EXPECT_TRUE(form.btStart->isEnabled());

    // The folder disappears: its field turns to the warning colour and Start goes off.
    QDir(folders.file("copies")).removeRecursively();
    form.btCorrupted->click();
    settle();
    EXPECT_EQ(form.sCopyCorruptedDestination->palette().color(QPalette::Text), TCommitForm::WarningColor());
    // An empty target whose box is off is no mistake, so it keeps the normal colour.
    EXPECT_NE(form.sCopyFakeDestination->palette().color(QPalette::Text), TCommitForm::WarningColor());
    // The renames are still usable here, so one bad target among the checked actions is enough to
    // block Start.
    EXPECT_FALSE(form.btStart->isEnabled());
    // Unchecking the box takes the bad target out of the run.
    form.cCopyCorrupted->setChecked(false);
    settle();
    EXPECT_TRUE(form.btStart->isEnabled());

    // Only a playlist without a file name: nothing usable.
    for (QCheckBox *box : {form.cRenameFake2, form.cRenameCorrupted, form.cRenameUnanalyzed})
        box->setChecked(false);
    // With this box off as well, no action is left in any category.
    form.cSaveFakePlaylist->setChecked(false);
    settle();
    EXPECT_FALSE(form.btStart->isEnabled());
    // Its file name is still empty, so the checked box brings no usable action and its field gets
    // the warning colour.
    form.cSaveUnanalyzedPlaylist->setChecked(true);
    settle();
    EXPECT_FALSE(form.btStart->isEnabled());
    EXPECT_EQ(form.sUnanalyzedPlaylist->palette().color(QPalette::Text), TCommitForm::WarningColor());
}

TEST(CommitForm, PressingADisabledOptionSwitchesItsCategoryOn)
{
    Catalogue cat;
    addOneOfEach(cat);
    TestForm form(cat.host);
    form.show();
    form.SetActivePage(3);
    form.cProcessCorrupted->setChecked(false);
    // Called directly instead of waiting for the timer, so the boxes of the switched-off category
    // are disabled at once.
    form.UpdateControls();
    // The rest depends on this state: on an enabled box the press would test an ordinary click.
    ASSERT_FALSE(form.cMoveCorrupted->isEnabled());
    pressOn(form.cMoveCorrupted);
    EXPECT_TRUE(form.cProcessCorrupted->isChecked());
    EXPECT_TRUE(form.cMoveCorrupted->isChecked());
    // Holds without settle(), so the handling of the press refreshes the page itself.
    EXPECT_TRUE(form.cMoveCorrupted->isEnabled());

    form.cProcessCorrupted->setChecked(false);
    form.UpdateControls();
    pressOn(form.cSaveCorruptedPlaylist);
    EXPECT_FALSE(form.cSaveCorruptedPlaylist->isChecked()); // the playlist box is not switched on this way
    EXPECT_FALSE(form.cProcessCorrupted->isChecked());
}

TEST(CommitForm, OpensOnTheSelectedFilesAndLeavesApplyAllAlone)
{
    Catalogue cat;
    const QString a = cat.add("a.mp3", Kind::Fake), b = cat.add("b.flac", Kind::Corrupted);
    cat.add("c.mp3", Kind::Fake);
    // Set before the form is built, since the scope it opens with depends on the selection.
    cat.host.selected = {a, b};
    TRegistryEx::WriteBoolean(kSection, "ApplyAll", false);
    {
        TestForm form(cat.host);
        EXPECT_TRUE(form.rProcessSelected->isChecked());
        // Only a.mp3 is selected; c.mp3 is a fake too but stays out of this scope, while it counts
        // in the first label, which reads 2.
        EXPECT_EQ(form.GetScopeFakes().size(), 1u);
        EXPECT_EQ(form.GetScopeCorrupted().size(), 1u);
        // The noun follows each count: 1 takes the singular, 0 and 2 the plural.
        EXPECT_EQ(form.LabelOpt1->text(), "2 Fakes, 1 korrupte Datei, 0 nicht lesbare Dateien");
        EXPECT_EQ(form.LabelOpt3->text(), "1 Fake, 1 korrupte Datei, 0 nicht lesbare Dateien");
        EXPECT_EQ(form.cProcessFakes->text(), "Verarbeite 1 Fake");
        form.reject();
    }
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(kSection, "ApplyAll", true));
}

TEST(CommitForm, CountsUseThousandsSeparatorsAndFoldersTheirLastName)
{
    Catalogue cat;
    // Hands out records that exist in memory only. Counting and the summary do not need the files,
    // so 1234 of them cost little.
    struct ManyHost : committest::TestHost {
        using TestHost::TestHost;
        TMusicFileList files;
        TMusicFileList GetAllFiles() override { return files; }
    } host(cat.index);
    for (int i = 0; i < 1234; ++i) {
        auto fi = std::make_shared<TMusicFileInfo>();
        fi->setFilename(QStringLiteral("/m/%1.mp3").arg(i));
        fi->setBitrate(320);
        // An estimate of 128 against a claimed 320 makes the record count as a fake.
        fi->setEstimatedBitrate(128);
        host.files.push_back(fi);
    }
    TestForm form(host);
    // Formatted with the same locale as the program, so the test holds whatever the group
    // separator is.
    const QString count = QLocale().toString(1234);
    EXPECT_EQ(form.LabelOpt1->text(), count + " Fakes, 0 korrupte Dateien, 0 nicht lesbare Dateien");
    form.sCopyFakeDestination->setText("/music/Fakes/");
    form.cCopyFake->setChecked(true);
    int tasks = 0;
    const QString summary = form.BuildSummary(tasks);
    // Renaming the fakes is on by default and copying was just checked, which makes two. The other
    // categories are switched on too, but without files they add no task.
    EXPECT_EQ(tasks, 2);
    EXPECT_TRUE(summary.contains("\r\n" + count + " Fakes:\r\n  - " + count + " Dateien umbenennen"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("  - " + count + " Dateien nach \"Fakes\" kopieren"));
    EXPECT_TRUE(summary.startsWith("Bitte bestätigen Sie folgenden 2 Aufgaben"));

    // Blanks and a trailing slash are dropped before the last name is taken; the root folder has
    // none, so its result is empty.
    EXPECT_EQ(TCommitForm::FolderDisplayName(" /music/Fakes/ "), "Fakes");
    EXPECT_EQ(TCommitForm::FolderDisplayName("/music/Fakes"), "Fakes");
    EXPECT_EQ(TCommitForm::FolderDisplayName("/"), "");
}

TEST(CommitForm, StartRunsTheConfirmedActionsAndTheCatalogueIsReloaded)
{
    Catalogue cat;
    const QString fake = cat.add("Song [FAKE 320].mp3", Kind::Fake);
    std::vector<QString> boxes;
    // Three boxes are expected: the confirmation that is declined, the same one confirmed, and the
    // success message.
    SetMessageDialogResponder([&boxes](const QString &text, TMsgDlgType) {
        boxes.push_back(text);
        return boxes.size() == 1 ? mrCancel : mrOk; // declines first, then confirms
    });
    int progressMax = -1;
    // Execute() blocks in the dialog's own event loop, so the steps are queued beforehand and run
    // once the dialog is up.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TCommitForm *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->SetActivePage(2);
        form->btStart->click(); // declined: back on the page it came from
        EXPECT_EQ(form->ActivePageIndex(), 2);
        EXPECT_TRUE(QFile::exists(fake));
        form->btStart->click();
        // Read here because the form is out of reach once Execute() returns. The click has
        // finished the whole run by then.
        progressMax = form->ProgressBar1->maximum();
    });
    const int result = TCommitForm::Execute(cat.host, nullptr);
    // The responder refers to the local list of boxes, so it is removed before that list goes out
    // of scope.
    SetMessageDialogResponder({});

    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[1].startsWith("Bitte bestätigen Sie folgende Aufgabe"));
    EXPECT_EQ(boxes[2], TResourceManager::LoadString("MSG_SUCCESS"));
    // One file is handled, but the bar's scale does not go below 10.
    EXPECT_EQ(progressMax, 10);
    EXPECT_TRUE(QFile::exists(cat.music("Song [ECHT 128].mp3")));
    // Once only: the declined start did not reload the catalogue.
    EXPECT_EQ(cat.host.reloads, 1);
    EXPECT_EQ(cat.index.allFiles().front()->filename(), cat.music("Song [ECHT 128].mp3"));
}

TEST(CommitForm, RendersEveryPage)
{
    Catalogue cat;
    addOneOfEach(cat);
    TestForm form(cat.host);
    form.show();
    // Without this variable nothing is saved and only the sizes are checked.
    const QString folder = QString::fromLocal8Bit(qgetenv("QV_SCREENSHOT_DIR"));
    for (int page = 0; page < TCommitForm::PageCount; ++page) {
        form.SetActivePage(page);
        settle();
        const QImage image = form.grab().toImage();
        // The grabbed image is measured in device pixels: at a ratio of 2 it is twice the form's
        // client size in each direction.
        EXPECT_EQ(image.size(), QSize(TCommitForm::ClientWidth, TCommitForm::ClientHeight) * image.devicePixelRatio());
        if (!folder.isEmpty())
            image.save(QStringLiteral("%1/commit-page-%2.png").arg(folder).arg(page));
    }
}
