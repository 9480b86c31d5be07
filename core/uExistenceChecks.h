#pragma once
// Existence tests of records asked by the UI thread and answered later, so that drawing a row
// never waits on a disk: a share that stops answering holds a test for its mount's time-out or
// for ever. At most a few tests run at once, each on a worker that nobody waits for; a record is
// tested at most once while its answer is outstanding, and the answer is kept in the record
// (`existingStatus`) on the thread that asked.

#include "core/uFileInfo.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

class TExistenceChecks : public QObject {
    Q_OBJECT
public:
    using TCheck = std::function<bool(const QString &fileName)>;

    // Tests running at once; the others wait their turn, the latest asked first.
    static constexpr size_t MaxRunning = 4;
    // Waiting tests beyond this many are forgotten, the oldest first: their rows scrolled away,
    // and they are asked again when drawn again.
    static constexpr size_t MaxWaiting = 512;

    explicit TExistenceChecks(QObject *parent = nullptr);
    // Never waits: the answers of tests still running are dropped.
    ~TExistenceChecks() override;

    // The test a worker runs; QFileInfo::exists unless replaced (tests replace it with one that
    // blocks). It must be safe on any thread.
    void setCheck(TCheck check) { FCheck = std::move(check); }

    // Asks whether the record's file exists, unless its answer is known or already asked for.
    void ask(const IMusicFileInfo &record);
    // Forgets the tests that have not started (the rows they were asked for are gone).
    void dropWaiting();
    size_t outstanding() const { return FAsked.size(); }

protected:
    // Takes the workers' answers.
    bool event(QEvent *e) override;

signals:
    // A record's `existingStatus` has just been set.
    void answered();

private:
    struct TAnswerSink;
    void startWaiting();
    void start(const IMusicFileInfo &record);
    void take(const TMusicFileInfo *record, bool exists);

    TCheck FCheck;
    // Every record asked for and not answered yet, waiting or running.
    std::unordered_map<const TMusicFileInfo *, IMusicFileInfo> FAsked;
    std::deque<const TMusicFileInfo *> FWaiting;
    size_t FRunning = 0;
    std::shared_ptr<TAnswerSink> FSink;
};
