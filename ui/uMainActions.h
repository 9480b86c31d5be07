#pragma once
// Every command of the main window as an action, with its catalogue text, hint, icon and
// shortcuts. Toolbar buttons, menu items and keys only point at these actions.
//
// An action is enabled only once a handler is bound to it (bind): a command that is not there
// yet stays disabled whatever the enabling rules of the window say.

#include <QAction>
#include <QObject>

#include <array>
#include <functional>
#include <vector>

class TMainActions : public QObject {
    Q_OBJECT
public:
    explicit TMainActions(QObject *parent);

    // ActionListToolbar
    QAction *acImport, *acSpectrum, *acDelete, *acSave, *acShowFake, *acShowUnanalyzed, *acShowOK, *acShowCorrupted,
        *acAmazon, *acITunes, *acSettings, *acAbout, *acExit, *acRemoveFromDB, *acSaveToPlaylist, *acExportToFile,
        *acCopyToDirectory, *acMoveToDirectory, *acOpenWithWindowsExplorer, *acSaveSpectrum, *acInsertRealToBeginning,
        *acInsertFakeToBeginning, *acAppendRealToEnd, *acAppendFakeToEnd, *acRemoveAllMarkers, *acInsertComment,
        *acAppendComment, *acReplace, *acSelectColumns, *acAutosizeListview, *acShowFolderInTree, *acRefreshFolder,
        *acRefreshSelected, *acRefresh, *acExpandNode, *acCollapseNode, *acSearch, *acMarkAsFalsePositive, *acSelectAll,
        *acReplayGain, *acPrecalcSpectrum, *acPrevImage, *acNextimage, *acUndock;
    std::array<QAction *, 8> acUser;
    // ActionListPlayer
    QAction *acPlayPause, *acStop, *acPrev, *acNext;

    // Every action, in the order of the table.
    const std::vector<QAction *> &all() const { return FAll; }
    // Connects the command and lets the enabling rules switch the action on. A command that
    // changes files or rows runs only while the catalogue takes changes (CatalogueTakesChanges).
    void bind(QAction *action, std::function<void()> handler);
    // Whether the action's command changes files or catalogue rows.
    bool changesCatalogue(const QAction *action) const;
    bool isBound(const QAction *action) const;
    // Enables the action when the rule allows it and a command is bound to it.
    void setAllowed(QAction *action, bool allowed);

    // Captions and hints from the catalogue (again after a language change).
    void translate();
    // The keys of the window; the two delete keys swap with swapDeleteHotkey, the player keys
    // are left out with disablePlayerHotkeys.
    void initShortcuts(bool swapDeleteHotkey, bool disablePlayerHotkeys);

private:
    std::vector<QAction *> FAll;
};
