// The user-interface services: the plain ones that tests and developer programs run with, the
// widget ones of the program, and the core helpers that reach the display only through them.
#include "core/QVS.Dialogs.h"
#include "core/Tools.h"
#include "core/uLogger.h"
#include "core/uUiServices.h"
#include "core/widgets/uWidgetUiServices.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(UiServices, PlainServicesNeedNoDisplay)
{
    const TScopedUiServices plain(std::make_shared<TPlainUiServices>());
    // A box asked for by a worker is answered at once: nothing waits for an event loop.
    int answer = 0;
    std::thread worker(
        [&] { answer = ShowMessageDialog(QStringLiteral("no window here"), mtConfirmation, mbYes | mbNo); });
    worker.join();
    EXPECT_EQ(answer, mrCancel);
    EXPECT_TRUE(TLogger::getLastLogMessagesText(1, 0).contains(QStringLiteral("no window here")));

    EXPECT_FALSE(IsCtrlDown());
    EXPECT_FALSE(IsShiftDown());
    EXPECT_EQ(GetTextWidth(QStringLiteral("abcd")), 4 * TPlainUiServices::CharacterWidth);
    QClipboard *clipboard = reinterpret_cast<QClipboard *>(1);
    EXPECT_FALSE(GetClipboardService(clipboard));
    EXPECT_EQ(clipboard, nullptr);
    EXPECT_FALSE(UiServices()->PrimaryScreenSize().has_value());
}

TEST(UiServices, WidgetServicesReachTheApplication)
{
    const TScopedUiServices widgets(std::make_shared<TWidgetUiServices>());
    QClipboard *clipboard = nullptr;
    EXPECT_TRUE(GetClipboardService(clipboard));
    EXPECT_EQ(clipboard, QGuiApplication::clipboard());
    EXPECT_GT(GetTextWidth(QStringLiteral("Wolfgang Amadeus Mozart")), GetTextWidth(QStringLiteral("W")));
    QFont large;
    large.setPointSize(large.pointSize() * 3);
    EXPECT_GT(UiServices()->TextMeasurer(&large)(QStringLiteral("Mozart")),
              UiServices()->TextMeasurer(nullptr)(QStringLiteral("Mozart")));
    EXPECT_TRUE(UiServices()->PrimaryScreenSize().has_value()); // the offscreen platform has one screen
}

TEST(UiServices, InstallingNoneGivesThePlainOnes)
{
    const auto widgets = std::make_shared<TWidgetUiServices>();
    {
        const TScopedUiServices scoped(widgets);
        EXPECT_EQ(UiServices(), widgets);
        const auto previous = InstallUiServices(nullptr);
        EXPECT_EQ(previous, widgets);
        EXPECT_NE(dynamic_cast<TPlainUiServices *>(UiServices().get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<TPlainUiServices *>(UiServices().get()), nullptr);
}

} // namespace
