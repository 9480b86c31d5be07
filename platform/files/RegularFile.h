#pragma once
// Opening a user's file without ever blocking on it. A named pipe or a device with a music
// file's name would hold a plain open() or read() for ever (or never end), so every reader
// of a user's file comes through here and takes regular files (or links to them) only.

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens an existing file with the given access (O_RDONLY or O_RDWR; O_CLOEXEC is added)
// without blocking, and refuses what is not a regular file. Returns the descriptor in
// blocking mode, or -1 with errno set: EISDIR for a folder, ENXIO for a pipe, device or socket,
// EACCES for a file opened for writing that is marked read-only (see IsWritableRegularFile).
int OpenRegularFile(const QByteArray &path, int access);

// QFile::open for a file named by the user, with the same refusal; error (when given) gets
// the system's text of a failure.
bool OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *error = nullptr);

// True when the name is a regular file (or a link to one) that can be opened for reading.
bool IsReadableRegularFile(const QString &fileName);

// True when the name is a regular file (or a link to one) that may be written: the system
// allows it and it is not marked read-only. A file without any write permission bit is
// read-only by the user's choice, and is not written even where the system would let the
// process (root) write it; nothing here ever changes permissions to get round that.
bool IsWritableRegularFile(const QString &fileName);
