#include "core/uFolderItems.h"

#include "core/uFileInfo.h"

namespace {

// Up to this many records a scan of the list is as fast as a hash look-up.
constexpr std::size_t kHashedFrom = 48;

} // namespace

qsizetype TFolderItems::indexOf(const TFilePath &filename) const
{
    if (!FPositions.isEmpty())
        return FPositions.value(filename, -1);
    for (std::size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i]->filePath() == filename)
            return qsizetype(i);
    return -1;
}

void TFolderItems::indexNames()
{
    FPositions.reserve(qsizetype(FRecords.size()) * 2);
    for (std::size_t i = 0; i < FRecords.size(); ++i)
        FPositions.insert(FRecords[i]->filePath(), qsizetype(i));
}

void TFolderItems::insert(const TFilePath &filename, const IMusicFileInfo &record)
{
    const qsizetype at = indexOf(filename);
    if (at < 0) {
        append(record);
        return;
    }
    FRecords[std::size_t(at)] = record;
    if (!FPositions.isEmpty()) // the key shares its text with the record's name
        FPositions.insert(record->filePath(), at);
}

void TFolderItems::append(const IMusicFileInfo &record)
{
    FRecords.push_back(record);
    if (!FPositions.isEmpty())
        FPositions.insert(record->filePath(), qsizetype(FRecords.size() - 1));
    else if (FRecords.size() == kHashedFrom)
        indexNames();
}

void TFolderItems::remove(const TFilePath &filename)
{
    const qsizetype at = indexOf(filename);
    if (at < 0)
        return;
    // The last record takes the place of the removed one.
    const std::size_t last = FRecords.size() - 1;
    if (!FPositions.isEmpty()) {
        FPositions.remove(filename);
        if (std::size_t(at) != last)
            FPositions.insert(FRecords[last]->filePath(), at);
    }
    if (std::size_t(at) != last)
        FRecords[std::size_t(at)] = std::move(FRecords[last]);
    FRecords.pop_back();
}

IMusicFileInfo TFolderItems::value(const TFilePath &filename) const
{
    const qsizetype at = indexOf(filename);
    return at < 0 ? IMusicFileInfo() : FRecords[std::size_t(at)];
}
