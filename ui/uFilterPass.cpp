#include "ui/uFilterPass.h"

#include "core/uBackgroundRelease.h"
#include "core/uLogger.h"
#include "ui/uSearchFilter.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <vector>

namespace {

// How long one slice may hold the UI thread.
constexpr std::chrono::milliseconds SliceTime{20};
// Records between two looks at the clock.
constexpr size_t RecordsPerClockLook = 2048;

} // namespace

struct TFilterPass::Job {
    Job(const TFileInfoManager &index, const TFilterSwitches &s, bool searching, const QStringList &terms,
        const QStringList &fields, TDone finished)
        : records(index.allFiles()), data(records.data()), size(records.size()), switches(s), hasSearch(searching),
          search(terms, fields), done(std::move(finished)), folders(false, &index)
    {
        visible.reserve(size);
    }

    const TMusicFileList &records;
    // The list as it was at the start: another list in its place means a reload.
    const IMusicFileInfo *data;
    size_t size;
    TFilterSwitches switches;
    bool hasSearch;
    TSearchMatcher search;
    TDone done;
    std::vector<char> visible; // by position, for the records reached so far
    bool decided = false;      // every record reached (or a failure ended the pass)
    size_t written = 0;        // records whose flag is written
    TVisibleFolders folders;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TFilterPass::TFilterPass(QObject *parent) : QObject(parent)
{
}

TFilterPass::~TFilterPass() = default;

void TFilterPass::start(const TFileInfoManager &index, const TFilterSwitches &switches, bool hasSearch,
                        const QStringList &terms, const QStringList &fields, TDone done)
{
    cancel();
    FJob = std::make_unique<Job>(index, switches, hasSearch, terms, fields, std::move(done));
    // The step that asked for the pass has taken its share of this turn.
    continueInNextTurn(false);
}

void TFilterPass::continueInNextTurn(bool finishing)
{
    QTimer::singleShot(0, this, [this, finishing, alive = FJob->alive] {
        if (*alive)
            finishing ? finish() : runSlice();
    });
}

void TFilterPass::cancel()
{
    if (FJob)
        *FJob->alive = false;
    FJob.reset();
}

void TFilterPass::runSlice()
{
    Job &job = *FJob;
    if (job.records.data() != job.data || job.records.size() != job.size) {
        cancel(); // the index was reloaded: its own pass follows
        return;
    }
    const auto until = std::chrono::steady_clock::now() + SliceTime;
    // Once every flag is written, tree and grid follow in a turn of their own.
    continueInNextTurn(decideUntil(until) && writeUntil(until));
}

bool TFilterPass::decideUntil(std::chrono::steady_clock::time_point until)
{
    Job &job = *FJob;
    if (job.decided)
        return true;
    // Texts may have changed while the event loop ran.
    job.search.forget();
    try {
        while (job.visible.size() < job.size) {
            const size_t end = std::min(job.size, job.visible.size() + RecordsPerClockLook);
            for (size_t i = job.visible.size(); i < end; ++i) {
                const IMusicFileInfo &fi = job.records[i];
                const bool shown =
                    fi && PassesFilterSwitches(*fi, job.switches) && (!job.hasSearch || job.search.matches(*fi));
                job.visible.push_back(shown ? 1 : 0);
                if (shown)
                    job.folders.add(fi);
            }
            if (std::chrono::steady_clock::now() >= until)
                return false;
        }
    } catch (const std::exception &e) {
        // As the pass at once: a failure ends it, the records not reached keep their flag.
        TLogger::LogException(QStringLiteral("TFilterPass"), QStringLiteral("runSlice"), e, false);
    }
    job.decided = true;
    return true;
}

bool TFilterPass::writeUntil(std::chrono::steady_clock::time_point until)
{
    // Touching a million records takes long too: the flags are written in slices as well, once
    // every record is decided.
    Job &job = *FJob;
    while (job.written < job.visible.size()) {
        const size_t end = std::min(job.visible.size(), job.written + RecordsPerClockLook);
        for (; job.written < end; ++job.written)
            if (const IMusicFileInfo &fi = job.records[job.written])
                fi->setIsVisible(job.visible[job.written] != 0);
        if (std::chrono::steady_clock::now() >= until)
            return job.written == job.visible.size();
    }
    return true;
}

void TFilterPass::finish()
{
    std::unique_ptr<Job> job = std::move(FJob);
    auto map = std::make_shared<TDirectoryMap>();
    TDirectoryList folders = job->folders.take(*map);
    // A map of eighty thousand folders by path takes long to free: a worker frees it.
    ReleaseInBackground(std::move(map));
    job->done(std::move(folders));
}
