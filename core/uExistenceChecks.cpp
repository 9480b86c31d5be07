#include "core/uExistenceChecks.h"

#include "core/uInvokeAndWait.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>
#include <system_error>
#include <thread>

// Where a worker hands its answer: the checks object while it lives, nothing afterwards. The
// lock makes the hand-over and the object's end exclude each other, so an answer is either
// queued before the object goes (and dropped with its other events) or not at all.
struct TExistenceChecks::TAnswerSink {
    std::mutex lock;
    TExistenceChecks *receiver = nullptr;
};

TExistenceChecks::TExistenceChecks(QObject *parent)
    : QObject(parent), FCheck([](const QString &fileName) { return QFileInfo::exists(fileName); }),
      FSink(std::make_shared<TAnswerSink>())
{
    FSink->receiver = this;
}

TExistenceChecks::~TExistenceChecks()
{
    const std::lock_guard guard(FSink->lock);
    FSink->receiver = nullptr;
}

void TExistenceChecks::ask(const IMusicFileInfo &record)
{
    if (!record || record->existingStatus() >= 0 || !FAsked.emplace(record.get(), record).second)
        return;
    FWaiting.push_back(record.get());
    if (FWaiting.size() > MaxWaiting) {
        FAsked.erase(FWaiting.front());
        FWaiting.pop_front();
    }
    startWaiting();
}

void TExistenceChecks::dropWaiting()
{
    for (const TMusicFileInfo *record : FWaiting)
        FAsked.erase(record);
    FWaiting.clear();
}

void TExistenceChecks::startWaiting()
{
    while (FRunning < MaxRunning && !FWaiting.empty()) {
        const TMusicFileInfo *record = FWaiting.back();
        FWaiting.pop_back();
        start(FAsked.at(record));
    }
}

void TExistenceChecks::start(const IMusicFileInfo &record)
{
    ++FRunning;
    // The worker sees the file name only, never the record, and is not joined: a test that
    // hangs keeps its thread until the mount gives up, and the window goes on without it.
    try {
        std::thread([check = FCheck, fileName = record->filename(), key = record.get(), sink = FSink] {
            bool exists = false;
            try {
                exists = check(fileName);
            } catch (...) {
                exists = false; // as WideFileExistsEx answers a test that cannot run
            }
            const std::lock_guard guard(sink->lock);
            if (sink->receiver)
                QCoreApplication::postEvent(sink->receiver, new TPostedCall([receiver = sink->receiver, key, exists] {
                                                receiver->take(key, exists);
                                            }));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had now: the record stays unknown and is asked again when drawn again.
        --FRunning;
        FAsked.erase(record.get());
    }
}

bool TExistenceChecks::event(QEvent *e)
{
    return TPostedCall::RunIfOne(e) || QObject::event(e);
}

void TExistenceChecks::take(const TMusicFileInfo *record, bool exists)
{
    --FRunning;
    const auto asked = FAsked.find(record);
    if (asked != FAsked.end()) {
        if (asked->second->existingStatus() < 0)
            asked->second->setExistingStatus(exists ? 1 : 0);
        FAsked.erase(asked);
        emit answered();
    }
    startWaiting();
}
