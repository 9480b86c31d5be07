// The order a header click gives, pinned for every column and both directions on a catalogue
// of awkward values: a faster sort must give exactly these rows, ties included, whether it
// reads the records or copies of their keys.
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/core/PinnedCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString sortKey(int column, int direction)
{
    return QStringLiteral("sort %1 %2").arg(column).arg(direction > 0 ? QStringLiteral("up") : QStringLiteral("down"));
}

} // namespace

TEST(GridSortPinned, EveryColumnBothDirectionsGivesThePinnedRows)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    settings.AnalyzeClipping = true;
    settings.MaxSilenceMS = 3000;
    Settings = &settings;
    const TMusicFileList catalogue = qvtest::pinnedCatalogue();
    const std::map<QString, QString> pinned = qvtest::pinnedLines(QStringLiteral("pinned-sort-orders.txt"));
    QStringList actual;
    int compared = 0;
    for (int column = -1; column <= GridColumnCount; ++column) {
        for (int direction : {1, -1}) {
            // The rows arrive in no particular order: the result must not depend on it.
            TMusicFileList rows = catalogue;
            TFileInfoManager::Sort(rows, column, direction);
            TMusicFileList reversedInput(catalogue.rbegin(), catalogue.rend());
            TFileInfoManager::Sort(reversedInput, column, direction);
            const QString key = sortKey(column, direction);
            const QString names = qvtest::pinnedNames(catalogue, rows);
            actual << key + QStringLiteral(": ") + names;
            EXPECT_EQ(qvtest::pinnedNames(catalogue, reversedInput), names) << key.toStdString();
            const auto namesInOrder = [&](const std::vector<std::uint32_t> &ascending) {
                TMusicFileList ordered;
                for (std::uint32_t position : ascending)
                    ordered.push_back(catalogue[position]);
                if (direction < 0)
                    std::reverse(ordered.begin(), ordered.end());
                return qvtest::pinnedNames(catalogue, ordered);
            };
            // The background sort of a large grid orders copies of the keys: the same rows.
            TSortSnapshot keys(column);
            for (const IMusicFileInfo &fi : catalogue)
                keys.add(*fi);
            EXPECT_EQ(namesInOrder(keys.ascendingOrder()), names) << key.toStdString() << " from copied keys";
            // A freshly loaded catalogue's rows are ordered from the records themselves.
            EXPECT_EQ(namesInOrder(AscendingOrder(catalogue, column)), names) << key.toStdString() << " from records";
            const auto it = pinned.find(key);
            if (it == pinned.end())
                continue;
            ++compared;
            EXPECT_EQ(names.toStdString(), it->second.toStdString()) << key.toStdString();
        }
    }
    EXPECT_EQ(compared, 2 * (GridColumnCount + 2)) << "lines for the pinned file:\n"
                                                   << actual.join(QLatin1Char('\n')).toStdString();
    Settings = nullptr;
}
