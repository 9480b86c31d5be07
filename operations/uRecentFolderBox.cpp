/*
 * Reads the box's entries out, lets TRecentList reorder them, then refills the box and saves the
 * same list.
 */
#include "operations/uRecentFolderBox.h"

#include "operations/uRecentList.h"

#include <QComboBox>

void PromoteRecentFolder(QComboBox &box, const QString &section, const QString &folder)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        if (!box.itemText(i).isEmpty())
            items << box.itemText(i);
    items = TRecentList::Promote(items, folder);
    box.clear();
    box.addItems(items);
    // Promote has put the folder first.
    box.setCurrentIndex(0);
    TRecentList::Save(section, items);
}
