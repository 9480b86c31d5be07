/*
 * Keeps recent lists in numbered settings values, holding the length limit when loading, promoting
 * and saving.
 */
#include "operations/uRecentList.h"

#include "core/uRegistry.h"

#include <algorithm>

QStringList TRecentList::Load(const QString &section)
{
    QStringList entries;
    // A missing or negative count yields an empty list.
    const int count = std::min(TRegistryEx::ReadIntegerDefault(section, QStringLiteral("Count"), 0), MaxEntries);
    for (int i = 1; i <= count; ++i) {
        const QString entry =
            TRegistryEx::ReadStringDefault(section, QStringLiteral("item%1").arg(i), QString()).trimmed();
        if (!entry.isEmpty() && !entries.contains(entry))
            entries << entry;
    }
    return entries;
}

QStringList TRecentList::Promote(QStringList entries, const QString &entry)
{
    // Removing before prepending means that promoting "/Music" also drops "/music", and a full
    // list loses its oldest entry only when the folder is new.
    entries.removeIf([&entry](const QString &e) { return e.compare(entry, Qt::CaseInsensitive) == 0; });
    entries.prepend(entry);
    while (entries.size() > MaxEntries)
        entries.removeLast();
    return entries;
}

void TRecentList::Save(const QString &section, const QStringList &entries)
{
    const int count = std::min<int>(entries.size(), MaxEntries);
    TRegistryEx::WriteInteger(section, QStringLiteral("Count"), count);
    // Items beyond the new count are not erased; Load ignores them because it stops at "Count".
    for (int i = 0; i < count; ++i)
        TRegistryEx::WriteString(section, QStringLiteral("item%1").arg(i + 1), entries[i]);
}
