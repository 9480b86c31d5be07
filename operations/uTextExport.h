#pragma once
// The text export of the grid: a header line of column captions, then one line per file, each
// field followed by the separator (TAB for text, ";" for CSV), lines ended by CR LF; UTF-8 with
// a byte-order mark when playlists are UTF-8, else UTF-16 LE with a byte-order mark. Both types
// are opened in spreadsheets, so no cell may start a formula.

#include "core/uFileInfo.h"

#include <QString>

#include <utility>
#include <vector>

// (caption, grid column id) in output order.
using TExportColumns = std::vector<std::pair<QString, int>>;

// A field that holds the separator, a double quote or a line break is quoted, inner quotes
// doubled, so that the file reads back as the same table.
QString QuoteField(const QString &field, QChar separator);

// A spreadsheet opening the export takes a cell that begins with "=", "+", "-", "@", a tab or a
// carriage return for a formula: such a cell gets a leading apostrophe, which shows the text as
// it is. A plain number ("-1", "-3.2000") stays a number.
QString NeutraliseFormula(const QString &field);

// The exported text of one grid column of a file.
QString ExportFieldValue(const TMusicFileInfo &file, int columnId);

// The whole file's text (without byte-order mark).
QString ExportText(const TMusicFileList &files, const TExportColumns &columns, bool semicolon);

// Writes the export beside fileName and puts it in place; raises on failure, leaving an
// earlier file of that name as it was.
void ExportToFile(const TMusicFileList &files, const TExportColumns &columns, const QString &fileName, bool semicolon);
