// The toolbar and the context menus from the keyboard alone: F10, the arrows, Enter and Esc on
// the toolbar, the mark of the focused button, Shift+F10 for the context menu, and tooltips that
// name the keys.
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uMainActions.h"
#include "ui/uAppearance.h"
#include "ui/uMainForm.h"
#include "ui/uToolbarFocusMark.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class ToolbarKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        dmSqlite->importFile(qvtest::makeRecord(QStringLiteral("/music/a.mp3")));
        form->show();
        ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
        ASSERT_TRUE(qvtest::reloadAndWait(*form));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->ListView()->setFocus();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(form->windowHandle(), Qt::Key(key), modifiers);
    }

    // The action of the focused toolbar button, or null when the focus is elsewhere.
    QAction *focusedButtonAction() const
    {
        auto *button = qobject_cast<QToolButton *>(QApplication::focusWidget());
        return button && button->parentWidget() == form->findChild<QToolBar *>(QStringLiteral("ToolBar1"))
                   ? button->defaultAction()
                   : nullptr;
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk}; // the first start's boxes
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(ToolbarKeyboardTest, F10ReachesTheButtonsArrowsMoveEnterActsEscGoesBack)
{
    TMainActions &a = form->actions();
    press(Qt::Key_F10);
    ASSERT_EQ(focusedButtonAction(), a.acImport);

    // The arrows skip what cannot act and go round at both ends.
    press(Qt::Key_Right);
    EXPECT_EQ(focusedButtonAction(), a.acSpectrum);
    ASSERT_FALSE(a.acDelete->isEnabled()); // only with the focus on the grid or the tree
    press(Qt::Key_Right);
    EXPECT_EQ(focusedButtonAction(), a.acSave);
    press(Qt::Key_Left);
    EXPECT_EQ(focusedButtonAction(), a.acSpectrum);
    press(Qt::Key_Home);
    EXPECT_EQ(focusedButtonAction(), a.acImport);
    press(Qt::Key_Left);
    EXPECT_EQ(focusedButtonAction(), a.acExit);
    press(Qt::Key_Right);
    EXPECT_EQ(focusedButtonAction(), a.acImport);
    press(Qt::Key_End);
    EXPECT_EQ(focusedButtonAction(), a.acExit);

    // Enter presses the focused button: here a filter switch.
    press(Qt::Key_Home);
    for (int step = 0; step < 30 && focusedButtonAction() != a.acShowOK; ++step)
        press(Qt::Key_Right);
    ASSERT_EQ(focusedButtonAction(), a.acShowOK);
    const bool shown = a.acShowOK->isChecked();
    press(Qt::Key_Return);
    EXPECT_NE(a.acShowOK->isChecked(), shown);
    EXPECT_TRUE(qvtest::waitUntilLoaded(*form));

    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), form->ListView());
}

// The focused button wears a frame in the mark's colour, which a switch that is on never shows;
// a switch that is on keeps its look while another button has the focus, and on and off stay
// apart beneath the mark. The mark follows the arrows and goes with Esc.
TEST_F(ToolbarKeyboardTest, TheFocusedButtonIsMarkedUnlikeASwitchThatIsOn)
{
    TMainActions &a = form->actions();
    auto *toolbar = form->findChild<QToolBar *>(QStringLiteral("ToolBar1"));
    ASSERT_NE(toolbar, nullptr);
    const QRgb mark = TToolbarFocusMark::MarkColor(toolbar->palette()).rgb();
    const auto rectOf = [toolbar](QAction *action) { return toolbar->widgetForAction(action)->geometry(); };
    const auto look = [toolbar](const QRect &rect) { return toolbar->grab(rect).toImage(); };
    const auto markPixels = [mark](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == mark ? 1 : 0;
        return count;
    };
    // The whole frame: every pixel of the button's edge, Width deep.
    const auto framed = [&](QAction *action) {
        const QRect r = rectOf(action);
        return markPixels(look(r))
               == 2 * TToolbarFocusMark::Width * (r.width() + r.height() - 2 * TToolbarFocusMark::Width);
    };
    QAction *on = a.acShowFake->isChecked() ? a.acShowFake : a.acShowOK;
    ASSERT_TRUE(on->isCheckable() && on->isChecked());
    const QRect onRect = rectOf(on);
    const QRect inside = QRect(QPoint(), onRect.size())
                             .adjusted(TToolbarFocusMark::Width, TToolbarFocusMark::Width, -TToolbarFocusMark::Width,
                                       -TToolbarFocusMark::Width);
    const QImage onUnfocused = look(onRect);
    ASSERT_EQ(markPixels(look(toolbar->rect())), 0);

    press(Qt::Key_F10);
    ASSERT_EQ(focusedButtonAction(), a.acImport);
    EXPECT_TRUE(framed(a.acImport));
    EXPECT_EQ(look(onRect), onUnfocused) << "a switch that is on looks otherwise while another button has the focus";

    const auto walkTo = [&](QAction *action) {
        press(Qt::Key_F10);
        for (int step = 0; step < 30 && focusedButtonAction() != action; ++step)
            press(Qt::Key_Right);
    };
    walkTo(on);
    ASSERT_EQ(focusedButtonAction(), on);
    EXPECT_TRUE(framed(on));
    EXPECT_EQ(markPixels(look(rectOf(a.acImport))), 0) << "the mark stayed behind";
    // On and off still look apart beneath the mark, also in a corner, away from the icon.
    const QRect corner(inside.topLeft() + QPoint(1, 1), QSize(3, 3));
    const QImage focusedOn = look(onRect).copy(corner);
    press(Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    ASSERT_FALSE(on->isChecked());
    walkTo(on);
    ASSERT_EQ(focusedButtonAction(), on);
    EXPECT_TRUE(framed(on));
    EXPECT_NE(look(onRect).copy(corner), focusedOn) << "a switch looks the same on and off while it has the focus";

    press(Qt::Key_Escape);
    EXPECT_EQ(markPixels(look(toolbar->rect())), 0);
}

// The mark stands well apart from the window in the program's dark colours and in light ones.
TEST(ToolbarFocusMark, StandsOutOnADarkAndOnALightWindow)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::Highlight, QColor(48, 140, 198));
    for (const QPalette &palette : {DarkPalette(), light}) {
        const QColor window = palette.color(QPalette::Window);
        const QColor mark = TToolbarFocusMark::MarkColor(palette);
        SCOPED_TRACE(window.name().toStdString() + " " + mark.name().toStdString());
        EXPECT_GE(std::abs(qGray(mark.rgb()) - qGray(window.rgb())), 80);
        EXPECT_GT(mark.hsvSaturation(), 100) << "the accent has become a grey";
    }
}

TEST_F(ToolbarKeyboardTest, ShiftF10OpensTheContextMenuOfTheFocusedPart)
{
    press(Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("PopupMenuListView")); // the grid's own
    menu->close();
}

TEST_F(ToolbarKeyboardTest, ToolTipsNameTheKeysOnceAfterEveryChange)
{
    TMainActions &a = form->actions();
    const auto named = [](const QAction *action, const QString &key) {
        return action->toolTip().endsWith(QStringLiteral(" (") + key + QLatin1Char(')'))
               && action->toolTip().count(QLatin1Char('(')) == 1;
    };
    EXPECT_TRUE(named(a.acSpectrum, QStringLiteral("Ctrl+M"))) << a.acSpectrum->toolTip().toStdString();
    EXPECT_FALSE(a.acImport->toolTip().contains(QLatin1Char('('))); // it has no key
    // The texts again (a language change) and the keys again (the settings dialog).
    a.translate();
    a.initShortcuts(true, false);
    EXPECT_TRUE(named(a.acSpectrum, QStringLiteral("Ctrl+M"))) << a.acSpectrum->toolTip().toStdString();
    EXPECT_TRUE(named(a.acDelete, QStringLiteral("Ctrl+D"))) << a.acDelete->toolTip().toStdString();
}
