#pragma once
// What the analysis jobs of one run share: the analyzer options, read from the settings once
// when the run's manager is made, and the frame stores of finished jobs, kept for the next
// ones. A store maps 3 MB of histograms; making one per job and unmapping it on the UI thread,
// where finished workers are freed, cost that thread the unmapping and every processor of the
// run a flush of its address translations.
//
// Shared by a manager and its workers, so that a worker which outlives its manager still has
// somewhere to put its store.

#include "engine/uFileAnalyzer.h"

#include <memory>
#include <mutex>
#include <vector>

class TAnalyzerPool {
public:
    // Reads the options from the settings: UI thread. Keeps at most `capacity` stores.
    explicit TAnalyzerPool(int capacity);
    TAnalyzerPool(const TAnalyzerOptions &options, int capacity);

    // A new analyzer over a kept store, else over a new one.
    std::unique_ptr<TFileAnalyzer> Take();
    // Keeps the spent analyzer's store for a later Take (or frees it when enough are kept).
    // Any thread.
    void GiveBack(TFileAnalyzer &analyzer);
    int KeptStores() const;

private:
    const TAnalyzerOptions FOptions;
    const int FCapacity;
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TAnalysisFrames>> FStores;
};
