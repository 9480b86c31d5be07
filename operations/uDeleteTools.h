#pragma once
// Deleting a list of files in one go, into the freedesktop trash or for good, without asking
// anything: the caller has asked the user already. What the caller gets back is the truth on
// disk: every file of the list that still exists afterwards counts as failed, so a caller that
// removes catalogue rows for the rest never loses the row of a file that is still there. A file
// that cannot go to the trash is reported, never deleted for good in its place. Afterwards the
// folders the deletion left empty can be removed, walking upward.

#include <QString>
#include <QStringList>

#include <functional>

// Called before each file with the files begun so far and the total; false stops the
// deletion (the files not attempted then count as failed, since they still exist).
using TDeleteProgress = std::function<bool(int done, int total)>;

// Deletes the files (names that do not exist are skipped and not reported). failed receives,
// in list order, every name that still exists afterwards; why each one failed is logged.
// Returns true when none failed. keepFolders: see RemoveEmptyFolderTree.
bool DeleteFileList(const QStringList &files, bool useRecycleBin, bool removeEmptyFolders, QStringList &failed,
                    const TDeleteProgress &progress = {}, const QStringList &keepFolders = {});

// RemoveEmptyFolderTree for every distinct folder of the files.
void RemoveEmptyFolders(const QStringList &files, const QStringList &keepFolders = {});

// Removes the folder when it is empty, then its parent likewise, and so on; stops at the first
// folder that holds anything (hidden files count) or cannot be removed, and never removes "/",
// the home folder, a mount point, a folder of keepFolders (the folders the catalogue was
// imported from) or a folder above one of them.
void RemoveEmptyFolderTree(const QString &folder, const QStringList &keepFolders = {});

// Whether the folder exists and holds no entry at all, hidden ones included.
bool IsFolderEmpty(const QString &folder);
