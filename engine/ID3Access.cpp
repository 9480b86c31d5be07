#include "engine/ID3Access.h"

#include "core/uLogger.h"

#include <QFileInfo>
#include <QRecursiveMutex>
#include <algorithm>
#include <atomic>

namespace {

const QString kSource = QStringLiteral("TID3Access");

// Created before any job can run and never destroyed, so no job outlives it.
QRecursiveMutex &tagReadLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// Holds of the whole process; changed only while the lock is held, read by anyone.
std::atomic<int> processLockCount{0};

} // namespace

TID3Access::TID3Access() : FID3AccessBass(std::make_unique<TID3AccessBass>())
{
}

TID3Access::~TID3Access()
{
    try {
        FID3AccessBass.reset();
    } catch (...) {
        // the reader's own cleanup failing must not keep the lock held
    }
    while (FLockCount > 0)
        unlock();
}

int TID3Access::ProcessLockCount()
{
    return processLockCount.load();
}

void TID3Access::lock()
{
    tagReadLock().lock();
    if (processLockCount > 0) {
        ++FLockCount;
        ++processLockCount;
    } else {
        FLockCount = 1;
        processLockCount = 1;
    }
}

void TID3Access::unlock()
{
    // Leaving a lock this object does not hold would release another thread's hold.
    if (FLockCount <= 0)
        return;
    processLockCount = std::max(processLockCount.load() - 1, 0);
    --FLockCount;
    tagReadLock().unlock();
}

void TID3Access::setFilename(const QString &source)
{
    // Linux needs no long-path prefix: the name goes to the file system unchanged.
    if (!QFileInfo(source).isFile())
        return;
    THold hold(*this);
    FFilename = source;
    FID3AccessBass->setFileName(source);
    FID3AccessBass->setActive(false);
}

void TID3Access::setActive(bool value)
{
    Factive = value;
    try {
        FID3AccessBass->setActive(value);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Setactive(%1)").arg(value ? -1 : 0), e);
        Factive = false;
    }
}
