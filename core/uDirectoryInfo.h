#pragma once
// One folder of the catalogue with the records in it.

#include "core/uFolderItems.h"

#include <QString>

#include <memory>

class TDirectoryInfo {
public:
    const QString &name() const { return FName; }
    void setName(const QString &value) { FName = value; }
    // Without a trailing "/", except the root "/".
    const QString &fullpath() const { return FFullpath; }
    void setFullpath(const QString &value) { FFullpath = value; }
    TFolderItems &items() { return FItems; }
    const TFolderItems &items() const { return FItems; }
    void setItems(const TFolderItems &value) { FItems = value; }
    const QString &parent() const { return FParent; }
    void setParent(const QString &value) { FParent = value; }
    // A cached number of visible files; 0 means not counted.
    int count() const { return FCount; }
    void setCount(int value) { FCount = value; }

private:
    QString FName;
    QString FFullpath;
    TFolderItems FItems;
    QString FParent;
    int FCount = 0;
};

using IDirectoryInfo = std::shared_ptr<TDirectoryInfo>;

// A folder record for a folder path (trailing "/" removed except for the root): its own name
// after the last "/" and the path above it ("/" above "/Music" and above "/" itself).
IDirectoryInfo NewDirectoryInfo(const QString &folder);
