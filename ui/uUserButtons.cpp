/*
 * Puts the user's own commands from the settings on the toolbar and runs them on the selected
 * files. LoadUserButtonIcons has to come before InitUserButtons, which reads the image indexes it
 * assigns and ties item i to action i. A click reads the item's template and branches on its kind:
 * web addresses and programs go through FOpener file by file, while tag commands rewrite the files
 * on a worker and then bring the records and database rows into line.
 */
#include "ui/uUserButtons.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "operations/uTagUtil.h"
#include "operations/uUserCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uFooterBatch.h"
#include "ui/uProgressFooter.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QToolBar>

#include <stdexcept>

namespace {

// Up to 12 names are listed in full; from 13 on, the first 10 and "..." appear.
constexpr int MaxListedFailures = 12;
constexpr int ListedWhenCut = 10;

// The progress footer for a run over several files, hidden again however the run ends.
class TRunProgress {
public:
    // Clears the cancel flag first, since one left from an earlier run would stop this one before
    // its first file. The panel appears only above the threshold.
    TRunProgress(IMainWindow &form, int count)
        : FForm(form), FShown(count > TUserButtons::ProgressThreshold), FCount(count)
    {
        FForm.setCancelled(false);
        if (FShown) {
            FForm.Footer()->startSteps(count);
            FForm.ShowProgressPanel();
        }
    }
    ~TRunProgress() { FForm.HideProgressPanel(); }
    TRunProgress(const TRunProgress &) = delete;
    TRunProgress &operator=(const TRunProgress &) = delete;

    // The number of files begun; false when the user cancelled.
    bool begin(int started)
    {
        if (FShown) {
            FForm.Footer()->setStepsDone(started, FCount);
            // The cancel button acts only through the events handled here.
            QCoreApplication::processEvents();
        }
        // A run without the panel handles no events here, so it only reads the flag.
        return !FForm.Cancelled();
    }

private:
    IMainWindow &FForm;
    bool FShown;
    int FCount;
    TBusyCursor FCursor;
};

// Changes the record in memory only; file and database are the caller's concern. An unknown field
// leaves it untouched.
void SetRecordField(TMusicFileInfo &record, TTagField field, const QString &value)
{
    switch (field) {
    case tfArtist: record.setArtist(value); break;
    case tfAlbum: record.setAlbum(value); break;
    case tfTitle: record.setTitle(value); break;
    case tfComposer: record.setComposer(value); break;
    case tfConductor: record.setConductor(value); break;
    case tfGenre: record.setGenre(value); break;
    case tfComment: record.setComment(value); break;
    case tfUnknown: break;
    }
}

// A button without an image of its own shows what kind of command it runs, so that it keeps
// the toolbar's button size.
QIcon FallbackIcon(const QString &commandTemplate)
{
    switch (UserCommandKind(commandTemplate)) {
    case TUserCommandKind::Web: return QIcon::fromTheme(QStringLiteral("internet-web-browser"));
    case TUserCommandKind::Tag: return QIcon::fromTheme(QStringLiteral("document-edit"));
    case TUserCommandKind::Program: break;
    }
    return QIcon::fromTheme(QStringLiteral("system-run"));
}

} // namespace

// Splits a packed shortcut: the low byte is the key, the bits 0x2000, 0x4000 and 0x8000 are Shift,
// Ctrl and Alt. 0x4050 has the low byte 0x50, 'P', and gives Ctrl+P; 0x0074 gives F5. Digits and
// letters need no mapping, as Qt's key values for them equal the character codes.
QKeySequence ShortCutToKeySequence(TShortCut shortcut)
{
    const int code = shortcut & 0xFF;
    int key = 0;
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        key = code;
    else if (code >= 0x70 && code <= 0x87) // F1 ... F24
        key = Qt::Key_F1 + (code - 0x70);
    else if (code >= 0x60 && code <= 0x69) // the number pad's digits
        key = Qt::Key_0 + (code - 0x60);
    else if (code == 0x20)
        key = Qt::Key_Space;
    else if (code == 0x2D)
        key = Qt::Key_Insert;
    else if (code == 0x2E)
        key = Qt::Key_Delete;
    // An unlisted key yields an empty sequence, so that modifiers alone never become a shortcut.
    if (key == 0)
        return {};
    int modifiers = 0;
    if (shortcut & 0x2000)
        modifiers |= Qt::SHIFT;
    if (shortcut & 0x4000)
        modifiers |= Qt::CTRL;
    if (shortcut & 0x8000)
        modifiers |= Qt::ALT;
    return QKeySequence(key | modifiers);
}

// The default opener can be replaced through FOpener; its result decides whether RunTemplate goes
// on to the next file.
TUserButtons::TUserButtons(IMainWindow &form, QToolBar *toolbar)
    : QObject(&form.widget()), FForm(form), FToolBar(toolbar),
      FOpener([](const QString &target, const QStringList &arguments) { return ShellOpen(target, {}, arguments); })
{
    TMainActions &actions = FForm.actions();
    // The index is captured by value because the loop variable is gone when a click arrives.
    for (int i = 0; i < ButtonCount; ++i)
        actions.bind(actions.acUser[i], [this, i] { OnUserDefinedButtonClick(i); });
}

// Rebuilds FIcons and numbers the items anew. An item whose image is unset, absent or unreadable
// keeps -1 and later gets the fallback icon.
void TUserButtons::LoadUserButtonIcons()
{
    FIcons.clear();
    if (!Settings)
        return;
    const auto &items = Settings->userDefinedItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const IUserDefinedItemPtr &item = items[i];
        item->setImageindex(-1);
        if (item->icon().isEmpty() || !QFileInfo::exists(item->icon()))
            continue;
        const QImage image(item->icon());
        if (image.isNull()) {
            TLogger::LogException(QString(), QStringLiteral("Failed to load user icon %1").arg(i),
                                  std::runtime_error("The image cannot be read: " + item->icon().toStdString()));
            continue;
        }
        // Taken before the icon is appended, so it is that icon's position. Items without an image
        // use no position: if only items 0 and 2 have one, they get 0 and 1.
        item->setImageindex(int(FIcons.size()));
        // The image is fitted into the square with its proportions kept, so one that is twice as
        // wide as high fills only half the height.
        FIcons.emplace_back(
            QPixmap::fromImage(image.scaled(IconSize, IconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
}

// Hides all the actions first and then shows those that have an item, so it can run again after
// the settings change.
void TUserButtons::InitUserButtons()
{
    TMainActions &actions = FForm.actions();
    // Actions of items that are gone keep no shortcut that would ask for them.
    for (QAction *action : actions.acUser) {
        action->setVisible(false);
        action->setShortcut({});
    }
    if (!Settings)
        return;
    const auto &items = Settings->userDefinedItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const IUserDefinedItemPtr &item = items[i];
        // There is a fixed number of actions; items beyond them are logged and get no button.
        if (i >= size_t(ButtonCount)) {
            TLogger::LogException(QString(), QStringLiteral("InitUserButtons"),
                                  std::runtime_error("Unknown button " + std::to_string(i + 1)), false);
            continue;
        }
        QAction *action = actions.acUser[i];
        // The caption is the hint; the button itself shows only its image.
        action->setText(QString());
        action->setToolTip(item->caption());
        const int image = item->imageindex();
        // The bounds test covers -1 as well as an index that does not fit the icons now loaded.
        action->setIcon(image >= 0 && image < int(FIcons.size()) ? FIcons[size_t(image)] : FallbackIcon(item->url()));
        action->setShortcut(ShortCutToKeySequence(item->shortcut()));
        action->setEnabled(true);
        action->setVisible(true);
        // Null without a toolbar, or when the action is not on it; the item then stores null and
        // EnableUserButtons skips it.
        QWidget *button = FToolBar ? FToolBar->widgetForAction(action) : nullptr;
        // Keeps the button out of the Tab order and stops a click from taking the focus;
        // setFocus() still works on it.
        if (button)
            button->setFocusPolicy(Qt::NoFocus);
        item->setButton(button);
    }
}

// Acts on the widgets that InitUserButtons stored in the items. The try block is inside the loop
// so that one failing item does not keep the rest from being switched.
void TUserButtons::EnableUserButtons(bool enabled)
{
    if (!Settings)
        return;
    for (const IUserDefinedItemPtr &item : Settings->userDefinedItems()) {
        try {
            if (auto *button = qobject_cast<QWidget *>(item->button()))
                button->setEnabled(enabled);
        } catch (const std::exception &e) {
            TLogger::LogException(QString(), QStringLiteral("EnableUserButtons"), e, false);
        }
    }
}

void TUserButtons::OnUserDefinedButtonClick(int index)
{
    // An action may outlive its item when the settings dropped it.
    if (!Settings || index < 0 || size_t(index) >= Settings->userDefinedItems().size())
        return;
    // A copy, since a long run handles events during which the settings may change.
    const QString commandTemplate = Settings->userDefinedItems()[size_t(index)]->url();
    if (UserCommandKind(commandTemplate) == TUserCommandKind::Tag) {
        RunTagCommand(TTagUtil::removeTagCommand(commandTemplate));
        // The records have changed in memory, so the visible rows are painted again.
        FForm.ListView()->viewport()->update();
        return;
    }
    RunTemplate(commandTemplate);
}

// Below the threshold the run starts unasked. Any answer other than Yes declines, and the callers
// then return without touching a file.
bool TUserButtons::ConfirmManyFiles(int count, const QString &questionKey)
{
    if (count < QuestionThreshold)
        return true;
    const QString question =
        FormatText(TResourceManager::LoadString(questionKey) + QLatin1Char('?'), {FormatCount(count)});
    return ShowMessageDialog(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

// Opens the address or starts the program once for each selected file, in order. The first failure
// ends the run and leaves the remaining files alone; files already handled are not undone.
void TUserButtons::RunTemplate(const QString &commandTemplate)
{
    const TMusicFileList files = FForm.GetSelectedFiles();
    if (files.empty() || !ConfirmManyFiles(int(files.size()), QStringLiteral("MSG_USER_COMMAND_N")))
        return;
    const bool web = UserCommandKind(commandTemplate) == TUserCommandKind::Web;
    TRunProgress progress(FForm, int(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        // Counts from 1, so the footer shows the file being started, not the number finished.
        if (!progress.begin(int(i) + 1))
            break;
        const TMusicFileInfo &record = *files[i];
        const QString text = ExpandPlaceholders(commandTemplate, record, web);
        // Two characters or fewer are no command: a template whose placeholder is empty may leave
        // just a pair of quotes.
        if (text.trimmed().size() <= 2) {
            ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_NOT_FOUND")), mtError, mbOK);
            break;
        }
        if (web) {
            // The expanded text is tested, not the template, because values from the record have
            // become part of it.
            if (!IsOpenableWebAddress(text)) {
                ShowErrorMessage(QStringLiteral("Only http and https addresses are opened.\r\n\r\n") + text);
                break;
            }
            if (!FOpener(text, {}))
                break;
            continue;
        }
        // Built from the template and the record, not from the expanded text, which served only
        // for the length check. The first entry is the program, the others its arguments.
        const QStringList commandLine = CommandLineForFile(commandTemplate, record);
        if (!FOpener(commandLine.first(), commandLine.mid(1)))
            break;
    }
}

// Parses the command into mode, field and value template, then writes the expanded value to each
// selected file. Both throws come before the selection is read, so a malformed command changes
// nothing.
void TUserButtons::RunTagCommand(const QString &command)
{
    QString rest = command.trimmed();
    const TTagMode mode = TTagUtil::GetTagMode(rest);
    if (mode == tagUnknown)
        throw std::runtime_error("Unsupported tag mode.");
    const TTagField field = TTagUtil::GetTagField(rest);
    if (field == tfUnknown)
        throw std::runtime_error("Unsupported tag field.");
    // What rest holds after both calls is the value template, so mode and field must be read
    // first, in that order.
    const QString valueTemplate = rest.trimmed();

    const TMusicFileList targets = FForm.GetSelectedFiles();
    if (targets.empty() || !ConfirmManyFiles(int(targets.size()), QStringLiteral("MSG_COMMIT_RENAME_N")))
        return;
    QStringList failed;
    // Names and values are taken from the records here; the files are rewritten on a worker.
    std::vector<QString> names(targets.size());
    // The lists are sized once and share the index of targets, so storing an element never moves
    // the others.
    std::vector<QString> values(targets.size());
    std::vector<QString> written(targets.size());
    // Declared outside the block so that the batch is destroyed before the outcome and the
    // failures are shown.
    TBatchRun::TOutcome outcome;
    {
        TFooterBatch batch(FForm, int(targets.size()));
        TBatchRun::TFileWork work;
        // Fills the half-open range from first up to, but not including, last, before the file
        // work needs those entries.
        work.prepare = [&](int first, int last) {
            for (int i = first; i < last; ++i) {
                names[size_t(i)] = targets[size_t(i)]->filename();
                values[size_t(i)] = ExpandPlaceholders(valueTemplate, *targets[size_t(i)], false);
            }
        };
        // Works on the prepared strings alone and leaves the record to rowStep. The value TagFile
        // returns is kept, as that is what the record will take.
        work.onFile = [&](int i) {
            bool ok = false;
            written[size_t(i)] = TTagUtil::TagFile(names[size_t(i)], mode, field, values[size_t(i)], ok);
            return ok;
        };
        // Brings record and database row into line with the file: a successful save uses the
        // written value, a failed one the value read back.
        work.rowStep = [&](int i, bool fileDone) {
            const IMusicFileInfo &record = targets[size_t(i)];
            QString value = written[size_t(i)];
            if (!fileDone) {
                failed << record->filename();
                // The record takes what the file holds after the failed save, so both agree.
                const std::optional<QString> held =
                    TTagUtil::ReadTagValue(record->filename(), TTagUtil::TagName(field));
                // If the file cannot be read either, its content is unknown, so record and row
                // stay as they were.
                if (!held)
                    return false;
                value = *held;
            }
            SetRecordField(*record, field, value);
            // Without a database the record alone is updated.
            if (dmSqlite) {
                batch.run().writesRows();
                dmSqlite->UpdateTagInformation(record);
            }
            // Not simply true: a file whose value was read back has still failed.
            return fileDone;
        };
        outcome = batch.run().runWithFileWork(work);
    }
    TFooterBatch::ReportOutcome(FForm, outcome);
    ShowFailures(failed);
}

void TUserButtons::ShowFailures(const QStringList &failed)
{
    if (failed.isEmpty())
        return;
    // The count is taken before the list is cut, so it names all the failures.
    const QString header = failed.size() == 1
                               ? TResourceManager::LoadString(QStringLiteral("MSG_FAILURE_INFO_1"))
                               : FormatText(TResourceManager::LoadString(QStringLiteral("MSG_FAILURE_INFO_N")),
                                            {QString::number(failed.size())});
    QStringList listed = failed;
    if (listed.size() > MaxListedFailures) {
        // With 13 failures, ten names and the dots remain.
        listed = listed.mid(0, ListedWhenCut);
        listed << QStringLiteral("...");
    }
    QString text = header + QStringLiteral("\r\n\r\n");
    for (const QString &name : listed)
        text += name + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n\r\n") + TResourceManager::LoadString(QStringLiteral("MSG_READONLY"));
    ShowMessageDialog(text, mtError, mbOK);
}
