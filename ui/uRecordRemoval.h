#pragma once
// Takes records whose rows have left the catalogue out of the file index a slice at a time, with
// the event loop running in between, so that removing a hundred thousand rows never holds the
// window; a few go at once. Records removed while a removal runs join it. Once the index holds
// none of them, the caller's continuation runs (tree and grid follow the index there).

#include "core/uFileInfoManager.h"

#include <QObject>

#include <functional>
#include <memory>

class TRecordRemoval : public QObject {
    Q_OBJECT
public:
    // Fewer records than this are taken out at once: it takes less time than a slice.
    static constexpr std::size_t AtOnceBelow = 2000;
    using TDone = std::function<void()>;

    explicit TRecordRemoval(QObject *parent = nullptr);
    ~TRecordRemoval() override;

    // Takes the records out of the index; then runs done (before this returns when they are
    // few and no removal runs). A removal already running takes them on and runs this done in
    // place of its own. The index must stay until the removal is done or cancelled.
    void start(TFileInfoManager &index, TMusicFileList gone, TDone done);
    // Ends a running removal where it is, without its continuation: the index was replaced.
    void cancel();
    bool isRunning() const { return FJob != nullptr; }

private:
    struct Job;
    void continueInNextTurn();
    void runSlice();

    std::unique_ptr<Job> FJob;
};
