/*
 * Offers the default URL templates in a list and reports the selected one. The caller may
 * preselect an entry with trySelectitem, runs the dialog and then reads SelectedUrl. OK, Cancel
 * and a double-click all end in done(), which stores the window placement.
 */
#include "operations/fSelectDefaultUrlFM.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "operations/uDefaultUrlTemplates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kClassName = QStringLiteral("TSelectDefaultUrlForm");

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

} // namespace

TSelectDefaultUrlForm::TSelectDefaultUrlForm(QWidget *owner) : QDialog(owner), FPlacement(*this, kClassName)
{
    setWindowTitle(QStringLiteral("Quarvelstone"));
    lbDefaultUrls = new QListWidget;
    lbDefaultUrls->addItems(DefaultUrlTemplates());
    // The first template is the starting choice, and it remains selected when trySelectitem finds
    // no match.
    lbDefaultUrls->setCurrentRow(0);
    lbDefaultUrls->setMinimumSize(520, 360);
    connect(lbDefaultUrls, &QListWidget::itemDoubleClicked, this, [this] { done(QDialog::Accepted); });
    btOK = new QPushButton(EscapeAmpersands(text("MSG_OK")));
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    BtCancel = new QPushButton(EscapeAmpersands(text("MSG_CANCEL")));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(BtCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text("MSG_SELECT_DEFAULT_URL") + QLatin1Char(':')));
    layout->addWidget(lbDefaultUrls, 1);
    layout->addLayout(buttons);
    FPlacement.Restore();
}

// The parameter hides the text() helper inside this method, so the helper cannot be called here.
// The search stops at the first match, so an earlier duplicate wins.
void TSelectDefaultUrlForm::trySelectitem(const QString &text)
{
    for (int i = 0; i < lbDefaultUrls->count(); ++i)
        if (lbDefaultUrls->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
            lbDefaultUrls->setCurrentRow(i);
            return;
        }
}

QString TSelectDefaultUrlForm::SelectedUrl() const
{
    // An empty list has no current item, hence the check.
    const QListWidgetItem *item = lbDefaultUrls->currentItem();
    return item != nullptr ? item->text() : QString();
}

void TSelectDefaultUrlForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is set on the first show alone, so showing the dialog again keeps the focus where the
    // user left it.
    if (!FPlacement.RestoreOnFirstShow())
        return;
    btOK->setFocus();
}

void TSelectDefaultUrlForm::done(int result)
{
    // The placement is stored before QDialog::done hides the window, and for any result, so a
    // cancelled dialog keeps its position too.
    FPlacement.Save();
    QDialog::done(result);
}
