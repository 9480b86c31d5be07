// The cover-art panel in the program's window over real files: pictures loaded off the UI
// thread for the current row only, stepping and reordering, adding and removing on one file in
// memory and on several files at once (read back by mutagen), saving and its failure, and the
// undocked window.

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uBatchRun.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/widgets/uMessageDialogForm.h"
#include "core/widgets/uWidgetUiServices.h"
#include "operations/uCoverArtFiles.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFile.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uCoverForm.h"
#include "ui/uCoverPanel.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"
#include "ui/uSearchBox.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Gives the lower-case hex form that the expected mutagenPictures lines end with, so a picture
// read back from a file is compared by its exact bytes.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A picture of the given bytes and type.
std::unique_ptr<TCoverArt> picture(const QByteArray &bytes, uint32_t type, const QString &description)
{
    // The MIME type comes from the first four bytes alone: anything that does not start like a PNG
    // is labelled JPEG, even bytes that no decoder accepts. That is how the "broken" picture of
    // the first test gets its type.
    auto p = std::make_unique<TCoverArt>();
    p->Stream.WriteBytes(bytes);
    p->CoverType = type;
    p->Description = description;
    p->MIMEType = bytes.startsWith("\x89PNG") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    return p;
}

// Encodes a plain image in memory, so a test gets a valid picture whose size it chose and whose
// bytes differ from those of the fixtures.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes to a device that is already open, so the buffer is opened first.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Acts on the program's modal message box once it shows, as a user would.
void answerBoxWhenShown(const std::function<void(TMessageDialogForm *)> &act)
{
    // A modal box runs its own event loop, so the timer still fires while the code that opened the
    // box is blocked. The callback is copied into the timer because this function returns long
    // before; locals that the callback captures by reference must live until the box has been
    // answered.
    QTimer::singleShot(10, [act] {
        auto *box = qobject_cast<TMessageDialogForm *>(QApplication::activeModalWidget());
        // With no box up yet the poll starts again 10 ms later; once a box is found, act runs once
        // and the polling ends.
        if (!box || !box->isVisible()) {
            answerBoxWhenShown(act);
            return;
        }
        act(box);
    });
}

// The tests share the list of files: audioFile appends to it and startForm imports what it holds,
// so the audio files must be made before the window. Message boxes are answered with the inherited
// answer and recorded in questions, until startWithUnsavedPicture lets the real boxes through.
class CoverPanelTest : public ::testing::Test, protected qvtest::ScopedDialogAnswer {
protected:
    // No is the standing answer, so an edit left pending is dropped unless a test sets another
    // answer before the step that asks.
    CoverPanelTest() : ScopedDialogAnswer(mrNo) {}

    // A copy of the MP3 fixture with the pictures.
    QString audioFile(const QString &name, const TCoverArtList &pictures = {})
    {
        const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), name);
        // Without pictures nothing is written, and the copy keeps the bytes of the fixture, which
        // holds no picture.
        if (!pictures.empty()) {
            EXPECT_TRUE(WriteCoverArts(path, pictures).written);
        }
        files << path;
        return path;
    }

    // The window over the files, with the cover panel on and the first row current.
    std::unique_ptr<TMainForm> startForm()
    {
        auto form = std::make_unique<TMainForm>();
        // The rows go into the catalogue behind the grid's back, so reloadAndWait below has to run
        // before a test looks for them.
        for (const QString &name : std::as_const(files))
            dmSqlite->importFile(qvtest::makeRecord(name));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        qvtest::reloadAndWait(*form);
        // Set in memory only; ApplySettings makes the panel take it up without a save.
        Settings->ShowCoverart = true;
        form->CoverPanel()->ApplySettings();
        // Messages from the start are dropped, so that the tests can count from zero what their
        // own steps raise.
        questions.clear();
        return form;
    }

    // Returns without waiting for the pictures, which lets a test change rows while loaders are
    // still running; showFile is the variant that waits.
    static void makeCurrent(TMainForm &form, const QString &file)
    {
        form.ListView()->setCurrentRowQuietly(form.ListView()->gridModel()->rowOfFile(file));
        form.ListView()->selectCurrentRowOnly();
    }

    // The window over the file with a picture added and not saved, with the keyboard; the
    // program's own message boxes show until answerBoxesAgain.
    std::unique_ptr<TMainForm> startWithUnsavedPicture(const QString &file)
    {
        auto form = startForm();
        TCoverPanel &panel = showFile(*form, file);
        // The window has to be active before focus and typed keys reach its widgets, which the
        // typing tests depend on.
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->ListView()->setFocus();
        panel.AddCoverArts({qvtest::fixture(QStringLiteral("cover.jpg"))});
        EXPECT_TRUE(panel.ImageChanged());
        // With no responder the real TMessageDialogForm opens, as answerBoxWhenShown needs. This
        // comes last, so that a message during the steps above gets the standing answer and does
        // not block the test in a modal loop.
        SetMessageDialogResponder({});
        return form;
    }

    // The test answers the message boxes again.
    void answerBoxesAgain()
    {
        // The answer is read when a box comes up, not when this is installed, so a test may still
        // change it afterwards. Call this once the real box is gone and before the window closes,
        // or a later box would wait for a user.
        SetMessageDialogResponder([this](const QString &text, TMsgDlgType kind) {
            questions.push_back({text, kind});
            return answer;
        });
    }

    // Makes the file's row current and waits for its pictures.
    static TCoverPanel &showFile(TMainForm &form, const QString &file)
    {
        makeCurrent(form, file);
        TCoverPanel &panel = *form.CoverPanel();
        // Both conditions are needed: isLoading alone may be false for the file shown before, and
        // the name alone does not say that loading has ended. The returned panel belongs to the
        // form and must not be used after it.
        EXPECT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading() && panel.loadedFileName() == file; }));
        return panel;
    }

    // The types in list order, so one comparison checks both which pictures are there and how they
    // are arranged.
    static std::vector<uint32_t> types(const TCoverPanel &panel)
    {
        std::vector<uint32_t> result;
        for (const auto &p : panel.coverArts())
            result.push_back(p->CoverType);
        return result;
    }

    // Members are destroyed in reverse order, so the folder object outlives the services and the
    // database. The windows are locals of the test bodies and are gone before any of these.
    qvtest::ScratchDir dir;
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    QStringList files;
    const QByteArray jpeg = qvtest::readAll(qvtest::fixture(QStringLiteral("cover.jpg")));
    const QByteArray png = qvtest::readAll(qvtest::fixture(QStringLiteral("cover_big.png")));
    // At 30 x 30 it cannot be mistaken for the 200 x 160 of the big cover when a test checks which
    // picture is shown.
    const QByteArray square = pngOfSize(30, 30);
};

// Covers the choice of the first picture, stepping with wrap-around, moving, the question on
// leaving a row, and a picture that cannot be decoded. Type 3 is the front cover, 4 the back and 0
// any other.
TEST_F(CoverPanelTest, ShowsTheFrontCoverFirstStepsAroundAndMovesPictures)
{
    TCoverArtList three;
    three.push_back(picture(jpeg, 0, QStringLiteral("other")));
    three.push_back(picture(png, 3, QStringLiteral("front")));
    three.push_back(picture(square, 4, QStringLiteral("back")));
    const QString withFront = audioFile(QStringLiteral("a.mp3"), three);
    TCoverArtList noFront;
    noFront.push_back(picture(square, 4, QStringLiteral("back")));
    noFront.push_back(picture(QByteArray("\xFF\xD8 not really a picture"), 0, QStringLiteral("broken")));
    const QString withoutFront = audioFile(QStringLiteral("b.mp3"), noFront);
    auto form = startForm();

    TCoverPanel &panel = showFile(*form, withFront);
    EXPECT_EQ(types(panel), (std::vector<uint32_t>{0, 3, 4}));
    // The front cover is second in the list, so opening at index 1 shows that the type decides and
    // not the position.
    EXPECT_EQ(panel.imageIndex(), 1);
    EXPECT_EQ(panel.shownImage().size(), QSize(200, 160));
    EXPECT_FALSE(panel.ImageChanged());
    panel.CopyImageToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(200, 160));
    // Stepping wraps at both ends: from 1 to 2, on to 0, and back from 0 to 2.
    panel.StepCoverArt(1);
    EXPECT_EQ(panel.imageIndex(), 2);
    panel.StepCoverArt(1);
    EXPECT_EQ(panel.imageIndex(), 0);
    panel.StepCoverArt(-1);
    EXPECT_EQ(panel.imageIndex(), 2);

    // Position 1 to 3: the pictures 2 and 3 move one place up.
    panel.StepCoverArt(1);
    // The picture at index 0 moves two places, so {0, 3, 4} becomes {3, 4, 0}, and the index goes
    // along from 0 to 2 with the picture it stood on.
    panel.MoveCoverArt(2);
    EXPECT_EQ(types(panel), (std::vector<uint32_t>{3, 4, 0}));
    EXPECT_EQ(panel.imageIndex(), 2);
    EXPECT_TRUE(panel.ImageChanged());

    // Leaving the row asks; No discards the edit.
    answer = mrNo;
    // Making the other row current raises the question while the move is still unsaved; showFile
    // returns only once the new file's pictures are in.
    showFile(*form, withoutFront);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().second, mtConfirmation);
    EXPECT_EQ(qvtest::mutagenPictures(withFront).size(), 3);
    // Each line starts with the picture type and a tab, so a first line of type 0 shows that the
    // file kept the old order.
    EXPECT_TRUE(qvtest::mutagenPictures(withFront).front().startsWith(QStringLiteral("0\t")));
    // Without a front cover the panel opens at the first picture, here the 30 x 30 square.
    EXPECT_EQ(panel.imageIndex(), 0);
    EXPECT_EQ(panel.shownImage().size(), QSize(30, 30));

    // An undecodable picture says so and shows nothing; the list stays usable.
    panel.StepCoverArt(1);
    EXPECT_TRUE(panel.shownImage().isNull());
    EXPECT_EQ(panel.findChild<QLineEdit *>(QStringLiteral("sImageName"))->text(),
              TResourceManager::LoadString(QStringLiteral("MSG_INVALID_IMAGE")));
    // From the broken picture at index 1 of two, one step wraps to index 0, which decodes.
    panel.StepCoverArt(1);
    EXPECT_FALSE(panel.shownImage().isNull());
    form->close();
}

// The row that ends up current has no pictures while the other two have one each, so a late result
// from a loader of a or c would show as a list that is not empty.
TEST_F(CoverPanelTest, OnlyTheLoaderOfTheCurrentRowFillsThePanel)
{
    TCoverArtList one;
    one.push_back(picture(png, 3, QStringLiteral("front")));
    const QString a = audioFile(QStringLiteral("a.mp3"), one);
    const QString b = audioFile(QStringLiteral("b.mp3"));
    const QString c = audioFile(QStringLiteral("c.mp3"), one);
    auto form = startForm();
    TCoverPanel &panel = *form->CoverPanel();
    for (int round = 0; round < 20; ++round) {
        // Rows change faster than the loaders finish; the last one current wins.
        makeCurrent(*form, a);
        makeCurrent(*form, c);
        makeCurrent(*form, b);
        ASSERT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading(); }));
        // The condition never holds, so this just runs the event loop for 5 ms and gives a result
        // that is still queued the chance to arrive before the checks.
        qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(5));
        EXPECT_EQ(panel.loadedFileName(), b);
        EXPECT_TRUE(panel.coverArts().empty());
        EXPECT_EQ(panel.imageIndex(), -1);
    }
    // After all the overtaken loads the panel must still load a row normally.
    showFile(*form, a);
    EXPECT_EQ(panel.coverArts().size(), 1u);
    form->close();
}

TEST_F(CoverPanelTest, PicturesAddedToOneFileWaitInMemoryUntilSaved)
{
    TCoverArtList one;
    one.push_back(picture(square, 4, QStringLiteral("back")));
    const QString file = audioFile(QStringLiteral("a.mp3"), one);
    // Taken before any edit, so that the save can be shown to have changed the tags and not the
    // sound.
    const QString audio = qvtest::decodedAudioDigest(file);
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, file);

    panel.AddCoverArts(
        {qvtest::fixture(QStringLiteral("cover.jpg")), qvtest::fixture(QStringLiteral("cover_big.png"))});
    ASSERT_EQ(panel.coverArts().size(), 3u);
    // The file had a back cover only: the first picture added becomes the front cover (3), the
    // second gets type 0. Both go behind the existing one, and their descriptions are the file
    // names without the extension.
    EXPECT_EQ(types(panel), (std::vector<uint32_t>{4, 3, 0}));
    EXPECT_EQ(panel.coverArts()[1]->Description, QStringLiteral("cover"));
    EXPECT_EQ(panel.coverArts()[2]->Description, QStringLiteral("cover_big"));
    // The panel goes to the first of the added pictures, which is the one SetDescription changes
    // below.
    EXPECT_EQ(panel.imageIndex(), 1);
    EXPECT_TRUE(panel.ImageChanged());
    // The file still has its single picture, as nothing is written before SaveCoverArts.
    EXPECT_EQ(qvtest::mutagenPictures(file).size(), 1);

    panel.SetDescription(QStringLiteral("Sleeve"));
    ASSERT_TRUE(panel.SaveCoverArts());
    EXPECT_FALSE(panel.ImageChanged());
    const QStringList written = qvtest::mutagenPictures(file);
    ASSERT_EQ(written.size(), 3);
    // A line holds type, MIME type, description and MD5, separated by tabs. The new description
    // reaches the shown picture alone; the next line keeps cover_big.
    EXPECT_EQ(written[1], QStringLiteral("3\timage/jpeg\tSleeve\t") + md5Of(jpeg));
    EXPECT_EQ(written[2], QStringLiteral("0\timage/png\tcover_big\t") + md5Of(png));
    EXPECT_EQ(qvtest::decodedAudioDigest(file), audio);
    // A save has to bring the catalogue row and the item in the window's list in line with the
    // file, including its new size, as the tags have grown.
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(file)->PictureCount(), 3);
    EXPECT_EQ(form->fim()->GetItem(file)->PictureCount(), 3);
    EXPECT_EQ(form->fim()->GetItem(file)->size(), QFileInfo(file).size());

    // Removing with one row selected is an edit in memory as well.
    panel.RemoveCoverArt();
    EXPECT_EQ(panel.coverArts().size(), 2u);
    EXPECT_EQ(panel.imageIndex(), 1);
    EXPECT_TRUE(panel.ImageChanged());
    EXPECT_EQ(qvtest::mutagenPictures(file).size(), 3);
    form->close();
}

// The letters are queued before the question can open, and must reach the search box first. The
// real box is used here, since a canned answer would not take the focus as a modal window does.
TEST_F(CoverPanelTest, LettersTypedIntoTheSearchStayWhenTheSaveQuestionComesAndItNamesFileAndPicture)
{
    const QString file = audioFile(QStringLiteral("a.mp3"));
    auto form = startWithUnsavedPicture(file);
    TCoverPanel &panel = *form->CoverPanel();

    // The program's own modal box, answered No by the user once it shows.
    QLineEdit *search = form->SearchBox();
    QString question;
    QString searchWhenAsked;
    // Started before the typing, because the test's own code cannot go on while the box is open.
    // The callback copies out the text of the box and of the search, as the box cannot be asked
    // once it has closed.
    answerBoxWhenShown([&](TMessageDialogForm *box) {
        question = box->message()->text();
        searchWhenAsked = search->text();
        box->done(mrNo);
    });
    // A click into the box and three letters typed at once: the keys wait in the window's queue
    // while the click is handled, as they do when a user types quickly.
    QMetaObject::invokeMethod(
        search, [search] { search->setFocus(Qt::MouseFocusReason); }, Qt::QueuedConnection);
    // The events are posted and not sent, so they line up behind the queued focus call and are
    // handled in that order. Key codes count from Key_A: u is 20 further on, r is 17. Qt owns and
    // deletes posted events.
    for (const char letter : {'a', 'u', 'r'})
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(
                form->windowHandle(),
                new QKeyEvent(type, Qt::Key_A + (letter - 'a'), Qt::NoModifier, QString(QLatin1Char(letter))));
    // Waits for the box to have come and gone; a check of the modal widget alone would already
    // hold before the question opens.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !question.isEmpty() && !QApplication::activeModalWidget(); }));
    answerBoxesAgain();
    EXPECT_EQ(searchWhenAsked, QStringLiteral("aur"));
    EXPECT_EQ(search->text(), QStringLiteral("aur"));
    EXPECT_TRUE(question.startsWith(TResourceManager::LoadString(QStringLiteral("MSG_QUERY_SAVE_CHANGES"))));
    EXPECT_TRUE(question.contains(file)) << question.toStdString();
    // The question names position, count, description and type: the added picture is the only one,
    // hence 1 / 1.
    EXPECT_TRUE(question.contains(QStringLiteral("1 / 1: cover (")
                                  + TResourceManager::LoadString(QStringLiteral("MSG_PICTURE_COVER_FRONT"))))
        << question.toStdString();
    EXPECT_FALSE(panel.ImageChanged());
    // Typing goes on where it stopped.
    QTest::keyClick(search, Qt::Key_A, Qt::NoModifier);
    // The letter lands behind the others only if the search text was not left selected, as typing
    // would then replace it, and the cursor is still at the end.
    EXPECT_EQ(search->text(), QStringLiteral("aura"));
    EXPECT_TRUE(qvtest::mutagenPictures(file).isEmpty());
    form->close();
}

// The question opens when the typing pauses; what the user types while it is open (letters, a
// blank, a correction) goes on into the search box, and none of it answers the question.
TEST_F(CoverPanelTest, WhatIsTypedWhileTheSaveQuestionIsOpenGoesOnIntoTheSearch)
{
    const QString file = audioFile(QStringLiteral("a.mp3"));
    auto form = startWithUnsavedPicture(file);
    TCoverPanel &panel = *form->CoverPanel();
    QLineEdit *search = form->SearchBox();
    search->setFocus();
    ASSERT_TRUE(qvtest::spinUntil([&] { return QApplication::focusWidget() == search; }));
    // Qt's codes for letters and the blank equal their upper-case Latin-1 codes, so one cast
    // covers them; the backspace character needs its own key. The keys go to the window, which
    // passes them to whatever has the focus, as with a real keyboard.
    const auto type = [](QWindow *window, const QString &keys) {
        for (const QChar c : keys)
            QTest::keyClick(window, c == QLatin1Char('\b') ? Qt::Key_Backspace : Qt::Key(c.toUpper().unicode()),
                            Qt::NoModifier);
    };
    type(form->windowHandle(), QStringLiteral("fro"));
    int asked = 0;
    answerBoxWhenShown([&](TMessageDialogForm *box) {
        ++asked;
        // The blank is the risky key, because it presses a focused button in Qt. With x typed and
        // taken back, the keys amount to "st wind", which makes "frost wind" with the "fro" typed
        // before the box opened.
        type(box->windowHandle(), QStringLiteral("st winx\bd"));
        // The No button is found by its caption, with the & of its shortcut in front, and clicked
        // with the mouse, so that no key takes part in answering.
        for (QPushButton *button : box->findChildren<QPushButton *>())
            if (button->isVisible()
                && button->text() == QLatin1Char('&') + TResourceManager::LoadString(QStringLiteral("MSG_NO")))
                QTest::mouseClick(button, Qt::LeftButton);
    });
    ASSERT_TRUE(qvtest::spinUntil([&] { return asked == 1 && !QApplication::activeModalWidget(); }));
    answerBoxesAgain();
    EXPECT_EQ(search->text(), QStringLiteral("frost wind"));
    EXPECT_FALSE(panel.ImageChanged());
    // Had a key answered Yes, the picture would have been saved and would show up here.
    EXPECT_TRUE(qvtest::mutagenPictures(file).isEmpty()) << "the blank answered the question";
    // Sent to the window and not to the search box, so it arrives only if the focus came back to
    // the search after the box closed.
    QTest::keyClick(form->windowHandle(), Qt::Key_S, Qt::NoModifier);
    EXPECT_EQ(search->text(), QStringLiteral("frost winds"));
    EXPECT_EQ(asked, 1);
    form->close();
}

// The bytes, the catalogue row, the list item and the pending edit are all checked, because a save
// that fails halfway could leave any of them out of step.
TEST_F(CoverPanelTest, AFailedSaveKeepsTheRowAndTheEditsAndSaysSo)
{
    const QString file = audioFile(QStringLiteral("a.mp3"));
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, file);
    panel.AddCoverArts({qvtest::fixture(QStringLiteral("cover.jpg"))});
    ASSERT_TRUE(panel.ImageChanged());
    const QByteArray bytes = qvtest::readAll(file);
    {
        // File and folder are both locked, so that neither writing in place nor putting a new file
        // in its place can work. The inner block ends the locks before the file is read again and
        // the scratch folder goes away.
        qvtest::UnwritableFile lockedFile(file);
        qvtest::UnwritableFolder lockedFolder(dir.path());
        if (!lockedFile.active() || !lockedFolder.active())
            GTEST_SKIP() << "no way to make a file unwritable here";
        EXPECT_FALSE(panel.SaveCoverArts());
    }
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().second, mtError);
    EXPECT_TRUE(questions.front().first.contains(file));
    EXPECT_EQ(qvtest::readAll(file), bytes);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(file)->PictureCount(), 0);
    EXPECT_EQ(form->fim()->GetItem(file)->PictureCount(), 0);
    // The edit stays pending, so the user can try the save again.
    EXPECT_TRUE(panel.ImageChanged());
    form->close();
}

// With several rows selected, adding and removing go straight to the files instead of waiting for
// a save. Removal matches pictures by content, not by position, since the files hold different
// lists.
TEST_F(CoverPanelTest, SeveralSelectedFilesAreWrittenAtOnceAndPicturesRemovedByTheirBytes)
{
    TCoverArtList one;
    one.push_back(picture(square, 4, QStringLiteral("back")));
    const QString a = audioFile(QStringLiteral("a.mp3"), one);
    const QString b = audioFile(QStringLiteral("b.mp3"));
    const QString c = audioFile(QStringLiteral("c.mp3"));
    const QString audio = qvtest::decodedAudioDigest(a);
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, a);
    form->ListView()->selectAllRows();

    panel.AddCoverArts({qvtest::fixture(QStringLiteral("cover.jpg"))});
    EXPECT_TRUE(questions.empty()); // fewer than 20 files: no question
    ASSERT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading(); }));
    for (const QString &file : {a, b, c}) {
        const QStringList pictures = qvtest::mutagenPictures(file);
        ASSERT_FALSE(pictures.isEmpty()) << file.toStdString();
        // The new picture goes last: a then has two, b and c have one each.
        EXPECT_EQ(pictures.back(), QStringLiteral("3\timage/jpeg\tcover\t") + md5Of(jpeg));
        EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(file)->PictureCount(), pictures.size());
        EXPECT_EQ(qvtest::decodedAudioDigest(file), audio);
    }
    EXPECT_EQ(panel.coverArts().size(), 2u);
    // The panel shows the pictures of a as now stored, so there is nothing left to save.
    EXPECT_FALSE(panel.ImageChanged());

    // The square was in a only: removing it with every row selected leaves b and c untouched.
    const QByteArray bBytes = qvtest::readAll(b);
    // Steps back from the front cover at index 1 to the square at index 0; the check below makes
    // sure of it, as the removal takes the picture being shown.
    panel.StepCoverArt(-1);
    ASSERT_EQ(md5Of(panel.coverArts()[size_t(panel.imageIndex())]->Stream.Bytes()), md5Of(square));
    panel.RemoveCoverArt();
    // The removal makes the panel load the file again, so wait until a name is set as well as for
    // the loader to be idle.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading() && !panel.loadedFileName().isEmpty(); }));
    EXPECT_EQ(qvtest::mutagenPictures(a).size(), 1);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(a)->PictureCount(), 1);
    // The whole file is compared, which would also reveal a rewrite that left the pictures the
    // same.
    EXPECT_EQ(qvtest::readAll(b), bBytes);
    EXPECT_EQ(panel.coverArts().size(), 1u);

    // The jpeg was in all three, and the last picture of each: the files lose their tags.
    panel.RemoveCoverArt();
    ASSERT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading() && !panel.loadedFileName().isEmpty(); }));
    for (const QString &file : {a, b, c}) {
        EXPECT_TRUE(qvtest::mutagenPictures(file).isEmpty());
        // An ID3v2 tag starts with these three letters, so this shows that the tag itself is gone
        // and not merely emptied.
        EXPECT_FALSE(qvtest::readAll(file).startsWith("ID3")) << file.toStdString();
        EXPECT_EQ(qvtest::decodedAudioDigest(file), audio);
        EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(file)->PictureCount(), 0);
    }
    form->close();
}

TEST_F(CoverPanelTest, AFileThatCannotBeWrittenAmongSeveralKeepsItsRowAndIsListed)
{
    const QString written = audioFile(QStringLiteral("a.mp3"));
    const QString gone = audioFile(QStringLiteral("b.mp3"));
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, written);
    form->ListView()->selectAllRows();
    // Deleted after the rows were loaded and selected, so the batch still contains the file and
    // fails on it alone.
    ASSERT_TRUE(QFile::remove(gone));
    panel.AddCoverArts({qvtest::fixture(QStringLiteral("cover.jpg"))});
    // One message covers the whole batch and lists just the file that failed; the written one
    // keeps its picture and its updated row.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().second, mtError);
    EXPECT_TRUE(questions.front().first.contains(gone));
    EXPECT_FALSE(questions.front().first.contains(written));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(written)->PictureCount(), 1);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(gone)->PictureCount(), 0);
    EXPECT_EQ(form->fim()->GetItem(gone)->PictureCount(), 0);
    form->close();
}

TEST_F(CoverPanelTest, TwentySelectedFilesAskFirstNineteenDoNot)
{
    // One shown file and f00 to f18 make exactly 20, the lowest number that asks.
    const QString shown = audioFile(QStringLiteral("shown.mp3"));
    for (int i = 0; i < 19; ++i)
        audioFile(QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, shown);
    form->ListView()->selectAllRows();
    const QString cover = qvtest::fixture(QStringLiteral("cover.jpg"));

    answer = mrNo;
    panel.AddCoverArts({cover});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions.front().first.contains(QStringLiteral("20")));
    for (const QString &file : std::as_const(files))
        EXPECT_TRUE(qvtest::mutagenPictures(file).isEmpty());

    questions.clear();
    // Dropping the last row leaves 19 selected, which is written without a question; the dropped
    // file must stay without a picture.
    form->ListView()->gridModel()->setSelected(form->ListView()->gridModel()->rowOfFile(files.last()), false);
    panel.AddCoverArts({cover});
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(qvtest::mutagenPictures(shown).size(), 1);
    EXPECT_TRUE(qvtest::mutagenPictures(files.last()).isEmpty());
    form->close();
}

TEST_F(CoverPanelTest, ACancelledWriteToManyFilesKeepsThePicturesWrittenAndLeavesTheRestAsTheyWere)
{
    // More than 20 files, so the batch asks first and needs the Yes set below; cancelling halfway
    // leaves both groups large enough to count.
    constexpr int kFiles = 24;
    constexpr int kCancelAt = 12;
    std::map<QString, QByteArray> before;
    for (int i = 0; i < kFiles; ++i) {
        const QString file = audioFile(QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        before[file] = qvtest::readAll(file);
    }
    auto form = startForm();
    TCoverPanel &panel = showFile(*form, files.front());
    form->ListView()->selectAllRows();
    answer = mrYes;
    // The hook runs before each step with an index from 0, so the click at 12 comes after twelve
    // finished steps; the twelve others must not be written.
    TBatchRun::SetBeforeStepHook([&form](int index) {
        if (index == kCancelAt)
            form->Footer()->cancelButton()->click();
    });
    // The hook is global and refers to the local form. The guard is declared after the form and so
    // runs before the form is destroyed, also when an ASSERT leaves the test early.
    const auto unhook = qScopeGuard([] { TBatchRun::SetBeforeStepHook({}); });
    panel.AddCoverArts({qvtest::fixture(QStringLiteral("cover.jpg"))});
    ASSERT_TRUE(qvtest::spinUntil([&] { return !panel.isLoading(); }));

    int withPicture = 0;
    int untouched = 0;
    for (const QString &file : std::as_const(files)) {
        const QStringList pictures = qvtest::mutagenPictures(file);
        const IMusicFileInfo row = dmSqlite->GetAFileInfoByFilename(file);
        ASSERT_TRUE(row) << file.toStdString();
        // Whether a file was reached or not, its row must agree with what the file really holds.
        EXPECT_EQ(row->PictureCount(), pictures.size()) << file.toStdString();
        if (pictures.size() == 1 && pictures.front() == QStringLiteral("3\timage/jpeg\tcover\t") + md5Of(jpeg))
            ++withPicture;
        else if (qvtest::readAll(file) == before[file])
            ++untouched;
        else
            ADD_FAILURE() << "neither written nor untouched: " << file.toStdString();
    }
    EXPECT_EQ(withPicture, kCancelAt);
    EXPECT_EQ(untouched, kFiles - kCancelAt);
    ASSERT_FALSE(questions.empty());
    // The batch's own question was recorded first, so the last message is the one that reports 12
    // of 24.
    EXPECT_EQ(questions.back().first, FormatText(TResourceManager::LoadString(QStringLiteral("MSG_BATCH_CANCELLED")),
                                                 {QString::number(kCancelAt), QString::number(kFiles)}));
    form->close();
}

TEST_F(CoverPanelTest, TheUndockedWindowHostsThePanelAndTheNextStartUndocksAgain)
{
    TCoverArtList one;
    one.push_back(picture(png, 3, QStringLiteral("front")));
    const QString file = audioFile(QStringLiteral("a.mp3"), one);
    {
        auto form = startForm();
        // Sets a known docked state, so that the value read back later comes from the steps of
        // this test.
        TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("CoverFormUndocked"), false);
        Settings->saveSettings();
        TCoverPanel &panel = showFile(*form, file);
        auto *home = qobject_cast<QSplitter *>(panel.parentWidget());
        ASSERT_NE(home, nullptr);
        EXPECT_GE(panel.minimumWidth(), TCoverPanel::MinPanelWidth);

        panel.UndockCoverForm();
        ASSERT_NE(panel.coverForm(), nullptr);
        EXPECT_EQ(panel.window(), panel.coverForm());
        // The splitter is left with its other pane alone once the panel has moved to its own
        // window.
        EXPECT_EQ(home->count(), 1);
        EXPECT_FALSE(panel.shownImage().isNull());

        // Docked back for good through the menu.
        panel.ToggleDock();
        EXPECT_EQ(panel.coverForm(), nullptr);
        EXPECT_EQ(panel.parentWidget(), home);
        // The default is the opposite of the expected value, here and after the close below, so a
        // value that was never stored fails the check.
        EXPECT_FALSE(
            TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("CoverFormUndocked"), true));

        // Closing while undocked stores the state for the next start, yet still returns the panel
        // to its splitter.
        panel.UndockCoverForm();
        form->close();
        EXPECT_TRUE(
            TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("CoverFormUndocked"), false));
        EXPECT_EQ(panel.parentWidget(), home);
    }
    // The first window is destroyed at the end of the block above, so the new one can learn of the
    // undocked state from the stored settings alone.
    auto again = std::make_unique<TMainForm>();
    again->show();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*again));
    EXPECT_NE(again->CoverPanel()->coverForm(), nullptr);
    again->close();
    // The settings outlive the window, so they are put back for later tests. This follows the
    // close, because closing while undocked stores true again.
    Settings->ShowCoverart = false;
    Settings->saveSettings();
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("CoverFormUndocked"), false);
}

} // namespace
