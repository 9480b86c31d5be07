/*
 * Shows the log levels as radio buttons with the logger's present level checked, and passes the
 * chosen one to ChangeLogLevel on OK. The constructor reads the level from TLogger, and
 * Button1Click turns the checked button back into a level before it closes the dialog. Leaving the
 * dialog any other way does not touch the level.
 */
#include "operations/fLogLevelFM.h"

#include "core/uLogLevelSetting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

TLogLevelForm::TLogLevelForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Loglevel"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    rDebug = new QRadioButton(QStringLiteral("Debug"));
    rInfo = new QRadioButton(QStringLiteral("Info"));
    RWarn = new QRadioButton(QStringLiteral("Warn"));
    RError = new QRadioButton(QStringLiteral("Error"));
    ROff = new QRadioButton(QStringLiteral("Off"));
    Button1 = new QPushButton(QStringLiteral("OK"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TLogLevelForm::Button1Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Set loglevel to:")));
    // The position in this array is the numeric value of the level, so the order must follow
    // TLogLevel: a current level of 1 checks rInfo. A value of 5 or more checks nothing.
    const std::array<QRadioButton *, 5> byLevel{rDebug, rInfo, RWarn, RError, ROff};
    for (QRadioButton *radio : byLevel)
        layout->addWidget(radio);
    const size_t current = size_t(TLogger::GetLogLevel());
    if (current < byLevel.size())
        byLevel[current]->setChecked(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TLogLevelForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Button1->setFocus();
}

void TLogLevelForm::Button1Click()
{
    // NONE is the result for Off and also when no button is checked, which is why ROff has no
    // entry in the table.
    TLogLevel level = TLogLevel::NONE;
    const std::pair<QRadioButton *, TLogLevel> order[] = {
        {rDebug, TLogLevel::DEBUG}, {rInfo, TLogLevel::INFO}, {RWarn, TLogLevel::WARN}, {RError, TLogLevel::ERROR}};
    for (const auto &[radio, radioLevel] : order)
        if (radio->isChecked()) {
            level = radioLevel;
            break;
        }
    ChangeLogLevel(level);
    accept();
}
