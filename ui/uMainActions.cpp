/*
 * Builds the window's QAction objects from one static table and gives them names, icons, texts,
 * keys and guarded handlers. The constructor walks the table, creates each action disabled and
 * stores it through a pointer to member; translate walks the same table again, so texts can be
 * reloaded without making new actions. bind marks an action with a dynamic property and wraps its
 * handler in checks made at trigger time. setAllowed reads that property, so an action has to be
 * bound before a rule can switch it on. The user buttons stand outside the table and are made in a
 * loop of their own.
 */
#include "ui/uMainActions.h"

#include "ui/uCatalogueGate.h"
#include "ui/uFooterBatch.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "ui/uStatusIcons.h"
#include "ui/uGridVerdicts.h"

#include <QIcon>

#include <algorithm>

namespace {

// How a caption or hint is made of its catalogue text.
enum class TText {
    None,          // not set
    Key,           // the text, "&" doubled
    Plain,         // the text as it is
    Dialog,        // the text, "&" doubled, with "..." (a command that opens a dialog)
    TrimmedDialog, // the text without a trailing ":", "&" doubled, with "..."
};

// The rows fill these fields by position. caption and hint share a type, so swapping them here
// would still compile and would exchange the texts of every row where they differ.
struct TActionDef {
    // A pointer to member names the field, not an object, so one static table can serve the
    // constructor and translate through this->*def.member.
    QAction *TMainActions::*member;
    const char *objectName;
    const char *key;
    TText caption;
    TText hint;
    const char *themeIcon; // freedesktop name, or "status:N" for one of our status icons
};

// Built at the first call and kept for the life of the process. The order of the rows becomes the
// order of all(). A new fixed action needs a row here: the header gives its pointer no initial
// value, and this table is what fills it.
const std::vector<TActionDef> &actionTable()
{
    using M = TMainActions;
    using T = TText;
    static const std::vector<TActionDef> table = {
        {&M::acImport, "acImport", "MSG_IMPORT_FILES_MENU", T::Key, T::Plain, "document-import"},
        {&M::acSpectrum, "acSpectrum", "MSG_SHOW_SPECTRUM", T::Key, T::Plain, "view-media-visualization"},
        {&M::acDelete, "acDelete", "MSG_DELETE", T::Key, T::Plain, "edit-delete"},
        {&M::acSave, "acSave", "MSG_SAVE", T::Key, T::Plain, "document-save"},
        {&M::acShowFake, "acShowFake", "MSG_SHOWFAKE", T::Key, T::Plain, "status:1"},
        {&M::acShowUnanalyzed, "acShowUnanalyzed", "MSG_SHOWUNANALYZED", T::Key, T::Plain, "status:3"},
        {&M::acShowOK, "acShowOK", "MSG_SHOWOK", T::Key, T::Plain, "status:0"},
        {&M::acShowCorrupted, "acShowCorrupted", "MSG_SHOWCORRUPTED", T::Key, T::Plain, "status:2"},
        {&M::acAmazon, "acAmazon", "MSG_AMAZON", T::Key, T::Plain, "internet-web-browser"},
        {&M::acITunes, "acITunes", "MSG_ITUNES", T::Key, T::Plain, "applications-multimedia"},
        {&M::acSettings, "acSettings", "MSG_SETTINGS", T::Dialog, T::Dialog, "configure"},
        {&M::acAbout, "acAbout", "MSG_ABOUT", T::Key, T::Plain, "help-about"},
        {&M::acExit, "acExit", "MSG_EXIT", T::Key, T::Plain, "application-exit"},
        {&M::acRemoveFromDB, "acRemoveFromDB", "MSG_REMOVE_FROM_DB", T::Key, T::Plain, "list-remove"},
        {&M::acSaveToPlaylist, "acSaveToPlaylist", "MSG_SAVE_TO_PLAYLIST", T::Key, T::Plain, "view-media-playlist"},
        {&M::acExportToFile, "acExportToFile", "MSG_EXPORT_TO_FILE", T::Dialog, T::Dialog, "document-export"},
        {&M::acCopyToDirectory, "acCopyToDirectory", "MSG_COPY_TO", T::TrimmedDialog, T::TrimmedDialog, "edit-copy"},
        {&M::acMoveToDirectory, "acMoveToDirectory", "MSG_MOVE_TO", T::TrimmedDialog, T::TrimmedDialog, "edit-cut"},
        {&M::acOpenWithWindowsExplorer, "acOpenWithWindowsExplorer", "MSG_OPEN_WIDTH_WINDOWS_EXPLORER", T::Key,
         T::Plain, "system-file-manager"},
        {&M::acSaveSpectrum, "acSaveSpectrum", "MSG_SAVE_SPECTOGRAMS", T::Dialog, T::Dialog, "image-x-generic"},
        {&M::acInsertRealToBeginning, "acInsertRealToBeginning", "MSG_INSERTREALTOBEGINNING", T::Key, T::None,
         "edit-rename"},
        {&M::acInsertFakeToBeginning, "acInsertFakeToBeginning", "MSG_INSERFAKETOBEGINNING", T::Key, T::None,
         "edit-rename"},
        {&M::acAppendRealToEnd, "acAppendRealToEnd", "MSG_APPENDREALTOEND", T::Key, T::None, "edit-rename"},
        {&M::acAppendFakeToEnd, "acAppendFakeToEnd", "MSG_APPENDFAKETOEND", T::Key, T::None, "edit-rename"},
        {&M::acRemoveAllMarkers, "acRemoveAllMarkers", "MSG_REMOVE_MARKER", T::Key, T::None, "edit-clear-history"},
        {&M::acInsertComment, "acInsertComment", "MSG_INSERTATBEGINNINGOFCOMMENT", T::Key, T::None, "edit-comment"},
        {&M::acAppendComment, "acAppendComment", "MSG_APPENDATENDOFCOMMENT", T::Key, T::None, "edit-comment"},
        {&M::acReplace, "acReplace", "MSG_SEARCHANDREPLACE", T::Dialog, T::None, "edit-find-replace"},
        {&M::acSelectColumns, "acSelectColumns", "MSG_SELECT_COLUMNS", T::Key, T::Plain, "object-columns"},
        {&M::acAutosizeListview, "acAutosizeListview", "MSG_AUTOSIZE_COLUMNS", T::Key, T::Plain, "zoom-fit-width"},
        {&M::acShowFolderInTree, "acShowFolderInTree", "MSG_SHOW_FOLDER_IN_TREE", T::Plain, T::None, "mark-location"},
        {&M::acRefreshFolder, "acRefreshFolder", "MSG_REFRESH_FOLDER", T::Key, T::None, "view-refresh"},
        {&M::acRefreshSelected, "acRefreshSelected", "MSG_REFRESH_SELECTED", T::Key, T::None, "view-refresh"},
        {&M::acRefresh, "acRefresh", "MSG_REFRESH", T::Key, T::Plain, "view-refresh"},
        {&M::acExpandNode, "acExpandNode", "MSG_EXPAND", T::Plain, T::None, "go-next"},
        {&M::acCollapseNode, "acCollapseNode", "MSG_COLLAPSE", T::Plain, T::None, "go-previous"},
        {&M::acSearch, "acSearch", "MSG_SEARCH", T::Key, T::Plain, "edit-find"},
        {&M::acMarkAsFalsePositive, "acMarkAsFalsePositive", "MSG_MARK_AS_FALSE_POSITIVE", T::Key, T::Plain,
         "status:5"},
        {&M::acSelectAll, "acSelectAll", "MSG_SELECT_ALL", T::None, T::None, "edit-select-all"},
        {&M::acReplayGain, "acReplayGain", "MSG_ANALYZE_REPLAYGAIN", T::Key, T::Key, "view-media-equalizer"},
        {&M::acPrecalcSpectrum, "acPrecalcSpectrum", "MSG_PRECALC_SPECTRUM", T::Plain, T::Dialog,
         "view-media-visualization"},
        {&M::acPrevImage, "acPrevImage", "MSG_PREV_IMAGE", T::None, T::Plain, "go-previous"},
        {&M::acNextimage, "acNextimage", "MSG_NEXT_IMAGE", T::None, T::Plain, "go-next"},
        {&M::acUndock, "acUndock", "MSG_UNDOCK_COVERART", T::None, T::Plain, "tab-detach"},
        {&M::acPlayPause, "acPlayPause", "MSG_PLAYPAUSE", T::Key, T::Plain, "media-playback-start"},
        {&M::acStop, "acStop", "MSG_STOP", T::Key, T::Plain, "media-playback-stop"},
        {&M::acPrev, "acPrev", "MSG_PREV_TRACK", T::Key, T::Plain, "media-skip-backward"},
        {&M::acNext, "acNext", "MSG_NEXT_TRACK", T::Key, T::Plain, "media-skip-forward"},
    };
    return table;
}

// Ampersands are doubled because Qt reads a single "&" in an action's text as the mark of a
// mnemonic: "Search & Replace" has to be set as "Search && Replace" to show one.
QString makeText(const QString &text, TText kind)
{
    static const QString Dots = QStringLiteral("...");
    // Both three full stops and the single ellipsis character U+2026 count as dots, so a text that
    // ends in either is returned unchanged.
    const auto withDots = [](QString t) {
        // Some catalogue texts carry their dots already.
        return t.endsWith(Dots) || t.endsWith(QChar(0x2026)) ? t : t + Dots;
    };
    switch (kind) {
    case TText::None: return {};
    case TText::Key: return EscapeAmpersands(text);
    case TText::Plain: return text;
    case TText::Dialog: return EscapeAmpersands(withDots(text));
    // For " Copy to : " the first trim gives "Copy to :", the chop "Copy to ", the second trim
    // "Copy to", and the result is "Copy to...". Without the first trim a trailing space would
    // hide the colon; without the second a space before the colon would end up in front of the
    // dots.
    case TText::TrimmedDialog: {
        QString t = text.trimmed();
        if (t.endsWith(QLatin1Char(':')))
            t.chop(1);
        return EscapeAmpersands(withDots(t.trimmed()));
    }
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new TText kind is not handled.
    return {};
}

QIcon actionIcon(const char *name)
{
    const QString n = QString::fromLatin1(name);
    // The prefix is seven characters long, so "status:5" leaves "5" and asks for icon 5. A suffix
    // that is not a number turns into 0 and would show icon 0 with no error.
    if (n.startsWith(QLatin1String("status:")))
        return TStatusIcons::icon(n.mid(7).toInt());
    // A name the current icon theme does not have gives an empty icon, and the action then shows
    // its text alone.
    return QIcon::fromTheme(n);
}

} // namespace

// The order matters: the table loop fills the member pointers, the switches then read four of
// them, and translate needs every table action to exist.
TMainActions::TMainActions(QObject *parent) : QObject(parent)
{
    for (const TActionDef &def : actionTable()) {
        // The action is a child of this object and is deleted with it; the member pointer and FAll
        // only refer to it.
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(def.objectName));
        action->setIcon(actionIcon(def.themeIcon));
        // Stays off until setAllowed is called with a true rule after bind.
        action->setEnabled(false);
        this->*def.member = action;
        FAll.push_back(action);
    }
    // The filter switches: coloured when on, grey when off.
    const std::pair<QAction *, int> switches[] = {
        {acShowFake, siFake}, {acShowUnanalyzed, siNotAnalysable}, {acShowOK, siOk}, {acShowCorrupted, siCorrupted}};
    for (const auto &[filter, iconIndex] : switches) {
        filter->setCheckable(true);
        // Replaces the plain status icon that the table loop has just set.
        filter->setIcon(TStatusIcons::switchIcon(iconIndex));
    }
    for (size_t i = 0; i < acUser.size(); ++i) {
        // User-defined buttons show only once the user has configured them.
        acUser[i] = new QAction(this);
        // Indexes 0 to 7 give the names acUser1 to acUser8.
        acUser[i]->setObjectName(QStringLiteral("acUser%1").arg(i + 1));
        acUser[i]->setEnabled(false);
        acUser[i]->setVisible(false);
        FAll.push_back(acUser[i]);
    }
    translate();
}

// Binding does not enable the action; that is left to the next setAllowed. The connection is added
// to those already there, so binding an action twice would run both handlers on one trigger. With
// this as the context object, the connection ends when this object is destroyed.
void TMainActions::bind(QAction *action, std::function<void()> handler)
{
    action->setProperty("qvBound", true);
    // A batch lets the event loop run between its slices: no other command may start on the
    // files meanwhile.
    const bool changing = changesCatalogue(action);
    connect(action, &QAction::triggered, this, [handler = std::move(handler), changing] {
        // Asked at each trigger, not at bind time. A trigger that comes during a batch is dropped,
        // not kept for later.
        if (TFooterBatch::Running())
            return;
        if (changing && !CatalogueTakesChanges())
            return;
        handler();
    });
}

// Compares pointers with a list kept by hand. bind asks once and stores the answer, so a new
// command that changes files or rows has to be added here, or it would run without asking
// CatalogueTakesChanges.
bool TMainActions::changesCatalogue(const QAction *action) const
{
    const std::initializer_list<const QAction *> changing = {acImport,
                                                             acDelete,
                                                             acSave,
                                                             acRemoveFromDB,
                                                             acCopyToDirectory,
                                                             acMoveToDirectory,
                                                             acInsertRealToBeginning,
                                                             acInsertFakeToBeginning,
                                                             acAppendRealToEnd,
                                                             acAppendFakeToEnd,
                                                             acRemoveAllMarkers,
                                                             acInsertComment,
                                                             acAppendComment,
                                                             acReplace,
                                                             acRefreshFolder,
                                                             acRefreshSelected,
                                                             acMarkAsFalsePositive,
                                                             acReplayGain,
                                                             acPrecalcSpectrum};
    // Every user button counts as changing, whatever it is set up to run.
    return std::find(changing.begin(), changing.end(), action) != changing.end()
           || std::find(acUser.begin(), acUser.end(), action) != acUser.end();
}

bool TMainActions::isBound(const QAction *action) const
{
    // An action that was never bound lacks the property; the invalid QVariant read then converts
    // to false.
    return action->property("qvBound").toBool();
}

// Both conditions are needed: a true rule leaves an unbound action off, and a false rule switches
// a bound one off. The result is not remembered as a rule, so a call made before bind has to be
// repeated after it. A disabled action does not answer to its shortcuts either.
void TMainActions::setAllowed(QAction *action, bool allowed)
{
    action->setEnabled(allowed && isBound(action));
}

// Touches the table actions only, so the texts of the user buttons are not set here.
void TMainActions::translate()
{
    for (const TActionDef &def : actionTable()) {
        QAction *action = this->*def.member;
        const QString text = TResourceManager::LoadString(QString::fromLatin1(def.key));
        // None leaves the caption as it is: acPrevImage, for one, gets only a hint from the table.
        if (def.caption != TText::None)
            action->setText(makeText(text, def.caption));
        // Where no hint is set, as for acReplace, Qt derives the tooltip from the action's text.
        if (def.hint != TText::None)
            action->setToolTip(makeText(text, def.hint));
    }
}

// setShortcuts replaces an action's whole key list, so this can run again after the settings
// change and leaves no key of the earlier choice behind.
void TMainActions::initShortcuts(bool swapDeleteHotkey, bool disablePlayerHotkeys)
{
    // The order within a list counts: Qt takes the first key as the primary one, which menus show
    // beside the caption.
    const auto keys = [](std::initializer_list<const char *> list) {
        QList<QKeySequence> result;
        for (const char *k : list)
            result.append(QKeySequence(QString::fromLatin1(k)));
        return result;
    };
    // With swapDeleteHotkey on, Del goes to acRemoveFromDB and Ctrl+D to acDelete; with it off,
    // the other way round. Both lists are set below in either case, so the two actions never end
    // up sharing a key.
    QAction *deleteKeyAction = swapDeleteHotkey ? acRemoveFromDB : acDelete;
    QAction *ctrlDAction = swapDeleteHotkey ? acDelete : acRemoveFromDB;
    acSearch->setShortcuts(keys({"Ctrl+F"}));
    deleteKeyAction->setShortcuts(keys({"Del", "Ctrl+Shift+Del", "Ctrl+Del"}));
    ctrlDAction->setShortcuts(keys({"Ctrl+D", "Ctrl+Shift+D"}));
    acSpectrum->setShortcuts(keys({"Ctrl+M"}));
    acSave->setShortcuts(keys({"Ctrl+S"}));
    acOpenWithWindowsExplorer->setShortcuts(keys({"Ctrl+W"}));
    acRefreshFolder->setShortcuts(keys({"Ctrl+R"}));
    acSaveToPlaylist->setShortcuts(keys({"Ctrl+E"}));
    acMarkAsFalsePositive->setShortcuts(keys({"Ctrl+O", "Ctrl+Shift+O"}));
    acSaveSpectrum->setShortcuts(keys({"Ctrl+G"}));
    acCopyToDirectory->setShortcuts(keys({"Ctrl+Shift+E"}));
    acMoveToDirectory->setShortcuts(keys({"Ctrl+Alt+E"}));
    acSelectAll->setShortcuts(keys({"Ctrl+A"}));
    acShowFolderInTree->setShortcuts(keys({"Ctrl+T"}));
    acRefresh->setShortcuts(keys({"F5"}));
    acPrevImage->setShortcuts(keys({"Ctrl+Left"}));
    acNextimage->setShortcuts(keys({"Ctrl+Right"}));
    // The empty list is set on purpose: it takes away the key given by an earlier call when the
    // player keys are turned off later. acPrev and acNext get no keys here in either case.
    acPlayPause->setShortcuts(disablePlayerHotkeys ? QList<QKeySequence>{} : keys({"Ctrl+P"}));
    acStop->setShortcuts(disablePlayerHotkeys ? QList<QKeySequence>{} : keys({"Ctrl+."}));
}
