#pragma once
// A list of file names in a report box (failed deletions, files an import left out), kept short
// enough for a box on any screen.

#include <QString>
#include <QStringList>

// Each name followed by CR LF: every one up to 9, else the first 8 and a line saying how many
// more.
QString FormatNameList(const QStringList &names);
