#pragma once
// The main window: it owns the database module, the options, the file index and everything the
// window shows, builds them in a fixed order when created, loads the catalogue once it is on
// screen, stores the user's layout when closed and tears everything down, each step guarded on
// its own. It also answers the row and selection queries of the commands, which see it only
// through IMainWindow.

#include "core/uFileInfo.h"
#include "core/uFileInfoManager.h"
#include "ui/uFileGrid.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uMainWindow.h"
#include "ui/uPreparedRows.h"
#include "ui/uShutdownDrain.h"
#include "ui/uVisibilityFilter.h"

#include <QMainWindow>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;
class TCoverPanel;
class TdmSqlite;
class TFileGrid;
class TFileInfoManager;
class TFilterPass;
class TGridRefill;
class TRecordRemoval;
class TFolderTreePanel;
class TImportCommand;
class TSpectrogramExport;
class TMainActions;
class TPlayerBar;
class TProgressFooter;
class TSearchBox;
class TSettings;
class TBassAccess;
class TCatalogueLoad;
class TUserButtons;

class TMainForm : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    static constexpr int StartupDelayMs = 25;
    static constexpr int LoadProgressMs = 250;
    static constexpr int ErrorBoxDelayMs = 100;
    static constexpr int DefaultTreeWidth = 225;
    static constexpr int MinTreeWidth = 80;
    static constexpr int SearchDelayMs = 200;
    // How long closing lets background work end before freeing what it uses.
    static constexpr std::chrono::milliseconds ShutdownDrainTimeout{10000};

    // The creation sequence. Raises when the database cannot be opened or brought up to date
    // (EDatabaseAbandoned when the user declined to recreate a damaged one).
    explicit TMainForm(QWidget *parent = nullptr);
    // The destroy sequence.
    ~TMainForm() override;

    QWidget &widget() override { return *this; }

    // ---- the catalogue in the grid ----
    // Reloads every record from the database on a worker, while the window stays alive with
    // the count in the footer; then the new index is taken over, tree and grid are filtered and
    // filled, and then runs. A request while a load runs is served by a load after it.
    void ReloadData(const QString &folder, std::function<void()> then = {}) override;
    void RemoveRecords(TMusicFileList gone) override;
    // Whether a load of the catalogue runs.
    bool isReloading() const { return FLoad != nullptr; }
    // One filter pass over the index, then the grid refilled for the folder.
    void ApplyFilterAndSearch(bool setFocus, const QString &folder);
    // The same for the folder the tree keeps selected, over a large index in slices between
    // which the window stays usable; tree and grid change when the pass is done. A later pass
    // replaces one still running.
    void ApplyFilterAndSearchInSlices(bool setFocus);
    // Fills the rows with the visible files of the folder (empty: every visible file). Many
    // rows are gathered and sorted while the window stays usable, and show when ready.
    void FillFileList(const QString &folder);
    // Whether a filter pass runs, rows are being made ready for the grid or removed records
    // taken out of the index.
    bool isRefilling() const;
    // The search box emptied and the filter pass run without a search.
    void ClearSearch();
    // Whether the search box holds a search.
    bool hasSearch() const;
    // After a change of the language file: texts, column headers and menus in the new language.
    void ReloadLanguage();

    // ---- row and selection queries of the commands ----
    // The record of the row current row + offset; none outside the rows.
    IMusicFileInfo GetCurrentFileInfo(int offset = 0) const override;
    // With onlySelected the selected rows' records in row order, else every row's.
    TMusicFileList CollectSelectedFiles(bool onlySelected, bool ignoreTree) const override;
    TMusicFileList GetSelectedFiles(bool ignoreTree = false) const override;
    // The first unselected row after the current one, else the nearest before it; empty when none.
    QString GetNextUnselectedFileName() const override;
    void SelectCurrentRowOnly() override;
    // Makes the first row of exactly that file current (row 0 when none has it) and selects it.
    void SelectFileInGrid(const QString &filename) override;
    // The index's own list of every record.
    const TMusicFileList &GetAllFiles() const override;
    // The visible rows (in row order) whose verdict class is asked for: isOK the analysed files
    // that are neither fake nor corrupted, isFake, isCorrupted, isUnanalyzed those classes; with
    // OnlyProcessed only processed files unless getSelected; with getSelected only selected rows.
    TMusicFileList GetVisibleFiles(bool getSelected, bool isOK, bool isFake, bool isCorrupted, bool isUnanalyzed,
                                   bool OnlyProcessed) const override;

    // ---- commands ----
    void acAutosizeListviewExecute();
    // The settings dialog, and applying what it changed.
    void acSettingsExecute();
    void acSelectAllExecute();
    void acSearchExecute();
    void acShowFolderInTreeExecute();
    void acExpandNodeExecute(bool expand);

    // ---- the window around long operations ----
    void DisableControls();
    void EnableControls();
    void UpdateActions() override;
    void UpdateRefreshActions() override;
    // The footer with its progress part; lets pending events run once.
    void ShowProgressPanel() override;
    void HideProgressPanel() override;
    // The cancel flag of the running import or batch operation.
    bool Cancelled() const override;
    void setCancelled(bool value) override;
    // Stops playback of the file before it is deleted, moved or renamed.
    void StopIfPlaying(const QString &fileName) override;
    // Background work that closing must end before it frees the index and the engine.
    void AddShutdownWork(TShutdownDrain::TWork work) override { FShutdownDrain.add(std::move(work)); }
    bool Importing() const override;
    bool ExportingSpectrograms() const override;

    // ---- filter switches ----
    const TFilterSwitches &filterSwitches() const { return FFilter; }
    void setShowFake(bool value);
    void setShowCorrupted(bool value);
    void setShowUnalayzed(bool value);
    void setShowOK(bool value);

    // ---- handlers ----
    // Logs an exception that escaped an event handler and shows it 100 ms after the last one.
    void OnAppException(QObject *sender, const std::exception &e);

    // Parts of the window, for the commands built on it.
    TMainActions &actions() const override { return *FActions; }
    TFileGrid *ListView() const override { return FGrid; }
    TFolderTreePanel *TreeView() const override { return FTree; }
    TSearchBox *SearchBox() const { return FSearch; }
    TProgressFooter *Footer() const override { return FFooter; }
    TImportCommand &importCommand() const override { return *FImport; }
    TSpectrogramExport &spectrogramExport() const { return *FSpectrogramExport; }
    TFileInfoManager *fim() const override { return FIndex.get(); }
    TPlayerBar *Player() const { return FPlayer; }
    TCoverPanel *CoverPanel() const { return FCoverPanel; }
    TBassAccess *AudioEngine() const { return FBass.get(); }
    TUserButtons &UserButtons() const { return *FUserButtons; }
    QTimer &TimerLoadData() { return FTimerLoadData; }
    bool isLoading() const { return FIsLoading; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildWindow();
    void BindCommands();
    void InitDatabase();
    void FormCreate();
    void TimerLoadDataTimer();
    void StartLoad();
    void ShowLoadProgress();
    // Lets go of the index at close: grid and tree first, so that none of them frees records.
    void ReleaseIndex();
    void AutosizeColumnsOnce(const std::optional<TColumnSizing> &measured);
    void DelayedShoweErrorTimerTimer();
    void FormCloseQuery();
    // The session's folder, filters and window layout into the settings rows.
    void StoreSession();
    // StoreSession, or the user is told in words what the catalogue could not store and why.
    void StoreSessionOrTell();
    void FormDestroy();
    void ShowFilterSwitch(QAction *action, bool value);
    bool treeHasFocus() const;
    void TreeViewChange();
    // Called as a filter pass starts: remembers the tree's folder when a search begins.
    // The search box's terms for a filter pass, made ready once; also notes whether a search runs.
    struct TSearchTerms {
        bool searching = false;
        QStringList terms;
        QStringList fields;
        bool operator==(const TSearchTerms &) const = default;
    };
    TSearchTerms CurrentSearchTerms() const;
    TSearchTerms BeginFilterPass();
    // Which records the grid lists: the visible ones of a folder (with its subfolders).
    struct TRowsQuery {
        QString folder;
        bool includeSubFolders = false;
        bool operator==(const TRowsQuery &) const = default;
    };
    TRowsQuery RowsQueryFor(const QString &folder) const;
    // The folder the grid is filled for after a filter pass, as far as it is known beforehand.
    QString FolderToShow() const;
    // Rows made ready for a query before the grid is filled.
    struct TReadyRows {
        TRowsQuery query;
        TPreparedRows rows;
    };
    void FillFileList(const QString &folder, TReadyRows *ready);
    // Tree and grid after the visibility of the records changed.
    void ShowFilterResult(bool setFocus, const QString &folder);
    // The grid after the tree was rebuilt (node: the tree's node to select, none without tree).
    void ShowFilteredRows(bool setFocus, const QString &folder, QTreeWidgetItem *node, TReadyRows *ready);
    bool treeShown() const;
    // The tree shows the folder of the current file when it is keptFile, the file that was
    // current before the grid was filled again.
    void FollowCurrentFolderInTree(const QString &keptFile);
    // How the folder tree shows its folders.
    struct TTreeShape {
        bool showCount = false;
        bool countSubfolders = false;
        QString rootText;
        bool operator==(const TTreeShape &) const = default;
    };
    // None while the tree is not shown.
    std::optional<TTreeShape> TreeShapeNow() const;
    // The first filter pass over a loaded index, made on the load's worker with the switches
    // and search that were set when the load began, and the grid's rows for the folder shown.
    struct TPreparedFilter {
        TFilterSwitches switches;
        TSearchTerms search;
        TDirectoryList folders;
        TRowsQuery query;
        std::optional<TRowsGathering> gathering; // taken by the worker
        std::optional<TReadyRows> rows;
        // The columns to size once the catalogue is loaded, measured by the worker.
        std::optional<TColumnSizing> columnSizing;
        // The folder tree of the visible folders as it is to show them (none without a tree).
        std::optional<TTreeShape> treeShape;
        std::optional<TFolderTreePanel::TNodes> tree;
    };
    // Takes a freshly loaded index over, filtered as the worker did it; when switches or search
    // changed meanwhile it is filtered again first.
    void LoadFinished(std::unique_ptr<TFileInfoManager> index, std::exception_ptr failure, TPreparedFilter &prepared);
    std::shared_ptr<TPreparedFilter> NewPreparedFilter(TRowsQuery query) const;
    // The pass and the rows of the prepared query over an index no other thread touches; stops
    // between its steps, and in the sort, once cancelled (when given) turns true.
    static void PrepareFilter(TFileInfoManager &index, TPreparedFilter &prepared,
                              const std::atomic<bool> *cancelled = nullptr);
    // Filters a loaded index again on a worker with the present switches and search, then
    // hands it to LoadFinished.
    void PrepareFilterAgain(std::unique_ptr<TFileInfoManager> index, TRowsQuery query);
    // Shows a loaded index filtered with the present switches and search.
    void ShowLoadedIndex(const QString &folder, TPreparedFilter &prepared);
    // The tree of a loaded index, as the worker made it unless the tree's shape changed
    // meanwhile; returns the node to select (none without a tree).
    QTreeWidgetItem *ShowLoadedTree(TPreparedFilter &prepared);
    void NoteSearchState(bool searching);
    void BuildContextMenus();

    // Steps of creation, the settings dialog and closing that hand over to the window's parts.
    void TranslateUI();
    void InitPlayerImages();
    void InitCoverPanel();
    void UpdateTreeVisibility();
    void InitAudioEngine();
    void LoadUserButtonIcons();
    void InitUserButtons();
    void QuerySaveCoverChanges();
    void InitShortcuts();
    void LoadSpectrogramColours();
    void LoadLanguage();
    void SaveColumnLayout();

    std::unique_ptr<TdmSqlite> FDatabase;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TFileInfoManager> FIndex;
    std::unique_ptr<TBassAccess> FBass;

    TMainActions *FActions = nullptr;
    QToolBar *ToolBar1 = nullptr;
    TSearchBox *FSearch = nullptr;
    QWidget *PanelBottomOuter = nullptr;
    QSplitter *Splitter1 = nullptr;
    QSplitter *SplitterImages = nullptr;
    TFolderTreePanel *FTree = nullptr;
    TFileGrid *FGrid = nullptr;
    TCoverPanel *FCoverPanel = nullptr;
    TPlayerBar *FPlayer = nullptr;
    TProgressFooter *FFooter = nullptr;
    TUserButtons *FUserButtons = nullptr;
    std::unique_ptr<TImportCommand> FImport;
    std::unique_ptr<TSpectrogramExport> FSpectrogramExport;
    QMenu *PopupMenuListView = nullptr;
    QMenu *PopupMenuTree = nullptr;
    QMenu *PopupMenuLvHeader = nullptr;
    QMenu *mnRenameFilesList = nullptr;
    QMenu *mnRenameFilesTree = nullptr;

    // A ReloadData request: the folder to show, and what runs once the load is applied.
    struct TReloadRequest {
        QString folder;
        std::function<void()> then;
    };
    std::unique_ptr<TCatalogueLoad> FLoad;
    std::vector<TReloadRequest> FServedReloads;  // by the running load
    std::vector<TReloadRequest> FWaitingReloads; // by the next load
    qint64 FChangesAtLoadStart = 0;
    bool FLoadShowsFooter = false;
    QTimer FLoadProgressTimer;

    QTimer FTimerLoadData;
    QTimer FTimerSearch;
    QTimer FDelayedShoweErrorTimer;
    QString FDelayedErrorMessage;
    TShutdownDrain FShutdownDrain;
    TFilterSwitches FFilter;
    TFilterPass *FFilterPass = nullptr;
    TGridRefill *FRefill = nullptr;
    TRecordRemoval *FRemoval = nullptr;
    QString FCurrentFolder;
    bool FFirst = true;
    bool FIsLoading = false;
    // Whether the last filter pass had a search, and the tree folder selected before it began.
    bool FSearchActive = false;
    QString FFolderBeforeSearch;
    bool FAutosizeListView = true;
    bool FClosed = false;
    // Filters a loaded index again when the filter changed while it loaded; last, so that it
    // ends before anything its work hands back to.
    QThreadPool FPrepareWorker;
};
