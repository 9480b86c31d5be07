#pragma once
// The folders that imports started from, kept in the settings store: the folder of a folder
// import, each dropped folder and the folder of each dropped file. Removing the folders that a
// delete left empty never takes one of them or a folder above one, however the files came in.

#include <QString>
#include <QStringList>

class TImportRoots {
public:
    // Every recorded root; none when nothing is stored or the store cannot be read.
    static QStringList Load();
    // Adds the roots of the imported names (see RootOf) that are not recorded yet. A failure to
    // store them is logged: the import goes on.
    static void Record(const QStringList &importedNames);
    // The root of an imported name: a folder itself, a file (or a name that is gone) its folder;
    // without a trailing "/".
    static QString RootOf(const QString &name);
};
