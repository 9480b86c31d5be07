#pragma once
// The two questions an import asks for every file: is a listed file imported at all (file
// masks, and the change detection by time stamp and size), and is a file whose tags have just
// been read analysed again (the change detection by MD5). The stored facts the MD5 question
// compares are taken when the file is listed, before the run writes anything to its row: the
// tag job stores the new digest, so a later look-up would always find the file unchanged.

#include "core/uFileInfo.h"

#include <QHash>
#include <QString>
#include <cstdint>

class TImportDecisions {
public:
    using TStoredFacts = QHash<QString, IShortFileInfo>;

    // Starts a run: every earlier listing-time fact is forgotten.
    void Reset(bool refreshAll, const QString &fileTypesMask, const QString &exceptFileTypesMask);
    // The caller's stored facts, keyed by LinguisticUpper of the full file name. While empty,
    // facts are read from the database row.
    void SetExistingFiles(const TStoredFacts &files) { FExistingFiles = files; }

    bool RefreshAll() const { return FRefreshAll; }

    // filedate in days since 1899-12-30 (the listing's time stamp), filesize in bytes.
    bool ShouldProcessFile(const QString &filename, double filedate, std::int64_t filesize);
    bool ShouldAnalyzeFile(const QString &filename);

    // The stored digest is not empty and equals the file's current content digest.
    static bool IsSameMD5(const QString &filename, const QString &storedMd5);

    // The stored facts of a file: the caller's dictionary, else (only when that is empty) the
    // database row; none for a new file.
    IShortFileInfo StoredFacts(const QString &filename) const;

private:
    bool FRefreshAll = false;
    QString FFileTypesMask;
    QString FExceptFileTypesMask;
    TStoredFacts FExistingFiles;
    // Facts as they stood when the file was listed (none: new), for the MD5 question.
    TStoredFacts FListedFacts;
};
