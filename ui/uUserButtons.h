#pragma once
// The user-defined toolbar buttons: up to eight items of the settings, each a web address, a
// program command line or a "tag:" command, run once for each chosen file with the file's
// facts filled into its placeholders. Web addresses open only over http and https; programs
// start without a shell, each filled value one argument of its own; more than a handful of
// files are run only after the user agreed.

#include "core/uUserDefinedItem.h"

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class IMainWindow;
class QToolBar;

// A stored 16-bit shortcut (key code in the low byte; 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) as
// a key sequence; empty for 0 or a key code without a counterpart.
QKeySequence ShortCutToKeySequence(TShortCut shortcut);

class TUserButtons : public QObject {
    Q_OBJECT
public:
    static constexpr int ButtonCount = 8;
    static constexpr int IconSize = 32;
    // From this many files on, a command asks before it runs.
    static constexpr int QuestionThreshold = 20;
    // With more files than this the progress footer is shown.
    static constexpr int ProgressThreshold = 2;
    // Opens a web address, or starts a program with its arguments; false when it failed (and
    // has told the user).
    using TOpener = std::function<bool(const QString &target, const QStringList &arguments)>;

    TUserButtons(IMainWindow &form, QToolBar *toolbar);

    // Rebuilds the images from the items' icon files; a file that cannot be loaded is logged and
    // leaves its button without an image.
    void LoadUserButtonIcons();
    // Binds the items to the eight actions; an item beyond them is logged and left unbound.
    void InitUserButtons();
    // The toolbar buttons follow whether a command has files to work on; the actions stay
    // enabled so that their shortcuts always run.
    void EnableUserButtons(bool enabled);
    // Runs item index over the chosen files.
    void OnUserDefinedButtonClick(int index);
    // A tag command without its "tag:" prefix over the chosen files. Raises for an unknown
    // mode or field before any file is touched.
    void RunTagCommand(const QString &command);

    const std::vector<QIcon> &icons() const { return FIcons; }
    // Tests open nothing in a browser.
    void setOpener(TOpener opener) { FOpener = std::move(opener); }

private:
    void RunTemplate(const QString &commandTemplate);
    bool ConfirmManyFiles(int count, const QString &questionKey);
    void ShowFailures(const QStringList &failed);

    IMainWindow &FForm;
    QToolBar *FToolBar;
    std::vector<QIcon> FIcons;
    TOpener FOpener;
};
