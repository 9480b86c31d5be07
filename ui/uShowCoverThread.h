#pragma once
// Reads the pictures of one audio file on a worker of a thread pool, so that moving through the
// grid stays quick. Each change of the current row starts one; the one before is told to
// terminate and then never delivers. The delivery is a queued call on the receiver's thread
// that carries copies of the pictures; a receiver that is gone gets nothing.

#include "operations/uCoverArtFiles.h"

#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// The pictures of the file the loader was made for, handed over on the receiver's thread.
using TOnCoversLoaded = std::function<void(const QString &fileName, TCoverArtList &covers)>;
// Set (from the receiver's thread) to terminate a loader: it then never delivers.
using TCoverLoadStop = std::shared_ptr<std::atomic<bool>>;

class TShowCoverThread : public QRunnable {
public:
    // Starts a loader of the file's pictures in the pool.
    static TCoverLoadStop Start(QThreadPool &pool, const QString &fileName, QObject *receiver,
                                TOnCoversLoaded onLoaded);

    void run() override;

private:
    TShowCoverThread(const QString &fileName, QObject *receiver, TOnCoversLoaded onLoaded);

    QString FFilename;
    QPointer<QObject> FReceiver;
    TOnCoversLoaded FOnCoversLoaded;
    TCoverLoadStop FStop = std::make_shared<std::atomic<bool>>(false);
};
