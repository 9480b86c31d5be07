/*
 * Runs a wizard that renames, copies, moves or lists in playlists the fake, corrupted and
 * unanalysed files of a chosen scope. The constructor builds the pages, sorts the host's files
 * into three scopes and loads the stored choices, while FIsInitializing holds back refreshes. From
 * then on UpdateControls() derives enabled states, reachable pages and permission to start from
 * the widgets, either directly or through a short timer. Starting turns the widgets into options
 * and a copy of the scope, asks for confirmation and hands both to TCommitRun, with FRunning
 * locking the pages. The choices are saved once, on closing or at the latest on destruction.
 */
#include "operations/fCommitFM.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uDialogStartPath.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "operations/uCommitHost.h"
#include "operations/uMarkerTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Used as the object name, handed to the placement helper and given as the source of log entries.
const QString kClassName = QStringLiteral("TCommitForm");
constexpr int kRefreshDelayMs = 20;
constexpr int kNavigatorWidth = 170;
constexpr int kIconSize = 64;
constexpr int kIndent = 22;

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

QString caption(const char *key)
{
    return EscapeAmpersands(text(key));
}

QString fileNameOf(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so the whole text is returned; a path ending in a
    // slash gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool isExistingFolder(const QString &path)
{
    // False for an unset target, for a missing path and for a path that names a file.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The page caption keys, in page order.
const char *const kPageCaptionKeys[TCommitForm::PageCount] = {
    "MSG_WIZARD_CAPTION_SCOPE",    "MSG_WIZARD_CAPTION_OPTIONS",    "MSG_WIZARD_CAPTION_FAKES",
    "MSG_WIZARD_CAPTION_CORRUPED", "MSG_WIZARD_CAPTION_UNANALYZED", "MSG_WIZARD_CAPTION_PROGRESS",
};

} // namespace

QString TCommitForm::SettingsSection()
{
    return QStringLiteral("Settings\\Apply");
}

QString TCommitForm::FolderDisplayName(const QString &folder)
{
    // Trailing slashes have to go first, or fileNameOf() would return nothing: "/music/fakes/"
    // becomes "/music/fakes" and then "fakes". The root folder alone gives an empty name.
    QString name = folder.trimmed();
    while (name.endsWith(u'/'))
        name.chop(1);
    return fileNameOf(name);
}

TCommitForm::TCommitForm(ICommitHost &host, QWidget *owner) : QDialog(owner), FHost(host), FPlacement(*this, kClassName)
{
    setObjectName(kClassName);
    // Filled by position: the page, twelve widget pointers that BuildCategoryPage() sets, nine
    // registry keys, the default of the first rename box and the two plural texts. A member added
    // to TCategory needs its value at the same place in all three blocks. The fakes' first rename
    // box is off by default, because the second one defaults to on and the two exclude each other.
    FCategories[0] = {2,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      "ProcessFakes",
                      "RenameFake1",
                      "RenameFake2",
                      "CopyFakes",
                      "MoveFakes",
                      "SaveFakePlaylist",
                      "CopyFakeDestination",
                      "MoveFakeDestination",
                      "FakePlaylist",
                      false,
                      "MSG_FAKE_FILE_1",
                      "MSG_FAKE_FILE_N"};
    // The null among the keys means that this category has no second rename box; its only one is
    // on by default.
    FCategories[1] = {3,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      "ProcessCorrupted",
                      "RenameCorrupted",
                      nullptr,
                      "CopyCorrupted",
                      "MoveCorrupted",
                      "SaveCorruptedPlaylist",
                      "CopyCorruptedDestination",
                      "MoveCorruptedDestination",
                      "CorruptedPlaylist",
                      true,
                      "MSG_CORRUPTED_FILE_1",
                      "MSG_CORRUPTED_FILE_N"};
    FCategories[2] = {4,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      "ProcessUnanalyzed",
                      "RenameUnanalyzed",
                      nullptr,
                      "CopyUnanalyzed",
                      "MoveUnanalyzed",
                      "SaveUnanalyzedPlaylist",
                      "CopyUnanalyzedDestination",
                      "MoveUnanalyzedDestination",
                      "UnanalyzedPlaylist",
                      true,
                      "MSG_UNANALYZED_FILE_1",
                      "MSG_UNANALYZED_FILE_N"};

    // Single-shot and restarted by each request, so a burst of toggles costs one refresh, 20 ms
    // after the last of them.
    TimerEnableButtons = new QTimer(this);
    TimerEnableButtons->setSingleShot(true);
    TimerEnableButtons->setInterval(kRefreshDelayMs);
    connect(TimerEnableButtons, &QTimer::timeout, this, [this] {
        TimerEnableButtons->stop();
        UpdateControls();
    });

    // Held until the constructor returns, so it spans the sorting of the files as well.
    TBusyCursor busy;
    BuildWindow();
    setFixedSize(ClientWidth, ClientHeight);
    FPlacement.Restore();

    FLogfile = CommitErrorFileName();
    // Read once and passed on with the options; no page shows it, and FormSaveState() does not
    // write it back.
    FOverwriteFiles = TRegistryEx::ReadBooleanDefault(SettingsSection(), QStringLiteral("OverwriteFiles"), false);
    FMarkerTool = std::make_unique<TMarkerTool>();

    // Needs the radio buttons and labels of BuildWindow(), and fills the three lists whose counts
    // are shown next.
    ClassifyScopes();
    LabelOpt1->setText(FormatScopeCounts(FAll));
    LabelOpt2->setText(FormatScopeCounts(FVisible));
    LabelOpt3->setText(FormatScopeCounts(FSelected));
    LoadSettings();

    // Up to here UpdateCaptions() and UpdateControls() returned at once, because scopes and
    // settings were incomplete. SetActivePage() now brings the first real refresh.
    FIsInitializing = false;
    SetActivePage(0);
}

// A wizard torn down without closing (its owner going away) keeps its choices too.
TCommitForm::~TCommitForm()
{
    // The widgets are still alive here, as the base class deletes the children later. After a
    // normal close the state is already saved and the call returns at once.
    FormSaveState();
}

// Runs the wizard modally and returns the dialog result. The inner block destroys the form and its
// file lists before the host reloads its data, and the reload follows a cancelled wizard too.
int TCommitForm::Execute(ICommitHost &host, QWidget *owner)
{
    int result = QDialog::Rejected;
    {
        TCommitForm form(host, owner);
        result = form.exec();
    }
    host.ReloadData();
    return result;
}

// ---- building the window ----

void TCommitForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_WIZARD_HEADER"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(BuildNavigator());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(18, 14, 14, 12);
    right->setSpacing(6); // the window's own layout has none, between navigator and pages
    LabelHeader = new QLabel(text("MSG_WIZARD_HEADER"));
    QFont headerFont = LabelHeader->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.5);
    headerFont.setBold(true);
    LabelHeader->setFont(headerFont);
    LabelSubheader = new QLabel;
    LabelSubheader->setWordWrap(true);
    right->addWidget(LabelHeader);
    right->addWidget(LabelSubheader);
    right->addSpacing(10);

    auto *pages = new QStackedWidget;
    FPanels[0] = BuildScopePage();
    FPanels[1] = BuildOptionsPage();
    // Each category names its own page, which puts the three at 2, 3 and 4, between the options
    // and the progress page.
    for (TCategory &category : FCategories)
        FPanels[category.page] = BuildCategoryPage(category);
    FPanels[ProgressPage] = BuildProgressPage();
    for (QWidget *panel : FPanels) {
        pages->addWidget(panel);
        // Lets eventFilter() see presses that reach the panel itself, beside those on its filtered
        // controls.
        panel->installEventFilter(this);
    }
    right->addWidget(pages, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    btPrev = new QPushButton(caption("MSG_PREV"));
    btNext = new QPushButton(caption("MSG_NEXT"));
    btStart = new QPushButton(caption("MSG_RUN"));
    btCancel = new QPushButton(caption("MSG_CANCEL"));
    // Enter starts the run unless another auto-default button has the focus; the navigator and
    // select buttons opt out of that.
    btStart->setDefault(true);
    bottom->addStretch(1);
    for (QPushButton *button : {btPrev, btNext, btStart, btCancel})
        bottom->addWidget(button);
    // Item 0 is the stretch, 1 and 2 are btPrev and btNext, so the gap at 3 separates them from
    // btStart and btCancel.
    bottom->insertSpacing(3, 16);
    right->addLayout(bottom);
    root->addLayout(right, 1);

    connect(btPrev, &QPushButton::clicked, this, &TCommitForm::PrevPage);
    connect(btNext, &QPushButton::clicked, this, &TCommitForm::NextPage);
    connect(btStart, &QPushButton::clicked, this, &TCommitForm::btStartClick);
    // Goes to the overridden reject(), which during a run only asks for cancellation.
    connect(btCancel, &QPushButton::clicked, this, &TCommitForm::reject);

    // The named members of the category pages.
    const TCategory &f = FCategories[0], &c = FCategories[1], &u = FCategories[2];
    // These are copies of the pointers in FCategories, so they can be taken only after the pages
    // are built. The other two categories have no second rename box to copy.
    cProcessFakes = f.process, cRenameFake1 = f.rename, cRenameFake2 = f.renameReal;
    cCopyFake = f.copy, cMoveFake = f.move, cSaveFakePlaylist = f.playlist;
    sCopyFakeDestination = f.copyTarget, sMoveFakeDestination = f.moveTarget, sFakePlaylist = f.playlistTarget;
    btSelectCopyFake = f.selectCopy, btSelectMoveFake = f.selectMove, BtSelectPlaylistFake = f.selectPlaylist;
    cProcessCorrupted = c.process, cRenameCorrupted = c.rename;
    cCopyCorrupted = c.copy, cMoveCorrupted = c.move, cSaveCorruptedPlaylist = c.playlist;
    sCopyCorruptedDestination = c.copyTarget, sMoveCorruptedDestination = c.moveTarget;
    sCorruptedPlaylist = c.playlistTarget;
    btSelectCopyCorrupted = c.selectCopy, btSelectMoveCorrupted = c.selectMove;
    btSelectPlaylistCorrupted = c.selectPlaylist;
    cProcessUnanalyzed = u.process, cRenameUnanalyzed = u.rename;
    cCopyUnanalyzed = u.copy, cMoveUnanalyzed = u.move, cSaveUnanalyzedPlaylist = u.playlist;
    sCopyUnanalyzedDestination = u.copyTarget, sMoveUnanalyzedDestination = u.moveTarget;
    sUnanalyzedPlaylist = u.playlistTarget;
    btSelectCopyUnanalyzed = u.selectCopy, btSelectMoveUnanalyzed = u.selectMove;
    btSelectPlaylistUnanalyzed = u.selectPlaylist;
}

QWidget *TCommitForm::BuildNavigator()
{
    auto *navigator = new QWidget;
    navigator->setFixedWidth(kNavigatorWidth);
    // A child widget paints its palette's window colour only with this switched on.
    navigator->setAutoFillBackground(true);
    QPalette palette = navigator->palette();
    palette.setColor(QPalette::Window, QColor(68, 68, 68));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    navigator->setPalette(palette);

    auto *layout = new QVBoxLayout(navigator);
    layout->setContentsMargins(10, 16, 10, 16);
    layout->setSpacing(4);
    auto *icon = new QLabel;
    QIcon programIcon = QGuiApplication::windowIcon();
    if (programIcon.isNull())
        programIcon = QIcon::fromTheme(QStringLiteral("audio-x-generic"));
    icon->setPixmap(programIcon.pixmap(kIconSize, kIconSize));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);
    layout->addSpacing(14);

    // The index of a row is its page number, so the order has to match the pages and the navigator
    // array in UpdateControls().
    const std::pair<QPushButton **, const char *> buttons[] = {
        {&btSelection, "MSG_WIZARD_SCOPE"},       {&btOptions, "MSG_WIZARD_OPTIONS"},
        {&btFakes, "MSG_WIZARD_FAKES"},           {&btCorrupted, "MSG_WIZARD_CORRUPTED"},
        {&btUnanalyzed, "MSG_WIZARD_UNANALYZED"},
    };
    for (int page = 0; page < 5; ++page) {
        auto *button = new QPushButton(caption(buttons[page].second));
        // The checked state marks the active page. A click on the active button unchecks it, and
        // the refresh that follows checks it again.
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; color: #ebebeb; }"
                                             "QPushButton:checked { background: #2f6ea5; border-radius: 3px; }"
                                             "QPushButton:disabled { color: #8a8a8a; }"));
        *buttons[page].first = button;
        layout->addWidget(button);
        // The page is captured by value, since the loop variable is gone when the click arrives.
        connect(button, &QPushButton::clicked, this, [this, page] {
            ShowPage(page);
            if (page == 0)
                UpdateControls();
            else
                UpdateCaptions();
            ScheduleUpdateControls();
        });
    }
    layout->addStretch(1);
    return navigator;
}

QWidget *TCommitForm::BuildScopePage()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The addresses of the members let one loop create the button and the count label of each
    // scope. The order must match the keys below.
    const std::pair<QRadioButton **, QLabel **> rows[] = {
        {&rProcessAll, &LabelOpt1}, {&rProcessVisible, &LabelOpt2}, {&rProcessSelected, &LabelOpt3}};
    const char *keys[] = {"MSG_PROCESS_ALL", "MSG_PROCESS_VISIBLE", "MSG_PROCESS_SELECTED"};
    for (int i = 0; i < 3; ++i) {
        *rows[i].first = new QRadioButton(caption(keys[i]));
        *rows[i].second = new QLabel;
        (*rows[i].second)->setContentsMargins(kIndent, 0, 0, 8);
        // The layout makes the panel the parent of all three buttons, and radio buttons with a
        // common parent exclude each other.
        layout->addWidget(*rows[i].first);
        layout->addWidget(*rows[i].second);
    }
    layout->addStretch(1);
    return panel;
}

QWidget *TCommitForm::BuildOptionsPage()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Toggling these is not connected to anything; the rename captions follow at the next
    // UpdateCaptions(), which each page change brings.
    cMarkerAtEnd = new QRadioButton(caption("MSG_FILENAME_MODIFICATION_AT_END"));
    cMarkerAtBegin = new QRadioButton(caption("MSG_FILENAME_MODIFICATION_AT_BEGIN"));
    layout->addWidget(cMarkerAtEnd);
    layout->addWidget(cMarkerAtBegin);
    layout->addStretch(1);
    return panel;
}

QWidget *TCommitForm::BuildCategoryPage(TCategory &category)
{
    auto *panel = new QWidget;
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, kIndent);
    grid->setColumnStretch(2, 1);
    // Rows are counted because the second rename box is optional. With it the gap is row 3, the
    // targets are rows 4 to 6 and row 7 takes the stretch; without it each of these moves up by
    // one.
    int row = 0;
    // The process and rename boxes get no text here, since theirs depends on the scope or the
    // marker position; UpdateCaptions() sets it.
    category.process = new QCheckBox;
    grid->addWidget(category.process, row++, 0, 1, 4);
    category.rename = new QCheckBox;
    category.rename->installEventFilter(this);
    grid->addWidget(category.rename, row++, 1, 1, 3);
    // For the other categories the pointer stays null, so code that uses renameReal has to test it
    // first.
    if (category.renameRealKey) {
        category.renameReal = new QCheckBox;
        category.renameReal->installEventFilter(this);
        grid->addWidget(category.renameReal, row++, 1, 1, 3);
    }
    grid->setRowMinimumHeight(row++, 6);
    const QString playlistCaption = EscapeAmpersands(TrimTrailingDots(text("MSG_SAVE_TO_PLAYLIST")) + u':');
    const std::tuple<QCheckBox **, QLineEdit **, QPushButton **, QString> targets[] = {
        {&category.copy, &category.copyTarget, &category.selectCopy, caption("MSG_COPY_TO")},
        {&category.move, &category.moveTarget, &category.selectMove, caption("MSG_MOVE_TO")},
        {&category.playlist, &category.playlistTarget, &category.selectPlaylist, playlistCaption},
    };
    // The tuples hold the addresses of the category's own pointers, so assigning through them
    // fills the category. The fields are read-only: a path enters through the select button or the
    // stored settings.
    for (const auto &[box, field, select, boxCaption] : targets) {
        *box = new QCheckBox(boxCaption);
        *field = new QLineEdit;
        (*field)->setReadOnly(true);
        *select = new QPushButton(caption("MSG_SELECT"));
        (*select)->setAutoDefault(false);
        (*box)->installEventFilter(this);
        (*select)->installEventFilter(this);
        grid->addWidget(*box, row, 1);
        grid->addWidget(*field, row, 2);
        grid->addWidget(*select, row, 3);
        ++row;
    }
    grid->setRowStretch(row, 1);
    // Comes last, because the connections are made on the pointers set above.
    ConnectCategory(category);
    return panel;
}

QWidget *TCommitForm::BuildProgressPage()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    LabelProgress = new QLabel(text("MSG_PROGRESS"));
    ProgressBar1 = new QProgressBar;
    // A range from 0 to 0 makes Qt show a busy bar; btStartClick() sets the real range.
    ProgressBar1->setRange(0, 0);
    layout->addWidget(LabelProgress);
    layout->addWidget(ProgressBar1);
    layout->addStretch(1);
    return panel;
}

void TCommitForm::ConnectCategory(TCategory &category)
{
    // toggled is emitted for setChecked() as well as for clicks, so changes made by code also lead
    // to a refresh.
    for (QCheckBox *box :
         {category.process, category.rename, category.renameReal, category.copy, category.move, category.playlist}) {
        if (box)
            connect(box, &QCheckBox::toggled, this, &TCommitForm::ScheduleUpdateControls);
    }
    if (category.renameReal)
        ExcludeEachOther(category.rename, category.renameReal);
    // A playlist has no counterpart and can go with either copying or moving.
    ExcludeEachOther(category.copy, category.move);
    // The lambdas keep a reference to the category, so it must be the element of FCategories,
    // which lives as long as the form, and not a copy.
    connect(category.selectCopy, &QPushButton::clicked, this,
            [this, &category] { SelectFolder(category.copyTarget, category.copy); });
    connect(category.selectMove, &QPushButton::clicked, this,
            [this, &category] { SelectFolder(category.moveTarget, category.move); });
    connect(category.selectPlaylist, &QPushButton::clicked, this,
            [this, &category] { SelectPlaylistFile(category.playlistTarget, category.playlist); });
}

void TCommitForm::ExcludeEachOther(QCheckBox *first, QCheckBox *second)
{
    auto uncheckWhenChecked = [this](QCheckBox *checked, QCheckBox *other) {
        // Reacts to checking alone, so both boxes of a pair may be off.
        connect(checked, &QCheckBox::toggled, this, [this, other](bool on) {
            if (!on || FIsChanging)
                return;
            // setChecked() emits toggled before it returns; the flag makes the handlers ignore
            // that nested signal.
            FIsChanging = true;
            other->setChecked(false);
            FIsChanging = false;
        });
    };
    uncheckWhenChecked(first, second);
    uncheckWhenChecked(second, first);
}

// ---- scopes and settings ----

void TCommitForm::ClassifyScopes()
{
    FAll = TCommitRun::ClassifyFiles(FHost.GetAllFiles());
    // The calls for visible and for selected files differ in the first argument alone.
    FVisible = TCommitRun::ClassifyFiles(FHost.GetVisibleFiles(false, false, true, true, true, true));
    // Kept as a list of its own because the test below counts the selected files before they are
    // sorted into categories.
    const TMusicFileList selected = FHost.GetVisibleFiles(true, false, true, true, true, true);
    FSelected = TCommitRun::ClassifyFiles(selected);
    rProcessAll->setEnabled(!FAll.empty());
    LabelOpt1->setEnabled(!FAll.empty());
    rProcessVisible->setEnabled(!FVisible.empty());
    LabelOpt2->setEnabled(!FVisible.empty());
    rProcessSelected->setEnabled(!FSelected.empty());
    LabelOpt3->setEnabled(!FSelected.empty());
    // With two or more files selected the selection becomes the scope. With one or none, the
    // stored choice between all and visible files decides.
    if (selected.size() < 2) {
        const bool all = TRegistryEx::ReadBooleanDefault(SettingsSection(), QStringLiteral("ApplyAll"), true);
        rProcessAll->setChecked(all);
        rProcessVisible->setChecked(!all);
    } else {
        rProcessSelected->setChecked(true);
    }
}

void TCommitForm::LoadSettings()
{
    const QString section = SettingsSection();
    const auto readBool = [&section](const char *key, bool fallback) {
        return TRegistryEx::ReadBooleanDefault(section, QString::fromLatin1(key), fallback);
    };
    const auto readText = [&section](const char *key) {
        return TRegistryEx::ReadStringDefault(section, QString::fromLatin1(key), QString());
    };
    try {
        const bool atEnd = readBool("MarkerAtEnd", true);
        cMarkerAtEnd->setChecked(atEnd);
        cMarkerAtBegin->setChecked(!atEnd);
        for (TCategory &category : FCategories)
            category.process->setChecked(readBool(category.processKey, true));
        for (TCategory &category : FCategories) {
            // The order of the calls settles contradictory settings: if both rename boxes are
            // stored as on, checking the second unchecks the first through ExcludeEachOther(). In
            // the same way moving wins over copying.
            category.rename->setChecked(readBool(category.renameKey, category.renameDefault));
            if (category.renameReal)
                category.renameReal->setChecked(readBool(category.renameRealKey, true));
            category.copy->setChecked(readBool(category.copyKey, false));
            category.move->setChecked(readBool(category.moveKey, false));
            category.playlist->setChecked(readBool(category.playlistKey, false));
            category.copyTarget->setText(readText(category.copyTargetKey));
            category.moveTarget->setText(readText(category.moveTargetKey));
            category.playlistTarget->setText(readText(category.playlistTargetKey));
        }
    } catch (const std::exception &e) {
        // What was read before the failure stays applied, and the wizard still opens.
        TLogger::LogException(kClassName, QStringLiteral("Failed to load settings"), e);
    }
}

void TCommitForm::FormSaveState()
{
    if (FStateSaved)
        return;
    // Set before anything is written, so a failed save is not tried again by the destructor after
    // done().
    FStateSaved = true;
    FPlacement.Save();
    const QString section = SettingsSection();
    const auto writeBool = [&section](const char *key, bool value) {
        TRegistryEx::WriteBoolean(section, QString::fromLatin1(key), value);
    };
    const auto writeText = [&section](const char *key, const QString &value) {
        TRegistryEx::WriteString(section, QString::fromLatin1(key), value);
    };
    try {
        // Only the choice between all and visible files is remembered. If the selection was the
        // scope, the earlier value stays in place.
        if (!rProcessSelected->isChecked())
            writeBool("ApplyAll", rProcessAll->isChecked());
        writeBool("MarkerAtEnd", cMarkerAtEnd->isChecked());
        for (const TCategory &category : FCategories) {
            writeBool(category.processKey, category.process->isChecked());
            writeBool(category.renameKey, category.rename->isChecked());
            // A category without the second box has no key for it either.
            if (category.renameReal)
                writeBool(category.renameRealKey, category.renameReal->isChecked());
            writeBool(category.copyKey, category.copy->isChecked());
            writeBool(category.moveKey, category.move->isChecked());
            writeBool(category.playlistKey, category.playlist->isChecked());
            writeText(category.copyTargetKey, category.copyTarget->text());
            writeText(category.moveTargetKey, category.moveTarget->text());
            writeText(category.playlistTargetKey, category.playlistTarget->text());
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kClassName, QStringLiteral("Failed to save settings"), e);
    }
}

const TMusicFileList &TCommitForm::ScopeList(int categoryIndex) const
{
    // The radio buttons are read at each call, so a caller gets the list of the scope chosen at
    // that moment. The reference points into a member that is filled once in the constructor, so
    // it stays valid as long as the form. Index 0 means fakes, 1 corrupted and 2 unanalysed files,
    // the order of FCategories.
    const TCommitLists &lists = rProcessAll->isChecked() ? FAll : rProcessVisible->isChecked() ? FVisible : FSelected;
    return categoryIndex == 0 ? lists.fakes : categoryIndex == 1 ? lists.corrupted : lists.unanalyzed;
}

const TMusicFileList &TCommitForm::GetScopeFakes() const
{
    return ScopeList(0);
}

const TMusicFileList &TCommitForm::GetScopeCorrupted() const
{
    return ScopeList(1);
}

const TMusicFileList &TCommitForm::GetScopeUnanalyzed() const
{
    return ScopeList(2);
}

bool TCommitForm::IsActive(const TCategory &category, int categoryIndex) const
{
    // The check mark alone is not enough: a category without files in the scope keeps its mark
    // while its box is disabled.
    return category.process->isEnabled() && category.process->isChecked() && !ScopeList(categoryIndex).empty();
}

bool TCommitForm::IsRenaming(const TCategory &category) const
{
    return category.rename->isChecked() || (category.renameReal && category.renameReal->isChecked());
}

QString TCommitForm::CategoryCountText(int categoryIndex, qsizetype count) const
{
    const TCategory &category = FCategories[categoryIndex];
    // The count is used twice, as a number to choose singular or plural and as formatted text to
    // fill the placeholder.
    return FormatPlural(count, QString::fromLatin1(category.countKey1), QString::fromLatin1(category.countKeyN),
                        {FormatCount(count)});
}

QString TCommitForm::FormatScopeCounts(const TCommitLists &lists) const
{
    return QStringList{CategoryCountText(0, qsizetype(lists.fakes.size())),
                       CategoryCountText(1, qsizetype(lists.corrupted.size())),
                       CategoryCountText(2, qsizetype(lists.unanalyzed.size()))}
        .join(QStringLiteral(", "));
}

// ---- pages and refreshes ----

void TCommitForm::SetActivePage(int index)
{
    FActivePageIndex = index;
    ShowPage(index);
}

void TCommitForm::ShowPage(int index)
{
    // Adding a panel to the stack made the stack its parent, so the stack is found here without a
    // member of its own.
    if (auto *pages = qobject_cast<QStackedWidget *>(FPanels[index]->parentWidget()))
        pages->setCurrentWidget(FPanels[index]);
    FActivePageIndex = index;
    // Both calls read FActivePageIndex, so it has to be set first. The captions come before the
    // controls because they enable or disable the process boxes, which IsActive() then tests.
    UpdateCaptions();
    UpdateControls();
}

void TCommitForm::ScheduleUpdateControls()
{
    // Calling start() on a running timer begins the wait anew.
    TimerEnableButtons->start();
}

void TCommitForm::NextPage()
{
    const int from = FActivePageIndex;
    if (from < ProgressPage) {
        int page = from + 1;
        // Skips categories without files: from page 2, with no corrupted but some unanalysed
        // files, 3 is passed over and 4 is shown.
        while (page < ProgressPage && !FTabEnabled[page])
            ++page;
        // When no later page is available the search ends at ProgressPage and the present page
        // stays, so this button never leads to the progress page.
        ShowPage(page < ProgressPage ? page : from);
    }
    UpdateCaptions();
    ScheduleUpdateControls();
}

void TCommitForm::PrevPage()
{
    if (FActivePageIndex > 0) {
        int page = FActivePageIndex - 1;
        // Page 0 ends the search at the latest. From page 4, with pages 3 and 2 disabled, it stops
        // at 1.
        while (page > 0 && !FTabEnabled[page])
            --page;
        ShowPage(page);
    }
    UpdateCaptions();
    ScheduleUpdateControls();
}

void TCommitForm::UpdateCaptions()
{
    if (FIsInitializing)
        return;
    // The position of the marker decides which pattern shows it, behind or in front of the file
    // name.
    const QString pattern = text(cMarkerAtEnd->isChecked() ? "MSG_RENAME_FILE" : "MSG_RENAME_FILE_PREFIX");
    const auto renameCaption = [&pattern](const char *markerKey, const QString &value) {
        // The inner call puts the value into the marker, the outer one the marker into the
        // pattern. Escaping comes last, so that an ampersand from any of these texts does not turn
        // into a shortcut mark.
        return EscapeAmpersands(FormatText(pattern, {FormatText(text(markerKey), {value})}));
    };
    cRenameFake1->setText(renameCaption("MSG_MARKER_FAKE", QStringLiteral("+ ") + text("MSG_BITRATE")));
    cRenameFake2->setText(renameCaption("MSG_MARKER_REAL", QStringLiteral("+ ") + text("MSG_CORR_BITRATE")));
    // Unanalysed files get the corrupted marker, the one the caption names.
    cRenameCorrupted->setText(renameCaption("MSG_MARKER_CORRUPTED", QString()));
    cRenameUnanalyzed->setText(renameCaption("MSG_MARKER_CORRUPTED", QString()));
    for (int i = 0; i < 3; ++i) {
        const qsizetype count = qsizetype(ScopeList(i).size());
        FCategories[i].process->setText(
            EscapeAmpersands(FormatText(text("MSG_PROCESS"), {CategoryCountText(i, count)})));
        // Other methods take a disabled process box to mean that the category has nothing to do,
        // so this must be current before they are called.
        FCategories[i].process->setEnabled(count > 0 && !FRunning);
    }
    LabelSubheader->setText(text(kPageCaptionKeys[FActivePageIndex]));
}

void TCommitForm::SetTargetColor(QLineEdit *field, bool bad)
{
    QPalette palette = field->palette();
    // The normal colour comes from the application, because the field's own palette may still hold
    // the warning colour.
    palette.setColor(QPalette::Text, bad ? WarningColor() : QApplication::palette(field).color(QPalette::Text));
    field->setPalette(palette);
}

void TCommitForm::UpdateControls()
{
    if (FIsInitializing)
        return;
    for (TCategory &category : FCategories) {
        const bool on = category.process->isChecked() && !FRunning;
        for (QWidget *control : std::initializer_list<QWidget *>{
                 category.rename, category.renameReal, category.copy, category.move, category.playlist,
                 category.copyTarget, category.moveTarget, category.playlistTarget, category.selectCopy,
                 category.selectMove, category.selectPlaylist}) {
            // renameReal is null for two of the categories.
            if (control)
                control->setEnabled(on);
        }
        // Backs up ExcludeEachOther(): should both boxes of a pair be checked, the first one
        // stays.
        if (category.renameReal && category.rename->isChecked())
            category.renameReal->setChecked(false);
        if (category.copy->isChecked())
            category.move->setChecked(false);
    }

    btPrev->setEnabled(FActivePageIndex > 0 && !FRunning);
    btNext->setEnabled(FActivePageIndex < 4 && !FRunning);
    QPushButton *navigator[] = {btSelection, btOptions, btFakes, btCorrupted, btUnanalyzed};
    // Scope and options can be reached whatever the files are; a category page needs files in the
    // scope.
    FTabEnabled[0] = FTabEnabled[1] = true;
    for (int i = 0; i < 3; ++i)
        FTabEnabled[FCategories[i].page] = !ScopeList(i).empty();
    for (int page = 0; page < 5; ++page) {
        // setChecked() does not emit clicked, so this does not lead back into ShowPage().
        navigator[page]->setChecked(page == FActivePageIndex);
        navigator[page]->setEnabled(FTabEnabled[page] && !FRunning);
    }

    // One usable action is enough to start, but one bad target blocks the whole run. With a valid
    // copy folder for the fakes and a ticked playlist without a name for the corrupted files, both
    // flags are true and btStart stays disabled.
    bool canStart = false;
    bool badTarget = false;
    for (int i = 0; i < 3; ++i) {
        const TCategory &category = FCategories[i];
        const bool active = IsActive(category, i);
        const auto targetState = [&](QCheckBox *box, QLineEdit *field, bool usable) {
            const bool used = active && box->isEnabled() && box->isChecked();
            // Called for unused targets too, which takes the warning colour off a field once its
            // box is unticked.
            SetTargetColor(field, used && !usable);
            badTarget = badTarget || (used && !usable);
            canStart = canStart || (used && usable);
        };
        targetState(category.copy, category.copyTarget, isExistingFolder(category.copyTarget->text()));
        targetState(category.move, category.moveTarget, isExistingFolder(category.moveTarget->text()));
        // A playlist needs no more than a name here, while the two folders above must already
        // exist.
        targetState(category.playlist, category.playlistTarget, !category.playlistTarget->text().isEmpty());
        // Renaming has no target that could be bad, so it permits a start by itself.
        canStart = canStart || (active && IsRenaming(category));
    }
    // The progress page is excluded because it is already showing while the confirmation is open
    // and FRunning is still false.
    btStart->setEnabled(canStart && !badTarget && !FRunning && FActivePageIndex != ProgressPage);
}

// ---- pickers and presses on disabled controls ----

QString TCommitForm::ChooseFolder(const QString &caption, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(this, caption, DialogStartFolder(startFolder));
}

QString TCommitForm::ChoosePlaylistFile(const QString &current)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(text("MSG_PLAYLIST") + QStringLiteral(" (*.m3u *.m3u8)"));
    // Qt appends this only when the entered name has no suffix of its own.
    dialog.setDefaultSuffix(Settings && Settings->PlaylistFormat == pfUTF8 ? QStringLiteral("m3u8")
                                                                           : QStringLiteral("m3u"));
    const QFileInfo file(current);
    // A folder that no longer exists is not preset, but the old file name is still proposed.
    if (!current.isEmpty() && file.absoluteDir().exists())
        dialog.setDirectory(file.absolutePath());
    if (!current.isEmpty())
        dialog.selectFile(file.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TCommitForm::SelectFolder(QLineEdit *field, QCheckBox *box)
{
    const QString folder = ChooseFolder(text("MSG_SELECT_DIR"), field->text());
    // An empty result means that the dialog was cancelled; field and box then stay as they were.
    if (!folder.isEmpty()) {
        field->setText(folder);
        UpdateControls();
        // Checking the box last lets ExcludeEachOther() clear its counterpart: picking a folder to
        // move to while copying was ticked switches from copying to moving.
        box->setChecked(true);
    }
    ScheduleUpdateControls();
}

void TCommitForm::SelectPlaylistFile(QLineEdit *field, QCheckBox *box)
{
    const QString file = ChoosePlaylistFile(field->text());
    if (!file.isEmpty()) {
        field->setText(file);
        box->setChecked(true);
    }
    ScheduleUpdateControls();
}

bool TCommitForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A disabled control gets the press before its panel may; either way it counts once.
        auto *widget = qobject_cast<QWidget *>(watched);
        for (QWidget *panel : FPanels) {
            // An enabled control passes neither test and handles its press as usual. A disabled
            // one is matched to the panel that contains it.
            if (widget && (widget == panel || (!widget->isEnabled() && panel->isAncestorOf(widget)))) {
                const QPointF pos = static_cast<QMouseEvent *>(event)->position();
                // FormMouseDown() compares positions within the panel, so a position inside a
                // control is translated first.
                FormMouseDown(panel, widget == panel ? pos.toPoint() : widget->mapTo(panel, pos.toPoint()));
                // Returning true swallows the press on a disabled control, while one on the panel
                // itself goes on to normal handling.
                return widget != panel;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCommitForm::FormMouseDown(QWidget *panel, const QPoint &pos)
{
    if (FRunning)
        return;
    // Finds the disabled control by its rectangle in panel coordinates, since the press may have
    // been delivered to the panel instead. Null stands for a missing second rename box and never
    // matches.
    const auto under = [panel, &pos](QWidget *control) {
        return control && !control->isEnabled()
               && QRect(control->mapTo(panel, QPoint(0, 0)), control->size()).contains(pos);
    };
    for (TCategory &category : FCategories) {
        // Just the category of the pressed page is considered; the scope, options and progress
        // panels belong to none.
        if (FPanels[category.page] != panel)
            continue;
        const std::pair<QPushButton *, QCheckBox *> selects[] = {{category.selectCopy, category.copy},
                                                                 {category.selectMove, category.move},
                                                                 {category.selectPlaylist, category.playlist}};
        for (const auto &[select, box] : selects) {
            if (under(select)) {
                category.process->setChecked(true);
                box->setChecked(true);
                // The button has to be enabled before the next line, because click() does nothing
                // on a disabled button. It opens the picker at once; if that is cancelled, the
                // boxes ticked here stay ticked.
                UpdateControls();
                select->click();
            }
        }
        // A disabled playlist box is not switched on this way.
        for (QCheckBox *box : {category.rename, category.renameReal, category.copy, category.move}) {
            if (under(box)) {
                // The category goes on together with the box, otherwise the next refresh would
                // leave the box disabled.
                category.process->setChecked(true);
                box->setChecked(true);
            }
        }
    }
    UpdateControls();
}

// ---- start, run and close ----

QString TCommitForm::BuildSummary(int &taskCount) const
{
    QString summary;
    // Counts actions, not files: renaming and copying fakes plus renaming corrupted files gives 3,
    // however many files there are.
    taskCount = 0;
    const QString item = QStringLiteral("\r\n  - ");
    for (int i = 0; i < 3; ++i) {
        const TCategory &category = FCategories[i];
        // The same condition sets target.process in CollectOptions(), so the text and the options
        // agree on which categories take part.
        if (!category.process->isChecked() || !category.process->isEnabled())
            continue;
        const qsizetype count = qsizetype(ScopeList(i).size());
        const QString countText = FormatCount(count);
        summary += QStringLiteral("\r\n") + CategoryCountText(i, count) + u':';
        if (IsRenaming(category)) {
            summary += item
                       + FormatPlural(count, QStringLiteral("MSG_COMMIT_RENAME_1"),
                                      QStringLiteral("MSG_COMMIT_RENAME_N"), {countText});
            ++taskCount;
        }
        if (category.copy->isChecked()) {
            summary += item
                       + FormatPlural(count, QStringLiteral("MSG_COMMIT_COPY_1"), QStringLiteral("MSG_COMMIT_COPY_N"),
                                      {countText, FolderDisplayName(category.copyTarget->text())});
            ++taskCount;
        }
        if (category.move->isChecked()) {
            summary += item
                       + FormatPlural(count, QStringLiteral("MSG_COMMIT_MOVE_1"), QStringLiteral("MSG_COMMIT_MOVE_N"),
                                      {countText, FolderDisplayName(category.moveTarget->text())});
            ++taskCount;
        }
        if (category.playlist->isChecked()) {
            // Names the file instead of a count, as the playlist is a single target for the whole
            // category.
            summary += item + TrimTrailingDots(text("MSG_SAVE_TO_PLAYLIST")) + QStringLiteral(": ")
                       + fileNameOf(category.playlistTarget->text());
            ++taskCount;
        }
    }
    // The heading is put in front at the end, because its singular or plural form depends on the
    // finished count.
    return FormatPlural(taskCount, QStringLiteral("MSG_CONFIRM_COMMIT_1"), QStringLiteral("MSG_CONFIRM_COMMIT_N"),
                        {FormatCount(taskCount)})
           + QStringLiteral("\r\n\r\n") + summary;
}

TCommitOptions TCommitForm::CollectOptions() const
{
    TCommitOptions options;
    // The order has to follow FCategories: fakes, corrupted, unanalysed.
    TCommitCategoryOptions *targets[] = {&options.fakes, &options.corrupted, &options.unanalyzed};
    for (int i = 0; i < 3; ++i) {
        const TCategory &category = FCategories[i];
        TCommitCategoryOptions &target = *targets[i];
        target.process = category.process->isChecked() && category.process->isEnabled();
        target.rename = IsRenaming(category);
        // A second rename box exists for fakes alone and so identifies them. Their marker is
        // mtFake if the first box is ticked and mtReal otherwise; with neither ticked the value
        // has no effect on target.rename, which is false. The other two categories share
        // mtCorrupted.
        target.marker = category.renameReal ? (category.rename->isChecked() ? mtFake : mtReal) : mtCorrupted;
        target.copy = category.copy->isChecked();
        target.copyFolder = category.copyTarget->text();
        target.move = category.move->isChecked();
        target.moveFolder = category.moveTarget->text();
        target.savePlaylist = category.playlist->isChecked();
        target.playlistFile = category.playlistTarget->text();
    }
    options.markerAtEnd = cMarkerAtEnd->isChecked();
    options.overwriteFiles = FOverwriteFiles;
    return options;
}

void TCommitForm::btStartClick()
{
    // Keeps a second start out while a run lets events through, and does nothing without a
    // database, which the run below dereferences.
    if (FRunning || dmSqlite == nullptr)
        return;
    const int previousPage = FActivePageIndex;
    ShowPage(ProgressPage);
    // ShowPage() has just enabled btPrev again, since FRunning is still false and the progress
    // page lies behind page 0.
    btPrev->setEnabled(false);
    btNext->setEnabled(false);
    btStart->setEnabled(false);

    int taskCount = 0;
    // Summary and options must be taken before FRunning is set. After that UpdateCaptions()
    // disables the process boxes, and both methods would treat each category as switched off.
    const QString confirmation = BuildSummary(taskCount);
    const TCommitOptions options = CollectOptions();
    TCommitRun run(FHost, *dmSqlite, *FMarkerTool, options);
    // Copies the three lists of the chosen scope, so the run does not depend on the radio buttons.
    const TCommitLists scope{GetScopeFakes(), GetScopeCorrupted(), GetScopeUnanalyzed()};
    ProgressBar1->setRange(0, run.FileCount(scope));
    ProgressBar1->setValue(0);
    // Any answer other than OK returns to the page the start came from, before a file has been
    // touched.
    if (ShowMessageDialog(confirmation, mtInformation, TMsgDlgButtons{mbOK, mbCancel}) != mrOk) {
        SetActivePage(previousPage);
        return;
    }

    // While the run lets events through, only the cancel button stays live.
    FRunning = true;
    // Both calls read FRunning: the first disables the process boxes, the second the remaining
    // controls, the navigator and the buttons. Neither touches btCancel.
    UpdateCaptions();
    UpdateControls();
    // The observer may capture this because the run is a local object and ends before the form
    // does.
    run.setProgressObserver([this](int value, int maximum) {
        ProgressBar1->setRange(0, maximum);
        ProgressBar1->setValue(value);
    });
    {
        // The block gives the cursor back before the result is reported.
        TBusyCursor busy;
        run.Run(scope);
    }
    run.ReportResult(FLogfile);
    FRunning = false;
    // Reached after a cancelled run as well, so Execute() then returns the accepted result too.
    accept();
}

void TCommitForm::reject()
{
    // The cancel button, Escape and the window's close button all arrive here. During a run the
    // form must stay open, because btStartClick() is still on the stack and uses it; so the host
    // is asked to cancel, and the form closes when Run() has returned.
    if (FRunning) {
        FHost.SetCancelled(true);
        return;
    }
    QDialog::reject();
}

void TCommitForm::done(int result)
{
    // accept() and reject() both pass through done(), so one call here covers each way of closing
    // the dialog.
    FormSaveState();
    QDialog::done(result);
}

void TCommitForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!FPlacement.RestoreOnFirstShow())
        return;
    // The constructor has already evaluated the stored settings, so the button is enabled here
    // only if they allow a start as they are. A disabled button could not take the focus.
    if (btStart->isEnabled())
        btStart->setFocus();
}
