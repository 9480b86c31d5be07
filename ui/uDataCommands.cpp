/*
 * Writes the chosen rows out as a playlist or an exported file, changes the grid's columns, and
 * starts the online searches and the version check. BindDataCommands ties the helpers to the
 * window's actions; the handlers hold the window by reference, so it has to outlive them. The
 * playlist path asks for a file name first and collects the files in WritePlaylist, while the
 * export collects them before its dialog opens. gridColumns feeds both column dialogs, and
 * applyColumns carries the chooser's answer back to the grid. Background work is registered with
 * AddShutdownWork as a stop request paired with a test for whether it has ended.
 */
#include "ui/uDataCommands.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uDialogStartPath.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "operations/fSelectColumnsForExportFM.h"
#include "operations/fSelectColumnsFM.h"
#include "operations/uCheckVersionThread.h"
#include "operations/uExternalServicesAccess.h"
#include "operations/uNewVersionHint.h"
#include "operations/uTextExport.h"
#include "platform/files/CodePages.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uGridColumnLayout.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uProgressFooter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>

namespace {

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// The grid's columns in display order, as the chooser lists them.
TColumnChoices gridColumns(const TFileGrid &grid)
{
    TColumnChoices choices;
    for (const TGridColumnLayout &column : grid.columnLayout()) {
        const TGridColumnDef *def = FindGridColumn(column.id);
        // A column without a definition still gets an entry, left-aligned and headed by its
        // number: id 42 shows as "42". Hidden columns are listed too, with visible false, so they
        // can be switched on again.
        const QString header = def != nullptr ? TResourceManager::LoadString(QString::fromLatin1(def->headerKey))
                                              : QString::number(column.id);
        choices.push_back({column.id, header, column.width, def != nullptr && def->rightAligned, column.visible});
    }
    return choices;
}

void applyColumns(TFileGrid &grid, const TColumnChoices &choices)
{
    TGridLayout layout;
    for (const TColumnChoice &choice : choices)
        layout.columns.push_back({choice.id, choice.width, choice.visible});
    // A choice carries only id, width and visibility, so the current sorting is copied over;
    // otherwise the new layout would lose it.
    layout.sortColumn = grid.sortColumn();
    layout.sortDirection = grid.sortDirection();
    layout.autosize = false;
    // The chooser's order becomes the display order: undo moves made by dragging headers.
    QHeaderView *header = grid.horizontalHeader();
    // Sections before logical are already in place and stay there, because the one being moved
    // comes from logical or further right. Visual order 2,0,1 becomes 0,2,1 after the first step
    // and 0,1,2 after the second.
    for (int logical = 0; logical < header->count(); ++logical)
        header->moveSection(header->visualIndex(logical), logical);
    grid.applyLayout(layout);
    grid.viewport()->update();
}

void selectColumns(IMainWindow &form)
{
    TSelectColumnsForm dialog(&form.widget());
    // The grid changes only through this callback; the result of exec is not used. Capturing form
    // by reference holds because exec returns only after the dialog has closed.
    dialog.FillFromTree(gridColumns(*form.ListView()),
                        [&form](const TColumnChoices &choices) { applyColumns(*form.ListView(), choices); });
    dialog.exec();
}

// Names a Windows-1252 playlist cannot hold are reported, never written as wrong names.
QStringList namesOutsideAnsi(const QStringList &names)
{
    QStringList outside;
    for (const QString &name : names)
        if (!IsWindows1252Lossless(name))
            outside << name;
    return outside;
}

} // namespace

void WritePlaylist(IMainWindow &form, const QString &fileName)
{
    const TBusyCursor busy;
    QStringList names;
    for (const IMusicFileInfo &file : form.CollectSelectedFiles(true, true))
        names << file->filename();
    if (names.isEmpty()) {
        ShowInfoMessage(text("MSG_FAILURE_INFO_1"));
        return;
    }
    // This test comes before the write, so a refused playlist leaves an existing file of that name
    // untouched. The message gives the full count but lists at most 20 names: with 25 unsuitable
    // names it says 25 and shows the first 20.
    if (Settings->PlaylistFormat == pfANSI) {
        const QStringList outside = namesOutsideAnsi(names);
        if (!outside.isEmpty()) {
            ShowErrorMessage(FormatText(text("MSG_FAILURE_INFO_N"), {int(outside.size())}) + QStringLiteral("\r\n\r\n")
                             + outside.mid(0, 20).join(QStringLiteral("\r\n")));
            return;
        }
    }
    SaveStringsInPlaylistEncoding(names, fileName);
    ShowInfoMessage(text("MSG_SUCCESS"));
}

namespace {

void saveToPlaylist(IMainWindow &form)
{
    if (!form.GetCurrentFileInfo())
        return;
    const QString section = QStringLiteral("Settings");
    const QString last = TRegistryEx::ReadStringDefault(section, QStringLiteral("LastSavedPlaylist"), QString());
    const bool utf8 = Settings->PlaylistFormat == pfUTF8;
    const QString start = DialogStartFile(last);
    // The preselected filter has to match an entry of the filter list exactly, here the second
    // one; a null string leaves the choice to the dialog.
    QString selectedFilter = utf8 ? QStringLiteral("*.m3u8") : QString();
    const QString chosen =
        QFileDialog::getSaveFileName(&form.widget(), text("MSG_SAVE_TO_PLAYLIST"), start,
                                     text("MSG_PLAYLIST") + QStringLiteral(" (*.m3u *.m3u8);;*.m3u8"), &selectedFilter);
    if (chosen.isEmpty())
        return;
    // Only a name without a suffix is completed: "mix" becomes "mix.m3u8" with the UTF-8 setting
    // and "mix.m3u" otherwise, while "mix.txt" stays as typed.
    const QString fileName = QFileInfo(chosen).suffix().isEmpty()
                                 ? chosen + (utf8 ? QStringLiteral(".m3u8") : QStringLiteral(".m3u"))
                                 : chosen;
    // Stored before the write, so the next dialog starts from this name even when WritePlaylist
    // refuses the names.
    TRegistryEx::WriteString(section, QStringLiteral("LastSavedPlaylist"), fileName);
    WritePlaylist(form, fileName);
}

void exportWithDialog(IMainWindow &form)
{
    // The focus is read and the files are collected before the dialog opens, since the dialog
    // takes the focus away from the tree.
    const TMusicFileList files = form.CollectSelectedFiles(!form.TreeView()->hasFocus(), false);
    if (files.empty())
        return;
    TSelectColumnsForExportForm dialog(&form.widget());
    dialog.FillFromTree(gridColumns(*form.ListView()));
    dialog.LoadFromRegistry();
    // Accepting the dialog with no column selected ends the command like a cancel, without a
    // message.
    if (dialog.exec() != QDialog::Accepted || dialog.SelectedColumns().empty())
        return;
    {
        // The inner scope ends the busy cursor before the success message opens.
        const TBusyCursor busy;
        ExportToFile(files, dialog.SelectedColumns(), dialog.FileName().trimmed(),
                     dialog.FileType() != TSelectColumnsForExportForm::FileTypeText);
    }
    ShowInfoMessage(text("MSG_SUCCESS"));
}

// The search runs on a worker; the footer says so, with its cancel button, unless an import or
// a spectrogram export holds the footer.
void searchItunes(IMainWindow &form)
{
    const bool footerFree = !form.Importing() && !form.ExportingSpectrograms();
    // An import or spectrogram export may begin during the search and take over the footer, so its
    // state is tested again at the end. A footer that this search never showed is left alone.
    const auto finished = [&form, footerFree] {
        if (footerFree && !form.Importing() && !form.ExportingSpectrograms())
            form.HideProgressPanel();
    };
    // The search is started first and footerFree tested second: a busy footer does not prevent the
    // search, it only keeps it from being shown there.
    if (!TExternalServicesAccess::getInstance().searchItunes(form.GetCurrentFileInfo(), finished) || !footerFree)
        return;
    TProgressFooter *footer = form.Footer();
    form.setCancelled(false);
    footer->showProgress(false);
    footer->setStatusText(text("MSG_ITUNES"));
    footer->setStatusDetail(QString());
    footer->show();
}

} // namespace

void BindDataCommands(IMainWindow &form)
{
    // Every version check, the settings dialog's manual one too, ends before the database goes.
    form.AddShutdownWork({QStringLiteral("version checks"), [] { TCheckVersionThread::ShutdownAll(); },
                          [] { return !TCheckVersionThread::AnyRunning(); }});
    TMainActions &a = form.actions();
    a.bind(a.acSelectColumns, [&form] { selectColumns(form); });
    a.bind(a.acSaveToPlaylist, [&form] { saveToPlaylist(form); });
    a.bind(a.acExportToFile, [&form] { exportWithDialog(form); });
    a.bind(a.acAmazon, [&form] { TExternalServicesAccess::getInstance().searchAmazon(form.GetCurrentFileInfo()); });
    a.bind(a.acITunes, [&form] { searchItunes(form); });
    // Needed because the worker's finished callback refers to the window: the search is cancelled
    // at shutdown, and the second function reports when it no longer runs.
    form.AddShutdownWork({QStringLiteral("iTunes search"),
                          [] { TExternalServicesAccess::getInstance().cancelItunesSearch(); },
                          [] { return !TExternalServicesAccess::getInstance().itunesSearchRunning(); }});
}

void StartVersionCheck(IMainWindow &form)
{
    if (Settings == nullptr || Settings->DisableCheckForNewVersion)
        return;
    // Comes before the check is created, so that the new thread does not start with its database
    // access still closed.
    TCheckVersionThread::ReopenDatabaseAccess();
    auto check = TCheckVersionThread::create([](TCheckVersionThread *) { OnNewVersion(); }, false);
    // Both functions keep their own copy of check, which therefore stays usable after this
    // function returns. This entry stops this one check; the one in BindDataCommands covers them
    // all.
    form.AddShutdownWork(
        {QStringLiteral("version check"), [check] { check->Terminate(); }, [check] { return check->Finished(); }});
}
