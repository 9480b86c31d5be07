/*
 * Turns both a failed file check and an EStreamError into null; other exceptions still reach the
 * caller.
 */
#include "tags/formats1/OpenForReading.h"

#include <QFileInfo>

std::unique_ptr<TFileStream> OpenForReading(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return nullptr;
    try {
        return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
    } catch (const EStreamError &) {
        return nullptr;
    }
}
