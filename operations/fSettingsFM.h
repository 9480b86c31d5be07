#pragma once
// The settings dialog: edits the options of Settings, the aggressive mode and the eight
// user-defined items. OK stores everything only when the seconds and shortcut fields are valid;
// an invalid field is flashed on its tab. The cache, wipe, colour-scheme and version-check
// buttons act at once and are not undone by Cancel.

#include "operations/uCheckVersionThread.h"
#include "operations/uDialogPlacement.h"

#include <QDialog>
#include <QTimer>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

struct TUserItemRect {
    QLineEdit *editCaption = nullptr;
    QLineEdit *editUrl = nullptr;
    QLineEdit *editIcon = nullptr; // the icon's file name only
    QLineEdit *editShortCut = nullptr;
    QToolButton *sbSelectIcon = nullptr;
    QToolButton *sbSelectDefautlUrl = nullptr;
    QToolButton *sbClear = nullptr;
    QString FullIconFilename;
};

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int UserItemRows = 8;

    explicit TSettingsForm(QWidget *owner);
    ~TSettingsForm() override;

    // Shows the dialog modally and returns its result. While a message-dialog responder is set
    // (tests), the dialog is not shown: the responder answers for it, and mrOk runs OK.
    static int ShowModal(QWidget *owner);

    // The OK button: checks, then stores. Leaves the dialog open when a check fails.
    void btOKClick();
    // Delete button of row `row` (0 to 7): the rows below move up, the last is emptied.
    void ClearUserItemClick(int row);
    // The rows whose icon does not come from the icons folder get a copy there. Returns the
    // icons that could not be copied (a file of that name exists, or the copy failed).
    QStringList CopyIconsToIconsFolder();

    bool DataChanged() const { return FDataChanged; }
    // The control being flashed, none once the flashing ended.
    QWidget *FlashingControl() const { return FFlashControl; }

    QTabWidget *tabs = nullptr;
    QWidget *tsAnalysis = nullptr, *tsDisplay = nullptr, *tsDetectChangedFiles = nullptr, *tsStartup = nullptr,
            *tsPlaylists = nullptr, *tsReplay = nullptr, *tsUserButtons = nullptr;
    QCheckBox *cAggressiveMode = nullptr, *CAllowCutoff = nullptr, *CReportSilence = nullptr,
              *cAnalyzeEntireFile = nullptr, *CAnalyzeClipping = nullptr, *cShowStats = nullptr;
    QSpinBox *sCutoff = nullptr, *sClipLevel = nullptr;
    QLineEdit *sSilence = nullptr, *sFadeOut = nullptr;
    QLabel *LabelSongEnd = nullptr, *LabelSeconds2 = nullptr, *lClippingTolerance = nullptr;
    QCheckBox *cShowTracksFromSubfolder = nullptr, *cCheckExistance = nullptr, *cShowFileCount = nullptr,
              *cSwapDeleteHotkey = nullptr, *cAllowOverwriteFiles = nullptr, *cShowCoverart = nullptr,
              *cHideTreeview = nullptr;
    QSpinBox *edtSpectrumWidth = nullptr, *edtSpectrumHeight = nullptr, *edtSpectrumFontSize = nullptr,
             *edtSpectrumDuration = nullptr;
    QRadioButton *cUseTimestamp = nullptr, *cUseMD5Checksum = nullptr, *cUseNone = nullptr;
    QCheckBox *cClearOnStartup = nullptr, *cClearOnDND = nullptr, *cDisableAutoVersionCheck = nullptr;
    QComboBox *cPlaylistFormat = nullptr;
    QCheckBox *cUseCrossfading = nullptr, *cPlayNextSong = nullptr, *cDisableHotkeys = nullptr;
    std::array<TUserItemRect, UserItemRows> FUserButtons;
    QComboBox *cLanguage = nullptr, *cAudioDevice = nullptr;
    QLabel *LabelCountry = nullptr;
    QPushButton *btClearCache = nullptr, *btSelectColorScheme = nullptr, *bTWipeDatabase = nullptr,
                *btnCheckNewVersion = nullptr, *btOK = nullptr, *btCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // Overridden by tests in place of the file dialogs.
    virtual QString ChooseIconFile(const QString &start);
    virtual QString ChooseDefaultUrl(const QString &current);

private:
    QWidget *buildAnalysisTab();
    QWidget *buildDisplayTab();
    QWidget *buildDetectChangesTab();
    QWidget *buildStartupTab();
    QWidget *buildPlaylistsTab();
    QWidget *buildReplayTab();
    QWidget *buildUserButtonsTab();
    void FillLanguageList();
    void FillAudioDevices();
    void ShowOptions();
    void InitUserItemRows();
    void SelectIconClick(int row);
    void SelectDefaultUrlClick(int row);
    void SaveUserDefinedItems();
    void UpdateClippingControls();
    void UpdateFadeOutControls();
    void SetDataChanged();
    void watchEdits(QWidget *control);

    bool ValidateSilence();
    bool ValidateFadeOut();
    bool ValidateShortcuts();
    void FlashControl(QWidget *control);
    void FlashControlTimerTimer();
    // The OK steps after the checks; false when a check failed.
    bool storeOptions();

    void btClearCacheClick();
    void bTWipeDatabaseClick();
    void btnCheckNewVersionClick();
    void OnNewVersionAvailable();
    void OnNoNewVersion();

    TDialogPlacement FPlacement;
    bool FDataChanged = false;
    QStringList FLanguageFiles;
    std::shared_ptr<TCheckVersionThread> FCheckVersionThread;
    QTimer EnableClippingTimer;
    QTimer FlashControlTimer;
    QWidget *FFlashControl = nullptr;
    QWidget *FFlashTab = nullptr;
    int FFlashTicks = 0;
};
