#pragma once
// What the statistics box after an import reports: the whole catalogue counted by verdict, and
// the files the import had to leave out.

#include "core/uFileInfo.h"

#include <QString>

struct TFileStateCounts {
    int fake = 0;
    int corrupted = 0;
    int unanalysable = 0;
    int notProcessed = 0;
    int ok = 0;

    int total() const { return fake + corrupted + unanalysable + notProcessed + ok; }
};

// Each record counts once, in the first class that applies: fake, corrupted, not processed,
// analysed (ok), else unanalysable (logged with its name).
TFileStateCounts CountFileStates(const TMusicFileList &files);

// The text of the statistics box, lines separated by CR LF.
QString StatisticsText(const TFileStateCounts &counts);

// The lines on the files left out because their names are not valid UTF-8: how many, then the
// names (escaped), up to nine or eight and how many more.
QString SkippedNamesText(const QStringList &skipped);
