#pragma once
// The commit wizard: the user chooses which fake, corrupted and unanalysed files to handle
// (all, shown or selected ones) and what to do with each category (rename with a marker, copy
// or move to a folder, save a playlist), confirms a summary, and the run (TCommitRun) does it.
// The options are kept in the settings section "Settings\Apply".

#include "core/uFileInfo.h"
#include "operations/uCommitRun.h"
#include "operations/uDialogPlacement.h"

#include <QColor>
#include <QDialog>

#include <array>
#include <memory>

class ICommitHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TMarkerTool;

class TCommitForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int PageCount = 6;
    static constexpr int ProgressPage = 5;
    static constexpr int ClientWidth = 740;
    static constexpr int ClientHeight = 480;

    // Classifies the host's records into the three scopes and loads the stored options.
    explicit TCommitForm(ICommitHost &host, QWidget *owner = nullptr);
    ~TCommitForm() override;

    // The save command: shows the wizard modally, then reloads the catalogue whatever the result.
    static int Execute(ICommitHost &host, QWidget *owner);

    // The section of the stored options.
    static QString SettingsSection();
    // The last name of a folder: "/music/Fakes/" gives "Fakes", the root an empty text.
    static QString FolderDisplayName(const QString &folder);

    int ActivePageIndex() const { return FActivePageIndex; }
    bool IsTabEnabled(int page) const { return FTabEnabled[page]; }
    QWidget *Panel(int page) const { return FPanels[page]; }
    // The three lists of the chosen scope.
    const TMusicFileList &GetScopeFakes() const;
    const TMusicFileList &GetScopeCorrupted() const;
    const TMusicFileList &GetScopeUnanalyzed() const;
    // The confirmation text of Start and its number of tasks.
    QString BuildSummary(int &taskCount) const;
    QString FormatScopeCounts(const TCommitLists &lists) const;

    void SetActivePage(int index);
    void ScheduleUpdateControls();
    void UpdateControls();
    void UpdateCaptions();
    // A press on a page panel: disabled option controls under the point switch themselves on.
    void FormMouseDown(QWidget *panel, const QPoint &pos);

    // Navigator, bottom bar, the scope and marker choices.
    QPushButton *btSelection, *btOptions, *btFakes, *btCorrupted, *btUnanalyzed;
    QPushButton *btPrev, *btNext, *btStart, *btCancel;
    QLabel *LabelHeader, *LabelSubheader, *LabelProgress, *LabelOpt1, *LabelOpt2, *LabelOpt3;
    QProgressBar *ProgressBar1;
    QRadioButton *rProcessAll, *rProcessVisible, *rProcessSelected, *cMarkerAtEnd, *cMarkerAtBegin;
    // The category pages.
    QCheckBox *cProcessFakes, *cRenameFake1, *cRenameFake2, *cCopyFake, *cMoveFake, *cSaveFakePlaylist;
    QLineEdit *sCopyFakeDestination, *sMoveFakeDestination, *sFakePlaylist;
    QPushButton *btSelectCopyFake, *btSelectMoveFake, *BtSelectPlaylistFake;
    QCheckBox *cProcessCorrupted, *cRenameCorrupted, *cCopyCorrupted, *cMoveCorrupted, *cSaveCorruptedPlaylist;
    QLineEdit *sCopyCorruptedDestination, *sMoveCorruptedDestination, *sCorruptedPlaylist;
    QPushButton *btSelectCopyCorrupted, *btSelectMoveCorrupted, *btSelectPlaylistCorrupted;
    QCheckBox *cProcessUnanalyzed, *cRenameUnanalyzed, *cCopyUnanalyzed, *cMoveUnanalyzed, *cSaveUnanalyzedPlaylist;
    QLineEdit *sCopyUnanalyzedDestination, *sMoveUnanalyzedDestination, *sUnanalyzedPlaylist;
    QPushButton *btSelectCopyUnanalyzed, *btSelectMoveUnanalyzed, *btSelectPlaylistUnanalyzed;

    // The text colour of a target that cannot be used.
    static QColor WarningColor() { return QColor(204, 128, 42); }

public slots:
    void done(int result) override;
    void reject() override;

protected:
    // The pickers; tests replace them. An empty result means the user cancelled.
    virtual QString ChooseFolder(const QString &caption, const QString &startFolder);
    virtual QString ChoosePlaylistFile(const QString &current);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The controls and stored keys of one category page.
    struct TCategory {
        int page;
        QCheckBox *process, *rename, *renameReal; // renameReal: the fakes' real-bitrate box only
        QCheckBox *copy, *move, *playlist;
        QLineEdit *copyTarget, *moveTarget, *playlistTarget;
        QPushButton *selectCopy, *selectMove, *selectPlaylist;
        const char *processKey, *renameKey, *renameRealKey, *copyKey, *moveKey, *playlistKey;
        const char *copyTargetKey, *moveTargetKey, *playlistTargetKey;
        bool renameDefault;
        const char *countKey1, *countKeyN;
    };

    void BuildWindow();
    QWidget *BuildNavigator();
    QWidget *BuildScopePage();
    QWidget *BuildOptionsPage();
    QWidget *BuildCategoryPage(TCategory &category);
    QWidget *BuildProgressPage();
    void ConnectCategory(TCategory &category);
    void ShowPage(int index);
    void LoadSettings();
    void FormSaveState();
    void ClassifyScopes();
    const TMusicFileList &ScopeList(int categoryIndex) const;
    bool IsActive(const TCategory &category, int categoryIndex) const;
    bool IsRenaming(const TCategory &category) const;
    void SelectFolder(QLineEdit *field, QCheckBox *box);
    void SelectPlaylistFile(QLineEdit *field, QCheckBox *box);
    // Checking either box of an exclusive pair clears the other; the cleared box does not react
    // in turn.
    void ExcludeEachOther(QCheckBox *first, QCheckBox *second);
    void NextPage();
    void PrevPage();
    void btStartClick();
    TCommitOptions CollectOptions() const;
    QString CategoryCountText(int categoryIndex, qsizetype count) const;
    void SetTargetColor(QLineEdit *field, bool bad);

    ICommitHost &FHost;
    std::unique_ptr<TMarkerTool> FMarkerTool;
    std::array<QWidget *, PageCount> FPanels{};
    std::array<bool, PageCount> FTabEnabled{};
    std::array<TCategory, 3> FCategories{};
    TCommitLists FAll, FVisible, FSelected;
    QTimer *TimerEnableButtons;
    QString FLogfile;
    bool FOverwriteFiles = false;
    bool FIsInitializing = true;
    bool FIsChanging = false;
    TDialogPlacement FPlacement;
    bool FRunning = false;
    bool FStateSaved = false;
    int FActivePageIndex = 0;
};
