#pragma once
// What core and the layers above it need of a user interface: the message box, the busy cursor,
// keyboard state, text widths, the clipboard and the screen. The program installs the widget
// implementation at start-up (core/widgets); developer programs and tests run with the plain
// one, which needs no display.

#include "core/uMessageDialogTypes.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class QClipboard;
class QFont;

// Width of a text in pixels in one font.
using TTextWidthFunction = std::function<double(const QString &)>;

class IUiServices {
public:
    virtual ~IUiServices() = default;

    // Shows the program's message box and returns its modal result. Any thread: a box asked
    // for by a worker is shown on the UI thread while the worker waits.
    virtual int ShowMessageBox(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) = 0;
    // The wait cursor over the whole application, between these two calls (UI thread).
    virtual void BeginBusyCursor() = 0;
    virtual void EndBusyCursor() = 0;
    // The modifier keys held down now.
    virtual Qt::KeyboardModifiers KeyboardModifiers() = 0;
    // Measures texts in the font, or in the application's font when none is given (UI thread).
    virtual TTextWidthFunction TextMeasurer(const QFont *font) = 0;
    // The application's clipboard; none when the platform has none (UI thread).
    virtual QClipboard *Clipboard() = 0;
    // The desktop spanning all screens; empty when there is no screen.
    virtual QRect VirtualDesktop() = 0;
    // The size of the primary screen; none when there is no screen.
    virtual std::optional<QSize> PrimaryScreenSize() = 0;
};

// Services for a process without windows: every message box is logged and answered Cancel
// (which no caller takes as consent), texts measure a fixed width per character, and there is
// no clipboard, no screen and no key held down.
class TPlainUiServices : public IUiServices {
public:
    static constexpr double CharacterWidth = 7;

    int ShowMessageBox(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    Qt::KeyboardModifiers KeyboardModifiers() override { return Qt::NoModifier; }
    TTextWidthFunction TextMeasurer(const QFont *font) override;
    QClipboard *Clipboard() override { return nullptr; }
    QRect VirtualDesktop() override { return {}; }
    std::optional<QSize> PrimaryScreenSize() override { return std::nullopt; }
};

// The installed services; the plain ones until something else is installed. Safe on any thread.
std::shared_ptr<IUiServices> UiServices();
// Installs services for the whole process and returns the ones they replace; none installs
// the plain ones.
std::shared_ptr<IUiServices> InstallUiServices(std::shared_ptr<IUiServices> services);

// The wait cursor for the life of the object, when made on the UI thread (elsewhere nothing).
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

private:
    std::shared_ptr<IUiServices> services_; // the ones that set the cursor restore it
};

// Installs services for the life of the object, then puts the previous ones back.
class TScopedUiServices {
public:
    explicit TScopedUiServices(std::shared_ptr<IUiServices> services)
        : previous_(InstallUiServices(std::move(services)))
    {
    }
    ~TScopedUiServices() { InstallUiServices(std::move(previous_)); }
    TScopedUiServices(const TScopedUiServices &) = delete;
    TScopedUiServices &operator=(const TScopedUiServices &) = delete;

private:
    std::shared_ptr<IUiServices> previous_;
};
