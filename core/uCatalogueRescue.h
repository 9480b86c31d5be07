#pragma once
// Takes what can still be read of a damaged catalogue file into a new catalogue: the rows of the
// table "title" and those of the settings store. The rows are read through SQLite's b-tree
// first; where it cannot be walked to its end, the file's pages are read directly as well
// (core/uSqlitePages), and the rows found there that the walk did not give are added. A row is
// taken over only when every column holds its declared type and its key is sound: a file name
// that is a full path, a settings key that is not empty. The file's indexes tell which rows
// existed, so that what could not be read is known (core/uRescueReport says it).

#include <QString>
#include <QStringList>

class TSqliteConnection;

struct TRescuedTable {
    int taken = 0;
    // Nothing of the table is lost: its b-tree was read to its end, or the pages read directly
    // hold every row that the table's index names and no damaged cell.
    bool complete = false;
    // Rows the table's index names that could not be read (a lower bound: the index may be
    // damaged too).
    int knownLost = 0;
};

struct TCatalogueRescue {
    TRescuedTable rows;
    TRescuedTable settings;
    // The keys of the settings that the index names and that could not be read.
    QStringList lostSettingKeys;
    // Whether those are all the settings lost: the pages were read whole and every settings
    // cell on them parsed, so that the index is a true account (a file cut short loses index
    // pages too).
    bool lostSettingKeysKnown = false;
    // The folders of the rows that the index names and that could not be read, sorted.
    QStringList lostFolders;
};

// Reads the kept file (never changing it: SQLite reads a copy beside it, and the pages are read
// from a read-only mapping) and writes into the new catalogue open on into, in one transaction.
// Raises when the new catalogue cannot take the rows.
TCatalogueRescue RescueCatalogue(TSqliteConnection &into, const QString &keptFile);
