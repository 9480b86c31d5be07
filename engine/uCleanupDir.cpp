#include "engine/uCleanupDir.h"

#include "core/uLogger.h"
#include "core/uManagedThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString LogSource = QStringLiteral("TCleanUpDir");
const QString ListingId = QStringLiteral("1");

} // namespace

// Lists the visible files of one folder on its own thread and hands the list to its completion
// on the UI thread. The completion is read and detached only on the UI thread, so a detached
// listing that ends later reaches nobody.
class TCleanUpDir::TListing : public TManagedThread {
public:
    using TDoneEvent = std::function<void(TListing *sender)>;

    TListing(const QString &dir, TDoneEvent onDone)
        : TManagedThread(ListingId, {}), FDir(dir), FOnDone(std::move(onDone))
    {
    }
    void detach() { FOnDone = nullptr; }
    const std::vector<TEntry> &files() const { return FFiles; }

protected:
    void Execute() override
    {
        try {
            const QFileInfoList entries = QDir(FDir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
            for (const QFileInfo &entry : entries) {
                if (Terminated())
                    break;
                FFiles.push_back({entry.absoluteFilePath(), entry.size(), entry.lastModified()});
            }
        } catch (const std::exception &e) {
            TLogger::LogException(LogSource, QStringLiteral("Error in ExecuteScanDir"), e);
        }
        RunOnUiThread([this] {
            if (FOnDone)
                FOnDone(this);
        });
    }

private:
    const QString FDir;
    std::vector<TEntry> FFiles;
    TDoneEvent FOnDone;
};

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
    FTh = new TListing(FDir, [this](TListing *sender) { OnScanDone(sender); });
    FTh->start();
}

void TCleanUpDir::cancel()
{
    FCancelled = true;
    if (!FTh)
        return;
    FTh->Terminate();
    FTh->detach();
    FTh = nullptr;
}

std::int64_t TCleanUpDir::FileSizeKB(std::int64_t bytes)
{
    return static_cast<std::int64_t>(std::nearbyint(double(bytes) / 1024.0 + 0.999));
}

void TCleanUpDir::OnScanDone(TListing *sender)
{
    if (!FCancelled && sender == FTh) {
        FTh = nullptr;
        DeleteOldest(sender->files());
    }
    if (FFreeOnTerminate)
        delete this;
}

void TCleanUpDir::DeleteOldest(const std::vector<TEntry> &files)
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
        const std::int64_t kb = FileSizeKB(files[i].Size);
        total += kb;
        items.push_back({files[i].Date.toString(QStringLiteral("yyyyMMddHHmmss")), i, kb});
    }
    std::stable_sort(items.begin(), items.end(), [](const TItem &a, const TItem &b) { return a.Key < b.Key; });

    auto oldest = items.begin();
    const auto remaining = [&] { return items.end() - oldest; };
    while (!FCancelled && ((total > FSizeKB && remaining() > KeptNewestFiles) || (FSizeKB == 0 && remaining() > 0))) {
        // A file that cannot be deleted still leaves the list, so the loop always ends.
        if (QFile::remove(files[oldest->Index].FileName))
            total -= oldest->KB;
        ++oldest;
    }
}
