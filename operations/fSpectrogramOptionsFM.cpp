/*
 * Builds a modal-style options dialog for saving spectrograms: whether to include the overlay, and
 * whether images go beside the source, into one chosen folder, or into subfolders of it. The
 * constructor loads the last used values from the registry, and accept() writes them back only
 * after the folder has passed its check. Callers read the outcome through Overlay(), TargetMode()
 * and Folder(), which look at the live widgets rather than at stored copies. Closing by either
 * button ends in done(), which saves the window placement.
 */
#include "operations/fSpectrogramOptionsFM.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uDialogStartPath.h"
#include "core/uFormat.h"
#include "core/uRegistry.h"
#include "operations/uRecentFolderBox.h"
#include "operations/uRecentList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kClassName = QStringLiteral("TSpectogramOptionsForm");

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// For widget captions, where Qt would take a single ampersand as a shortcut marker. Window titles
// and messages use text() directly.
QString caption(const char *key)
{
    return EscapeAmpersands(text(key));
}

bool readFlag(const char *name, bool fallback)
{
    return TRegistryEx::ReadBooleanDefault(TSpectogramOptionsForm::Section, QString::fromLatin1(name), fallback);
}

} // namespace

// The widgets start without a parent; the layouts and the button box hand them to the dialog,
// which then deletes them.
TSpectogramOptionsForm::TSpectogramOptionsForm(QWidget *owner)
    : QDialog(owner), cSaveBitrateInfo(new QCheckBox(caption("MSG_SAVE_BITRATE_OVERLAY"))),
      rSameFolder(new QRadioButton(caption("MSG_SAVE_TO_SAME_FOLDER"))),
      rSpecificFolder(new QRadioButton(caption("MSG_SAVE_TO_SPECIFIC_FOLDER"))), sDirectory(new QComboBox),
      btSelectDirectory(new QPushButton(caption("MSG_SELECT"))),
      cCreateSubDirs(new QCheckBox(caption("MSG_CREATE_SUBFOLDER_AUTOMATICALLY"))),
      btOK(new QPushButton(caption("MSG_OK"))), BtCancel(new QPushButton(caption("MSG_CANCEL"))),
      FPlacement(*this, kClassName)
{
    setObjectName(kClassName);
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_SAVE_SPECTOGRAMS"));
    sDirectory->setEditable(true);
    // Return in the edit field must not add entries; the list changes only through code.
    sDirectory->setInsertPolicy(QComboBox::NoInsert);
    sDirectory->setMinimumWidth(380);

    auto *grid = new QGridLayout;
    grid->addWidget(cSaveBitrateInfo, 0, 0, 1, 2);
    grid->addWidget(rSameFolder, 1, 0, 1, 2);
    grid->addWidget(rSpecificFolder, 2, 0, 1, 2);
    grid->addWidget(sDirectory, 3, 0);
    grid->addWidget(btSelectDirectory, 3, 1);
    grid->addWidget(cCreateSubDirs, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(btOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(BtCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // Only once the button is inside the dialog does it become the dialog's own default, the
    // one Return presses wherever the focus has been.
    btOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TSpectogramOptionsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSpectogramOptionsForm::reject);
    connect(btSelectDirectory, &QPushButton::clicked, this, &TSpectogramOptionsForm::btSelectDirectoryClick);
    // Switching from one radio button to the other toggles both, so UpdateControls runs twice.
    // That is harmless, as it only derives the enabled states from the current choice.
    connect(rSameFolder, &QRadioButton::toggled, this, &TSpectogramOptionsForm::UpdateControls);
    connect(rSpecificFolder, &QRadioButton::toggled, this, &TSpectogramOptionsForm::UpdateControls);

    FPlacement.Restore();
    QStringList folders = TRecentList::Load(RecentSection);
    const QString stored = TRegistryEx::ReadStringDefault(Section, QStringLiteral("Folder"), QString());
    // Moves the stored folder to the front without listing it twice: with B stored, the list A, B,
    // C becomes B, A, C.
    folders.removeOne(stored);
    folders.prepend(stored); // also when empty: the first use starts without a folder
    sDirectory->addItems(folders);
    sDirectory->setCurrentIndex(0);
    cSaveBitrateInfo->setChecked(readFlag("IncludeOverlay", true));
    rSameFolder->setChecked(readFlag("SaveSameFolder", true));
    // The radio buttons exclude each other, so if both flags were stored as true, this later call
    // wins.
    rSpecificFolder->setChecked(readFlag("SaveSpecificFolder", false));
    cCreateSubDirs->setChecked(readFlag("CreateSubfolders", false));
    // toggled is emitted only on a change, so the enabled states are set here once regardless of
    // what was loaded.
    UpdateControls();
}

void TSpectogramOptionsForm::UpdateControls()
{
    const bool specific = rSpecificFolder->isChecked();
    btSelectDirectory->setEnabled(specific);
    cCreateSubDirs->setEnabled(specific);
    sDirectory->setEnabled(specific);
}

bool TSpectogramOptionsForm::Overlay() const
{
    return cSaveBitrateInfo->isChecked();
}

TSpectogramOptionsForm::TTargetMode TSpectogramOptionsForm::TargetMode() const
{
    // The subfolder box can stay ticked while disabled, so it counts only when the same-folder
    // choice is off.
    if (rSameFolder->isChecked())
        return SameFolder;
    return cCreateSubDirs->isChecked() ? MirroredFolders : SpecificFolder;
}

QString TSpectogramOptionsForm::Folder() const
{
    // Blanks typed around a folder are no part of it: checked, stored and used alike.
    return sDirectory->currentText().trimmed();
}

void TSpectogramOptionsForm::ChooseFolder(const QString &folder)
{
    PromoteRecentFolder(*sDirectory, RecentSection, folder);
}

void TSpectogramOptionsForm::btSelectDirectoryClick()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, text("MSG_SELECT_DIR"), DialogStartFolder(Folder()));
    // A cancelled folder dialog returns an empty string, which leaves the current folder as it
    // was.
    if (!chosen.isEmpty())
        ChooseFolder(chosen);
}

void TSpectogramOptionsForm::accept()
{
    if (rSpecificFolder->isChecked()) {
        const QString folder = Folder();
        // mkpath creates missing parent folders too and also succeeds when the folder exists. On
        // failure nothing is stored and the dialog stays open with the focus on the folder.
        if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            ShowMessageDialog(text("MSG_NONEXISTING") + QStringLiteral("\r\n") + folder, mtError, mbOK);
            sDirectory->setFocus();
            return;
        }
    }
    // Written in same-folder mode as well, unchecked, so the folder is offered again next time.
    TRegistryEx::WriteString(Section, QStringLiteral("Folder"), Folder());
    TRegistryEx::WriteBoolean(Section, QStringLiteral("IncludeOverlay"), cSaveBitrateInfo->isChecked());
    TRegistryEx::WriteBoolean(Section, QStringLiteral("SaveSameFolder"), rSameFolder->isChecked());
    TRegistryEx::WriteBoolean(Section, QStringLiteral("SaveSpecificFolder"), rSpecificFolder->isChecked());
    TRegistryEx::WriteBoolean(Section, QStringLiteral("CreateSubfolders"), cCreateSubDirs->isChecked());
    QDialog::accept();
}

void TSpectogramOptionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    btOK->setFocus();
    FPlacement.RestoreOnFirstShow();
}

void TSpectogramOptionsForm::done(int result)
{
    // Accepting, cancelling and closing the window all pass through here, so the placement is kept
    // even when the options are discarded.
    FPlacement.Save();
    QDialog::done(result);
}
