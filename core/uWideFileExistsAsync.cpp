/*
 * Tests whether a file exists on a thread that the constructor starts and wait() joins;
 * WideFileExistsEx runs one such test to its end and returns its result, or false when the thread
 * cannot be started.
 */
#include "core/uWideFileExistsAsync.h"

#include "core/uLogger.h"

#include <QFileInfo>

TWideFileExistsThread::TWideFileExistsThread(const QString &fileName)
    : FFileName(fileName), FThread(&TWideFileExistsThread::execute, this)
{
}

TWideFileExistsThread::~TWideFileExistsThread()
{
    wait();
}

void TWideFileExistsThread::wait()
{
    if (FThread.joinable())
        FThread.join();
}

void TWideFileExistsThread::execute()
{
    try {
        FLastError.clear();
        FResult = QFileInfo::exists(FFileName);
    } catch (const std::exception &e) {
        FLastError = QString::fromUtf8(e.what());
    } catch (...) {
        FLastError = QStringLiteral("unknown error");
    }
    // The release store pairs with the acquire load in ready(): a caller that sees true may read
    // FResult and FLastError.
    FReady.store(true, std::memory_order_release);
}

bool WideFileExistsEx(const QString &fileName)
{
    try {
        TWideFileExistsThread test(fileName);
        test.wait();
        return test.result();
    } catch (const std::exception &e) {
        TLogger::LogException(QString(), QStringLiteral("WideFileExistsEx"), e, true);
    } catch (...) {
        TLogger::LogCurrentException(QString(), QStringLiteral("WideFileExistsEx"), true);
    }
    return false;
}
