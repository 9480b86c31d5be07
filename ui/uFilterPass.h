#pragma once
// The filter pass over a large index, in slices: which records the switches and the search let
// through is worked out a slice at a time with the event loop running in between, with the
// folders that hold visible records gathered on the way, then written to the records, in slices
// too; tree and grid follow once every record has its flag. A new pass replaces one still
// running.

#include "core/uFileInfoManager.h"
#include "ui/uVisibilityFilter.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class TFilterPass : public QObject {
    Q_OBJECT
public:
    // Below this many records one pass takes less time than the event loop may wait.
    static constexpr size_t SlicedFrom = 100000;
    // Receives the folders of the visible records with their numbers, as
    // TFileInfoManager::GetVisibleFolders gives them without their records, once every record's
    // visibility is written.
    using TDone = std::function<void(TDirectoryList folders)>;

    explicit TFilterPass(QObject *parent = nullptr);
    ~TFilterPass() override;

    // Sets isVisible of every record of the index as ApplyVisibilityFilter does. The index must
    // stay until the pass is done; its list replaced meanwhile ends the pass unapplied.
    void start(const TFileInfoManager &index, const TFilterSwitches &switches, bool hasSearch, const QStringList &terms,
               const QStringList &fields, TDone done);
    void cancel();
    bool isRunning() const { return FJob != nullptr; }

private:
    struct Job;
    void runSlice();
    // Decides the records' visibility, then writes it, until the clock reaches until; whether
    // that part is done.
    bool decideUntil(std::chrono::steady_clock::time_point until);
    bool writeUntil(std::chrono::steady_clock::time_point until);
    void finish();
    void continueInNextTurn(bool finishing);

    std::unique_ptr<Job> FJob;
};
