/*
 * Lists a folder on a thread, then deletes its oldest files until the total fits the limit. run
 * starts the listing, whose completion calls OnScanDone and from there DeleteOldest; FTh marks the
 * listing in progress, and cancel clears it so that a late completion deletes nothing.
 */
#include "engine/uCleanupDir.h"

#include "core/uSqlite.h"
#include "engine/uScanDirectoryThread.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace {

const QString ListingId = QStringLiteral("1");

} // namespace

TCleanUpDir::TCleanUpDir(const QString &directory, std::int64_t maxSizeKB)
    : FDir(directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/')), FSizeKB(maxSizeKB)
{
}

TCleanUpDir::~TCleanUpDir()
{
    cancel();
}

void TCleanUpDir::run()
{
    FCancelled = false;
    if (FTh)
        return; // the running listing serves this run too
    FTh = new TScanDirectoryThread(ListingId, FDir, [this](TManagedThread *sender) { OnScanDone(sender); });
    FTh->start();
}

void TCleanUpDir::cancel()
{
    FCancelled = true;
    if (!FTh)
        return;
    FTh->Terminate();
    FTh->setOnDone(nullptr);
    FTh = nullptr;
}

std::int64_t TCleanUpDir::FileSizeKB(std::int64_t bytes)
{
    // An empty file counts 1 KB; 1536 bytes give 2.499 and count 2.
    return static_cast<std::int64_t>(std::nearbyint(double(bytes) / 1024.0 + 0.999));
}

void TCleanUpDir::OnScanDone(TManagedThread *sender)
{
    if (!FCancelled && sender == FTh && FTh) {
        // Cleared before the deleting, so Running() is already false while files go.
        FTh = nullptr;
        DeleteOldest(static_cast<TScanDirectoryThread *>(sender)->files());
    }
    // Must stay last: no member may be touched after it.
    if (FFreeOnTerminate)
        delete this;
}

void TCleanUpDir::DeleteOldest(const std::vector<IFileInfo> &files)
{
    struct TItem {
        QString Key;
        size_t Index;
        std::int64_t KB;
    };
    std::vector<TItem> items;
    items.reserve(files.size());
    std::int64_t total = 0;
    for (size_t i = 0; i < files.size() && !FCancelled; ++i) {
        const std::int64_t kb = FileSizeKB(files[i]->size());
        total += kb;
        // The fixed-width key sorts as text in time order; files of the same second keep their
        // listing order.
        items.push_back({DaysToDateTime(files[i]->date()).toString(QStringLiteral("yyyyMMddHHmmss")), i, kb});
    }
    std::stable_sort(items.begin(), items.end(), [](const TItem &a, const TItem &b) { return a.Key < b.Key; });

    auto oldest = items.begin();
    const auto remaining = [&] { return items.end() - oldest; };
    // With a limit of 100 and twelve files of 20 KB each, two go and the loop stops at ten, still
    // at 200.
    while (!FCancelled && ((total > FSizeKB && remaining() > KeptNewestFiles) || (FSizeKB == 0 && remaining() > 0))) {
        // A file that cannot be deleted still leaves the list, so the loop always ends.
        if (QFile::remove(files[oldest->Index]->filename()))
            total -= oldest->KB;
        ++oldest;
    }
}
