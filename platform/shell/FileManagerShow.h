#pragma once
// Showing a file or folder in the desktop's file manager: the freedesktop FileManager1
// interface over the session bus selects the item in its folder; where no file manager answers
// that call, the folder itself is opened with the desktop's handler.

#include <QString>

// Shows the item (a file, or a folder) selected in its folder. Returns false with the reason
// when neither the file manager nor the desktop's handler took it.
bool ShowInFileManager(const QString &path, QString *error);

// The item's address as the file manager is given it: every character that is not plain in a
// path percent-encoded, so that a "#", "%" or blank stays part of the name.
QString FileManagerItemUri(const QString &path);
