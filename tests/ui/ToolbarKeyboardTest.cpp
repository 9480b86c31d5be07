// The toolbar and the context menus from the keyboard alone: F10, the arrows, Enter and Esc on
// the toolbar, Shift+F10 for the context menu, and tooltips that name the keys.
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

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
