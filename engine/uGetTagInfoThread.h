#pragma once
// The import's tag jobs: each reads the tags and stream facts of one file into a record of its
// own under the tag-read lock and hands the finished job to its manager on the UI thread,
// where the record is taken over.

#include "core/uFileInfo.h"
#include "core/uThreadManager.h"
#include "engine/BassAccess.h"

#include <QString>
#include <optional>

class TID3Access;

class TGetTagInfoThread : public TManagedThread {
    Q_OBJECT
public:
    // The job's id is the file name; onDone runs on the UI thread once the record is complete.
    // Created on the UI thread: it takes the options it needs here, as the options object
    // belongs to that thread.
    // streamFactsLater: see TID3AccessBass::setStreamFactsLater.
    TGetTagInfoThread(const QString &filename, TThreadEndEvent onDone, bool streamFactsLater = false);

    const QString &filename() const { return FFilename; }
    const TThreadEndEvent &OnDone() const { return FOnDone; }
    // The record the job filled; the UI thread takes it in the completion.
    const IMusicFileInfo &item() const { return Fitem; }
    // Set when the record still lacks its stream facts: complete it with
    // TBassAccess::CompleteTagInfo.
    const std::optional<TBassAccess::TFrontTagRead> &pendingStreamFacts() const { return FPendingStreamFacts; }

    // Fills a new record from the file through the access object, holding its lock meanwhile.
    void ReadTagInfo(TID3Access &access);

protected:
    void Execute() override;

private:
    QString FFilename;
    TThreadEndEvent FOnDone;
    IMusicFileInfo Fitem;
    bool FCompareMD5;
    bool FStreamFactsLater;
    std::optional<TBassAccess::TFrontTagRead> FPendingStreamFacts;
};

class TGetTagInfoManager : public TThreadManager {
public:
    // streamFactsLater: the jobs' records may lack their stream facts (see TGetTagInfoThread).
    TGetTagInfoManager(int maxThreads, TManagerEvent onQueueEmpty, bool streamFactsLater = false)
        : TThreadManager(maxThreads, std::move(onQueueEmpty)), FStreamFactsLater(streamFactsLater)
    {
    }

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override;

private:
    bool FStreamFactsLater;
};
