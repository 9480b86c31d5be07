/*
 * Holds one process-wide services object behind a mutex and hands out shared pointers to it, so a
 * caller keeps the object it fetched even when another is installed meanwhile. The mutex guards
 * only the pointer, not the calls made through it.
 */
#include "core/uUiServices.h"

#include "core/uLogger.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

std::mutex servicesLock;

std::shared_ptr<IUiServices> &installedServices()
{
    static std::shared_ptr<IUiServices> services = std::make_shared<TPlainUiServices>();
    return services;
}

} // namespace

int TPlainUiServices::ShowMessageBox(const QString &text, TMsgDlgType, TMsgDlgButtons)
{
    TLogger::writelogfile(QStringLiteral("TMessageDialogForm"), TLogLevel::WARN,
                          QStringLiteral("Message box without a user interface: %1").arg(text));
    return mrCancel;
}

TTextWidthFunction TPlainUiServices::TextMeasurer(const QFont *)
{
    // Counts UTF-16 units: "abc" gives 21, a surrogate pair 14.
    return [](const QString &text) { return CharacterWidth * double(text.size()); };
}

std::shared_ptr<IUiServices> UiServices()
{
    std::lock_guard guard(servicesLock);
    return installedServices();
}

std::shared_ptr<IUiServices> InstallUiServices(std::shared_ptr<IUiServices> services)
{
    // Replacing null before the swap means UiServices() never returns null.
    if (!services)
        services = std::make_shared<TPlainUiServices>();
    std::lock_guard guard(servicesLock);
    std::swap(installedServices(), services);
    return services;
}

// Without an application object, or off its thread, services_ stays null and the destructor skips
// its call too.
TBusyCursor::TBusyCursor()
    : services_(QCoreApplication::instance() != nullptr
                        && QThread::currentThread() == QCoreApplication::instance()->thread()
                    ? UiServices()
                    : nullptr)
{
    if (services_)
        services_->BeginBusyCursor();
}

TBusyCursor::~TBusyCursor()
{
    if (services_)
        services_->EndBusyCursor();
}
