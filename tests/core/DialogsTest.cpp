/*
 * Drives the message box through its real widgets and checks the answers, layout and texts it
 * gives. ShowMessageDialog returns only once the box is closed, so a test that lets a real box
 * appear first queues its user action with whenBoxShows and then makes the blocking call. The
 * layout and text tests run no modal loop: they call Prepare on a form of their own and read its
 * widgets. The responder and the loaded language outlive a single test, so the fixture resets both
 * after each one.
 */
#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/widgets/uMessageDialogForm.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using TBoxAction = std::function<void(TMessageDialogForm *)>;

// Waits for the modal box to appear, then acts on it like a user would.
void whenBoxShows(TBoxAction action)
{
    // The timer only queues the check and returns, so the caller can go on to the blocking call
    // whose event loop fires it. Until a visible box is found, the check queues itself again every
    // 10 ms. The action is copied into the timer, but locals it holds by reference must live until
    // the box has closed.
    QTimer::singleShot(10, [action] {
        auto *box = qobject_cast<TMessageDialogForm *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            whenBoxShows(action);
            return;
        }
        action(box);
    });
}

void pressKey(QWidget *target, int key)
{
    // sendEvent delivers at once and takes no ownership, so the event may live on the stack and
    // its effect is visible when this returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

QWidget *focused(TMessageDialogForm *box)
{
    // With no focused child the key goes to the box itself.
    return box->focusWidget() ? box->focusWidget() : box;
}

// Captions of the shown buttons from left to right.
QStringList shownButtons(TMessageDialogForm *box)
{
    QStringList captions;
    // Buttons are numbered from the right, so counting down reads left to right. isHidden() looks
    // at the button's own state, which also works for a box that was prepared but never shown;
    // isVisible() would be false there.
    for (int i = 3; i >= 1; --i)
        if (!box->button(i)->isHidden())
            captions << box->button(i)->text();
    return captions;
}

class DialogsTest : public ::testing::Test {
protected:
    TScopedUiServices widgets{std::make_shared<TWidgetUiServices>()};

    void TearDown() override
    {
        // A responder left behind would keep answering in place of the box, through references to
        // locals of a finished test.
        SetMessageDialogResponder({});
        // A translation loaded by one test would change the captions the others expect.
        TResourceManager::ResetLanguages();
    }
};

TEST_F(DialogsTest, ButtonSetsRolesAndKeys)
{
    const QString yes = QStringLiteral("&Ja"), no = QStringLiteral("&Nein"), ok = QStringLiteral("&OK"),
                  cancel = QStringLiteral("&Abbrechen"), info = QStringLiteral("&Info");
    const struct {
        const char *name;
        TMsgDlgButtons buttons;
        QStringList captions; // left to right
        int enter;            // result of Enter on the focused button (0: none focused)
        int escape;           // result of Escape (0: ignored)
    } cases[] = {
        {"ok", mbOK, {ok}, mrOk, mrOk},
        {"cancel", mbCancel, {cancel}, mrCancel, mrCancel},
        {"yes-no", mbYes | mbNo, {yes, no}, mrYes, mrNo},
        {"ok-cancel", mbOK | mbCancel, {ok, cancel}, mrOk, mrCancel},
        {"yes-no-cancel", mbYes | mbNo | mbCancel, {yes, no, cancel}, mrYes, mrCancel},
        {"ok-help", mbOK | mbHelp, {ok, info}, mrOk, mrOk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Either key ends the box, so each set is shown twice, once per key.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            const int expected = key == Qt::Key_Return ? c.enter : c.escape;
            QStringList captions;
            whenBoxShows([&, key](TMessageDialogForm *box) {
                captions = shownButtons(box);
                pressKey(focused(box), key);
                // Without this an ignored key would leave the modal call waiting forever.
                if (box->isVisible()) // the key was ignored: close through the frame
                    box->close();
            });
            const int result = ShowMessageDialog(QStringLiteral("Question?"), mtConfirmation, c.buttons);
            EXPECT_EQ(captions, c.captions);
            // A 0 in the table means the key did nothing, so the answer is that of the close
            // above, mrCancel.
            EXPECT_EQ(result, expected ? expected : mrCancel) << "key " << key;
        }
    }
}

TEST_F(DialogsTest, ClickingEachButtonAnswersItsResult)
{
    const struct {
        TMsgDlgButtons buttons;
        // Position from the right, not a role: Yes is 3 beside No and Cancel, while OK is 2 beside
        // Help.
        int button;
        int expected;
    } cases[] = {
        {mbYes | mbNo | mbCancel, 3, mrYes},
        {mbYes | mbNo | mbCancel, 2, mrNo},
        {mbYes | mbNo | mbCancel, 1, mrCancel},
        {mbOK | mbHelp, 2, mrOk},
        {mbOK | mbHelp, 1, mrHelp},
        {mbYes | mbNo, 1, mrNo},
    };
    for (const auto &c : cases) {
        whenBoxShows([&](TMessageDialogForm *box) { box->button(c.button)->click(); });
        EXPECT_EQ(ShowMessageDialog(QStringLiteral("x"), mtWarning, c.buttons), c.expected) << c.button;
    }
}

TEST_F(DialogsTest, ClosingThroughTheFrameAnswersCancel)
{
    // Closing by the frame differs from Escape: for Yes and No, Escape answers mrNo, but the frame
    // gives mrCancel although no such button is shown.
    for (TMsgDlgButtons buttons : {TMsgDlgButtons(mbOK), mbYes | mbNo, mbOK | mbHelp}) {
        whenBoxShows([](TMessageDialogForm *box) { box->close(); });
        EXPECT_EQ(ShowMessageDialog(QStringLiteral("x"), mtInformation, buttons), mrCancel);
    }
}

TEST_F(DialogsTest, ArrowKeysMoveFocusAndWrap)
{
    QStringList order;
    whenBoxShows([&](TMessageDialogForm *box) {
        auto name = [box] {
            for (int i = 1; i <= 3; ++i)
                if (box->focusWidget() == box->button(i))
                    return QStringLiteral("bt%1").arg(i);
            return QStringLiteral("none");
        };
        order << name();
        // Three steps left go from bt3 round to bt1, then bt2 and back to bt3; the single step
        // right after the loop ends on bt2.
        for (int i = 0; i < 3; ++i) {
            pressKey(focused(box), Qt::Key_Left);
            order << name();
        }
        pressKey(focused(box), Qt::Key_Right);
        order << name();
        // Arrow keys give no answer, so the box must be closed for the call to return.
        box->close();
    });
    ShowMessageDialog(QStringLiteral("x"), mtConfirmation, mbYes | mbNo | mbCancel);
    // Yes (bt3, leftmost) has the focus; Left wraps to the rightmost button.
    EXPECT_EQ(order, (QStringList{"bt3", "bt1", "bt2", "bt3", "bt2"}));
}

TEST_F(DialogsTest, HeaderAndPictureFollowTheKind)
{
    TMessageDialogForm box;
    const struct {
        TMsgDlgType kind;
        const char *header;
    } cases[] = {
        {mtWarning, "Warning"},          {mtError, "Fehler"}, {mtInformation, "Info"},
        {mtConfirmation, "Bestätigung"}, {mtCustom, "Info"},
    };
    for (const auto &c : cases) {
        box.Prepare(QStringLiteral("x"), c.kind, mbOK);
        EXPECT_EQ(box.header()->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(box.picture()->pixmap().size(), QSize(58, 58));
    }
    // Each kind draws its own picture.
    box.Prepare(QStringLiteral("x"), mtError, mbOK);
    const QImage error = box.picture()->pixmap().toImage();
    box.Prepare(QStringLiteral("x"), mtWarning, mbOK);
    EXPECT_NE(box.picture()->pixmap().toImage(), error);
    // The corner must be opaque grey, since the comparison includes alpha.
    EXPECT_EQ(error.pixelColor(0, 0), QColor(0x44, 0x44, 0x44));
}

TEST_F(DialogsTest, SizeFollowsTheText)
{
    TMessageDialogForm box;
    box.Prepare(QStringLiteral("Short."), mtInformation, mbOK);
    EXPECT_EQ(box.width(), 300);
    const int oneLineHeight = box.height();
    const int oneLineButtonTop = box.button(1)->y();

    // The 400 letters form one word without a break, so the text is far wider than the box may
    // grow.
    box.Prepare(QString(400, QLatin1Char('w')) + QStringLiteral(" and more words to wrap"), mtInformation, mbOK);
    EXPECT_EQ(box.width(), 500);
    EXPECT_GT(box.height(), oneLineHeight);

    // Short lines keep the narrow width, so only the line breaks push the button down. It also
    // shows that Prepare shrinks a box that was 500 wide before.
    box.Prepare(QStringLiteral("one\r\ntwo\r\nthree"), mtInformation, mbOK);
    EXPECT_EQ(box.width(), 300);
    EXPECT_GT(box.button(1)->y(), oneLineButtonTop);
    EXPECT_EQ(box.height(), box.button(1)->y() + box.button(1)->height() + 8);

    box.Prepare(QStringLiteral("Yes, no or cancel?"), mtConfirmation, mbYes | mbNo | mbCancel);
    EXPECT_GE(box.width(), 360);
    EXPECT_GE(box.minimumWidth(), 350);
    // Buttons from the right edge, 8 apart.
    EXPECT_EQ(box.button(1)->geometry().right() + 1, box.width() - 8);
    // right() is the last pixel inside the button, hence the + 1. In a box 360 wide, button 1 has
    // right() 351, and 352 equals 360 - 8.
    EXPECT_EQ(box.button(2)->geometry().right() + 1, box.button(1)->x() - 8);
    EXPECT_EQ(box.button(3)->geometry().right() + 1, box.button(2)->x() - 8);

    box.Prepare(QString(), mtInformation, mbOK); // an empty text still gives one line
    EXPECT_EQ(box.width(), 300);
    EXPECT_EQ(box.height(), oneLineHeight);
}

TEST_F(DialogsTest, TextsAreShownLiterally)
{
    qvtest::ScratchDir dir;
    QFile f(dir.file(QStringLiteral("amp.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Both captions contain a plain ampersand, which a button would take as a shortcut mark. It
    // must come out doubled, with a single one put in front for the real shortcut: O&K becomes
    // &O&&K.
    f.write("MSG_OK=O&K\nMSG_INFO=Q&A\n");
    // Closing flushes the text to disk before it is loaded by name.
    f.close();
    ASSERT_TRUE(TResourceManager::LoadTranslation(f.fileName()));

    TMessageDialogForm box;
    box.Prepare(QStringLiteral("<b>not bold</b> & file.mp3"), mtError, mbOK | mbHelp);
    EXPECT_EQ(shownButtons(&box), (QStringList{"&O&&K", "&Q&&A"}));
    EXPECT_EQ(box.message()->textFormat(), Qt::PlainText);
    EXPECT_EQ(box.message()->text(), QStringLiteral("<b>not bold</b> & file.mp3"));
    // The file has no entry for this header, so the built-in text stays.
    EXPECT_EQ(box.header()->text(), QStringLiteral("Fehler"));
}

TEST_F(DialogsTest, ShortcutsAndResponder)
{
    QList<QPair<QString, TMsgDlgType>> asked;
    // While a responder is set, no box appears and the call returns its answer directly, so no
    // whenBoxShows is needed.
    SetMessageDialogResponder([&](const QString &text, TMsgDlgType kind) {
        asked.append({text, kind});
        return mrYes;
    });
    EXPECT_EQ(ShowInfoMessage(QStringLiteral("info")), mrYes);
    EXPECT_EQ(ShowErrorMessage(QStringLiteral("error")), mrYes);
    EXPECT_EQ(asked, (QList<QPair<QString, TMsgDlgType>>{{"info", mtInformation}, {"error", mtError}}));
    SetMessageDialogResponder({});

    // The real error box: error header, one OK button, Enter answers OK.
    QStringList captions;
    QString header;
    whenBoxShows([&](TMessageDialogForm *box) {
        captions = shownButtons(box);
        header = box->header()->text();
        pressKey(focused(box), Qt::Key_Return);
    });
    EXPECT_EQ(ShowErrorMessage(QStringLiteral("Broken")), mrOk);
    EXPECT_EQ(captions, QStringList{"&OK"});
    EXPECT_EQ(header, QStringLiteral("Fehler"));
}

TEST_F(DialogsTest, TwoBoxesInARow)
{
    for (int i = 0; i < 2; ++i) {
        // Each queued action serves one box, so it is queued anew for every pass.
        whenBoxShows([](TMessageDialogForm *box) { box->button(1)->click(); });
        EXPECT_EQ(ShowMessageDialog(QStringLiteral("again"), mtInformation, mbOK), mrOk);
    }
}

TEST_F(DialogsTest, WorkerThreadGetsTheBoxShownOnTheUiThread)
{
    QThread *boxThread = nullptr;
    whenBoxShows([&](TMessageDialogForm *box) {
        boxThread = box->thread();
        box->button(1)->click();
    });
    // 0 stands for no answer yet.
    std::atomic<int> result{0};
    std::thread worker([&] { result = ShowMessageDialog(QStringLiteral("from a worker"), mtWarning, mbYes | mbNo); });
    // The wait must come before join: the worker is blocked until this thread shows the box and
    // runs the queued click, so joining first would leave both waiting.
    EXPECT_TRUE(qvtest::spinUntil([&] { return result != 0; }, std::chrono::seconds(10)));
    worker.join();
    // Button 1 is the rightmost, which is No in this set.
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(boxThread, QApplication::instance()->thread());
}

} // namespace
