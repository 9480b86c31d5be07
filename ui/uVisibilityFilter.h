#pragma once
// Which records the tree counts and the grid lists, by the four filter switches of the toolbar.

#include "core/uFileInfo.h"
#include "core/uFileInfoManager.h"

#include <QStringList>

struct TFilterSwitches {
    bool showFake = true;
    bool showCorrupted = true;
    bool showUnanalyzed = true;
    bool showOK = true;
    bool operator==(const TFilterSwitches &) const = default;
};

// Whether the switches let the record through: fakes, corrupted files, files without an
// analysis (never processed ones too) and analysed files that are neither fake nor corrupted
// each by their own switch. A file marked as a false positive is neither fake nor corrupted.
bool PassesFilterSwitches(const TMusicFileInfo &fi, const TFilterSwitches &switches);
// Sets isVisible of every record: the switches let it through and, with a search, it matches
// the search's terms (see uSearchFilter.h). Returns the number of visible records. folders,
// when given, gathers the visible records by folder on the way.
int ApplyVisibilityFilter(const TMusicFileList &records, const TFilterSwitches &switches, bool hasSearch = false,
                          const QStringList &terms = {}, const QStringList &fields = {},
                          TVisibleFolders *folders = nullptr);
