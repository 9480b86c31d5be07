#pragma once
// The import's tag jobs: each reads the tags and stream facts of one file into a record of its
// own under the tag-read lock and hands the finished job to its manager on the UI thread,
// where the record is taken over.

#include "core/uFileInfo.h"
#include "core/uThreadManager.h"

#include <QString>

class TID3Access;

class TGetTagInfoThread : public TManagedThread {
    Q_OBJECT
public:
    // The job's id is the file name; onDone runs on the UI thread once the record is complete.
    // Created on the UI thread: it takes the options it needs here, as the options object
    // belongs to that thread.
    TGetTagInfoThread(const QString &filename, TThreadEndEvent onDone);

    const QString &filename() const { return FFilename; }
    const TThreadEndEvent &OnDone() const { return FOnDone; }
    // The record the job filled; the UI thread takes it in the completion.
    const IMusicFileInfo &item() const { return Fitem; }

    // Fills a new record from the file through the access object, holding its lock meanwhile.
    void ReadTagInfo(TID3Access &access);

protected:
    void Execute() override;

private:
    QString FFilename;
    TThreadEndEvent FOnDone;
    IMusicFileInfo Fitem;
    bool FCompareMD5;
};

class TGetTagInfoManager : public TThreadManager {
public:
    using TThreadManager::TThreadManager;

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override;
};
