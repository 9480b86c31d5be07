#pragma once
// The window's commands on the chosen files: delete (to the trash, or for good with Shift),
// remove from the catalogue, copy and move into a folder, the file-name marker renames, the
// false-positive mark, and showing a file or folder in the file manager. Every command runs on
// the UI thread in slices (TFooterBatch), with progress, cancel and grouped writes, and removes
// a catalogue row only for a file that is no longer at its place.

#include "core/uFileInfo.h"

#include <QString>
#include <QStringList>

#include <functional>

class IMainWindow;

// Binds the commands to their actions.
void BindFileCommands(IMainWindow &form);

// Asks, deletes the chosen files (or with removeOnly only their rows) and refills the grid once.
void DeleteOrRemoveFiles(IMainWindow &form, bool removeOnly);
// Copies or moves the chosen files into the folder. An existing file of the target's name is
// replaced by a copy and kept by a move (which then fails); two chosen files of one name never
// overwrite each other: the later one fails. A file is never copied or moved onto itself.
void CopyOrMoveFiles(IMainWindow &form, const QString &folder, bool move);
// Renames the chosen files with a fake or real marker at the start or the end.
void RenameWithMarker(IMainWindow &form, const TMusicFileList &files, bool real, bool markerAtEnd);
// Strips every marker from the chosen files' names.
void RemoveAllMarkers(IMainWindow &form);
// Marks or unmarks the chosen files as false positives; the action's data (1 mark, 2 unmark)
// overrides the rule and is reset.
void MarkAsFalsePositive(IMainWindow &form);
// Enables the false-positive action when the command would change a chosen file.
void UpdateFalsePositiveAction(IMainWindow &form);
// Whether every file has the false-positive bit; true for none.
bool AllSelectedMarked(const TMusicFileList &files);
// Shows the current file, or the tree's folder when the tree has the focus, in the file manager.
void ShowInFileManagerCommand(IMainWindow &form);

// "1 error" or "n errors" in an information box; nothing for 0.
void ShowFailureCount(int count);

// Test hook: replaces the folder dialog of copy and move (an empty answer cancels).
using TFolderChooser = std::function<QString(const QString &startFolder)>;
void SetFolderChooser(TFolderChooser chooser);
