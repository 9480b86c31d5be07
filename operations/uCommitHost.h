#pragma once
// What the commit wizard and its run need of the main window, and nothing more: the records,
// stopping playback of a file before it is renamed or moved, the progress footer with its
// cancel flag, and the reload of the catalogue afterwards. The main window implements it;
// tests implement it over a real database.

#include "core/uFileInfo.h"

#include <QString>

class ICommitHost {
public:
    virtual ~ICommitHost() = default;

    // Every record of the file index.
    virtual TMusicFileList GetAllFiles() = 0;
    // The records shown in the grid that match (see the grid's row queries).
    virtual TMusicFileList GetVisibleFiles(bool getSelected, bool isOK, bool isFake, bool isCorrupted,
                                           bool isUnanalyzed, bool OnlyProcessed) = 0;
    // Stops playback when this file is playing, so that the audio engine lets go of it.
    virtual void StopIfPlaying(const QString &fileName) = 0;

    // The progress footer.
    virtual void ShowProgressPanel() = 0;
    virtual void SetProgress(int value, int maximum) = 0;
    virtual void HideProgressPanel() = 0;
    // The cancel flag that the footer's cancel button sets; each batch clears it when it starts.
    virtual bool IsCancelled() const = 0;
    virtual void SetCancelled(bool value) = 0;

    // Reloads every record from the database and rebuilds tree and grid.
    virtual void ReloadData() = 0;
};
