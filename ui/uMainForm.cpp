#include "ui/uMainForm.h"

#include "ui/uCatalogueGate.h"

#include "core/uFileOpJournal.h"
#include "operations/uExternalServicesAccess.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "ui/uFooterBatch.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBackgroundRelease.h"
#include "core/uCatalogueLoad.h"
#include "core/uFileInfoManager.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uFormat.h"
#include "core/uUiServices.h"
#include "engine/BassAccess.h"
#include "engine/uFileAnalyzer.h"
#include "ui/uApplication.h"
#include "ui/uCoverPanel.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFilterPass.h"
#include "ui/uGridRefill.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uGridEditing.h"
#include "operations/uFormPlacement.h"
#include "ui/uImportCommand.h"
#include "ui/uSpectrogramExport.h"
#include "ui/uCommitCommand.h"
#include "operations/fAboutFM.h"
#include "operations/fSettingsFM.h"
#include "ui/uDataCommands.h"
#include "ui/uFileCommands.h"
#include "ui/uFileDrop.h"
#include "ui/uMainActions.h"
#include "ui/uPlayerBar.h"
#include "ui/uRecordRemoval.h"
#include "ui/uProgressFooter.h"
#include "ui/uSearchBox.h"
#include "ui/uSearchFilter.h"
#include "ui/uSpectrumCommand.h"
#include "ui/uToolbarKeyboard.h"
#include "ui/uUserButtons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const TLogSource kLog(QStringLiteral("TMainForm"));
const QString kSettings = QStringLiteral("Settings");
const QString kClassName = QStringLiteral("TMainForm");

// Runs one step of a sequence on its own: a failure is logged under the caption and goes no
// further.
template <class Fn>
void guarded(const QString &caption, Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        if (!caption.isEmpty())
            TLogger::LogException(kLog.name(), caption, e);
    } catch (...) {
        if (!caption.isEmpty())
            TLogger::LogCurrentException(kLog.name(), caption);
    }
}

// Files that a save in their own place (a hard-linked file, another user's) left half written
// when the process was killed get their old content back from the record kept aside.
TRewriteRecovery putBackInterruptedRewrites()
{
    SetRewriteRecordFolder(UsualRewriteRecordFolder());
    TRewriteRecovery recovery = RecoverInterruptedRewrites();
    if (recovery.restored > 0)
        kLog.info(QStringLiteral("%1 file(s) that a save cut short had begun to change were put back as they were")
                      .arg(recovery.restored));
    return recovery;
}

// What the user reads of a file that the start did not put back: which file, what became of
// it, and where its old content is kept.
QString rewriteFindingText(const TRewriteFinding &finding)
{
    using TKind = TRewriteFinding::TKind;
    const char *key = "MSG_REWRITE_CHANGED_SINCE";
    switch (finding.kind) {
    case TKind::ChangedSince: key = "MSG_REWRITE_CHANGED_SINCE"; break;
    case TKind::Replaced: key = "MSG_REWRITE_REPLACED"; break;
    case TKind::NotFound: key = "MSG_REWRITE_NOT_FOUND"; break;
    case TKind::CopyDamaged: key = "MSG_REWRITE_COPY_DAMAGED"; break;
    case TKind::NotPutBack: key = "MSG_REWRITE_NOT_PUT_BACK"; break;
    }
    const QString began = QLocale().toString(QDateTime::fromMSecsSinceEpoch(finding.savedAtMs), QLocale::ShortFormat);
    const QString what = FormatText(TResourceManager::LoadString(QString::fromLatin1(key)),
                                    {QDir::toNativeSeparators(finding.file), began, finding.reason});
    const QString copy = QDir::toNativeSeparators(finding.copy);
    const QString where =
        finding.copyFrom == 0
            ? FormatText(TResourceManager::LoadString(QStringLiteral("MSG_REWRITE_COPY_WHOLE")), {copy})
            : FormatText(TResourceManager::LoadString(QStringLiteral("MSG_REWRITE_COPY_PART")),
                         {QString::number(finding.copyFrom), copy});
    return what + u' ' + where;
}

// Tells the user, in one box, of every file the start left as it was, and only then lets the
// records give up their notes: a start that ends before leaves them to tell at the next. A file
// not found (its disk not connected) is looked for again at the next starts unless the user
// says no.
void tellRewriteFindings(const TRewriteRecovery &recovery)
{
    QStringList texts;
    bool anyNotFound = false;
    for (const TRewriteFinding &finding : recovery.toTell) {
        texts << rewriteFindingText(finding);
        TLogger::writelogfile(kLog.name(), TLogLevel::WARN, texts.back(), true);
        anyNotFound = anyNotFound || finding.kind == TRewriteFinding::TKind::NotFound;
    }
    if (anyNotFound)
        texts << TResourceManager::LoadString(QStringLiteral("MSG_REWRITE_LOOK_AGAIN"));
    const int answer =
        ShowMessageDialog(texts.join(QStringLiteral("\r\n\r\n")), mtWarning, anyNotFound ? mbYes | mbNo : mbOK);
    ForgetToldRewrites(recovery,
                       anyNotFound && answer != mrNo ? TNotFoundRecords::KeepLooking : TNotFoundRecords::Drop);
}

// Ten thousand nodes take a while to free: a worker frees a tree that is not to be shown.
void releaseUnshownTree(std::optional<TFolderTreePanel::TNodes> &tree)
{
    if (tree)
        ReleaseInBackground(std::make_shared<TFolderTreePanel::TNodes>(std::move(*tree)));
    tree.reset();
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    FTimerLoadData.setSingleShot(true);
    FTimerLoadData.setInterval(StartupDelayMs);
    connect(&FTimerLoadData, &QTimer::timeout, this, &TMainForm::TimerLoadDataTimer);
    FLoadProgressTimer.setInterval(LoadProgressMs);
    connect(&FLoadProgressTimer, &QTimer::timeout, this, &TMainForm::ShowLoadProgress);
    FDelayedShoweErrorTimer.setSingleShot(true);
    FDelayedShoweErrorTimer.setInterval(ErrorBoxDelayMs);
    connect(&FDelayedShoweErrorTimer, &QTimer::timeout, this, &TMainForm::DelayedShoweErrorTimerTimer);
    try {
        FormCreate();
    } catch (...) {
        // Nothing outlives a window that was never made.
        FTimerLoadData.stop();
        if (auto *app = qobject_cast<TQvApplication *>(QCoreApplication::instance()))
            app->setExceptionHandler({});
        Settings = nullptr;
        FSettings.reset();
        FDatabase.reset();
        throw;
    }
}

TMainForm::~TMainForm()
{
    // The application's signals reach the commands through this window; QWidget's destructor
    // still moves the focus, when nothing of the window may run any more.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    if (auto *app = qobject_cast<TQvApplication *>(QCoreApplication::instance()))
        app->setExceptionHandler({});
    FormDestroy();
}

// ---- building the window ----

void TMainForm::BuildWindow()
{
    setObjectName(QStringLiteral("MainForm"));
    FActions = new TMainActions(this);
    for (QAction *action : FActions->all())
        addAction(action); // their keys work wherever the focus is in the window

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const TMainActions &a = *FActions;
    ToolBar1->addAction(a.acImport);
    ToolBar1->addAction(a.acSpectrum);
    ToolBar1->addSeparator();
    ToolBar1->addAction(a.acDelete);
    ToolBar1->addAction(a.acSave);
    ToolBar1->addSeparator();
    ToolBar1->addAction(a.acShowFake);
    ToolBar1->addAction(a.acShowUnanalyzed);
    ToolBar1->addAction(a.acShowOK);
    ToolBar1->addAction(a.acShowCorrupted);
    ToolBar1->addSeparator();
    ToolBar1->addAction(a.acAmazon);
    ToolBar1->addAction(a.acITunes);
    for (QAction *user : a.acUser)
        ToolBar1->addAction(user);
    ToolBar1->addSeparator();
    ToolBar1->addAction(a.acSettings);
    ToolBar1->addAction(a.acAbout);
    ToolBar1->addAction(a.acExit);
    auto *spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(spacer);
    FSearch = new TSearchBox(ToolBar1);
    ToolBar1->addWidget(FSearch);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    new TToolbarKeyboard(*this, *ToolBar1);
    FUserButtons = new TUserButtons(*this, ToolBar1);

    PanelBottomOuter = new QWidget(this);
    PanelBottomOuter->setObjectName(QStringLiteral("PanelBottomOuter"));
    auto *outer = new QVBoxLayout(PanelBottomOuter);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, PanelBottomOuter);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    FTree = new TFolderTreePanel(Splitter1);
    SplitterImages = new QSplitter(Qt::Horizontal, Splitter1);
    SplitterImages->setObjectName(QStringLiteral("SplitterImages"));
    SplitterImages->setChildrenCollapsible(false);
    FGrid = new TFileGrid(SplitterImages);
    FGrid->setObjectName(QStringLiteral("ListView"));
    new TGridEditing(FGrid, FActions->acDelete, FActions->acRemoveFromDB,
                     [this](const QString &fileName) { StopIfPlaying(fileName); });
    FCoverPanel = new TCoverPanel(*this, *SplitterImages);
    SplitterImages->setStretchFactor(0, 1);
    SplitterImages->setStretchFactor(1, 0);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    outer->addWidget(Splitter1, 1);

    FPlayer = new TPlayerBar(*FActions, *FGrid, PanelBottomOuter);
    FPlayer->setFocusFallback(FTree);
    outer->addWidget(FPlayer);
    FFooter = new TProgressFooter(PanelBottomOuter);
    outer->addWidget(FFooter);
    FImport = std::make_unique<TImportCommand>(*this);
    FSpectrogramExport = std::make_unique<TSpectrogramExport>(*this);
    setCentralWidget(PanelBottomOuter);

    connect(FGrid, &TFileGrid::currentRowChanged, this, [this] {
        UpdateActions();
        FCoverPanel->ShowCoverArt();
    });
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });

    FPrepareWorker.setMaxThreadCount(1);
    FFilterPass = new TFilterPass(this);
    FRefill = new TGridRefill(this);
    FRemoval = new TRecordRemoval(this);
    FTimerSearch.setSingleShot(true);
    FTimerSearch.setInterval(SearchDelayMs);
    // Unsaved cover edits are asked about once the typing pauses, before the refilter changes
    // the current row: asked as the box takes the focus, the question would take the letters
    // typed at once, and the box would keep none of them.
    connect(&FTimerSearch, &QTimer::timeout, this, [this] {
        QuerySaveCoverChanges();
        ApplyFilterAndSearchInSlices(false);
    });
    connect(FSearch, &QLineEdit::textEdited, this, [this] { FTimerSearch.start(); });
    // Clearing refilters at once and gives the grid the focus.
    connect(FSearch, &TSearchBox::clearRequested, this, [this] { ClearSearch(); });
    connect(FSearch, &TSearchBox::leaveRequested, this, [this] { FGrid->setFocus(); });
    FSearch->setRowStepHandler([this](int step) {
        const int row = FGrid->currentRow() + step;
        if (FGrid->currentRow() < 0 || row < 0 || row >= FGrid->gridModel()->rowCount())
            return false;
        FGrid->setCurrentIndex(FGrid->gridModel()->index(row, std::max(FGrid->currentIndex().column(), 0)));
        return true;
    });
    BuildContextMenus();
}

void TMainForm::BuildContextMenus()
{
    TMainActions &a = *FActions;
    PopupMenuListView = new QMenu(this);
    PopupMenuListView->setObjectName(QStringLiteral("PopupMenuListView"));
    mnRenameFilesList = new QMenu(this);
    mnRenameFilesList->setObjectName(QStringLiteral("mnRenameFilesList"));
    mnRenameFilesTree = new QMenu(this);
    mnRenameFilesTree->setObjectName(QStringLiteral("mnRenameFilesTree"));
    for (QMenu *markers : {mnRenameFilesList, mnRenameFilesTree})
        markers->addActions({a.acInsertFakeToBeginning, a.acInsertRealToBeginning, a.acAppendFakeToEnd,
                             a.acAppendRealToEnd, a.acRemoveAllMarkers});

    QMenu *grid = PopupMenuListView;
    grid->addActions({a.acOpenWithWindowsExplorer, a.acPlayPause, a.acRefreshSelected});
    grid->addSeparator();
    grid->addActions({a.acSpectrum, a.acSaveSpectrum});
    grid->addSeparator();
    grid->addActions({a.acSaveToPlaylist, a.acExportToFile, a.acCopyToDirectory, a.acMoveToDirectory});
    grid->addMenu(mnRenameFilesList);
    grid->addSeparator();
    grid->addActions({a.acSelectColumns, a.acAutosizeListview, a.acShowFolderInTree});
    grid->addSeparator();
    grid->addAction(a.acMarkAsFalsePositive);
    grid->addSeparator();
    grid->addActions({a.acRemoveFromDB, a.acDelete});

    PopupMenuTree = new QMenu(this);
    PopupMenuTree->setObjectName(QStringLiteral("PopupMenuTree"));
    PopupMenuTree->addActions({a.acRefreshFolder, a.acOpenWithWindowsExplorer, a.acExportToFile});
    PopupMenuTree->addMenu(mnRenameFilesTree);
    PopupMenuTree->addSeparator();
    PopupMenuTree->addActions({a.acExpandNode, a.acCollapseNode});
    PopupMenuTree->addSeparator();
    PopupMenuTree->addActions({a.acRemoveFromDB, a.acDelete});

    PopupMenuLvHeader = new QMenu(this);
    PopupMenuLvHeader->setObjectName(QStringLiteral("PopupMenuLvHeader"));
    PopupMenuLvHeader->addActions({a.acSelectColumns, a.acAutosizeListview});

    // The states are brought up to date whenever a menu opens.
    for (QMenu *menu : {PopupMenuListView, PopupMenuTree})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuListView->popup(FGrid->viewport()->mapToGlobal(pos)); });
    FGrid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuLvHeader->popup(FGrid->horizontalHeader()->mapToGlobal(pos)); });
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuTree->popup(FTree->viewport()->mapToGlobal(pos)); });
}

void TMainForm::BindCommands()
{
    TMainActions &a = *FActions;
    a.bind(a.acExit, [this] { close(); });
    a.bind(a.acSettings, [this] { acSettingsExecute(); });
    a.bind(a.acAbout, [this] {
        TAboutForm about(this);
        about.exec();
    });
    a.bind(a.acAutosizeListview, [this] { acAutosizeListviewExecute(); });
    a.bind(a.acSelectAll, [this] { acSelectAllExecute(); });
    a.bind(a.acRefresh, [this] { ReloadData(QString()); });
    a.bind(a.acSearch, [this] { acSearchExecute(); });
    a.bind(a.acShowFolderInTree, [this] { acShowFolderInTreeExecute(); });
    a.bind(a.acExpandNode, [this] { acExpandNodeExecute(true); });
    a.bind(a.acCollapseNode, [this] { acExpandNodeExecute(false); });
    const auto filterCommand = [this](QAction *action, void (TMainForm::*setter)(bool), bool TFilterSwitches::*flag) {
        FActions->bind(action, [this, setter, flag] {
            (this->*setter)(!(FFilter.*flag));
            ApplyFilterAndSearchInSlices(true);
        });
    };
    filterCommand(a.acShowFake, &TMainForm::setShowFake, &TFilterSwitches::showFake);
    filterCommand(a.acShowCorrupted, &TMainForm::setShowCorrupted, &TFilterSwitches::showCorrupted);
    filterCommand(a.acShowUnanalyzed, &TMainForm::setShowUnalayzed, &TFilterSwitches::showUnanalyzed);
    filterCommand(a.acShowOK, &TMainForm::setShowOK, &TFilterSwitches::showOK);
    BindDataCommands(*this);
    BindCommitCommand(*this);
    BindSpectrumCommand(*this);
    FPlayer->bindCommands();
    BindFileCommands(*this);
    FImport->Bind();
    new TFileDrop(*this);
    FSpectrogramExport->Bind();
    connect(FFooter, &TProgressFooter::cancelClicked, this, [this] {
        TExternalServicesAccess::getInstance().cancelItunesSearch();
        if (FSpectrogramExport->isRunning())
            FSpectrogramExport->CancelSpectrogramSave();
        else
            FImport->Cancel();
    });
    for (QAction *always : {a.acExit, a.acSettings, a.acAbout, a.acRefresh, a.acSearch, a.acExpandNode,
                            a.acCollapseNode, a.acShowFake, a.acShowCorrupted, a.acShowUnanalyzed, a.acShowOK})
        a.setAllowed(always, true);
}

// ---- creation ----

void TMainForm::InitDatabase()
{
    try {
        FDatabase = std::make_unique<TdmSqlite>();
        dmSqlite = FDatabase.get();
    } catch (const std::exception &e) {
        TLogger::writelogfile(kLog.name(), TLogLevel::ERROR,
                              QStringLiteral("Error while initializing database: ") + QString::fromUtf8(e.what()),
                              true);
        throw;
    } catch (...) {
        TLogger::writelogfile(kLog.name(), TLogLevel::ERROR,
                              QStringLiteral("Unknown error while initializing database"), true);
        throw;
    }
    // Rows of files that a command killed midway renamed, moved or deleted follow the disk; a
    // catalogue that cannot take writes keeps the journal for a start that can.
    if (FDatabase->WriteRefusal().isEmpty())
        guarded(QString(), [this] { TFileOpJournal::Recover(*FDatabase); });
    guarded(QStringLiteral("Putting back files whose save was cut short"), [this] {
        const TRewriteRecovery recovery = putBackInterruptedRewrites();
        // Once the window is up, in the user's language.
        if (!recovery.toTell.isEmpty())
            QTimer::singleShot(0, this, [recovery] {
                guarded(QStringLiteral("Telling of files whose save was cut short"),
                        [&recovery] { tellRewriteFindings(recovery); });
            });
    });
    guarded(QString(), [] {
        const int level = TRegistryEx::ReadIntegerDefault(QString(), QStringLiteral("LogLevel"), 1);
        TLogger::SetLogLevel(TLogLevel(std::clamp(level, 0, int(TLogLevel::NONE))));
    });
}

void TMainForm::FormCreate()
{
    FFirst = true;
    BuildWindow();
    try {
        InitDatabase();
        setWindowTitle(QStringLiteral("Quarvelstone"));
        if (auto *app = qobject_cast<TQvApplication *>(QCoreApplication::instance()))
            app->setExceptionHandler(
                [this](QObject *receiver, const std::exception &e) { OnAppException(receiver, e); });
        kLog.info(QStringLiteral("Starting application..."));
        TranslateUI();
        InitPlayerImages();
        FFooter->setCancelled(false);

        kLog.debug(QStringLiteral("Loading settings..."));
        FSettings = std::make_unique<TSettings>();
        Settings = FSettings.get();
        InitShortcuts();

        if (Settings->ClearDatabaseOnStartup) {
            guarded(QString(), [] {
                kLog.debug(QStringLiteral("Clear database on startup..."));
                dmSqlite->cleardatabase();
                kLog.debug(QStringLiteral("Clear spec folder on startup..."));
                DeleteFilesInFolder(GetAppDataFolder() + QStringLiteral("Spec/"), false, false);
            });
        }

        kLog.debug(QStringLiteral("Initializing cache..."));
        FIndex = std::make_unique<TFileInfoManager>();
        FShutdownDrain.add({QStringLiteral("catalogue load"),
                            [this] {
                                if (FLoad)
                                    FLoad->cancel();
                            },
                            [this] { return !FLoad || !FLoad->running(); }});

        kLog.debug(QStringLiteral("Loading language..."));
        LoadLanguage();

        kLog.debug(QStringLiteral("Initializing audio..."));
        InitAudioEngine();

        kLog.debug(QStringLiteral("Adjusting layout..."));
        resize(1200, 760);
        RestoreFormPlacement(*this, kClassName, TFirstPlacement::AsDesigned);
        const int storedTree =
            TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastTreeWidth"), DefaultTreeWidth);
        const int treeWidth = std::min(width() / 2, std::max(MinTreeWidth, storedTree));
        Splitter1->setSizes({treeWidth, std::max(width() - treeWidth, 1)});
        FFooter->showProgress(false);
        FFooter->hide();

        setShowCorrupted(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("ShowCorrupted"), true));
        setShowFake(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("ShowFake"), true));
        setShowUnalayzed(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("ShowUnanalyzed"), true));
        setShowOK(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("ShowOK"), true));

        InitCoverPanel();

        kLog.debug(QStringLiteral("Initializing LV..."));
        const TGridLayout layout = TGridLayoutStore::Load();
        FAutosizeListView = layout.autosize;
        FGrid->applyLayout(layout);
        // A layout never changed from its defaults shows every header whole from the start,
        // not only once the catalogue has loaded behind the first boxes.
        if (FAutosizeListView)
            FGrid->autosizeColumns(*FIndex);
        FGrid->gridModel()->setCheckExistence(Settings->CheckExistance);
        UpdateTreeVisibility();

        LoadSpectrogramColours();

        kLog.debug(QStringLiteral("Init UserButtons..."));
        LoadUserButtonIcons();
        InitUserButtons();

        kLog.debug(QStringLiteral("Cleaning temp spectrum folder..."));
        guarded(QString(), [] { DeleteFilesInFolder(GetTempFolder(), false, false); });

        BindCommands();
        UpdateActions();
        FTimerLoadData.start();
        // Once the window is up: the user reads it beside the catalogue it speaks of.
        QTimer::singleShot(0, this, [] { TellWhenCatalogueRefusesWrites(); });
        if (!Settings->DisableCheckForNewVersion)
            StartVersionCheck(*this);
        kLog.debug(QStringLiteral("Initialization completed."));
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("Error while initializing app"), e);
        throw;
    }
}

void TMainForm::TranslateUI()
{
    setWindowTitle(QStringLiteral("Quarvelstone"));
    FActions->translate();
    FSearch->translate();
    FPlayer->translate();
    FFooter->translate();
    FTree->translate();
    FCoverPanel->translate();
    const QString renameFiles = EscapeAmpersands(TResourceManager::LoadString(QStringLiteral("MSG_RENAME_FILES")));
    mnRenameFilesList->setTitle(renameFiles);
    mnRenameFilesTree->setTitle(renameFiles);
}

void TMainForm::InitCoverPanel()
{
    FCoverPanel->InitCoverPanel();
}

void TMainForm::QuerySaveCoverChanges()
{
    FCoverPanel->QuerySaveCoverChanges();
}

void TMainForm::LoadLanguage()
{
    guarded(QStringLiteral("LoadLanguage"), [] { TResourceManager::LoadStartupLanguage(*Settings); });
    TranslateUI();
}

void TMainForm::InitShortcuts()
{
    FActions->initShortcuts(Settings->swapDeleteHotkey, Settings->disablePlayerHotkeys);
    // Without the player's keys there is no player: its bar and the grid menu's play item go.
    FPlayer->setVisible(!Settings->disablePlayerHotkeys);
    FActions->acPlayPause->setVisible(!Settings->disablePlayerHotkeys);
}

void TMainForm::UpdateTreeVisibility()
{
    const bool shown = !Settings->disableTreeview;
    FTree->setVisible(shown);
    FActions->acShowFolderInTree->setVisible(shown);
    FActions->setAllowed(FActions->acShowFolderInTree, shown);
}

void TMainForm::acSettingsExecute()
{
    QuerySaveCoverChanges();
    const QString language = Settings->LanguageFile();
    const bool showTracksInSubfolder = Settings->ShowTracksInSubfolder;
    const bool disableTreeview = Settings->disableTreeview;
    const bool showFileCount = Settings->ShowFileCount;
    if (TSettingsForm::ShowModal(this) == QDialog::Accepted) {
        LoadUserButtonIcons();
        InitUserButtons();
        InitShortcuts();
        UpdateTreeVisibility();
        FGrid->gridModel()->setCheckExistence(Settings->CheckExistance);
        FGrid->viewport()->update();
        if (showFileCount != Settings->ShowFileCount
            || (Settings->ShowFileCount && showTracksInSubfolder != Settings->ShowTracksInSubfolder))
            ApplyFilterAndSearchInSlices(false);
        if (disableTreeview != Settings->disableTreeview) {
            const IDirectoryInfo folder =
                Settings->disableTreeview ? IDirectoryInfo() : FTree->directoryInfo(FTree->currentItem());
            FillFileList(folder ? folder->fullpath() : QString());
        }
        if (FBass) {
            FBass->setUseFading(Settings->UseCrossfading);
            FBass->setContinuousplaying(Settings->PlayNextSong);
            // The engine falls back to the default and then the no-sound device by itself; it
            // raises only when not even that opens, which must not cut the rest of OK short.
            guarded(QStringLiteral("Changing the output device"),
                    [this] { FBass->setDeviceID1(Settings->AudioDeviceID); });
        }
        FCoverPanel->ApplySettings();
    }
    if (Settings->cutoffchanged && dmSqlite) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        dmSqlite->recalcEstimatedBitrate(Settings->AggressiveMode());
    }
    if (Settings->ForceReloadDatabase || Settings->cutoffchanged)
        ReloadData(QString());
    if (language.compare(Settings->LanguageFile(), Qt::CaseInsensitive) != 0)
        QTimer::singleShot(25, this, [this] { ReloadLanguage(); });
}

void TMainForm::ReloadLanguage()
{
    LoadLanguage();
    TFileGridModel *model = FGrid->gridModel();
    emit model->headerDataChanged(Qt::Horizontal, 0, std::max(model->columnCount() - 1, 0));
    TreeViewChange();
}

void TMainForm::LoadSpectrogramColours()
{
    try {
        TFileAnalyzer::loadColors(Settings->getColorSchemaFilename());
    } catch (...) {
        try {
            TFileAnalyzer::loadColors(TSettings::getDefaultColorSchemaFilename());
        } catch (...) {
            TFileAnalyzer::loadDefaultColors();
        }
    }
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FFirst)
        return;
    FFirst = false;
    RestoreFormPlacement(*this, kClassName, TFirstPlacement::AsDesigned);
    FCoverPanel->RestoreUndockedState();
}

// ---- loading the catalogue ----

void TMainForm::TimerLoadDataTimer()
{
    FTimerLoadData.stop();
    if (TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("AutoShowDisclaimer"), true)) {
        TRegistryEx::WriteBoolean(kSettings, QStringLiteral("AutoShowDisclaimer"), false);
        ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_DISCLAIMER")));
    }
    if (TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("AutoShowDialog"), true)) {
        TRegistryEx::WriteBoolean(kSettings, QStringLiteral("AutoShowDialog"), false);
        acSettingsExecute();
    }
    kLog.debug(QStringLiteral("Loading data..."));
    const QString lastFolder = TRegistryEx::ReadStringDefault(kSettings, QStringLiteral("LastFolder"), QString());
    FIsLoading = true;
    ReloadData(lastFolder, [this, lastFolder] {
        const auto loaded = qScopeGuard([this] { FIsLoading = false; });
        if (!lastFolder.isEmpty()) {
            FTree->collapseAll();
            FTree->SelectFolderInTree(FTree->rootNode(), lastFolder, true);
        }
    });
    if (!FLoad) // nothing to load from
        FIsLoading = false;
}

void TMainForm::AutosizeColumnsOnce(const std::optional<TColumnSizing> &measured)
{
    // An empty catalogue sizes the columns to their header texts only: the sizing is done again
    // for the first rows (the first import), or file names and paths stay cut off until the
    // user sizes them by hand.
    if (!FAutosizeListView || !FIndex)
        return;
    FAutosizeListView = FIndex->allFiles().empty();
    // Measured by the worker that loaded the index, unless the columns changed meanwhile.
    if (measured && measured->sameColumnsAs(FGrid->columnsToAutosize()))
        FGrid->applyAutosize(*measured);
    else
        acAutosizeListviewExecute();
}

void TMainForm::ReloadData(const QString &folder, std::function<void()> then)
{
    if (!FIndex || !dmSqlite)
        return;
    FWaitingReloads.push_back({folder, std::move(then)});
    if (!FLoad)
        StartLoad();
}

void TMainForm::RemoveRecords(TMusicFileList gone)
{
    if (!FIndex || gone.empty())
        return;
    FGrid->removeRecords(gone);
    // The tree's folders and counts follow the index as after a filter pass, and the grid then
    // shows the folder the tree keeps: the one above, when the rows were all of a folder's.
    FRemoval->start(*FIndex, std::move(gone), [this] { ApplyFilterAndSearchInSlices(false); });
    UpdateActions();
}

std::shared_ptr<TMainForm::TPreparedFilter> TMainForm::NewPreparedFilter(TRowsQuery query) const
{
    auto prepared = std::make_shared<TPreparedFilter>();
    prepared->switches = FFilter;
    prepared->search = CurrentSearchTerms();
    prepared->query = std::move(query);
    // The rows are new records: no selection carries over, and the current file is found by name.
    // The worker that prepares them holds the records alone, so the sort reads them directly.
    prepared->gathering.emplace(FGrid->sortColumn(), FGrid->sortDirection(), GetCurrentFileInfo(), 0,
                                TSortKeysFrom::Records);
    if (FAutosizeListView)
        prepared->columnSizing = FGrid->columnsToAutosize();
    prepared->treeShape = TreeShapeNow();
    return prepared;
}

void TMainForm::PrepareFilter(TFileInfoManager &index, TPreparedFilter &prepared, const std::atomic<bool> *cancelled)
{
    const auto stopped = [cancelled] { return cancelled && cancelled->load(); };
    if (prepared.columnSizing)
        prepared.columnSizing->measure(index);
    if (stopped())
        return;
    TVisibleFolders folders(false, &index);
    const TSearchTerms &search = prepared.search;
    ApplyVisibilityFilter(index.allFiles(), prepared.switches, search.searching, search.terms, search.fields, &folders);
    TDirectoryMap map;
    prepared.folders = folders.take(map);
    if (stopped())
        return;
    if (const std::optional<TTreeShape> &shape = prepared.treeShape)
        prepared.tree = TFolderTreePanel::PrepareFolderTree(index, prepared.folders, shape->showCount,
                                                            shape->countSubfolders, shape->rootText);
    if (stopped() || (prepared.query.folder.isEmpty() && !prepared.query.includeSubFolders))
        return;
    TRowsGathering &gathering = *prepared.gathering;
    for (const IDirectoryInfo &dir : index.FoldersOfFiles(prepared.query.folder, prepared.query.includeSubFolders))
        for (const IMusicFileInfo &record : dir->items())
            if (record->isVisible())
                gathering.add(record);
    prepared.rows = TReadyRows{prepared.query, gathering.take({}, cancelled)};
    prepared.gathering.reset();
}

void TMainForm::StartLoad()
{
    FServedReloads = std::exchange(FWaitingReloads, {});
    FChangesAtLoadStart = dmSqlite->Connection().totalChanges();
    const auto prepared = NewPreparedFilter(
        RowsQueryFor(FIsLoading && !FServedReloads.empty() ? FServedReloads.front().folder : FolderToShow()));
    FLoad = std::make_unique<TCatalogueLoad>(
        *dmSqlite, this,
        [this, prepared](std::unique_ptr<TFileInfoManager> index, std::exception_ptr failure) {
            LoadFinished(std::move(index), failure, *prepared);
        },
        // The records are the worker's alone until they are handed over.
        [prepared](TFileInfoManager &index, const std::atomic<bool> &cancelled) {
            PrepareFilter(index, *prepared, &cancelled);
        });
    // The footer is another command's while that one runs.
    FLoadShowsFooter = FFooter->isHidden();
    if (FLoadShowsFooter) {
        FFooter->showProgress(true);
        FFooter->startSteps(0);
        FFooter->cancelButton()->setEnabled(false); // a load is not cancelled: it is short
        ShowLoadProgress();
        FFooter->show();
    }
    FLoadProgressTimer.start();
}

void TMainForm::ShowLoadProgress()
{
    if (!FLoad || !FLoadShowsFooter || FFooter->cancelButton()->isEnabled())
        return;
    // Until the worker has counted the rows there is no figure to show: a busy bar instead.
    if (FLoad->rowsTotal() <= 0)
        FFooter->setProgress(0, 0, QString());
    else
        FFooter->setStepsDone(FLoad->rowsRead(), std::max(FLoad->rowsRead(), FLoad->rowsTotal()));
}

void TMainForm::LoadFinished(std::unique_ptr<TFileInfoManager> index, std::exception_ptr failure,
                             TPreparedFilter &prepared)
{
    if (!failure && index && FIndex && (prepared.switches != FFilter || prepared.search != CurrentSearchTerms())) {
        releaseUnshownTree(prepared.tree);
        PrepareFilterAgain(std::move(index), prepared.query);
        return;
    }
    FLoadProgressTimer.stop();
    FLoad.reset(); // its worker has ended
    // A command that took the footer meanwhile cleared the cancel flag, which enabled the button
    // again: the footer is that command's now.
    if (FLoadShowsFooter && !FFooter->cancelButton()->isEnabled()) {
        FFooter->cancelButton()->setEnabled(!FFooter->cancelled());
        HideProgressPanel();
    }
    std::vector<TReloadRequest> served = std::exchange(FServedReloads, {});
    // A write while the worker read may have missed the index: one more load catches it up.
    if (FWaitingReloads.empty() && dmSqlite && dmSqlite->Connection().totalChanges() != FChangesAtLoadStart)
        FWaitingReloads.push_back({});
    const auto next = qScopeGuard([this] {
        if (!FWaitingReloads.empty() && !FLoad && FIndex && dmSqlite)
            guarded(QStringLiteral("ReloadData"), [this] { StartLoad(); });
    });
    if (failure) {
        FIsLoading = false;
        std::rethrow_exception(failure);
    }
    if (!FIndex)
        return;         // closed meanwhile
    FRemoval->cancel(); // the new index was read without the rows it was taking out
    std::unique_ptr<TFileInfoManager> previous = std::exchange(FIndex, std::move(index));
    kLog.info(QStringLiteral("Number of files in database: ") + QString::number(FIndex->allFiles().size()));
    ShowLoadedIndex(served.empty() ? QString() : served.front().folder, prepared);
    // Tree and grid hold the new records now, so the old ones are freed wherever the previous
    // index goes: on a worker, since freeing a million records takes the UI thread too long.
    ReleaseInBackground(std::shared_ptr<TFileInfoManager>(std::move(previous)));
    guarded(QString(), [this] { FGrid->setFocus(); });
    for (TReloadRequest &request : served)
        if (request.then)
            request.then();
    AutosizeColumnsOnce(prepared.columnSizing);
}

void TMainForm::PrepareFilterAgain(std::unique_ptr<TFileInfoManager> index, TRowsQuery query)
{
    // Switched or typed while the worker read: the new index is filtered again away from the UI
    // thread before it is taken over, so that the window takes it in one step as ever. The
    // records are still the worker's alone; the load counts as running until then.
    struct TAgain {
        std::unique_ptr<TFileInfoManager> index;
        std::shared_ptr<TPreparedFilter> prepared;
    };
    auto again = std::make_shared<TAgain>(TAgain{std::move(index), NewPreparedFilter(std::move(query))});
    FPrepareWorker.start([this, again] {
        PrepareFilter(*again->index, *again->prepared);
        QMetaObject::invokeMethod(
            this, [this, again] { LoadFinished(std::move(again->index), nullptr, *again->prepared); },
            Qt::QueuedConnection);
    });
}

void TMainForm::ShowLoadedIndex(const QString &folder, TPreparedFilter &prepared)
{
    FFilterPass->cancel(); // a pass over the previous index
    BeginFilterPass();
    ShowFilteredRows(true, folder, ShowLoadedTree(prepared), prepared.rows ? &*prepared.rows : nullptr);
}

QTreeWidgetItem *TMainForm::ShowLoadedTree(TPreparedFilter &prepared)
{
    std::optional<TFolderTreePanel::TNodes> tree = std::exchange(prepared.tree, std::nullopt);
    const std::optional<TTreeShape> shape = TreeShapeNow();
    if (tree && shape == prepared.treeShape)
        return FTree->ShowFolderTree(std::move(*tree));
    releaseUnshownTree(tree);
    if (!shape)
        return nullptr;
    return FTree->BuildFolderTree(*FIndex, shape->showCount, shape->countSubfolders, &prepared.folders);
}

std::optional<TMainForm::TTreeShape> TMainForm::TreeShapeNow() const
{
    if (!treeShown())
        return std::nullopt;
    return TTreeShape{Settings->ShowFileCount, Settings->ShowTracksInSubfolder, TFolderTreePanel::RootText()};
}

void TMainForm::ApplyFilterAndSearch(bool setFocus, const QString &folder)
{
    if (!FIndex)
        return;
    FFilterPass->cancel();
    const TSearchTerms search = BeginFilterPass();
    guarded(QString(),
            [&] { ApplyVisibilityFilter(FIndex->allFiles(), FFilter, search.searching, search.terms, search.fields); });
    ShowFilterResult(setFocus, folder);
}

TMainForm::TSearchTerms TMainForm::CurrentSearchTerms() const
{
    TSearchTerms search;
    search.searching = hasSearch();
    if (search.searching)
        ParseSearchText(FSearch->text(), search.terms, search.fields);
    return search;
}

TMainForm::TSearchTerms TMainForm::BeginFilterPass()
{
    kLog.debug(QStringLiteral("ApplyFilterAndSearch..."));
    FTimerSearch.stop();
    const TSearchTerms search = CurrentSearchTerms();
    NoteSearchState(search.searching);
    return search;
}

void TMainForm::NoteSearchState(bool searching)
{
    // A search that finds nothing leaves only the root in the tree: the folder chosen before
    // the search comes back when the search ends.
    if (searching && !FSearchActive)
        if (const IDirectoryInfo before = FTree->GetSelectedDirectoryInfo())
            FFolderBeforeSearch = before->fullpath();
    FSearchActive = searching;
}

void TMainForm::ApplyFilterAndSearchInSlices(bool setFocus)
{
    if (!FIndex || FIndex->allFiles().size() < TFilterPass::SlicedFrom) {
        ApplyFilterAndSearch(setFocus, QString());
        return;
    }
    const TSearchTerms search = BeginFilterPass();
    FTree->cancelBuild(); // the tree of an older pass
    FFilterPass->start(
        *FIndex, FFilter, search.searching, search.terms, search.fields, [this, setFocus](TDirectoryList folders) {
            if (!treeShown()) {
                ShowFilteredRows(setFocus, QString(), nullptr, nullptr);
                return;
            }
            // Ten thousand nodes take long to make: a worker makes them.
            FTree->BuildFolderTreeInBackground(
                *FIndex, std::move(folders), Settings->ShowFileCount, Settings->ShowTracksInSubfolder,
                [this, setFocus](QTreeWidgetItem *node) { ShowFilteredRows(setFocus, QString(), node, nullptr); });
        });
}

bool TMainForm::treeShown() const
{
    return FTree->isVisibleTo(this) || !Settings->disableTreeview;
}

void TMainForm::ShowFilterResult(bool setFocus, const QString &folder)
{
    QTreeWidgetItem *node = nullptr;
    if (treeShown())
        node = FTree->BuildFolderTree(*FIndex, Settings->ShowFileCount, Settings->ShowTracksInSubfolder);
    ShowFilteredRows(setFocus, folder, node, nullptr);
}

void TMainForm::ShowFilteredRows(bool setFocus, const QString &folder, QTreeWidgetItem *node, TReadyRows *ready)
{
    if (!FSearchActive) {
        if (node && node == FTree->rootNode() && !FFolderBeforeSearch.isEmpty())
            if (QTreeWidgetItem *before = FTree->nodeOf(FFolderBeforeSearch))
                node = before;
        FFolderBeforeSearch.clear();
    }
    // While the catalogue loads the folder to show is the argument; afterwards the folder the
    // tree keeps selected.
    const IDirectoryInfo kept = FIsLoading ? IDirectoryInfo() : FTree->directoryInfo(node);
    FillFileList(kept ? kept->fullpath() : folder, ready);
    if (node) {
        const bool blocked = FTree->blockSignals(true);
        FTree->setCurrentItem(node);
        FTree->blockSignals(blocked);
    }
    if (setFocus)
        guarded(QString(), [this] { FGrid->setFocus(); });
    if (FGrid->currentIndex().isValid())
        FGrid->scrollTo(FGrid->currentIndex());
    UpdateActions();
    kLog.debug(QStringLiteral("ApplyFilterAndSearch done."));
}

TMainForm::TRowsQuery TMainForm::RowsQueryFor(const QString &folder) const
{
    const bool noTree = Settings && Settings->disableTreeview;
    return {noTree ? QString() : folder, !Settings || Settings->ShowTracksInSubfolder || noTree};
}

QString TMainForm::FolderToShow() const
{
    const IDirectoryInfo selected = FTree->GetSelectedDirectoryInfo();
    return selected ? selected->fullpath() : QString();
}

void TMainForm::FillFileList(const QString &folder)
{
    FillFileList(folder, nullptr);
}

void TMainForm::FillFileList(const QString &folder, TReadyRows *ready)
{
    if (!FIndex)
        return;
    FRefill->cancel();
    const TRowsQuery query = RowsQueryFor(folder);
    // A refill of the same folder keeps what the user selected; another folder starts afresh.
    const bool sameFolder = query.folder == FCurrentFolder;
    FCurrentFolder = query.folder;
    const IMusicFileInfo current = GetCurrentFileInfo();
    const QString keptFile = current ? current->filename() : QString();
    if (ready && ready->query == query) {
        // Made for the records of a new load: no selection of the old ones carries over.
        FGrid->fillPrepared(std::move(ready->rows), false);
        FollowCurrentFolderInTree(keptFile);
        return;
    }
    const TDirectoryList folders = query.folder.isEmpty() && !query.includeSubFolders
                                       ? TDirectoryList()
                                       : FIndex->FoldersOfFiles(query.folder, query.includeSubFolders);
    size_t records = 0;
    for (const IDirectoryInfo &dir : folders)
        records += size_t(dir->items().size());
    if (records < TGridRefill::InSlicesFrom) {
        TMusicFileList rows;
        if (!folders.empty())
            rows = FIndex->GetFilesForFolder(query.folder, query.includeSubFolders);
        FGrid->fill(std::move(rows), sameFolder);
        FollowCurrentFolderInTree(keptFile);
        return;
    }
    TFileGridModel &model = *FGrid->gridModel();
    FRefill->start(
        folders,
        TRowsGathering(FGrid->sortColumn(), FGrid->sortDirection(), GetCurrentFileInfo(), model.selectionStamp()),
        sameFolder ? &model : nullptr, [this, sameFolder, keptFile](TPreparedRows rows) {
            FGrid->fillPrepared(std::move(rows), sameFolder);
            FollowCurrentFolderInTree(keptFile);
        });
}

bool TMainForm::isRefilling() const
{
    return FRemoval->isRunning() || FFilterPass->isRunning() || FTree->isBuilding() || FRefill->isRunning();
}

void TMainForm::FollowCurrentFolderInTree(const QString &keptFile)
{
    // Only a file that stays current is followed: the row that takes a removed file's place
    // would open again the folders the user closed.
    const IMusicFileInfo current = GetCurrentFileInfo();
    if (current && !keptFile.isEmpty() && current->filename() == keptFile)
        FTree->FollowFolder(current->pathOnly());
}

void TMainForm::TreeViewChange()
{
    if (FIsLoading)
        return;
    try {
        QTreeWidgetItem *node = FTree->currentItem();
        if (!node && FTree->rootNode()) {
            FTree->setCurrentItem(FTree->rootNode()); // fires this again
            return;
        }
        const IDirectoryInfo info = FTree->directoryInfo(node);
        FillFileList(info ? info->fullpath() : QString());
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("TreeViewChange"), e, false);
        FillFileList(QString());
    }
}

bool TMainForm::hasSearch() const
{
    return !FSearch->text().isEmpty();
}

void TMainForm::ClearSearch()
{
    FTimerSearch.stop();
    // No edit of the user's: the typing pause is not started, and the box's clear button goes.
    FSearch->clear();
    ApplyFilterAndSearchInSlices(true);
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && TExternalServicesAccess::getInstance().itunesSearchRunning())
        TExternalServicesAccess::getInstance().cancelItunesSearch();
    // Esc that no edit took ends an active search; Enter does so only in the search box, which
    // hands the focus back to the grid by itself.
    if (event->key() == Qt::Key_Escape) {
        if (hasSearch() && !qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            ClearSearch();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- queries ----

IMusicFileInfo TMainForm::GetCurrentFileInfo(int offset) const
{
    const int row = FGrid->currentRow();
    if (row < 0)
        return {};
    return FGrid->gridModel()->record(row + offset);
}

TMusicFileList TMainForm::CollectSelectedFiles(bool onlySelected, bool ignoreTree) const
{
    if ((treeHasFocus() && !ignoreTree) || !onlySelected)
        return FGrid->gridModel()->rows();
    return FGrid->gridModel()->selectedRecords();
}

TMusicFileList TMainForm::GetSelectedFiles(bool ignoreTree) const
{
    return CollectSelectedFiles(true, ignoreTree);
}

QString TMainForm::GetNextUnselectedFileName() const
{
    const TFileGridModel *model = FGrid->gridModel();
    const int current = FGrid->currentRow();
    if (current < 0)
        return {};
    for (int row = current + 1; row < model->rowCount(); ++row)
        if (!model->isSelected(row))
            return model->record(row)->filename();
    for (int row = std::min(current, model->rowCount()) - 1; row >= 0; --row)
        if (!model->isSelected(row))
            return model->record(row)->filename();
    return {};
}

void TMainForm::SelectCurrentRowOnly()
{
    FGrid->selectCurrentRowOnly();
}

void TMainForm::SelectFileInGrid(const QString &filename)
{
    const TFileGridModel *model = FGrid->gridModel();
    if (model->rowCount() == 0)
        return;
    const int row = model->rowOfFile(filename);
    FGrid->setCurrentRowQuietly(row < 0 ? 0 : row);
    FGrid->selectCurrentRowOnly();
}

const TMusicFileList &TMainForm::GetAllFiles() const
{
    static const TMusicFileList none;
    return FIndex ? FIndex->allFiles() : none;
}

TMusicFileList TMainForm::GetVisibleFiles(bool getSelected, bool isOK, bool isFake, bool isCorrupted, bool isUnanalyzed,
                                          bool OnlyProcessed) const
{
    const TFileGridModel *model = FGrid->gridModel();
    TMusicFileList result;
    for (int row = 0; row < model->rowCount(); ++row) {
        const IMusicFileInfo &fi = model->record(row);
        if (!fi->isVisible())
            continue;
        if (OnlyProcessed && !fi->isProcessed() && !getSelected)
            continue;
        const bool fake = fi->isFake();
        const bool corrupted = fi->isCorrupted();
        const bool analysed = fi->isAnalyzed();
        const bool wanted = (isFake && fake) || (isCorrupted && corrupted) || (isUnanalyzed && !analysed)
                            || (isOK && analysed && !fake && !corrupted);
        if (!wanted)
            continue;
        if (getSelected && !model->isSelected(row))
            continue;
        result.push_back(fi);
    }
    return result;
}

bool TMainForm::treeHasFocus() const
{
    return FTree->isVisible() && FTree->hasFocus();
}

// ---- commands ----

void TMainForm::acAutosizeListviewExecute()
{
    if (!FIndex)
        return;
    const TBusyCursor busy;
    FGrid->autosizeColumns(*FIndex);
}

void TMainForm::acSearchExecute()
{
    FSearch->setFocus();
    FSearch->selectAll();
    const bool wholeCatalogue =
        Settings->disableTreeview
        || (Settings->ShowTracksInSubfolder && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier));
    if (wholeCatalogue && FTree->rootNode())
        FTree->setCurrentItem(FTree->rootNode());
}

void TMainForm::acShowFolderInTreeExecute()
{
    if (const IMusicFileInfo current = GetCurrentFileInfo())
        FTree->SelectFolderInTree(FTree->rootNode(), current->pathOnly(), true);
}

void TMainForm::acExpandNodeExecute(bool expand)
{
    QTreeWidgetItem *node = FTree->currentItem();
    if (!node)
        return;
    const TBusyCursor busy;
    if (expand) {
        FTree->expandItem(node);
        FTree->expandRecursively(FTree->indexFromItem(node));
    } else {
        std::function<void(QTreeWidgetItem *)> collapse = [&](QTreeWidgetItem *item) {
            for (int i = 0; i < item->childCount(); ++i)
                collapse(item->child(i));
            item->setExpanded(false);
        };
        collapse(node);
    }
}

void TMainForm::acSelectAllExecute()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == FGrid || focus == FTree) {
        FGrid->selectAllRows();
    } else if (auto *edit = qobject_cast<QLineEdit *>(focus)) {
        edit->selectAll();
    }
}

// ---- the window around operations ----

void TMainForm::DisableControls()
{
    PanelBottomOuter->setEnabled(false);
    ToolBar1->setEnabled(false);
}

void TMainForm::EnableControls()
{
    PanelBottomOuter->setEnabled(true);
    ToolBar1->setEnabled(true);
}

void TMainForm::UpdateActions()
{
    TMainActions &a = *FActions;
    const bool row = FGrid->currentRow() >= 0;
    const bool treeFocused = treeHasFocus();
    const bool gridOrTree = treeFocused || FGrid->hasFocus();
    a.setAllowed(a.acOpenWithWindowsExplorer,
                 treeFocused ? FTree->currentItem() && FTree->currentItem() != FTree->rootNode() : row);
    a.setAllowed(a.acSpectrum, row);
    a.setAllowed(a.acPlayPause, row);
    a.setAllowed(a.acDelete, row && gridOrTree);
    for (QAction *rowCommand :
         {a.acRemoveFromDB, a.acSaveToPlaylist, a.acExportToFile, a.acCopyToDirectory, a.acMoveToDirectory,
          a.acSaveSpectrum, a.acInsertRealToBeginning, a.acInsertFakeToBeginning, a.acAppendRealToEnd,
          a.acAppendFakeToEnd, a.acRemoveAllMarkers, a.acInsertComment, a.acAppendComment, a.acReplace,
          a.acMarkAsFalsePositive})
        a.setAllowed(rowCommand, row);
    a.setAllowed(a.acAutosizeListview, true);
    a.setAllowed(a.acSelectAll, true);
    a.setAllowed(a.acShowFolderInTree, Settings && !Settings->disableTreeview);
    a.setAllowed(a.acSelectColumns, true);
    a.setAllowed(a.acSave, true);
    const bool searchable = row || (treeFocused && FGrid->gridModel()->rowCount() > 0);
    a.setAllowed(a.acAmazon, searchable);
    a.setAllowed(a.acITunes, searchable);
    FUserButtons->EnableUserButtons(searchable);
    UpdateRefreshActions();
}

void TMainForm::LoadUserButtonIcons()
{
    FUserButtons->LoadUserButtonIcons();
}

void TMainForm::InitUserButtons()
{
    FUserButtons->InitUserButtons();
}

void TMainForm::UpdateRefreshActions()
{
    TMainActions &a = *FActions;
    const bool row = FGrid->currentRow() >= 0;
    a.setAllowed(a.acRefreshSelected, row && a.acImport->isEnabled());
    // A real folder: not the root node (no path) and not the file system's root "/".
    const IDirectoryInfo folder = FTree->GetSelectedDirectoryInfo();
    const bool realFolder = folder && folder->fullpath().size() > 1;
    a.setAllowed(a.acRefreshFolder,
                 (realFolder && a.acImport->isEnabled()) || (!treeHasFocus() && a.acRefreshSelected->isEnabled()));
}

void TMainForm::ShowProgressPanel()
{
    FFooter->showProgress(true);
    FFooter->show();
    guarded(QString(), [] { QCoreApplication::processEvents(); });
}

void TMainForm::HideProgressPanel()
{
    FFooter->hide();
    FFooter->showProgress(false);
}

bool TMainForm::Cancelled() const
{
    return FFooter->cancelled();
}

void TMainForm::setCancelled(bool value)
{
    FFooter->setCancelled(value);
}

bool TMainForm::Importing() const
{
    return FImport->isRunning();
}

bool TMainForm::ExportingSpectrograms() const
{
    return FSpectrogramExport->isRunning();
}

void TMainForm::StopIfPlaying(const QString &fileName)
{
    FPlayer->StopIfPlaying(fileName);
}

void TMainForm::InitPlayerImages()
{
    FPlayer->InitPlayerImages();
}

void TMainForm::InitAudioEngine()
{
    FBass = std::make_unique<TBassAccess>(0);
    FPlayer->setEngine(FBass.get());
}

void TMainForm::ShowFilterSwitch(QAction *action, bool value)
{
    action->setChecked(value);
}

void TMainForm::setShowFake(bool value)
{
    FFilter.showFake = value;
    ShowFilterSwitch(FActions->acShowFake, value);
}

void TMainForm::setShowCorrupted(bool value)
{
    FFilter.showCorrupted = value;
    ShowFilterSwitch(FActions->acShowCorrupted, value);
}

void TMainForm::setShowUnalayzed(bool value)
{
    FFilter.showUnanalyzed = value;
    ShowFilterSwitch(FActions->acShowUnanalyzed, value);
}

void TMainForm::setShowOK(bool value)
{
    FFilter.showOK = value;
    ShowFilterSwitch(FActions->acShowOK, value);
}

// ---- uncaught exceptions ----

void TMainForm::OnAppException(QObject *sender, const std::exception &e)
{
    const QString source = sender ? QString::fromLatin1(sender->metaObject()->className()) : QString();
    TLogger::LogException(source, QStringLiteral("Uncaught exception occured"), e);
    const auto *databaseError = dynamic_cast<const EDatabaseError *>(&e);
    // A damaged catalogue gets its own words and choice, once, wherever the damage first shows.
    if (databaseError && TellWhenCatalogueDamaged())
        return;
    if (databaseError && dmSqlite)
        FDelayedErrorMessage = FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_STEP_FAILED")),
                                          {QDir::toNativeSeparators(dmSqlite->DatabasePath()),
                                           CatalogueWriteFailureText(*databaseError, dmSqlite->DatabasePath())});
    else
        FDelayedErrorMessage = QStringLiteral("Uncaught exception occured\r\n\r\n") + QString::fromUtf8(e.what());
    FDelayedShoweErrorTimer.stop();
    FDelayedShoweErrorTimer.start();
}

void TMainForm::DelayedShoweErrorTimerTimer()
{
    FDelayedShoweErrorTimer.stop();
    if (FDelayedErrorMessage.isEmpty())
        return;
    const QString text = FDelayedErrorMessage;
    FDelayedErrorMessage.clear();
    ShowMessageDialog(text, mtError, mbOK);
}

// ---- closing ----

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A batch between two of its slices: it stops at its next file and closes the window then.
    if (TFooterBatch::Running()) {
        TFooterBatch::CloseWhenStopped();
        event->ignore();
        return;
    }
    if (!FClosed) {
        FClosed = true;
        FormCloseQuery();
    }
    event->accept(); // closing is never refused
}

void TMainForm::SaveColumnLayout()
{
    TGridLayoutStore::SaveColumns(FGrid->columnLayout());
}

void TMainForm::StoreSession()
{
    // The root entry has an empty path: the next start shows every folder again.
    if (const IDirectoryInfo folder = FTree->GetSelectedDirectoryInfo())
        TRegistryEx::WriteString(kSettings, QStringLiteral("LastFolder"), folder->fullpath());
    FCoverPanel->StoreLayout();
    SaveColumnLayout();
    SaveFormPlacement(*this, kClassName);
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastTreeWidth"), FTree->width());
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("ShowCorrupted"), FFilter.showCorrupted);
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("ShowFake"), FFilter.showFake);
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("ShowUnanalyzed"), FFilter.showUnanalyzed);
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("ShowOK"), FFilter.showOK);
}

void TMainForm::StoreSessionOrTell()
{
    // A damaged catalogue takes no more writes: the user was told so where it showed, with the
    // rescue the next start offers, and is told nothing more at the close.
    if (TellWhenCatalogueDamaged())
        return;
    QString reason = dmSqlite ? dmSqlite->WriteRefusal() : QString();
    if (reason.isEmpty()) {
        try {
            StoreSession();
            return;
        } catch (const EDatabaseError &e) {
            TLogger::LogException(kLog.name(), QStringLiteral("OnClose.StoreSession"), e);
            reason = dmSqlite ? CatalogueWriteFailureText(e, dmSqlite->DatabasePath()) : e.message();
        }
    }
    const QString catalogue = dmSqlite ? QDir::toNativeSeparators(dmSqlite->DatabasePath()) : QString();
    ShowErrorMessage(
        FormatText(TResourceManager::LoadString(QStringLiteral("MSG_SESSION_NOT_STORED")), {catalogue, reason}));
}

void TMainForm::FormCloseQuery()
{
    kLog.info(QStringLiteral("Stopping application..."));
    QuerySaveCoverChanges();
    FTimerLoadData.stop();
    try {
        if (FSearch->hasFocus())
            ClearSearch();
        // What the catalogue cannot store is told; the workers end all the same.
        StoreSessionOrTell();

        // Workers call back into the index and the engine: they end before either is freed.
        FShutdownDrain.run(ShutdownDrainTimeout);

        kLog.debug(QStringLiteral("Destroying cache..."));
        guarded(QStringLiteral("OnClose.DestroyCache"), [this] { ReleaseIndex(); });
        kLog.debug(QStringLiteral("Cleaning temp spectrum folder..."));
        guarded(QString(), [] { DeleteFilesInFolder(GetTempFolder(), false, false); });
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("OnClose"), e);
        ShowInfoMessage(QStringLiteral("Unexpected error while closing the application: ")
                        + QString::fromUtf8(e.what()));
    } catch (...) {
        TLogger::LogCurrentException(kLog.name(), QStringLiteral("OnClose"));
    }
    kLog.debug(QStringLiteral("Cleanup done."));
}

void TMainForm::ReleaseIndex()
{
    // A filter pass, refill or removal still running reads the index between its slices.
    FRemoval->cancel();
    FFilterPass->cancel();
    FTree->cancelBuild();
    FRefill->cancel();
    FGrid->fill({}, false);
    // The tree's folders hold records too and go with the window after this step: the worker
    // starts once the current event is over, so that the index holds every record until then.
    // The process ends soon: nothing is worth giving back.
    auto index = std::shared_ptr<TFileInfoManager>(std::move(FIndex));
    QMetaObject::invokeMethod(
        qApp, [index]() mutable { ReleaseInBackground(std::move(index)); }, Qt::QueuedConnection);
}

void TMainForm::FormDestroy()
{
    FTimerLoadData.stop();
    FDelayedShoweErrorTimer.stop();
    if (!FClosed) {
        // Destroyed without a close: background work still has to end first.
        guarded(QStringLiteral("OnDestroy.Shutdown"), [this] { FShutdownDrain.run(ShutdownDrainTimeout); });
        guarded(QStringLiteral("OnDestroy.DestroyCache"), [this] { ReleaseIndex(); });
    }
    FLoadProgressTimer.stop();
    FLoad.reset();                // its worker reads the database
    FPrepareWorker.waitForDone(); // it reads the options
    // Its managers' workers write into the database: they go first.
    guarded(QStringLiteral("OnDestroy.Import"), [this] {
        FSpectrogramExport.reset();
        FImport.reset();
    });
    kLog.debug(QStringLiteral("Disconnecting database..."));
    guarded(QStringLiteral("OnDestroy.DisconnectDB"), [this] {
        if (FDatabase)
            FDatabase->DataModuleDestroy();
        FDatabase.reset();
    });
    guarded(QString(), [this] {
        FPlayer->setEngine(nullptr);
        FBass.reset();
    });
    kLog.debug(QStringLiteral("Finalization completed."));
    if (Settings == FSettings.get())
        Settings = nullptr;
    FSettings.reset();
}
