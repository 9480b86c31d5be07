#include "ui/uSearchBox.h"

#include "core/ResStrings.h"

TSearchBox::TSearchBox(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("sSearchText"));
    setClearButtonEnabled(true);
    setMinimumWidth(160);
    setMaximumWidth(320);
    setEnabled(false);
    translate();
}

void TSearchBox::translate()
{
    setPlaceholderText(TResourceManager::LoadString(QStringLiteral("MSG_TYPE_TO_FILTER")));
}
