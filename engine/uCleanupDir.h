#pragma once
// Trims a folder of cached files (the spectrogram cache), oldest first, down to a size limit;
// the limit 0 empties it. The folder is listed on a worker thread; the deleting runs in the
// listing's completion on the UI thread. Only the folder's own visible files count: subfolders
// are not entered and dot-files are left alone.

#include "core/uFileInfo.h"

#include <QString>
#include <cstdint>
#include <vector>

class TManagedThread;
class TScanDirectoryThread;

class TCleanUpDir {
public:
    // At or below this many files the size rule deletes nothing more (the limit 0 still does).
    static constexpr int KeptNewestFiles = 10;

    TCleanUpDir(const QString &directory, std::int64_t maxSizeKB);
    // Cancels first; a listing still running then reaches nobody.
    ~TCleanUpDir();
    TCleanUpDir(const TCleanUpDir &) = delete;
    TCleanUpDir &operator=(const TCleanUpDir &) = delete;

    // Starts listing the folder; the deleting follows when the listing ends.
    void run();
    // Stops the run: a running listing is asked to stop and detached, no file is deleted after.
    void cancel();
    // While a listing runs.
    bool Running() const { return FTh != nullptr; }
    // When set, the cleaner deletes itself at the end of its deleting step.
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void setFreeOnTerminate(bool value) { FFreeOnTerminate = value; }

    // The KB one file counts: Round(bytes / 1024 + 0.999), so n whole KB count n + 1.
    static std::int64_t FileSizeKB(std::int64_t bytes);

private:
    void OnScanDone(TManagedThread *sender);
    void DeleteOldest(const std::vector<IFileInfo> &files);

    TScanDirectoryThread *FTh = nullptr;
    QString FDir;
    std::int64_t FSizeKB;
    bool FCancelled = false;
    bool FFreeOnTerminate = false;
};
