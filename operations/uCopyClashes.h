#pragma once
// Copying chosen files into a folder that already holds files of their names: the clashes are
// found before the first copy and the user is asked once whether to replace those files (each
// named with the file that would replace it), to keep them and skip those copies, or to copy
// nothing. A file that is itself one of the chosen files is never replaced, whatever the answer:
// its row would then describe other audio.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct TCopyClash {
    QString source;
    QString target;
    // The target has a row in the catalogue: the question says so, and a replaced target's row
    // is read again from the new file, since it would describe the old audio.
    bool catalogued = false;
};

// Where a copy of source into targetFolder ("/" at its end) goes.
QString CopyTarget(const QString &source, const QString &targetFolder);

// Whether copying source into targetFolder ("/" at its end) meets an existing file: the clash,
// or none. A target that is one of the chosen files is left out: that copy is refused anyway.
std::optional<TCopyClash> FindCopyClash(const QString &source, const QString &targetFolder,
                                        const QSet<QString> &chosen);

enum class TClashAnswer { Replace, Skip, Cancel };

// Asks about all clashes in one question (Yes: replace them, No: skip them, Cancel: copy nothing);
// a target in the catalogue is named as such.
TClashAnswer AskAboutClashes(const std::vector<TCopyClash> &clashes);

// Why a copy onto target is refused before it starts; empty when it may go ahead. chosen holds
// the full names of every chosen file.
QString CopyRefusal(const QString &source, const QString &target, const QSet<QString> &chosen);
