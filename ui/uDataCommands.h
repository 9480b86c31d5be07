#pragma once
// The window's commands that take the catalogue out or look it up elsewhere: the playlist of
// the selected rows, the text export, the column chooser, the online searches and the
// automatic version check.

class IMainWindow;

#include <QString>

// Writes the selected rows' full names as a playlist in the chosen playlist encoding; names an
// ANSI playlist cannot hold are reported and nothing is written.
void WritePlaylist(IMainWindow &form, const QString &fileName);

// Binds the commands to their actions.
void BindDataCommands(IMainWindow &form);
// Starts the throttled version check unless the user switched it off; closing the window
// stops it before the database goes.
void StartVersionCheck(IMainWindow &form);
