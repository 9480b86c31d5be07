/*
 * Extends the column chooser with a target file box and a file type box. The constructor fills
 * both from the stored choice and the recent files, and LoadFromRegistry then arranges the columns
 * and switches on saving. A file picked in the save dialog goes through ChooseFile and is
 * remembered as confirmed. On OK, acceptChoices asks about overwriting where needed, collects the
 * checked columns, stores the choice and leaves closing to the base class.
 */
#include "operations/fSelectColumnsForExportFM.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uDialogStartPath.h"
#include "operations/uRecentList.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

} // namespace

TSelectColumnsForExportForm::TSelectColumnsForExportForm(QWidget *owner)
    : TSelectColumnsForm(owner, QStringLiteral("TSelectColumnsForExportForm"))
{
    setWindowTitle(QStringLiteral("Quarvelstone - ") + text("MSG_EXPORT_TO_FILE"));
    sFilename = new QComboBox;
    sFilename->setEditable(true);
    sFilename->setMinimumWidth(360);
    // Pressing Enter in the box would otherwise add the typed text to the list.
    sFilename->setInsertPolicy(QComboBox::NoInsert);
    for (const QString &entry : TRecentList::Load(TExportChoice::RecentSection))
        sFilename->addItem(entry);
    const QString stored = TExportChoice::LoadFileName();
    if (!stored.isEmpty()) {
        // The stored name moves to the top instead of appearing twice. The match is exact,
        // including case.
        const int at = sFilename->findText(stored, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (at >= 0)
            sFilename->removeItem(at);
        sFilename->insertItem(0, stored);
        sFilename->setCurrentIndex(0);
    } else {
        // A combo box selects its first entry when it is filled, so the selection and the text are
        // cleared to begin with no file name.
        sFilename->setCurrentIndex(-1);
        sFilename->setEditText(QString());
    }
    connect(sFilename, &QComboBox::editTextChanged, this, &TSelectColumnsForExportForm::updateOk);

    auto *btSelectDirectory = new QPushButton(EscapeAmpersands(text("MSG_SELECT")));
    connect(btSelectDirectory, &QPushButton::clicked, this, &TSelectColumnsForExportForm::SelectExportFile);
    cFileType = new QComboBox;
    cFileType->addItems({QStringLiteral("Text (*.txt)"), QStringLiteral("CSV (*.csv)")});
    // Limits a stored number to the two entries above: 7 becomes 1 and -1 becomes 0.
    cFileType->setCurrentIndex(std::clamp(TExportChoice::LoadFileType(), 0, 1));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(text("MSG_FILENAME")), 0, 0);
    grid->addWidget(sFilename, 0, 1);
    grid->addWidget(btSelectDirectory, 0, 2);
    grid->addWidget(new QLabel(text("MSG_FILETYPE")), 1, 0);
    grid->addWidget(cFileType, 1, 1);
    grid->addWidget(new QLabel(text("MSG_SELECT_COLUMNS")), 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    topLayout()->addLayout(grid);
    // The signal was connected after the box was filled, so the first state of OK has to be set by
    // hand.
    updateOk();
}

void TSelectColumnsForExportForm::LoadFromRegistry()
{
    // Without this call OK still fills FSelected, but the choice is not written to the store.
    FAutosave = true;
    setChoices(TExportChoice::Load(Choices()));
}

QString TSelectColumnsForExportForm::FileName() const
{
    return sFilename->currentText();
}

int TSelectColumnsForExportForm::FileType() const
{
    return cFileType->currentIndex();
}

void TSelectColumnsForExportForm::updateOk()
{
    okButton()->setEnabled(!sFilename->currentText().trimmed().isEmpty());
}

void TSelectColumnsForExportForm::ChooseFile(const QString &fileName)
{
    // The entries are copied out first because clear() empties the box. The recent files are saved
    // at once, so the entry stays even if the dialog is cancelled later.
    QStringList items;
    for (int i = 0; i < sFilename->count(); ++i)
        items << sFilename->itemText(i);
    items = TRecentList::Promote(items, fileName);
    sFilename->clear();
    sFilename->addItems(items);
    sFilename->setCurrentIndex(0);
    TRecentList::Save(TExportChoice::RecentSection, items);
}

void TSelectColumnsForExportForm::SelectExportFile()
{
    const QString start = DialogStartFile(sFilename->currentText());
    // The save dialog asks before an existing file is replaced.
    const QString chosen = QFileDialog::getSaveFileName(this, text("MSG_EXPORT_TO_FILE"), start,
                                                        text("MSG_TEXT_FILES") + QStringLiteral(" (*.txt *.csv)"));
    if (chosen.isEmpty())
        return;
    const bool typedWithoutType = QFileInfo(chosen).suffix().isEmpty();
    // A name without a suffix gets .txt, which is another file than the one the save dialog asked
    // about. For "/tmp/list" the target becomes "/tmp/list.txt" and stays unconfirmed, so OK asks
    // if it exists; "/tmp/list.csv" counts as confirmed.
    FConfirmedFile = typedWithoutType ? QString() : chosen;
    ChooseFile(typedWithoutType ? chosen + QStringLiteral(".txt") : chosen);
}

void TSelectColumnsForExportForm::acceptChoices()
{
    // The save dialog has asked already; a typed name of an existing file is asked here.
    const QString target = FileName().trimmed();
    // Any answer but Yes returns before anything is collected or stored, and the dialog stays
    // open.
    if (target != FConfirmedFile && QFileInfo(target).isFile()
        && ShowMessageDialog(text("MSG_QUERY_OVERWRITE_FILE") + QStringLiteral("\r\n") + target, mtConfirmation,
                             TMsgDlgButtons(mbYes) | mbNo)
               != mrYes)
        return;
    FSelected.clear();
    const TColumnChoices choices = Choices();
    for (const TColumnChoice &choice : choices)
        if (choice.visible)
            FSelected.push_back({choice.header, choice.id});
    if (FAutosave)
        TExportChoice::Save(choices, FileType(), FileName());
    // Closes the dialog, so FSelected has to be complete by now for the caller to read.
    TSelectColumnsForm::acceptChoices();
}
