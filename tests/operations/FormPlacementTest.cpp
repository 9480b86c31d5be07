/*
 * Checks how a window's place is stored under a class name and applied again, first through the
 * plain restore and save functions and then through the object that does it for a dialog. Each
 * test either writes the stored values itself or saves them from one window, then restores them
 * into a fresh one with a different geometry. The desktop is replaced by a fixed rectangle, so the
 * limits that stored places are held to are known numbers.
 */
#include "core/uRegistry.h"
#include "core/uUiServices.h"
#include "operations/uDialogPlacement.h"
#include "operations/uFormPlacement.h"
#include "tests/core/DbTestSupport.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The key shared by the windows here: what one saves, the next one restores.
const QString kClassName = QStringLiteral("TPlacedForm");

// A desktop of one 1920 x 1080 monitor, whatever screen the test runs on.
class FixedDesktop : public TPlainUiServices {
public:
    QRect VirtualDesktop() override { return {0, 0, 1920, 1080}; }
};

class FormPlacement : public ::testing::Test {
protected:
    // Gives a window a geometry that differs from the stored ones, so a restore that did nothing
    // would be noticed.
    static void designed(QWidget &form)
    {
        form.resize(300, 200);
        form.move(40, 30);
    }
    // A place stored while normal, then the state a later close stored.
    static void store(int left, int top, int width, int height, int state)
    {
        const QString section = TRegistryEx::FormPosSection(kClassName);
        const std::pair<const char *, int> values[] = {
            {"Left", left}, {"Top", top}, {"Width", width}, {"Height", height}, {"State", state}};
        for (const auto &[name, value] : values)
            TRegistryEx::WriteInteger(section, QString::fromLatin1(name), value);
    }

    qvtest::ScopedDatabase db;
    TScopedUiServices services{std::make_shared<FixedDesktop>()};
};

TEST_F(FormPlacement, NeverPlacedWindowKeepsItsDesignOrIsCentred)
{
    // Nothing has been stored yet in this test, so only the first-placement argument decides.
    QWidget window;
    designed(window);
    RestoreFormPlacement(window, kClassName, TFirstPlacement::AsDesigned);
    EXPECT_EQ(window.geometry(), QRect(40, 30, 300, 200));

    QWidget dialog;
    designed(dialog);
    RestoreFormPlacement(dialog, kClassName, TFirstPlacement::CentredOnScreen);
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    // Centring is measured against the real primary screen, not the fixed desktop. The tolerance
    // of 2 allows for halves lost in integer division, one pixel on each axis.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_EQ(dialog.size(), QSize(300, 200));
    EXPECT_LE((dialog.geometry().center() - centre).manhattanLength(), 2);
}

TEST_F(FormPlacement, OffScreenPlaceIsPulledOntoTheDesktopAndSavedBack)
{
    // Left 5000 is pulled back to 1920 - 400 = 1520 and top -300 to 0, while the size stays. Both
    // first-placement values must give this, since a stored place outranks them.
    store(5000, -300, 400, 250, TFormPos::Normal);
    for (const TFirstPlacement first : {TFirstPlacement::AsDesigned, TFirstPlacement::CentredOnScreen}) {
        QWidget form;
        designed(form);
        RestoreFormPlacement(form, kClassName, first);
        EXPECT_EQ(form.geometry(), QRect(1920 - 400, 0, 400, 250));
    }

    QWidget moved;
    moved.resize(640, 480);
    moved.move(150, 120);
    SaveFormPlacement(moved, kClassName);
    QWidget reopened;
    designed(reopened);
    RestoreFormPlacement(reopened, kClassName, TFirstPlacement::AsDesigned);
    EXPECT_EQ(reopened.geometry(), QRect(150, 120, 640, 480));
}

TEST_F(FormPlacement, MaximisedUnlessTheWindowCannotGrow)
{
    store(100, 80, 700, 500, TFormPos::Maximized);
    QWidget resizable;
    RestoreFormPlacement(resizable, kClassName, TFirstPlacement::AsDesigned);
    EXPECT_TRUE(resizable.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(resizable.normalGeometry().size(), QSize(700, 500));

    QWidget fixedSize;
    // Equal minimum and maximum sizes mean the window cannot grow: the stored 700 x 500 and the
    // maximised state are ignored, but the position (100, 80) is still used.
    fixedSize.setFixedSize(320, 240);
    RestoreFormPlacement(fixedSize, kClassName, TFirstPlacement::CentredOnScreen);
    EXPECT_FALSE(fixedSize.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(fixedSize.geometry(), QRect(100, 80, 320, 240));

    // A maximised window stores only its state: the place it returns to stays as it was.
    SaveFormPlacement(resizable, kClassName);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(TRegistryEx::FormPosSection(kClassName), QStringLiteral("Left"), -1),
              100);
}

TEST_F(FormPlacement, DialogIsPlacedAgainOnlyOnItsFirstShowAndStoredOnClose)
{
    store(200, 150, 420, 260, TFormPos::Normal);
    QDialog dialog;
    TDialogPlacement placement(dialog, kClassName);
    placement.Restore();
    EXPECT_EQ(dialog.geometry(), QRect(200, 150, 420, 260));

    dialog.resize(500, 300); // its layout grew before it was shown
    // The first call undoes the growth to 500 x 300 and reports true. Later calls must change
    // nothing, or the move to (260, 170) below would be lost.
    EXPECT_TRUE(placement.RestoreOnFirstShow());
    EXPECT_EQ(dialog.geometry(), QRect(200, 150, 420, 260));
    dialog.move(260, 170);
    EXPECT_FALSE(placement.RestoreOnFirstShow());
    EXPECT_EQ(dialog.pos(), QPoint(260, 170));

    placement.Save();
    QDialog next;
    // The temporary placement ends with this statement; the geometry it gave the dialog remains.
    TDialogPlacement(next, kClassName).Restore();
    EXPECT_EQ(next.geometry(), QRect(260, 170, 420, 260));
}

} // namespace
