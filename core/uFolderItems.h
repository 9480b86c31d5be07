#pragma once
// The records of one folder, each under its full file name (exact case). A folder usually holds
// a dozen files: a plain list keeps them at the cost of a pointer each. Only a folder past a few
// dozen files also keeps a hash of the names, so that a flat folder of many thousand files stays
// fast to fill and to prune.

#include "core/uFilePath.h"

#include <QHash>

#include <memory>
#include <vector>

class TMusicFileInfo;
using IMusicFileInfo = std::shared_ptr<TMusicFileInfo>;

class TFolderItems {
public:
    using const_iterator = std::vector<IMusicFileInfo>::const_iterator;

    // Stores the record under its file name, in place of a record of the same name.
    void insert(const TFilePath &filename, const IMusicFileInfo &record);
    // Stores a record whose name the folder does not hold yet.
    void append(const IMusicFileInfo &record);
    void remove(const TFilePath &filename);
    // Gives back the room kept for more records.
    void squeeze() { FRecords.shrink_to_fit(); }
    // The record of that name, or none.
    IMusicFileInfo value(const TFilePath &filename) const;
    bool contains(const TFilePath &filename) const { return indexOf(filename) >= 0; }

    qsizetype size() const { return qsizetype(FRecords.size()); }
    bool isEmpty() const { return FRecords.empty(); }
    // In no defined order.
    const_iterator begin() const { return FRecords.begin(); }
    const_iterator end() const { return FRecords.end(); }

private:
    qsizetype indexOf(const TFilePath &filename) const;
    void indexNames();

    std::vector<IMusicFileInfo> FRecords;
    // File name to its position in FRecords; empty while the folder is small.
    QHash<TFilePath, qsizetype> FPositions;
};
