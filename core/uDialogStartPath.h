#pragma once
// Where a file or folder dialog opens. A remembered place whose folder is gone, or none, would
// open the dialog in the program's working folder (the folder it was started from, often its
// own installation): such dialogs open in the user's home folder instead.

#include <QString>

// For a save or open dialog: path (absolute) when it names a file in an existing folder; else
// the home folder, with path's file name part when it has one.
QString DialogStartFile(const QString &path);
// For a folder dialog: path (absolute) when it is an existing folder; else the home folder.
QString DialogStartFolder(const QString &path);
