/*
 * Edits the program's options in tabs and writes them back to the global Settings object. The
 * constructor builds the controls first, then fills them from Settings and finally clears
 * FDataChanged, because filling them looks like editing. Control signals set that flag again, and
 * done() uses it to ask about unsaved changes when the dialog is not accepted. storeOptions
 * validates before it writes anything, and a failed check makes the offending field flash while
 * the dialog stays open. Clearing the cache, wiping the database and the version check act at
 * once, independently of OK.
 */
#include "operations/fSettingsFM.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uAppFolders.h"
#include "core/uFormat.h"
#include "core/uSettings.h"
#include "engine/BassAccess.h"
#include "engine/uCleanupDir.h"
#include "engine/uFileAnalyzer.h"
#include "operations/fSelectDefaultUrlFM.h"
#include "operations/uColorSchemeChoice.h"
#include "operations/uShortCutText.h"
#include "operations/uWebHosts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kClassName = QStringLiteral("TSettingsForm");
// With the timer's 70 ms interval a flash lasts about 350 ms.
constexpr int kFlashTicks = 5;

// A text longer than its box shows its beginning, where texts are told apart.
void setTextFromStart(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// Qt reads a single '&' in a button, check box or tab text as a shortcut mark, so captions are
// escaped. Tool tips and messages use text() directly.
QString caption(const char *key)
{
    return EscapeAmpersands(text(key));
}

QCheckBox *checkBox(const char *key)
{
    return new QCheckBox(caption(key));
}

// The range has to be set before the value. A new spin box ends at 99, so 20500 would be cut to 99
// if it were set first.
QSpinBox *spinBox(int minimum, int maximum, int value)
{
    auto *box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

// The seconds fields use the user's number format; none for text that is not a number.
// A stored value the box cannot show is not silently clamped to its nearest limit: the box
// shows the option's fallback instead.
void showInRange(QSpinBox *box, int value, int fallback)
{
    // For the clipping tolerance, with limits 0 and 1000 and the fallback 5, a stored 1200 shows 5
    // and not 1000.
    box->setValue(value >= box->minimum() && value <= box->maximum() ? value : fallback);
}

// Spaces around the number are ignored, and infinity and NaN are refused although the conversion
// accepts them. Negative numbers pass, so callers must test the sign. Where the locale uses a
// decimal comma, "1,5" gives 1.5.
std::optional<double> parseSeconds(const QString &value)
{
    bool ok = false;
    const double seconds = QLocale().toDouble(value.trimmed(), &ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// The sign is dropped because a silence limit is stored as a negative number while its report is
// off: -2500 is shown as 2.50, with the locale's decimal sign.
QString secondsText(int ms)
{
    return QLocale().toString(std::abs(ms) / 1000.0, 'f', 2);
}

// Seconds to ms by the integer part, not rounded; 0 for text that is not a number.
int secondsToMs(const QString &value)
{
    const std::optional<double> seconds = parseSeconds(value);
    if (!seconds)
        return 0;
    // 1.2345 seconds become 1234 ms.
    const double ms = std::trunc(*seconds * 1000.0);
    // The conversion to int is undefined for a double outside its range, so the value is limited
    // first: 3000000 seconds give 2147483647 ms. The lower limit is the exact negative of the
    // upper one, so negating a result cannot overflow.
    return ms > 2147483647.0 ? 2147483647 : ms < -2147483647.0 ? -2147483647 : int(ms);
}

// Setting the layout makes the new widget the parent of the controls in it, so they are destroyed
// together with their tab.
QWidget *page(QLayout *layout)
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

QLabel *header(const char *key)
{
    auto *label = new QLabel(caption(key));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QString tabText(const char *key)
{
    return QLatin1Char(' ') + caption(key) + QLatin1Char(' ');
}

} // namespace

TSettingsForm::TSettingsForm(QWidget *owner) : QDialog(owner), FPlacement(*this, kClassName)
{
    // Both flags are cleared when the dialog opens, so afterwards they tell the caller what this
    // run of the dialog changed.
    Settings->cutoffchanged = false;
    Settings->ForceReloadDatabase = false;
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_SETTINGS"));

    tabs = new QTabWidget;
    // The page pointers are kept because FlashControl needs them to find the tab that holds a
    // field.
    tabs->addTab(tsAnalysis = buildAnalysisTab(), tabText("MSG_ANALYSIS_OPTIONS"));
    tabs->addTab(tsDisplay = buildDisplayTab(), tabText("MSG_DISPLAY_OPTIONS"));
    tabs->addTab(tsDetectChangedFiles = buildDetectChangesTab(), caption("MSG_DETECT_CHANGES_SHORT"));
    tabs->addTab(tsStartup = buildStartupTab(), tabText("MSG_STARTUP_OPTIONS"));
    tabs->addTab(tsPlaylists = buildPlaylistsTab(), tabText("MSG_PLAYLIST_OPTIONS"));
    tabs->addTab(tsReplay = buildReplayTab(), tabText("MSG_REPLAY_OPTIONS"));
    tabs->addTab(tsUserButtons = buildUserButtonsTab(), caption("MSG_USERACTIONS_SHORT"));
    tabs->setCurrentWidget(tsAnalysis);

    cLanguage = new QComboBox;
    cAudioDevice = new QComboBox;
    LabelCountry = new QLabel;
    // Greyed out because the label is for information and offers nothing to set.
    LabelCountry->setEnabled(false);
    btClearCache = new QPushButton(caption("MSG_CLEAR_FREQUENCY_SPECTRUM_CACHE"));
    btSelectColorScheme = new QPushButton(caption("MSG_SELECT_COLORSCHEMA"));
    bTWipeDatabase = new QPushButton(caption("MSG_WIPE_DATABASE"));
    btnCheckNewVersion = new QPushButton(caption("MSG_CHECK_FOR_NEW_VERSION"));
    btOK = new QPushButton(caption("MSG_OK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(caption("MSG_CANCEL"));
    connect(btClearCache, &QPushButton::clicked, this, &TSettingsForm::btClearCacheClick);
    // The colour scheme has its own dialog and is not handled by storeOptions.
    connect(btSelectColorScheme, &QPushButton::clicked, this, [this] { selectColorScheme(this); });
    connect(bTWipeDatabase, &QPushButton::clicked, this, &TSettingsForm::bTWipeDatabaseClick);
    connect(btnCheckNewVersion, &QPushButton::clicked, this, &TSettingsForm::btnCheckNewVersionClick);
    connect(btOK, &QPushButton::clicked, this, &TSettingsForm::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *choices = new QGridLayout;
    choices->addWidget(new QLabel(caption("MSG_LANGUAGE")), 0, 0);
    choices->addWidget(cLanguage, 0, 1);
    choices->addWidget(new QLabel(caption("MSG_AUDIODEVICE")), 1, 0);
    choices->addWidget(cAudioDevice, 1, 1);
    choices->setColumnStretch(1, 1);
    auto *actions = new QGridLayout;
    actions->addWidget(btClearCache, 0, 0);
    actions->addWidget(btSelectColorScheme, 0, 1);
    actions->addWidget(bTWipeDatabase, 1, 0);
    actions->addWidget(btnCheckNewVersion, 1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LabelCountry);
    bottom->addStretch();
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addLayout(choices);
    layout->addLayout(actions);
    layout->addLayout(bottom);

    // From here on the order matters: the controls have to exist before they are filled, and
    // ShowOptions comes before the reset of FDataChanged below.
    FPlacement.Restore();
    FillLanguageList();
    InitUserItemRows();
    ShowOptions();
    FillAudioDevices();

    // The dependent clipping controls are updated from the event loop, 20 ms after the dialog is
    // built or the clipping box is clicked. Being single-shot, the timer runs once for each start.
    EnableClippingTimer.setSingleShot(true);
    EnableClippingTimer.setInterval(20);
    connect(&EnableClippingTimer, &QTimer::timeout, this, &TSettingsForm::UpdateClippingControls);
    EnableClippingTimer.start();
    FlashControlTimer.setInterval(70);
    connect(&FlashControlTimer, &QTimer::timeout, this, &TSettingsForm::FlashControlTimerTimer);
    // Filling the controls has fired the change signals. Without this reset, cancelling an
    // untouched dialog would ask whether to save.
    FDataChanged = false;
}

TSettingsForm::~TSettingsForm()
{
    // Hiding the window moves the focus out of a field, whose checks must not run on a
    // half-destroyed dialog.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        disconnect(edit, nullptr, this, nullptr);
    // The callbacks of the version check hold a pointer to this dialog, so a check still running
    // is told to end before the dialog is gone.
    if (FCheckVersionThread)
        FCheckVersionThread->Terminate();
}

// When a message dialog responder is installed, it answers in place of the user and no event loop
// runs. The answer mrOk takes the same path as a click on OK. Any other answer, or a field that
// fails its check, leaves the result at its initial value, Rejected.
int TSettingsForm::ShowModal(QWidget *owner)
{
    TSettingsForm form(owner);
    const TMessageDialogResponder responder = MessageDialogResponder();
    if (!responder)
        return form.exec();
    if (responder(form.windowTitle(), mtCustom) == mrOk)
        form.btOKClick();
    return form.result();
}

QWidget *TSettingsForm::buildAnalysisTab()
{
    cAggressiveMode = checkBox("MSG_AGGRESSIVE_MODE");
    auto *sbDisclaimer = new QToolButton;
    sbDisclaimer->setIcon(QIcon::fromTheme(QStringLiteral("help-about")));
    sbDisclaimer->setText(QStringLiteral("?"));
    connect(sbDisclaimer, &QToolButton::clicked, this, [] { ShowInfoMessage(text("MSG_DISCLAIMER")); });
    CAllowCutoff = checkBox("MSG_ALLOW_CUTOFF");
    sCutoff = spinBox(1000, 100000, 20500);
    CReportSilence = checkBox("MSG_REPORT_SILENCE");
    sSilence = new QLineEdit;
    LabelSongEnd = new QLabel(caption("MSG_REPORT_IN_FADEOUT") + QLatin1Char(' '));
    sFadeOut = new QLineEdit;
    LabelSeconds2 = new QLabel(caption("MSG_SECONDS"));
    cAnalyzeEntireFile = checkBox("MSG_ANALYZE_ENTIRE_FILE");
    CAnalyzeClipping = checkBox("MSG_ANALYZE_CLIPPING");
    lClippingTolerance = new QLabel(caption("MSG_CLIPPING_TOLERANCE") + QLatin1Char(' '));
    sClipLevel = spinBox(0, 1000, 1);
    cShowStats = checkBox("MSG_SHOW_SUMMARY_DIALOG");
    for (QLineEdit *seconds : {sSilence, sFadeOut})
        seconds->setMaximumWidth(80);

    // Reporting silence brings the analysis of the entire file with it, so that box is ticked too.
    // Unticking the report does not take the mark away again. ValidateSilence also enables or
    // disables the fade-out controls.
    connect(CReportSilence, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            cAnalyzeEntireFile->setChecked(true);
        ValidateSilence();
        SetDataChanged();
    });
    connect(sSilence, &QLineEdit::editingFinished, this, [this] { ValidateSilence(); });
    connect(sFadeOut, &QLineEdit::editingFinished, this, [this] {
        ValidateFadeOut();
        SetDataChanged();
    });
    // clicked fires for the user's action and not for setChecked, so filling the dialog does not
    // come through here. The constructor starts the timer itself for the first update.
    connect(CAnalyzeClipping, &QCheckBox::clicked, this, [this] {
        SetDataChanged();
        EnableClippingTimer.start();
    });
    // CReportSilence and CAnalyzeClipping are not in this list because their handlers above
    // already call SetDataChanged.
    for (QWidget *control : std::initializer_list<QWidget *>{cAggressiveMode, CAllowCutoff, sCutoff, cAnalyzeEntireFile,
                                                             sClipLevel, cShowStats})
        watchEdits(control);

    auto *grid = new QGridLayout;
    // row advances with the last cell of a line, so controls that share a line use the same
    // number. After the last line it names the empty row that takes the spare height.
    int row = 0;
    grid->addWidget(header("MSG_ANALYSIS_OPTIONS"), row++, 0, 1, 4);
    auto *aggressive = new QHBoxLayout;
    aggressive->addWidget(cAggressiveMode);
    aggressive->addSpacing(6);
    aggressive->addWidget(sbDisclaimer);
    aggressive->addStretch();
    grid->addLayout(aggressive, row++, 0, 1, 4);
    grid->addWidget(CAllowCutoff, row, 0);
    grid->addWidget(sCutoff, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hz")), row++, 2);
    grid->addWidget(CReportSilence, row, 0);
    grid->addWidget(sSilence, row, 1);
    grid->addWidget(new QLabel(caption("MSG_SECONDS")), row++, 2);
    grid->addWidget(LabelSongEnd, row, 0);
    grid->addWidget(sFadeOut, row, 1);
    grid->addWidget(LabelSeconds2, row++, 2);
    grid->addWidget(cAnalyzeEntireFile, row++, 0, 1, 4);
    grid->addWidget(CAnalyzeClipping, row++, 0, 1, 4);
    grid->addWidget(lClippingTolerance, row, 0);
    grid->addWidget(sClipLevel, row++, 1);
    grid->addWidget(cShowStats, row++, 0, 1, 4);
    // Column 3 holds no control of its own and takes the spare width, which keeps the fields next
    // to their labels.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
    return page(grid);
}

QWidget *TSettingsForm::buildDisplayTab()
{
    cShowTracksFromSubfolder = checkBox("MSG_SHOW_TRACKS_IN_SUBFOLDER");
    cCheckExistance = checkBox("MSG_CHECK_FILE_EXISTS");
    // The minimums are the options' own lower limits, so that stored values survive an OK.
    edtSpectrumWidth = spinBox(TSettings::MinSpectrumWidth, 4096, 1024);
    edtSpectrumHeight = spinBox(TSettings::MinSpectrumHeight, 4096, 1024);
    edtSpectrumFontSize = spinBox(6, 30, 8);
    // The limits and the value are in minutes, as the label beside the box says.
    edtSpectrumDuration = spinBox(TSettings::MinSongLenSpectrum, TSettings::MaxSongLenSpectrumLimit, 30);
    cShowFileCount = checkBox("MSG_SHOW_FILECOUNT");
    cSwapDeleteHotkey = checkBox("MSG_SWAP_DELETE_HOTKEYS");
    cAllowOverwriteFiles = checkBox("MSG_ALLOW_OVERWRITE_FILES");
    cShowCoverart = checkBox("MSG_SHOW_COVERART");
    cHideTreeview = checkBox("MSG_HIDE_TREEVIEW");
    for (QWidget *control :
         std::initializer_list<QWidget *>{cShowTracksFromSubfolder, cCheckExistance, edtSpectrumWidth,
                                          edtSpectrumHeight, edtSpectrumFontSize, edtSpectrumDuration, cShowFileCount,
                                          cSwapDeleteHotkey, cAllowOverwriteFiles, cShowCoverart, cHideTreeview})
        watchEdits(control);

    auto *grid = new QGridLayout;
    int row = 0;
    grid->addWidget(header("MSG_DISPLAY_OPTIONS"), row++, 0, 1, 5);
    grid->addWidget(cShowTracksFromSubfolder, row++, 0, 1, 5);
    grid->addWidget(cCheckExistance, row++, 0, 1, 5);
    grid->addWidget(new QLabel(caption("MSG_SPECTRUM_DIMENSIONS")), row, 0);
    grid->addWidget(edtSpectrumWidth, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("x")), row, 2);
    grid->addWidget(edtSpectrumHeight, row, 3);
    grid->addWidget(new QLabel(caption("MSG_PIXELS")), row++, 4);
    grid->addWidget(new QLabel(caption("MSG_SPECTRUM_FONTSIZE")), row, 0);
    grid->addWidget(edtSpectrumFontSize, row++, 1);
    grid->addWidget(new QLabel(caption("MSG_SPECTRUM_DURATION")), row, 0);
    grid->addWidget(edtSpectrumDuration, row, 1);
    grid->addWidget(new QLabel(caption("MSG_MINUTES")), row++, 2, 1, 3);
    for (QCheckBox *box : {cShowFileCount, cSwapDeleteHotkey, cAllowOverwriteFiles, cShowCoverart, cHideTreeview})
        grid->addWidget(box, row++, 0, 1, 5);
    // The controls use columns 0 to 4, so the empty column 5 takes the spare width.
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(row, 1);
    return page(grid);
}

QWidget *TSettingsForm::buildDetectChangesTab()
{
    cUseTimestamp = new QRadioButton(caption("MSG_USE_TIMESTAMP"));
    cUseMD5Checksum = new QRadioButton(caption("MSG_USE_MD5_CHECKSUM"));
    cUseNone = new QRadioButton(caption("MSG_USE_NONE"));
    auto *layout = new QVBoxLayout;
    layout->addWidget(header("MSG_DETECT_CHANGES"));
    // Radio buttons exclude each other among children of the same parent. page() gives all three
    // the same parent, so no button group is needed.
    for (QRadioButton *radio : {cUseTimestamp, cUseMD5Checksum, cUseNone}) {
        watchEdits(radio);
        layout->addWidget(radio);
    }
    layout->addStretch();
    return page(layout);
}

QWidget *TSettingsForm::buildStartupTab()
{
    cClearOnStartup = checkBox("MSG_CLEAR_ON_START");
    cClearOnDND = checkBox("MSG_CLEAR_ON_DND");
    cDisableAutoVersionCheck = checkBox("MSG_DEACTIVATE_VERSIONCHECK");
    auto *layout = new QVBoxLayout;
    layout->addWidget(header("MSG_STARTUP_OPTIONS"));
    for (QCheckBox *box : {cClearOnStartup, cClearOnDND, cDisableAutoVersionCheck}) {
        watchEdits(box);
        layout->addWidget(box);
    }
    layout->addStretch();
    return page(layout);
}

QWidget *TSettingsForm::buildPlaylistsTab()
{
    cPlaylistFormat = new QComboBox;
    // The position of an entry is the numeric value of TPlaylistFormat: ShowOptions and
    // storeOptions convert between them by a cast. Reordering the entries would change the meaning
    // of stored settings.
    cPlaylistFormat->addItems({QStringLiteral("ANSI"), QStringLiteral("UTF-8"), QStringLiteral("UTF-16")});
    watchEdits(cPlaylistFormat);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(caption("MSG_ENCODING")));
    row->addWidget(cPlaylistFormat);
    row->addStretch();
    auto *layout = new QVBoxLayout;
    layout->addWidget(header("MSG_PLAYLIST_OPTIONS"));
    layout->addLayout(row);
    layout->addStretch();
    return page(layout);
}

QWidget *TSettingsForm::buildReplayTab()
{
    cUseCrossfading = checkBox("MSG_USE_CROSSFADING");
    cPlayNextSong = checkBox("MSG_PLAY_NEXT_SONG");
    cDisableHotkeys = checkBox("MSG_DISABLE_PLAYER");
    watchEdits(cUseCrossfading);
    watchEdits(cPlayNextSong);
    auto *layout = new QVBoxLayout;
    layout->addWidget(header("MSG_REPLAY_OPTIONS"));
    for (QCheckBox *box : {cUseCrossfading, cPlayNextSong, cDisableHotkeys})
        layout->addWidget(box);
    layout->addStretch();
    return page(layout);
}

QWidget *TSettingsForm::buildUserButtonsTab()
{
    auto *grid = new QGridLayout;
    grid->addWidget(header("MSG_USERACTIONS"), 0, 0, 1, 7);
    auto *lblCaption = new QLabel(caption("MSG_CAPTION"));
    auto *lblUrl = new QLabel(caption("MSG_URL"));
    auto *lblIcon = new QLabel(caption("MSG_ICON"));
    auto *lblShortCut = new QLabel(caption("MSG_SHORTCUT"));
    grid->addWidget(lblCaption, 1, 0);
    grid->addWidget(lblUrl, 1, 1);
    grid->addWidget(lblIcon, 1, 3);
    grid->addWidget(lblShortCut, 1, 5);
    // Builds one grid line for each user-defined item. The handlers capture the row number by
    // value, so each button keeps acting on its own row after the loop has ended.
    for (int i = 0; i < UserItemRows; ++i) {
        TUserItemRect &row = FUserButtons[size_t(i)];
        row.editCaption = new QLineEdit;
        row.editUrl = new QLineEdit;
        row.editIcon = new QLineEdit;
        // The box shows the bare file name while the full path is kept in FullIconFilename. Typing
        // here would separate the two.
        row.editIcon->setReadOnly(true);
        row.editShortCut = new QLineEdit;
        row.editShortCut->setMaximumWidth(120);
        row.sbSelectDefautlUrl = new QToolButton;
        row.sbSelectDefautlUrl->setText(QStringLiteral("..."));
        row.sbSelectDefautlUrl->setToolTip(text("MSG_SELECT_DEFAULT_URL") + QStringLiteral("..."));
        row.sbSelectIcon = new QToolButton;
        row.sbSelectIcon->setIcon(QIcon::fromTheme(QStringLiteral("folder-open")));
        row.sbSelectIcon->setToolTip(text("MSG_SELECT_ICON"));
        row.sbClear = new QToolButton;
        row.sbClear->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
        row.sbClear->setToolTip(text("MSG_DELETE"));
        connect(row.sbSelectIcon, &QToolButton::clicked, this, [this, i] { SelectIconClick(i); });
        connect(row.sbSelectDefautlUrl, &QToolButton::clicked, this, [this, i] { SelectDefaultUrlClick(i); });
        connect(row.sbClear, &QToolButton::clicked, this, [this, i] { ClearUserItemClick(i); });
        // Leaving one shortcut field checks the shortcuts of all rows.
        connect(row.editShortCut, &QLineEdit::editingFinished, this, [this] { ValidateShortcuts(); });
        for (QLineEdit *edit : {row.editCaption, row.editUrl, row.editIcon, row.editShortCut})
            watchEdits(edit);
        const int line = i + 2;
        grid->addWidget(row.editCaption, line, 0);
        grid->addWidget(row.editUrl, line, 1);
        grid->addWidget(row.sbSelectDefautlUrl, line, 2);
        grid->addWidget(row.editIcon, line, 3);
        grid->addWidget(row.sbSelectIcon, line, 4);
        grid->addWidget(row.editShortCut, line, 5);
        grid->addWidget(row.sbClear, line, 6);
    }
    // Captions such as "Search on Beatport" fit whole; addresses take the most room.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(3, 1);
    auto *lPlaceHolders = new QLabel(caption("MSG_PLACEHOLDERS"));
    lPlaceHolders->setToolTip(QStringLiteral("/usr/bin/kid3 \"$filename\"\r\nnautilus --select \"$filename\""));
    auto *lTaggingCommand = new QLabel(caption("MSG_TAGGING_ACTION"));
    lTaggingCommand->setToolTip(
        QStringLiteral("tag:set comment FAKE\r\ntag:append title :FAKE\r\ntag:prepend genre FAKE:"));
    // The item rows end at line UserItemRows + 1, so the two hints take the next two lines.
    grid->addWidget(lPlaceHolders, UserItemRows + 2, 0, 1, 7);
    grid->addWidget(lTaggingCommand, UserItemRows + 3, 0, 1, 7);
    grid->setRowStretch(UserItemRows + 4, 1);
    return page(grid);
}

// Connects the change signal that fits the control's type to SetDataChanged; a control of another
// type is left unconnected. These signals also fire when the program changes a value, so picking a
// template or clearing a row counts as an edit, and so does the first filling.
void TSettingsForm::watchEdits(QWidget *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        connect(box, &QCheckBox::toggled, this, &TSettingsForm::SetDataChanged);
    else if (auto *radio = qobject_cast<QRadioButton *>(control))
        connect(radio, &QRadioButton::toggled, this, &TSettingsForm::SetDataChanged);
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        connect(spin, &QSpinBox::valueChanged, this, &TSettingsForm::SetDataChanged);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        connect(combo, &QComboBox::currentIndexChanged, this, &TSettingsForm::SetDataChanged);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        connect(edit, &QLineEdit::textChanged, this, &TSettingsForm::SetDataChanged);
}

void TSettingsForm::SetDataChanged()
{
    FDataChanged = true;
}

// Each entry carries its index in FLanguageFiles as item data, and storeOptions uses that index to
// get back to the file name.
void TSettingsForm::FillLanguageList()
{
    const QLocale locale = QLocale::system();
    // The codes, as "de-AT": the English names would say nothing in another language.
    LabelCountry->setText(locale.name().replace(QLatin1Char('_'), QLatin1Char('-')));
    // Stays -1 when no available file matches the current one. The box then shows no language, and
    // storeOptions leaves the setting as it is.
    int selected = -1;
    for (const TLanguageFile &language : Settings->AvailableLanguages()) {
        cLanguage->addItem(language.caption, int(FLanguageFiles.size()));
        // The size is read before the append, so it equals the index this file is about to get.
        if (language.fileName.compare(Settings->LanguageFile(), Qt::CaseInsensitive) == 0)
            selected = int(FLanguageFiles.size());
        FLanguageFiles.append(language.fileName);
    }
    // Needed even for -1, since adding the first entry to an empty box selects it.
    cLanguage->setCurrentIndex(selected);
}

void TSettingsForm::FillAudioDevices()
{
    int selected = -1;
    for (const auto &[number, name] : TBassAccess::GetActiveDevices()) {
        // The count before the item is added is the index it will have. The device number itself
        // travels as item data, as it may differ from the position in the list.
        if (number == Settings->AudioDeviceID)
            selected = cAudioDevice->count();
        cAudioDevice->addItem(name, number);
    }
    cAudioDevice->setEnabled(cAudioDevice->count() > 0);
    // If there are devices but the stored one is not among them, the first is selected. With no
    // device at all the index is -1, the box is disabled and storeOptions keeps the stored number.
    cAudioDevice->setCurrentIndex(cAudioDevice->count() > 0 && selected < 0 ? 0 : selected);
}

// Copies the options into the controls. Its counterpart is storeOptions, so a new option needs a
// line in both. The user-defined items, the language and the audio device are filled by their own
// methods.
void TSettingsForm::ShowOptions()
{
    const TSettings &s = *Settings;
    cAggressiveMode->setChecked(s.AggressiveMode());
    CAllowCutoff->setChecked(s.AllowCutoff);
    sCutoff->setValue(s.CutoffLevel);
    // The sign of MaxSilenceMS carries the on/off state: 2500 means on with 2.5 seconds, -2500
    // means off with the same 2.5 seconds remembered. 0 also counts as off.
    CReportSilence->setChecked(s.MaxSilenceMS > 0);
    sSilence->setText(secondsText(s.MaxSilenceMS));
    sFadeOut->setText(secondsText(s.FadeOutDurationMS));
    ValidateSilence();
    ValidateFadeOut();
    // Ticking the silence box above ticks this box through its handler, so the stored value has to
    // be set afterwards.
    cAnalyzeEntireFile->setChecked(s.AnalyzeEntireFile);
    CAnalyzeClipping->setChecked(s.AnalyzeClipping);
    showInRange(sClipLevel, s.ClippingLevel, 5);
    cShowStats->setChecked(s.ShowStats);

    cShowTracksFromSubfolder->setChecked(s.ShowTracksInSubfolder);
    cCheckExistance->setChecked(s.CheckExistance);
    // The picture size falls back to the smallest size the box allows, unlike the font size and
    // the duration, which fall back to fixed values.
    showInRange(edtSpectrumWidth, s.SpectrumWidth, edtSpectrumWidth->minimum());
    showInRange(edtSpectrumHeight, s.SpectrumHeight, edtSpectrumHeight->minimum());
    showInRange(edtSpectrumFontSize, s.SpectrumFontSize, 8);
    showInRange(edtSpectrumDuration, s.MaxSongLenSpectrum, 30);
    cShowFileCount->setChecked(s.ShowFileCount);
    cSwapDeleteHotkey->setChecked(s.swapDeleteHotkey);
    cAllowOverwriteFiles->setChecked(s.allowOverwriteFiles);
    cShowCoverart->setChecked(s.ShowCoverart);
    cHideTreeview->setChecked(s.disableTreeview);

    cUseTimestamp->setChecked(s.compareTimestampAndSize);
    cUseMD5Checksum->setChecked(s.compareMD5Checksum);
    // "None" has no option of its own; it is the state in which both comparison flags are false.
    // If both were true, the MD5 button would be the one left checked, because it is set later.
    cUseNone->setChecked(!s.compareTimestampAndSize && !s.compareMD5Checksum);
    cClearOnStartup->setChecked(s.ClearDatabaseOnStartup);
    cClearOnDND->setChecked(s.ClearDatabaseOnDND);
    cDisableAutoVersionCheck->setChecked(s.DisableCheckForNewVersion);
    const int format = int(s.PlaylistFormat);
    // A stored format outside the list is shown as the first entry.
    cPlaylistFormat->setCurrentIndex(format >= 0 && format < cPlaylistFormat->count() ? format : 0);
    cUseCrossfading->setChecked(s.UseCrossfading);
    cPlayNextSong->setChecked(s.PlayNextSong);
    cDisableHotkeys->setChecked(s.disablePlayerHotkeys);
}

// Fills as many rows as there are items, limited by the number of rows; the rest stay empty.
void TSettingsForm::InitUserItemRows()
{
    const auto &items = Settings->userDefinedItems();
    for (size_t i = 0; i < items.size() && i < FUserButtons.size(); ++i) {
        TUserItemRect &row = FUserButtons[i];
        setTextFromStart(row.editCaption, items[i]->caption());
        setTextFromStart(row.editUrl, items[i]->url());
        // The full path is stored beside the row because the box receives the file name alone, and
        // SaveUserDefinedItems needs the path.
        row.FullIconFilename = items[i]->icon();
        setTextFromStart(row.editIcon, QFileInfo(row.FullIconFilename).fileName());
        row.editShortCut->setText(ShortCutToText(items[i]->shortcut()));
    }
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The rest is for the first show, so the focus does not jump back to OK when the window is
    // shown again.
    if (!FPlacement.RestoreOnFirstShow())
        return;
    UpdateFadeOutControls();
    btOK->setFocus();
}

void TSettingsForm::UpdateClippingControls()
{
    EnableClippingTimer.stop();
    const bool clipping = CAnalyzeClipping->isChecked();
    lClippingTolerance->setEnabled(clipping);
    sClipLevel->setEnabled(clipping);
    // Clipping analysis brings the analysis of the entire file with it, as the silence report
    // does. Switching clipping off leaves that box ticked.
    if (clipping)
        cAnalyzeEntireFile->setChecked(true);
}

void TSettingsForm::UpdateFadeOutControls()
{
    const bool report = CReportSilence->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{sFadeOut, LabelSongEnd, LabelSeconds2})
        control->setEnabled(report);
}

// Checks the silence and fade-out fields, but only while the report is switched on; with the
// report off, whatever text they hold counts as valid here. The fade-out field is examined once
// the silence field has passed, so one field flashes at a time.
bool TSettingsForm::ValidateSilence()
{
    bool valid = true;
    if (CReportSilence->isChecked()) {
        const std::optional<double> silence = parseSeconds(sSilence->text());
        if (!silence || *silence < 0) {
            FlashControl(sSilence);
            valid = false;
        } else {
            const std::optional<double> fadeOut = parseSeconds(sFadeOut->text());
            if (!fadeOut || *fadeOut < 0) {
                FlashControl(sFadeOut);
                valid = false;
            }
        }
    }
    // Runs for valid and invalid input alike, because this method also serves as the handler that
    // reacts to the check box.
    UpdateFadeOutControls();
    return valid;
}

// Does not look at the silence check box, since storeOptions stores the fade-out length whether or
// not the report is on. Zero is allowed, an empty field is not.
bool TSettingsForm::ValidateFadeOut()
{
    const std::optional<double> fadeOut = parseSeconds(sFadeOut->text());
    if (fadeOut && *fadeOut >= 0)
        return true;
    FlashControl(sFadeOut);
    return false;
}

// An empty field means no shortcut and is valid. TextToShortCut gives 0 for text it cannot read,
// which marks the field as wrong. All rows are examined, and when several are wrong the last one
// is left flashing, because each FlashControl call replaces the one before.
bool TSettingsForm::ValidateShortcuts()
{
    bool valid = true;
    for (const TUserItemRect &row : FUserButtons) {
        const QString shortcut = row.editShortCut->text().trimmed();
        if (!shortcut.isEmpty() && TextToShortCut(shortcut) == 0) {
            FlashControl(row.editShortCut);
            valid = false;
        }
    }
    return valid;
}

void TSettingsForm::FlashControl(QWidget *control)
{
    // One field flashes at a time. A field interrupted in the middle of its flash must lose its
    // effect here, or it could stay dimmed.
    if (FFlashControl != nullptr)
        FFlashControl->setGraphicsEffect(nullptr);
    FFlashControl = control;
    FFlashTab = nullptr;
    // Finds the page that contains the control. FFlashTab stays null for a control outside the
    // tabs, and then no page is switched.
    for (QWidget *tab : {tsAnalysis, tsDisplay, tsDetectChangedFiles, tsStartup, tsPlaylists, tsReplay, tsUserButtons})
        if (tab->isAncestorOf(control))
            FFlashTab = tab;
    // Starting again from tick 0 gives the new field its full flash even if the timer was already
    // running.
    FFlashTicks = 0;
    FlashControlTimer.start();
}

// Ticks 1 and 3 dim the field to 0.2, ticks 2 and 4 show it fully, and tick 5 removes the effect
// and stops the timer.
void TSettingsForm::FlashControlTimerTimer()
{
    if (FFlashControl == nullptr) {
        FlashControlTimer.stop();
        return;
    }
    ++FFlashTicks;
    // The page is brought to the front once, before the focus is set, because a field on a hidden
    // page cannot take the focus.
    if (FFlashTicks == 1 && FFlashTab != nullptr)
        tabs->setCurrentWidget(FFlashTab);
    FFlashControl->setFocus();
    if (FFlashTicks >= kFlashTicks) {
        FlashControlTimer.stop();
        FFlashControl->setGraphicsEffect(nullptr);
        FFlashControl = nullptr;
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(FFlashControl);
    effect->setOpacity(FFlashTicks % 2 == 1 ? 0.2 : 1.0);
    // The widget takes ownership of the effect and deletes the previous one, so creating a new
    // effect on each tick does not leak.
    FFlashControl->setGraphicsEffect(effect);
}

void TSettingsForm::btOKClick()
{
    // Through our own done(), which also stores the window's position.
    if (storeOptions())
        done(QDialog::Accepted);
}

// Returns false with Settings untouched when a field is invalid. Otherwise it writes all options,
// saves them and returns true. It does not close the dialog; btOKClick and done() take care of
// that.
bool TSettingsForm::storeOptions()
{
    // The checks stop at the first failure, so a later one cannot move the flash to a different
    // tab.
    if (!ValidateSilence() || !ValidateFadeOut() || !ValidateShortcuts())
        return false;
    TSettings &s = *Settings;
    // Compared with the old values before they are overwritten below. A change of size or font
    // empties the cache, so that pictures made with the old values are not shown again.
    if (edtSpectrumWidth->value() != s.SpectrumWidth || edtSpectrumHeight->value() != s.SpectrumHeight
        || edtSpectrumFontSize->value() != s.SpectrumFontSize)
        EmptySpectrogramCache();
    // Has to come before the two assignments that follow, or the comparison would find no
    // difference.
    s.cutoffchanged = CAllowCutoff->isChecked() != s.AllowCutoff || sCutoff->value() != s.CutoffLevel;

    s.AllowCutoff = CAllowCutoff->isChecked();
    s.CutoffLevel = sCutoff->value();
    s.AnalyzeClipping = CAnalyzeClipping->isChecked();
    s.ClippingLevel = sClipLevel->value();
    s.ShowStats = cShowStats->isChecked();
    s.ShowTracksInSubfolder = cShowTracksFromSubfolder->isChecked();
    s.CheckExistance = cCheckExistance->isChecked();
    s.SpectrumWidth = edtSpectrumWidth->value();
    s.SpectrumHeight = edtSpectrumHeight->value();
    s.SpectrumFontSize = edtSpectrumFontSize->value();
    s.MaxSongLenSpectrum = edtSpectrumDuration->value();
    s.ShowFileCount = cShowFileCount->isChecked();
    s.swapDeleteHotkey = cSwapDeleteHotkey->isChecked();
    s.allowOverwriteFiles = cAllowOverwriteFiles->isChecked();
    s.ShowCoverart = cShowCoverart->isChecked();
    s.disableTreeview = cHideTreeview->isChecked();
    s.compareTimestampAndSize = cUseTimestamp->isChecked();
    s.compareMD5Checksum = cUseMD5Checksum->isChecked();
    s.ClearDatabaseOnStartup = cClearOnStartup->isChecked();
    s.ClearDatabaseOnDND = cClearOnDND->isChecked();
    s.DisableCheckForNewVersion = cDisableAutoVersionCheck->isChecked();
    s.PlaylistFormat = TPlaylistFormat(cPlaylistFormat->currentIndex() < 0 ? 0 : cPlaylistFormat->currentIndex());
    s.UseCrossfading = cUseCrossfading->isChecked();
    s.PlayNextSong = cPlayNextSong->isChecked();
    s.disablePlayerHotkeys = cDisableHotkeys->isChecked();
    // Without a selected device the stored number is kept, so saving while no audio device is
    // present does not lose the choice.
    if (cAudioDevice->currentIndex() >= 0)
        s.AudioDeviceID = cAudioDevice->currentData().toInt();
    const int language = cLanguage->currentIndex();
    // The item data is an index into FLanguageFiles. An index outside the list falls back to the
    // language file already set.
    if (language >= 0)
        s.setLanguageFile(FLanguageFiles.value(cLanguage->currentData().toInt(), s.LanguageFile()));

    // While the report is off the field has not been validated, and text that is not a number
    // gives 0 here.
    int silenceMs = secondsToMs(sSilence->text());
    // Keeps the number of seconds for the next time the report is switched on: 2.5 seconds with
    // the box off are stored as -2500.
    if (!CReportSilence->isChecked())
        silenceMs = -silenceMs;
    // Keeps a reload already requested by wiping the database. Switching the report on or off
    // flips the sign, so that counts as a change as well: 2500 against -2500.
    s.ForceReloadDatabase = s.ForceReloadDatabase || silenceMs != s.MaxSilenceMS;
    s.MaxSilenceMS = silenceMs;
    s.FadeOutDurationMS = secondsToMs(sFadeOut->text());

    // An icon that cannot be copied keeps its own path; the rest of OK still runs, so the
    // options are never left half stored.
    const QStringList notCopied = CopyIconsToIconsFolder();
    // Must follow the copying, which replaces the icon paths in the rows with those of the copies.
    SaveUserDefinedItems();
    s.AnalyzeEntireFile = cAnalyzeEntireFile->isChecked();
    s.saveSettings();
    // Everything is stored at this point, so closing the dialog has nothing left to ask about.
    FDataChanged = false;
    s.setAggressiveMode(cAggressiveMode->isChecked());
    // The message waits until the options are saved. An icon that was not copied is reported but
    // does not turn OK into a failure.
    if (!notCopied.isEmpty())
        ShowErrorMessage(text("MSG_ICON") + QStringLiteral(": ") + notCopied.join(QStringLiteral(", ")));
    return true;
}

// Copies the chosen icons into the program's icons folder, points the rows to the copies and
// returns the paths it could not copy.
QStringList TSettingsForm::CopyIconsToIconsFolder()
{
    const QString folder = GetIconsFolder();
    QDir().mkpath(folder);
    QStringList notCopied;
    for (TUserItemRect &row : FUserButtons) {
        const QString icon = row.FullIconFilename.trimmed();
        // Rows without an icon, icons already inside the folder and files that do not exist are
        // passed over without being reported.
        if (icon.isEmpty() || icon.left(folder.size()).compare(folder, Qt::CaseInsensitive) == 0
            || !QFileInfo::exists(icon))
            continue;
        // The file name is appended directly, so the folder path has to end with a separator.
        const QString target = folder + QFileInfo(icon).fileName();
        // A file already in the folder is not overwritten, even if it merely shares the name. The
        // row then keeps its own path.
        if (QFileInfo::exists(target) || !QFile::copy(icon, target)) {
            notCopied.append(icon);
            continue;
        }
        row.FullIconFilename = target;
    }
    return notCopied;
}

// Rebuilds the whole item list from the rows. The URL decides whether a row counts: one with a
// caption but no URL is left out. If rows 0 and 2 have URLs, they become items 0 and 1, so gaps
// close when the dialog is next opened.
void TSettingsForm::SaveUserDefinedItems()
{
    auto &items = Settings->userDefinedItems();
    items.clear();
    for (const TUserItemRect &row : FUserButtons) {
        const QString url = row.editUrl->text().trimmed();
        if (url.isEmpty())
            continue;
        items.push_back(TUserDefinedItem::create(url, row.editCaption->text().trimmed(), row.FullIconFilename,
                                                 TextToShortCut(row.editShortCut->text().trimmed())));
    }
}

// Removes a row by moving the rows below it up by one and emptying the last. The loop runs
// downwards through the list, so each row is read before it is overwritten. With row 1, row 2
// moves to 1, row 3 to 2 and so on; for the last row nothing moves and it is just emptied.
void TSettingsForm::ClearUserItemClick(int row)
{
    for (int i = row; i + 1 < UserItemRows; ++i) {
        TUserItemRect &to = FUserButtons[size_t(i)];
        const TUserItemRect &from = FUserButtons[size_t(i + 1)];
        setTextFromStart(to.editCaption, from.editCaption->text());
        setTextFromStart(to.editUrl, from.editUrl->text());
        setTextFromStart(to.editIcon, from.editIcon->text());
        to.editShortCut->setText(from.editShortCut->text());
        // The hidden path has to move along with the visible name, or the row would show one icon
        // and store another.
        to.FullIconFilename = from.FullIconFilename;
    }
    TUserItemRect &last = FUserButtons.back();
    for (QLineEdit *edit : {last.editCaption, last.editUrl, last.editIcon, last.editShortCut})
        edit->clear();
    last.FullIconFilename.clear();
}

void TSettingsForm::SelectIconClick(int row)
{
    TUserItemRect &item = FUserButtons[size_t(row)];
    // The file dialog opens at the row's present icon, or in the icons folder when the row has
    // none.
    const QString chosen = ChooseIconFile(item.FullIconFilename.isEmpty() ? GetIconsFolder() : item.FullIconFilename);
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    // The original path is kept for now. The copy into the icons folder is made when the options
    // are stored, so cancelling leaves the folder as it was.
    item.FullIconFilename = chosen;
    setTextFromStart(item.editIcon, QFileInfo(chosen).fileName());
}

QString TSettingsForm::ChooseIconFile(const QString &start)
{
    return QFileDialog::getOpenFileName(this, text("MSG_SELECT_ICON"), start, QStringLiteral("*.ico"));
}

void TSettingsForm::SelectDefaultUrlClick(int row)
{
    TUserItemRect &item = FUserButtons[size_t(row)];
    const QString chosen = ChooseDefaultUrl(item.editUrl->text());
    // An empty result means the picker was cancelled or had no selection, and the typed URL is
    // kept.
    if (!chosen.isEmpty())
        setTextFromStart(item.editUrl, chosen);
}

QString TSettingsForm::ChooseDefaultUrl(const QString &current)
{
    TSelectDefaultUrlForm picker(this);
    // Preselects the template the field already holds, so confirming at once changes nothing but
    // perhaps the letter case.
    picker.trySelectitem(current);
    if (picker.exec() != QDialog::Accepted)
        return {};
    return picker.SelectedUrl();
}

// OK, Cancel and the Esc key all come through here, so the question about unsaved changes is asked
// in one place. An accepted result skips it, because btOKClick has stored the options before.
void TSettingsForm::done(int result)
{
    if (result != QDialog::Accepted && FDataChanged) {
        switch (ShowMessageDialog(text("MSG_QUERY_SAVE_CHANGES"), mtConfirmation, {mbYes, mbNo, mbCancel})) {
        case mrYes:
            // An invalid field keeps the dialog open, so the user can correct it and no edit is
            // lost.
            if (!storeOptions())
                return;
            // The caller has to see Accepted, because the options were saved even though the
            // dialog was closed by Cancel.
            result = QDialog::Accepted;
            break;
        case mrNo: FDataChanged = false; break;
        // Cancel, or closing the question itself, returns to the dialog without storing the
        // position.
        default: return;
        }
    }
    FPlacement.Save();
    QDialog::done(result);
}

void TSettingsForm::btClearCacheClick()
{
    if (ShowMessageDialog(text("MSG_CLEAR_FREQUENCY_SPECTRUM_CACHE_CONFIRM"), mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    // Stays disabled until the dialog is opened again, which also shows that the cache has been
    // cleared.
    btClearCache->setEnabled(false);
    EmptySpectrogramCache();
}

void TSettingsForm::bTWipeDatabaseClick()
{
    if (ShowMessageDialog(text("MSG_CONFIRM_WIPE_DATABASE"), mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    bTWipeDatabase->setEnabled(false);
    if (dmSqlite != nullptr)
        dmSqlite->wipedatabase();
    // Set even when there is no database object. Cancelling the dialog does not reset it, so the
    // caller still learns that the list must be loaded again.
    Settings->ForceReloadDatabase = true;
}

// Starts the check in the background and returns at once. One of the two callbacks ends it and
// enables the button again.
void TSettingsForm::btnCheckNewVersionClick()
{
    btnCheckNewVersion->setEnabled(false);
    // A check still held from before is told to end before its pointer is replaced.
    if (FCheckVersionThread)
        FCheckVersionThread->Terminate();
    FCheckVersionThread = TCheckVersionThread::create([this](TCheckVersionThread *) { OnNewVersionAvailable(); }, true,
                                                      [this](TCheckVersionThread *) { OnNoNewVersion(); });
}

void TSettingsForm::OnNewVersionAvailable()
{
    // The finished check is released and the button enabled before the question appears, so the
    // dialog is already back in its normal state whatever the answer is.
    FCheckVersionThread.reset();
    btnCheckNewVersion->setEnabled(true);
    if (ShowMessageDialog(text("MSG_NEW_VERSION_AVAILABLE") + QStringLiteral("\r\n")
                              + text("MSG_NEW_VERSION_DOWNLOAD_HINT"),
                          mtInformation, {mbYes, mbNo})
        == mrYes)
        OpenDownloadPage();
}

// Restores the dialog in the same way as OnNewVersionAvailable. Both callbacks must do this, or
// the button would stay disabled after the check.
void TSettingsForm::OnNoNewVersion()
{
    FCheckVersionThread.reset();
    btnCheckNewVersion->setEnabled(true);
    ShowMessageDialog(text("MSG_NO_NEW_VERSION"), mtInformation, {mbOK});
}
