#pragma once
// How the grid shows a record's verdicts: the text colour of a cell, the status icon and the
// hint under the mouse. The colours are text colours meant for a dark background.

#include "core/uFileInfo.h"

#include <QColor>
#include <QString>

namespace GridColors {
inline const QColor Fake{233, 154, 155};
inline const QColor Ok{191, 233, 190};
inline const QColor Warning{246, 217, 107};
inline const QColor Neutral{192, 192, 192};
// Background of a row that is selected but is not the current row.
inline const QColor SelectedRow{70, 70, 70};
} // namespace GridColors

// Indexes of the status icons; siNone draws none.
enum TStatusIcon : int {
    siNone = -1,
    siOk = 0,
    siFake = 1,
    siCorrupted = 2,
    siNotAnalysable = 3,
    siMissing = 4,
    siFalsePositive = 5,
};
inline constexpr int StatusIconCount = 6;

// Text colour of a record's cell in a column; selected cells use the same colours.
QColor GetCellColor(const TMusicFileInfo &fi, int column, bool selected);
// The status icon. With checkExistence, a file known to be missing (`existingStatus` 0) shows
// siMissing whatever its verdict; one not tested yet shows its verdict (the grid asks for the
// test, TExistenceChecks, and draws the row again when the answer comes).
int GetStatusImageIndex(const TMusicFileInfo &fi, bool checkExistence);
// The text after the first "!", trimmed; the text itself without one.
QString StripVerdictPrefix(const QString &text);
// Whether a column shows the verdict hint (status, durations, clipping share, bitrates).
bool ColumnHasVerdictHint(int column);
// The verdict hint of a record: what counts against it, or why it has no verdict, or that it
// looks good (with the verdicts a false-positive mark overrules); empty when nothing applies.
QString VerdictHint(const TMusicFileInfo &fi);
