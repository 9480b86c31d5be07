/*
 * Asks the user what to import and keeps the answers in the settings store. The constructor builds
 * the widgets, sets their texts and loads the stored values; accept checks the folder, writes the
 * values back and closes the dialog, after which Folder, FileTypes and Recurse give the result.
 * The mask box has two uses: editable masks while the limit is on, a fixed label while it is off.
 * FLimitFileTypes tells which, and FLastText holds the masks while the label is shown.
 */
#include "ui/fImportOptionsFM.h"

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
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kClassName = QStringLiteral("TImportOptionsForm");

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// Qt reads a single "&" in a button or label text as a shortcut mark, so resource texts are
// escaped for those widgets; the window title and the messages use text() unescaped.
QString caption(const char *key)
{
    return EscapeAmpersands(text(key));
}

} // namespace

const QStringList &TImportOptionsForm::MaskPresets()
{
    // Built at the first call and shared afterwards, so the returned reference stays valid; one
    // entry may hold several masks parted by semicolons.
    static const QStringList presets{QStringLiteral("*.mp3"), QStringLiteral("*.ogg;*.opus"),
                                     QStringLiteral("*.flac;*.m4a;*.wav"),
                                     QStringLiteral("*.mp3;*.mp4;*.m4a;*.aac;*.ogg;*.opus;*.flac;*.wav;*.wv;*.wma")};
    return presets;
}

TImportOptionsForm::TImportOptionsForm(QWidget *owner)
    : QDialog(owner), sDirectory(new QComboBox), btSelectDirectory(new QPushButton), cRecurse(new QCheckBox),
      cLimitFileTypes(new QCheckBox), cFileTypes(new QComboBox), btOK(new QPushButton), btCancel(new QPushButton),
      LabelSource(new QLabel), FPlacement(*this, kClassName)
{
    setObjectName(kClassName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    sDirectory->setObjectName(QStringLiteral("sDirectory"));
    sDirectory->setEditable(true);
    sDirectory->setInsertPolicy(QComboBox::NoInsert);
    sDirectory->setMinimumWidth(420);
    cFileTypes->setObjectName(QStringLiteral("cFileTypes"));
    cFileTypes->setEditable(true);
    cFileTypes->setInsertPolicy(QComboBox::NoInsert);

    auto *grid = new QGridLayout;
    grid->addWidget(LabelSource, 0, 0, 1, 2);
    grid->addWidget(sDirectory, 1, 0);
    grid->addWidget(btSelectDirectory, 1, 1);
    grid->addWidget(cRecurse, 2, 0, 1, 2);
    grid->addWidget(cLimitFileTypes, 3, 0, 1, 2);
    grid->addWidget(cFileTypes, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(btOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(btCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // Only once the button is inside the dialog does it become the dialog's own default, the
    // one Return presses wherever the focus has been.
    btOK->setDefault(true);

    connect(buttons, &QDialogButtonBox::accepted, this, &TImportOptionsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TImportOptionsForm::reject);
    connect(btSelectDirectory, &QPushButton::clicked, this, &TImportOptionsForm::btSelectDirectoryClick);
    // clicked fires for the user only, not for setChecked, so SetLimitFileTypes can set the box
    // without starting this handler again.
    connect(cLimitFileTypes, &QCheckBox::clicked, this, [this] { SetLimitFileTypes(!FLimitFileTypes); });
    // Nothing typed is nothing to import: OK waits for a folder rather than reporting a file
    // that does not exist.
    connect(sDirectory, &QComboBox::editTextChanged, this, [this] { btOK->setEnabled(!Folder().isEmpty()); });

    FPlacement.Restore();
    FillFolderList();
    // An empty list may send no text change, so the button's first state is set here too.
    btOK->setEnabled(!Folder().isEmpty());
    cRecurse->setChecked(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("RecurseFolder"), true));
    cFileTypes->addItems(MaskPresets());
    cFileTypes->setEditText(
        TRegistryEx::ReadStringDefault(kSettings, QStringLiteral("FileTypes"), QStringLiteral("*.mp3")));
    TranslateUI();
    FLastText = cFileTypes->currentText();
    // The box starts enabled, so that turning the masks off keeps the stored text.
    FLimitFileTypes = true;
    // With a stored false, the masks, such as "*.mp3", move into FLastText and the box shows the
    // all-files label, disabled.
    SetLimitFileTypes(TRegistryEx::ReadBooleanDefault(kSettings, QStringLiteral("LimitFileTypes"), false));
}

void TImportOptionsForm::FillFolderList()
{
    QStringList folders = TRecentList::Load(RecentSection);
    const QString last = TRegistryEx::ReadStringDefault(kSettings, QStringLiteral("ImportFolder"), QString());
    if (!last.isEmpty()) {
        // The last folder goes to the front without appearing twice: A, B, C with C last used
        // becomes C, A, B. Only the box is reordered; the stored recent list stays as it is.
        folders.removeOne(last);
        folders.prepend(last);
    }
    sDirectory->addItems(folders);
    sDirectory->setCurrentIndex(folders.isEmpty() ? -1 : 0);
}

void TImportOptionsForm::TranslateUI()
{
    LabelSource->setText(caption("MSG_SOURCE_DIRECTORY"));
    btSelectDirectory->setText(caption("MSG_SELECT"));
    cRecurse->setText(caption("MSG_RECURSE_SUBFOLDER"));
    cLimitFileTypes->setText(caption("MSG_LIMIT_FILETYPES"));
    btOK->setText(caption("MSG_OK"));
    btCancel->setText(caption("MSG_CANCEL"));
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_IMPORT_FILES"));
}

QString TImportOptionsForm::Folder() const
{
    return sDirectory->currentText().trimmed();
}

QString TImportOptionsForm::FileTypes() const
{
    // While the limit is off the box holds a label, not masks, so its text must not be returned.
    return FLimitFileTypes ? cFileTypes->currentText().trimmed() : QString();
}

bool TImportOptionsForm::Recurse() const
{
    return cRecurse->isChecked();
}

void TImportOptionsForm::SetLimitFileTypes(bool enabled)
{
    // Setting the check box and the text sends signals; a call coming back from one of them is
    // ignored.
    if (FChangingFileType)
        return;
    FChangingFileType = true;
    FLimitFileTypes = enabled;
    cLimitFileTypes->setChecked(enabled);
    // The texts are swapped only on a real change. Without this test, a second call with false
    // would save the label into FLastText and lose the masks.
    if (cFileTypes->isEnabled() != enabled) {
        if (enabled) {
            cFileTypes->setEnabled(true);
            cFileTypes->setEditText(FLastText);
        } else {
            FLastText = cFileTypes->currentText();
            cFileTypes->setEditText(text("MSG_ALL_MUSICFILES"));
            cFileTypes->setEnabled(false);
        }
    }
    FChangingFileType = false;
}

void TImportOptionsForm::ChooseFolder(const QString &folder)
{
    PromoteRecentFolder(*sDirectory, RecentSection, folder);
}

void TImportOptionsForm::btSelectDirectoryClick()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, text("MSG_SELECT_DIR"), DialogStartFolder(Folder()));
    // Cancelling the folder dialog gives an empty string and leaves the present choice alone.
    if (!chosen.isEmpty())
        ChooseFolder(chosen);
}

void TImportOptionsForm::SaveMRU()
{
    // Only an entry chosen from the list moves up; a folder typed by hand is kept as
    // "ImportFolder" and so joins the list at the next opening.
    const int index = sDirectory->currentIndex();
    // Typing can leave the index on the earlier entry, so the texts are compared: with "/a"
    // selected and "/b" typed, nothing is promoted.
    if (index < 0 || sDirectory->itemText(index) != sDirectory->currentText())
        return;
    ChooseFolder(sDirectory->itemText(index));
}

void TImportOptionsForm::accept()
{
    const QString folder = Folder();
    // On a missing folder or a plain file the dialog stays open and nothing is written, as
    // QDialog::accept is not reached.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowMessageDialog(text("MSG_NONEXISTING") + QStringLiteral("\r\n") + folder, mtError, mbOK);
        sDirectory->setFocus();
        return;
    }
    TRegistryEx::WriteString(kSettings, QStringLiteral("ImportFolder"), sDirectory->currentText());
    SaveMRU();
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("RecurseFolder"), cRecurse->isChecked());
    TRegistryEx::WriteBoolean(kSettings, QStringLiteral("LimitFileTypes"), FLimitFileTypes);
    // A disabled box shows the label, which must not replace the stored masks.
    if (cFileTypes->isEnabled())
        TRegistryEx::WriteString(kSettings, QStringLiteral("FileTypes"), cFileTypes->currentText());
    QDialog::accept();
}

void TImportOptionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The folder field takes what is typed at once, replacing the folder offered; Return still
    // imports through the default button.
    sDirectory->setFocus();
    sDirectory->lineEdit()->selectAll();
    FPlacement.RestoreOnFirstShow();
}

void TImportOptionsForm::done(int result)
{
    // Both OK and Cancel end here, so the placement is saved either way, while the choices are
    // stored by accept alone.
    FPlacement.Save();
    QDialog::done(result);
}
