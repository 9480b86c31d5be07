#include "ui/uFolderTreePanel.h"

TFolderTreePanel::TFolderTreePanel(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setMinimumWidth(80);
}
