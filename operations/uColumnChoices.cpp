/*
 * Reorders a column list in place by swapping neighbours, and keeps the order and check marks of
 * an export under numbered settings keys. The moves return where the entry ended, and a refused
 * move returns the index it was given. Load merges the stored order with the columns the grid has
 * now, so columns added or removed since the last Save do no harm.
 */
#include "operations/uColumnChoices.h"

#include "core/uRegistry.h"

#include <algorithm>
#include <utility>

int MoveColumnUp(TColumnChoices &choices, int index)
{
    if (index <= 0 || index >= int(choices.size()))
        return index;
    std::swap(choices[index], choices[index - 1]);
    return index - 1;
}

int MoveColumnDown(TColumnChoices &choices, int index)
{
    // The size becomes an int before the subtraction; unsigned, an empty list would wrap to a huge
    // limit.
    if (index < 0 || index > int(choices.size()) - 2)
        return index;
    std::swap(choices[index], choices[index + 1]);
    return index + 1;
}

int DropColumn(TColumnChoices &choices, int source, int target)
{
    const int count = int(choices.size());
    if (source < 0 || source >= count || target < 0 || target >= count || source == target)
        return source;
    if (target < source) {
        // The entry passes the target by one place where there is room: in A B C D, dragging D (3)
        // onto B (1) gives D A B C and returns 0.
        const int stop = std::max(target, 1);
        for (int k = source; k >= stop; --k)
            std::swap(choices[k - 1], choices[k]);
        return stop - 1;
    }
    // Limited to count - 2 because the loop swaps with k + 1: with four entries, source 0 and
    // target 3 end at 3.
    const int last = std::min(target, count - 2);
    for (int k = source; k <= last; ++k)
        std::swap(choices[k], choices[k + 1]);
    return last + 1;
}

TColumnChoices TExportChoice::Load(const TColumnChoices &gridColumns)
{
    // Matched columns leave this copy, so a header stored twice is taken once and the rest are the
    // columns without a stored place.
    TColumnChoices remaining = gridColumns;
    TColumnChoices result;
    const int stored = TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("ColCount"), 0);
    for (int i = 0; i < stored; ++i) {
        const QString header = TRegistryEx::ReadStringDefault(Section, QStringLiteral("Column%1").arg(i), QString());
        const auto match = std::find_if(remaining.begin(), remaining.end(), [&header](const TColumnChoice &c) {
            return c.header.compare(header, Qt::CaseInsensitive) == 0;
        });
        if (match == remaining.end())
            continue;
        TColumnChoice choice = *match;
        choice.visible = TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ColumnSelected%1").arg(i), true);
        result.push_back(choice);
        remaining.erase(match);
    }
    for (TColumnChoice choice : remaining) {
        choice.visible = true;
        result.push_back(choice);
    }
    return result;
}

void TExportChoice::Save(const TColumnChoices &choices, int fileType, const QString &fileName)
{
    // Load reads only this many entries, so keys left by a longer, earlier list are ignored.
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColCount"), int(choices.size()));
    for (size_t i = 0; i < choices.size(); ++i) {
        TRegistryEx::WriteString(Section, QStringLiteral("Column%1").arg(i), choices[i].header);
        TRegistryEx::WriteBoolean(Section, QStringLiteral("ColumnSelected%1").arg(i), choices[i].visible);
    }
    TRegistryEx::WriteInteger(Section, QStringLiteral("FileType"), fileType);
    TRegistryEx::WriteString(Section, QStringLiteral("Filename"), fileName);
}

int TExportChoice::LoadFileType()
{
    return TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("FileType"), 0);
}

QString TExportChoice::LoadFileName()
{
    return TRegistryEx::ReadStringDefault(Section, QStringLiteral("Filename"), QString());
}
