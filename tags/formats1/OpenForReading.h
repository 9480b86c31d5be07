#pragma once
// The tag readers' way into a file named by the user.

#include "platform/files/FileStream.h"

#include <QString>
#include <memory>

// The file opened for reading; null when it is no regular file or cannot be opened, which
// each reader reports as its own "cannot open" result.
std::unique_ptr<TFileStream> OpenForReading(const QString &fileName);
