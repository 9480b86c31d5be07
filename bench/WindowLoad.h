#pragma once
// The catalogue load as the window runs it, for the benchmarks that time or weigh it: a
// TCatalogueLoad reads the rows slice by slice on its worker, builds their records on a second
// thread and indexes them on a third, and hands the index to this thread through its event loop.

#include "core/dm.h"
#include "core/uCatalogueLoad.h"
#include "core/uFileInfoManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QObject>

#include <ctime>
#include <exception>
#include <memory>
#include <unistd.h>

namespace bench {

// The index a load hands over; the time runs from the load's start until the index arrived.
inline std::unique_ptr<TFileInfoManager> loadAsTheWindowDoes(TdmSqlite &db)
{
    QObject context;
    std::unique_ptr<TFileInfoManager> index;
    std::exception_ptr failure;
    bool done = false;
    TCatalogueLoad load(db, &context, [&](std::unique_ptr<TFileInfoManager> loaded, std::exception_ptr error) {
        index = std::move(loaded);
        failure = error;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    return index;
}

// Processor time the whole process (every thread) has used so far, in seconds.
inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Resident size of the process in bytes.
inline long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace bench
