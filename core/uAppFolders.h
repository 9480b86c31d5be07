#pragma once
// The program's folders in the application-data folder. The log writes there, so this unit
// stands below it and logs nothing.
// Each folder has a trailing "/" and is created when missing; the path is returned even when
// creating fails, so the failure shows where the folder is used.

#include <QString>

// $XDG_DATA_HOME (normally ~/.local/share) + "/Quarvelstone/".
QString GetAppDataFolder();
// GetAppDataFolder() + "Icons/".
QString GetIconsFolder();

// The folder with a "/" at its end.
QString WithTrailingSlash(const QString &folder);
