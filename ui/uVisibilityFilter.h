#pragma once
// Which records the tree counts and the grid lists, by the four filter switches of the toolbar.

#include "core/uFileInfo.h"

struct TFilterSwitches {
    bool showFake = true;
    bool showCorrupted = true;
    bool showUnanalyzed = true;
    bool showOK = true;
};

// Whether the switches let the record through: fakes, corrupted files, files without an
// analysis (never processed ones too) and analysed files that are neither fake nor corrupted
// each by their own switch. A file marked as a false positive is neither fake nor corrupted.
bool PassesFilterSwitches(const TMusicFileInfo &fi, const TFilterSwitches &switches);
// Sets isVisible of every record; returns the number of visible records.
int ApplyVisibilityFilter(const TMusicFileList &records, const TFilterSwitches &switches);
