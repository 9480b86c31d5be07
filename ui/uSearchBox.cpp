#include "ui/uSearchBox.h"

#include "core/ResStrings.h"

#include <QKeyEvent>

TSearchBox::TSearchBox(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("sSearchText"));
    setClearButtonEnabled(true);
    setMinimumWidth(160);
    setMaximumWidth(320);
    translate();
}

void TSearchBox::translate()
{
    setPlaceholderText(TResourceManager::LoadString(QStringLiteral("MSG_TYPE_TO_FILTER")));
}

void TSearchBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (FRowStep && FRowStep(event->key() == Qt::Key_Up ? -1 : 1)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit leaveRequested();
        event->accept();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
