/*
 * Builds button items from four values and shares them through their interface; image index and
 * button keep their defaults until set.
 */
#include "core/uUserDefinedItem.h"

TUserDefinedItem::TUserDefinedItem(const QString &url, const QString &caption, const QString &icon, TShortCut shortcut)
    : url_(url), caption_(caption), icon_(icon), shortcut_(shortcut)
{
}

IUserDefinedItemPtr TUserDefinedItem::create(const QString &url, const QString &caption, const QString &icon,
                                             TShortCut shortcut)
{
    return std::make_shared<TUserDefinedItem>(url, caption, icon, shortcut);
}
