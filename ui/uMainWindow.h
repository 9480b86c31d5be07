#pragma once
// What the window's commands and panels may ask of the main window and change in it: the rows
// and the selection, the window's parts they work with, the footer's progress and cancel flag,
// and the reload of the catalogue. They see this and never the whole window (ui/uMainForm.h),
// so the window can build them without an include circle.

#include "core/uFileInfo.h"
#include "ui/uShutdownDrain.h"

#include <QString>

#include <functional>

class QWidget;
class TFileGrid;
class TFileInfoManager;
class TFolderTreePanel;
class TImportCommand;
class TMainActions;
class TProgressFooter;

class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // The window itself: the parent of dialogs and the context of connections.
    virtual QWidget &widget() = 0;

    // ---- the catalogue ----
    // Reloads every record from the database; then runs. See TMainForm::ReloadData.
    virtual void ReloadData(const QString &folder, std::function<void()> then = {}) = 0;
    // The index's own list of every record.
    virtual const TMusicFileList &GetAllFiles() const = 0;
    // Takes records whose rows have left the catalogue out of the grid at once and out of the
    // index in slices, without reading the catalogue again; tree and grid then show the index as
    // after a filter pass (the folder above, when the tree's folder lost all its rows).
    virtual void RemoveRecords(TMusicFileList gone) = 0;

    // ---- rows and selection ----
    // The record of the row current row + offset; none outside the rows.
    virtual IMusicFileInfo GetCurrentFileInfo(int offset = 0) const = 0;
    // With onlySelected the selected rows' records in row order, else every row's.
    virtual TMusicFileList CollectSelectedFiles(bool onlySelected, bool ignoreTree) const = 0;
    virtual TMusicFileList GetSelectedFiles(bool ignoreTree = false) const = 0;
    // The first unselected row after the current one, else the nearest before it; empty when none.
    virtual QString GetNextUnselectedFileName() const = 0;
    virtual void SelectCurrentRowOnly() = 0;
    // Makes the first row of exactly that file current (row 0 when none has it) and selects it.
    virtual void SelectFileInGrid(const QString &filename) = 0;
    // The visible rows (in row order) of the verdict classes asked for; see TMainForm.
    virtual TMusicFileList GetVisibleFiles(bool getSelected, bool isOK, bool isFake, bool isCorrupted,
                                           bool isUnanalyzed, bool OnlyProcessed) const = 0;

    // ---- the window around long operations ----
    virtual void UpdateActions() = 0;
    virtual void UpdateRefreshActions() = 0;
    // The footer with its progress part; lets pending events run once.
    virtual void ShowProgressPanel() = 0;
    virtual void HideProgressPanel() = 0;
    // The cancel flag of the running import or batch operation.
    virtual bool Cancelled() const = 0;
    virtual void setCancelled(bool value) = 0;
    // Stops playback of the file before it is deleted, moved or renamed.
    virtual void StopIfPlaying(const QString &fileName) = 0;
    // Background work that closing must end before it frees the index and the engine.
    virtual void AddShutdownWork(TShutdownDrain::TWork work) = 0;
    // Whether an import, or a spectrogram export, holds the footer.
    virtual bool Importing() const = 0;
    virtual bool ExportingSpectrograms() const = 0;

    // ---- parts of the window ----
    virtual TMainActions &actions() const = 0;
    virtual TFileGrid *ListView() const = 0;
    virtual TFolderTreePanel *TreeView() const = 0;
    virtual TProgressFooter *Footer() const = 0;
    virtual TImportCommand &importCommand() const = 0;
    virtual TFileInfoManager *fim() const = 0;
};
