/*
 * A line edit that turns certain keys and its clear button into requests to its owner. It moves
 * neither the grid row nor the focus and clears no text itself: rows go through the FRowStep
 * handler, the rest through signals.
 */
#include "ui/uSearchBox.h"

#include "core/ResStrings.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

TSearchBox::TSearchBox(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("sSearchText"));
    // Our own clear button: Qt's would only empty the text, leaving the search to the typing
    // pause and the focus in the box.
    FClearAction = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    FClearAction->setObjectName(QStringLiteral("sbCancelSearch"));
    // The box starts empty without a textChanged signal, so the button has to be hidden here.
    FClearAction->setVisible(false);
    connect(this, &QLineEdit::textChanged, FClearAction,
            [this](const QString &text) { FClearAction->setVisible(!text.isEmpty()); });
    connect(FClearAction, &QAction::triggered, this, &TSearchBox::clearRequested);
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
        // These keys do not reach QLineEdit, so its returnPressed signal does not fire for Enter.
        emit leaveRequested();
        event->accept();
        return;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}
