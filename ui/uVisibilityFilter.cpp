/*
 * Tests each record against the switches and the optional search, stores the verdict in the record
 * itself and counts those that pass.
 */
#include "ui/uVisibilityFilter.h"

#include "ui/uSearchFilter.h"

bool PassesFilterSwitches(const TMusicFileInfo &fi, const TFilterSwitches &switches)
{
    const bool fake = fi.isFake();
    const bool corrupted = fi.isCorrupted();
    const bool analysed = fi.isAnalyzed();
    // One matching switch is enough: a fake, unanalysed record stays visible with showFake off
    // while showUnanalyzed is on.
    return (switches.showFake && fake) || (switches.showCorrupted && corrupted)
           || (switches.showUnanalyzed && !analysed) || (switches.showOK && !fake && !corrupted && analysed);
}

int ApplyVisibilityFilter(const TMusicFileList &records, const TFilterSwitches &switches, bool hasSearch,
                          const QStringList &terms, const QStringList &fields, TVisibleFolders *folders)
{
    const TSearchMatcher search(terms, fields);
    int visible = 0;
    for (const IMusicFileInfo &fi : records) {
        if (!fi)
            continue;
        // Records the switches reject skip the search match.
        const bool shown = PassesFilterSwitches(*fi, switches) && (!hasSearch || search.matches(*fi));
        // Set for rejected records too, which clears a true left by an earlier run.
        fi->setIsVisible(shown);
        visible += shown ? 1 : 0;
        if (shown && folders)
            folders->add(fi);
    }
    return visible;
}
