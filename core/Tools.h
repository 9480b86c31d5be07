#pragma once
// General helpers: the program's folders, path and file helpers, opening things in the desktop,
// and small questions of the platform. Text formatting and file-type tests live in their own
// units and are included here, so that this one header gives every general helper.

#include "core/uAppFolders.h"
#include "core/uFileTypes.h"
#include "core/uFormat.h"
#include "core/uWideFileExistsAsync.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QClipboard;

// ---- folders (as in uAppFolders.h) ----

// A folder of the user's own, mode 0700: $XDG_RUNTIME_DIR/Quarvelstone/, else
// <temp>/Quarvelstone-<uid>/. The program empties it, so a folder of that name that another user
// owns is never used: a fresh private folder takes its place for the rest of the process.
QString GetTempFolder();

// ---- paths ----

// The Windows long-path form as a pure text function: a path of 235 characters or more gets
// "\\?\" (or "\\?\UNC" for a network path) unless it already has it. Linux needs no prefix:
// never hand its result to the file system here; pass paths to the file system unchanged.
QString AddLongPathPrefix(const QString &path);
// Linux file systems have no short (8.3) names: both give the path unchanged.
QString GetShortPath(const QString &path);
QString ShortenPath(const QString &path);
// The name without its extension (from the last "." of the last "/"-separated element on).
QString RemoveFileExt(const QString &fileName);

// ---- files ----

// Size in bytes; 0 on any failure (missing, unreadable, a folder).
std::int64_t GetFileSizeByName(const QString &fileName);
// Deletes the files of a folder (and, with recurse, its subfolders with their files); the folder
// itself stays. Symbolic links are deleted, never followed. True when every deletion succeeded;
// without stopOnFirstFailure a failure does not stop the others.
bool DeleteFilesInFolder(const QString &folder, bool recurse, bool stopOnFirstFailure);
// Opens a web address, file or folder with the desktop's handler, or starts a program (a file
// that is a runnable program, or a bare name found in PATH) with the parameters as its
// arguments, never through a shell. On failure shows the error box with the reason and the
// target, and returns false. UI thread.
bool ShellOpen(const QString &target, const QString &ignored = QString(), const QStringList &parameters = {});
// Filters of the folder listing; both accept every name.
bool IsNameIncluded(const QString &name);
bool IsFolderIncluded(const QString &name);

// ---- platform ----

// ISO 639 language and ISO 3166 country code of the user's locale ("de", "DE"); empty when unknown.
QString GetISOLanguageCode();
QString GetISOCountryCode();
// Whether Ctrl or Shift is held down now.
bool IsCtrlDown();
bool IsShiftDown();
// The number of processors this process may run on (its affinity mask, so taskset limits it).
int GetProcessorCount();
// Width in whole pixels of the text in the application's font (UI thread).
int GetTextWidth(const QString &text);
// The application's clipboard; false when the platform has none or the process has no window (UI thread).
bool GetClipboardService(QClipboard *&service);
