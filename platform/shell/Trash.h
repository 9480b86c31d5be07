#pragma once
// The desktop's trash as the freedesktop.org trash specification describes it: a file on the
// file system of the user's data folder goes to $XDG_DATA_HOME/Trash, a file on another mounted
// file system to that file system's own trash ($topdir/.Trash/$uid when the administrator made
// one, else $topdir/.Trash-$uid), with a relative Path= there. A file goes where it really lies:
// the links in the folders of its path are resolved first, so a file reached through a link onto
// another disk goes to that disk's trash, where trash viewers find it. The info file is written
// first (created exclusively, under a name that fits the file system's limit however long the
// file's name is), then the file is renamed into the trash without replacing anything. Every
// loop is bounded; a file that cannot be trashed stays where it is and the reason comes back.
// Nothing is ever copied across file systems or deleted for good in place of trashing.

#include <QString>

// Moves the file (or symbolic link) into the trash. Returns an empty text on success, else why
// the file could not be trashed; the file is then unchanged.
QString MoveToTrash(const QString &file);

// The Path= value of an info file: the path's bytes percent-encoded as a URI path (letters,
// digits, "-._~" and "/" kept).
QByteArray TrashInfoPath(const QByteArray &path);
