#pragma once
// Replacing a catalogued file by another one (a better copy of the same song) while its main
// tags stay: the new file is copied under a temporary name beside the target, the old file's
// tags are filled in where the copy has none, and only then is the copy put in place; the old
// file goes only after that succeeded. The new name is the old one without markers and with
// the new file's extension. No other file is ever overwritten: a new name that belongs to
// another file, or to the dropped file itself, refuses the replacement.

#include <QString>
#include <QStringList>

#include <vector>

class TdmSqlite;

// The common tag names carried over from the old file.
const QStringList &CarriedOverTagNames();

// Values of the carried-over tags, in the order of CarriedOverTagNames.
struct TCarriedTags {
    std::vector<QString> values;
};

// The carried-over tags of a file; empty values when its tags cannot be read.
TCarriedTags ReadCarriedOverTags(const QString &fileName);

// The old full name with every marker removed and the dropped file's extension.
QString ReplacementFileName(const QString &oldFile, const QString &dropped);

// Why the replacement may not go ahead; empty when it may.
QString ReplacementRefusal(const QString &oldFile, const QString &dropped, const QString &newName);

struct TReplaceOutcome {
    bool replaced = false;   // the new file is in place under newName
    bool oldRemoved = false; // the old file is gone (replaced in place, or deleted after the copy)
    QString error;           // what went wrong; a replaced file may still carry one (old file kept)
};

// Performs a replacement that ReplacementRefusal allowed. With moveSource the dropped file is
// deleted once the new one is in place.
TReplaceOutcome ReplaceFileKeepingTags(const QString &oldFile, const QString &dropped, const QString &newName,
                                       const TCarriedTags &carried, bool moveSource);

// The same for a file with a row in db: the row leaves the catalogue with the old file. The
// journal of file operations (TFileOpJournal) holds that plan, with the hidden copy on its way,
// until the row is gone, so that the next start after a process that died midway removes the
// row of a file it replaced and the copy it left.
TReplaceOutcome ReplaceCataloguedFileKeepingTags(TdmSqlite &db, const QString &oldFile, const QString &dropped,
                                                 const QString &newName, const TCarriedTags &carried, bool moveSource);
