#pragma once
// The start's check of the records that rewrites in place of a killed process left in the
// record folder (RewriteNote.h). A file is put back from its record only when it is still the
// file the record was made for (found by the noted path, its device, inode and time of making)
// and its content is provably the save's old content, its new content or a block-wise mix of
// the two. Anything else is left as it is, the copy is kept under its visible name, and the
// user is told which file and which copy: the file changed or replaced since, or gone from its
// place (its folder renamed, its disk away), when it may be damaged wherever it is now. Such a
// record keeps its note until the user has been told (ForgetToldRewrites); that of a file not
// found keeps it until the file is there again, on its file system even when that comes back
// through another device, or until the user drops it.

#include <QList>
#include <QString>

struct TRewriteFinding {
    enum class TKind {
        ChangedSince, // another program changed the file since: left as it was found
        Replaced,     // another file has the name now: left as it was found
        NotFound,     // the file is not where it was: wherever it is, it may be damaged
        CopyDamaged,  // the file is half written and its copy no longer holds the old content
        NotPutBack,   // the file is half written and could not be put back: tried again next start
    };
    TKind kind = TKind::ChangedSince;
    QString file;         // the file the save was writing
    QString copy;         // the copy of the old content, under its visible name
    qint64 copyFrom = 0;  // the copy holds the old content from this byte on; 0: the whole file
    qint64 savedAtMs = 0; // when the cut-short save began to write, in ms since the epoch
    QString reason;       // why a file could not be put back, in the system's words
};

struct TRewriteRecovery {
    int restored = 0;  // files put back as they were before a killed rewrite
    int foundOld = 0;  // files the rewrite had not changed yet, or had put back already
    int foundNew = 0;  // files the rewrite had written completely
    int leftAlone = 0; // files changed, replaced or out of reach since: never written
    QList<TRewriteFinding> toTell;
};

// The check, before any save of this process. Records whose save still runs (its process holds
// the record locked) are left to it.
TRewriteRecovery RecoverInterruptedRewrites();

// What becomes of the records of files not found, once the user has been told of them.
enum class TNotFoundRecords {
    KeepLooking, // looked for at every start, and the file put back once it is there again
    Drop,        // plain copies under the names told, as the other findings
};

// After the user has been told of recovery's findings: their records give up their notes and
// stay as plain copies under the names told, except those tried again at the next start (files
// that could not be put back, and files not found unless dropped).
void ForgetToldRewrites(const TRewriteRecovery &recovery, TNotFoundRecords notFound);
