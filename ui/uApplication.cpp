/*
 * Delivers events inside a try block, so an exception thrown by a receiver is reported instead of
 * leaving notify. The report goes to the installed handler, or to the log when none is set or the
 * handler throws too.
 */
#include "ui/uApplication.h"

#include "core/uLogger.h"

#include <stdexcept>

TQvApplication::TQvApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool TQvApplication::notify(QObject *receiver, QEvent *event)
{
    const auto report = [&](const std::exception &e) {
        if (FHandler) {
            try {
                FHandler(receiver, e);
                return;
            } catch (...) {
                // The handler itself failed: the log below still records the first error.
            }
        }
        TLogger::LogException(QStringLiteral("TQvApplication"), QStringLiteral("Uncaught exception occured"), e);
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(e);
    } catch (...) {
        report(std::runtime_error("Unknown exception"));
    }
    return false;
}
