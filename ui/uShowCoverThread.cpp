/*
 * Reads a file's pictures on a pool thread and posts them to the receiver's thread. The stop flag
 * is shared by the caller, the loader and the posted call; it is checked before reading, after
 * reading and on delivery, because it may be set at any moment between.
 */
#include "ui/uShowCoverThread.h"

#include "core/uLogger.h"
#include "tags/formats2/TagsLibrary.h"

#include <QThreadPool>

#include <exception>

TShowCoverThread::TShowCoverThread(const QString &fileName, QObject *receiver, TOnCoversLoaded onLoaded)
    : FFilename(fileName), FReceiver(receiver), FOnCoversLoaded(std::move(onLoaded))
{
    setAutoDelete(true);
}

TCoverLoadStop TShowCoverThread::Start(QThreadPool &pool, const QString &fileName, QObject *receiver,
                                       TOnCoversLoaded onLoaded)
{
    auto *loader = new TShowCoverThread(fileName, receiver, std::move(onLoaded));
    // The flag is taken before the loader is started, because the pool may run and delete it
    // before start returns.
    TCoverLoadStop stop = loader->FStop;
    pool.start(loader);
    return stop;
}

void TShowCoverThread::run()
{
    if (FStop->load())
        return;
    auto covers = std::make_shared<TCoverArtList>();
    try {
        TTags tags;
        // Only the pictures are wanted, so the audio attributes are not parsed.
        tags.ParseWavPackAudioAttributes = false;
        tags.ParseMusePackAudioAttributes = false;
        tags.ParseAudioAttributes = false;
        tags.ParseMonkeyAudioAttributes = false;
        tags.ParseCoverArts = true;
        // A file whose tags cannot be read has no pictures to show.
        tags.LoadFromFile(FFilename);
        if (FStop->load())
            return;
        for (const auto &picture : tags.CoverArts)
            covers->push_back(CopyCoverArt(*picture));
    } catch (const std::exception &e) {
        TLogger::LogException(QStringLiteral("TShowCoverThread"), FFilename, e, false);
        // Half a list is not shown: after a failure the receiver is still called, with no
        // pictures.
        covers->clear();
    }
    if (FStop->load() || !FReceiver)
        return;
    QMetaObject::invokeMethod(
        FReceiver.data(),
        [stop = FStop, fileName = FFilename, covers, onLoaded = FOnCoversLoaded] {
            // Terminated while the call waited in the queue: a newer loader owns the panel.
            if (stop->load())
                return;
            // An exception must not escape into Qt's event loop.
            try {
                onLoaded(fileName, *covers);
            } catch (const std::exception &e) {
                TLogger::LogException(QStringLiteral("TShowCoverThread"), fileName, e, false);
            }
        },
        Qt::QueuedConnection);
}
