// Return in a dialog's text field presses its OK button, whichever control had the focus before:
// a user who types a folder and presses Return must not find the dialog cancelled.
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "operations/fAboutFM.h"
#include "operations/fLogLevelFM.h"
#include "operations/fSelectColumnsFM.h"
#include "operations/fSelectDefaultUrlFM.h"
#include "operations/fSettingsFM.h"
#include "operations/fSpectrogramOptionsFM.h"
#include "tests/core/DbTestSupport.h"
#include "ui/fImportOptionsFM.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Shows the dialog, gives the focus to its default button and then to another control, as a
// click into a field does; returns the buttons that are the default afterwards.
QList<QPushButton *> defaultsAfterFocusMoves(QDialog &dialog)
{
    dialog.show();
    // Focus changes take effect in an active window, so the activation has to be through before
    // any setFocus below.
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QPushButton *mainDefault = nullptr;
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->isDefault())
            mainDefault = button;
    // The function returns a value, so it cannot use an ASSERT macro, which returns void; the
    // later uses of this pointer check it for null instead.
    EXPECT_NE(mainDefault, nullptr);
    QWidget *field = nullptr;
    // Takes the first visible widget that accepts focus and is no push button, whatever its kind.
    for (QWidget *widget : dialog.findChildren<QWidget *>())
        if (!qobject_cast<QPushButton *>(widget) && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus) {
            field = widget;
            break;
        }
    // In a QDialog an auto-default push button becomes the default while it has the focus.
    // Visiting another button first is what could leave the wrong one as default once the focus
    // moves on.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button != mainDefault && button->isVisible()) {
            button->setFocus(); // a button that had the focus (a click on it, a tab)
            break;
        }
    if (mainDefault)
        mainDefault->setFocus();
    if (field)
        field->setFocus();
    QApplication::processEvents();
    QList<QPushButton *> defaults;
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->isDefault())
            defaults << button;
    // Comparing whole lists catches both a default that moved to another button and a second
    // default beside the right one.
    EXPECT_EQ(defaults, QList<QPushButton *>{mainDefault}) << dialog.metaObject()->className();
    return defaults;
}

} // namespace

// Return is sent to the folder box's line edit, not to the button, so acceptance shows that the
// key travelled from the field to OK.
TEST(DialogReturnKey, ReturnInTheFolderBoxStartsTheImport)
{
    qvtest::ScopedDatabase database;
    qvtest::ScratchDir folder;
    TImportOptionsForm dialog(nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit *edit = dialog.folderBox()->lineEdit();
    edit->setFocus();
    QApplication::processEvents();
    edit->setText(folder.path());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DialogReturnKey, AFolderTypedAtOnceReplacesTheOneOfferedAndReturnImportsIt)
{
    qvtest::ScopedDatabase database;
    qvtest::ScratchDir previous;
    qvtest::ScratchDir typed;
    // Stored before the dialog is built, so that the dialog comes up with this folder on offer.
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("ImportFolder"), previous.path());
    TImportOptionsForm dialog(nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(dialog.Folder(), previous.path());
    // The focus is taken as the dialog sets it, without a setFocus here: a user who types at once
    // reaches this same widget.
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The combo box itself is expected, since an editable QComboBox is the focus proxy of its line
    // edit.
    EXPECT_EQ(focused, dialog.folderBox());
    QTest::keyClicks(focused, typed.path());
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Holds only if the typed path replaced the offered one; keys added to the old text would give
    // both paths run together.
    EXPECT_EQ(dialog.Folder(), typed.path());
}

// Runs each dialog through the same focus moves. The dialogs are given as factories, so that none
// is built before Settings points to an object, and each is destroyed before the next is made.
TEST(DialogReturnKey, TheDefaultButtonStaysOkAfterTheFocusMoves)
{
    qvtest::ScopedDatabase database;
    qvtest::ScopedDialogAnswer answers{mrOk};
    TSettings settings;
    // The global points to a local object, so it must be cleared again before this function
    // returns.
    Settings = &settings;
    const std::vector<std::function<std::unique_ptr<QDialog>()>> dialogs{
        [] { return std::make_unique<TImportOptionsForm>(nullptr); },
        [] { return std::make_unique<TSettingsForm>(nullptr); },
        [] { return std::make_unique<TSpectogramOptionsForm>(nullptr); },
        [] { return std::make_unique<TSelectColumnsForm>(nullptr); },
        [] { return std::make_unique<TSelectDefaultUrlForm>(nullptr); },
        [] { return std::make_unique<TLogLevelForm>(nullptr); },
        [] { return std::make_unique<TAboutForm>(nullptr); },
    };
    for (const auto &make : dialogs) {
        const std::unique_ptr<QDialog> dialog = make();
        defaultsAfterFocusMoves(*dialog);
    }
    Settings = nullptr;
}
