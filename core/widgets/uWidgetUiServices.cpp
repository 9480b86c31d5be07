/*
 * Provides the user-interface services through Qt and lets a process without a GUI application get
 * by: the message box then falls back to TPlainUiServices, the busy cursor does nothing, and the
 * clipboard, key and screen queries return empty values.
 */
#include "core/widgets/uWidgetUiServices.h"

#include "core/uInvokeAndWait.h"
#include "core/widgets/uMessageDialogForm.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScreen>
#include <QThread>

namespace {

// The widget application, or none in a process without one (a test or a command-line program
// may still have the services installed).
QApplication *widgetApplication()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

// A call from another thread hands itself to the application's thread and waits for the answer, so
// the caller must not hold a lock that the application's thread needs. There the box runs its own
// event loop until it is closed.
int TWidgetUiServices::ShowMessageBox(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    QApplication *app = widgetApplication();
    if (!app)
        return TPlainUiServices().ShowMessageBox(text, kind, buttons);
    if (QThread::currentThread() != app->thread()) {
        int result = mrCancel;
        InvokeAndWait(app, [&] { result = ShowMessageBox(text, kind, buttons); });
        return result;
    }
    TMessageDialogForm box(QApplication::activeWindow());
    box.Prepare(text, kind, buttons);
    return box.exec();
}

void TWidgetUiServices::BeginBusyCursor()
{
    // Qt stacks override cursors, so each call needs its EndBusyCursor, or the wait cursor stays.
    if (hasGuiApplication())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TWidgetUiServices::EndBusyCursor()
{
    if (hasGuiApplication())
        QGuiApplication::restoreOverrideCursor();
}

Qt::KeyboardModifiers TWidgetUiServices::KeyboardModifiers()
{
    return hasGuiApplication() ? QGuiApplication::queryKeyboardModifiers() : Qt::NoModifier;
}

TTextWidthFunction TWidgetUiServices::TextMeasurer(const QFont *font)
{
    // Shared, so that the metrics live as long as any copy of the returned function.
    auto metrics = std::make_shared<QFontMetricsF>(font ? *font : QGuiApplication::font());
    return [metrics](const QString &text) { return metrics->horizontalAdvance(text); };
}

QClipboard *TWidgetUiServices::Clipboard()
{
    return hasGuiApplication() ? QGuiApplication::clipboard() : nullptr;
}

QRect TWidgetUiServices::VirtualDesktop()
{
    const QScreen *screen = hasGuiApplication() ? QGuiApplication::primaryScreen() : nullptr;
    return screen != nullptr ? screen->virtualGeometry() : QRect();
}

std::optional<QSize> TWidgetUiServices::PrimaryScreenSize()
{
    const QScreen *screen = hasGuiApplication() ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr)
        return std::nullopt;
    return screen->size();
}

void InstallWidgetUiServices()
{
    InstallUiServices(std::make_shared<TWidgetUiServices>());
}
