/*
 * These tests check how the grid's column layout is read from and written to the stored settings.
 * Each test opens its own scoped database before the first store call, so values left by one test
 * don't reach the next. Most then write raw numbered keys under the store's section, call Load and
 * compare the resulting order, widths, visibility and autosize flag with the defaults. The last
 * test goes the other way, saving a changed layout and loading it back.
 */
#include "core/uRegistry.h"
#include "tests/core/DbTestSupport.h"
#include "ui/uGridColumnLayout.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> ids(const TGridLayout &layout)
{
    std::vector<int> result;
    for (const TGridColumnLayout &c : layout.columns)
        result.push_back(c.id);
    return result;
}

// Builds the order expected from an empty store: ids 0 to 34 without 22, so 35 - 1 = 34 entries.
std::vector<int> defaultOrder()
{
    std::vector<int> result;
    for (int id = 0; id <= 34; ++id)
        if (id != 22)
            result.push_back(id);
    return result;
}

const QString Section = TGridLayoutStore::Section;

} // namespace

TEST(GridColumnLayout, EmptyStoreGivesEveryColumnInIdOrderWithDefaults)
{
    qvtest::ScopedDatabase db;
    const TGridLayout layout = TGridLayoutStore::Load();
    EXPECT_EQ(ids(layout), defaultOrder());
    EXPECT_TRUE(layout.autosize);
    EXPECT_EQ(layout.sortColumn, 0);
    EXPECT_EQ(layout.sortDirection, 1);
    for (const TGridColumnLayout &c : layout.columns) {
        EXPECT_EQ(c.width, GetDefaultColumnWidth(c.id)) << c.id;
        EXPECT_TRUE(c.visible);
    }
    EXPECT_EQ(GetDefaultColumnWidth(0), 40);
    EXPECT_EQ(GetDefaultColumnWidth(3), 160);
    EXPECT_EQ(GetDefaultColumnWidth(11), 100);
    EXPECT_EQ(GetDefaultColumnWidth(34), 80);
}

TEST(GridColumnLayout, RepeatedIdIsSkippedAndTheMissingIdAppendedWithDefaults)
{
    qvtest::ScopedDatabase db;
    // Position 1 names id 3 (title), which position 3 names again: artist (1) is never named.
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColId1"), 3);
    // Width and visibility are keyed by position, not by id, so 222 and the hidden flag go to id
    // 3, which position 1 names.
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColWidth1"), 222);
    TRegistryEx::WriteBoolean(Section, QStringLiteral("ColVisible1"), false);
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColWidth3"), 333); // belongs to the skipped repeat
    const TGridLayout layout = TGridLayoutStore::Load();

    // Position 3 is dropped, which leaves 33 columns, and appending id 1 brings the count back to
    // 34.
    ASSERT_EQ(layout.columns.size(), 34u);
    EXPECT_EQ(layout.columns[1].id, 3);
    EXPECT_EQ(layout.columns[1].width, 222);
    EXPECT_FALSE(layout.columns[1].visible);
    EXPECT_EQ(layout.columns[2].id, 2);
    EXPECT_EQ(layout.columns[3].id, 4); // the repeat took no position
    EXPECT_EQ(layout.columns.back().id, 1);
    EXPECT_EQ(layout.columns.back().width, GetDefaultColumnWidth(1));
    EXPECT_TRUE(layout.columns.back().visible);
    EXPECT_FALSE(layout.autosize); // a stored width differs from its default
}

TEST(GridColumnLayout, IdsWithoutAColumnCreateNothing)
{
    qvtest::ScopedDatabase db;
    // Three kinds of unusable id: 22 is the gap in the default order, 99 lies above the range and
    // -4 below it.
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColId0"), 22);
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColId1"), 99);
    TRegistryEx::WriteInteger(Section, QStringLiteral("ColId2"), -4);
    const TGridLayout layout = TGridLayoutStore::Load();
    std::vector<int> expected = defaultOrder();
    // 0, 1 and 2 lost their stored positions and come back at the end, in id order.
    expected.erase(expected.begin(), expected.begin() + 3);
    expected.insert(expected.end(), {0, 1, 2});
    EXPECT_EQ(ids(layout), expected);
    EXPECT_TRUE(layout.autosize);
}

TEST(GridColumnLayout, SavedLayoutLoadsBackUnchanged)
{
    qvtest::ScopedDatabase db;
    std::vector<TGridColumnLayout> columns = TGridLayoutStore::Load().columns;
    // The rotation moves ids 0 to 4 to the end, so index 0 now holds id 5 and index 7 holds id 12.
    // Order, width and visibility thus all differ from the defaults.
    std::rotate(columns.begin(), columns.begin() + 5, columns.end());
    columns[0].width = 301;
    columns[7].visible = false;
    TGridLayoutStore::SaveColumns(columns);
    TGridLayoutStore::SaveSort(18, -1);

    const TGridLayout loaded = TGridLayoutStore::Load();
    // A fatal check, because the loop indexes both vectors by the same counter.
    ASSERT_EQ(loaded.columns.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(loaded.columns[i].id, columns[i].id) << i;
        EXPECT_EQ(loaded.columns[i].width, columns[i].width) << i;
        EXPECT_EQ(loaded.columns[i].visible, columns[i].visible) << i;
    }
    EXPECT_EQ(loaded.sortColumn, 18);
    EXPECT_EQ(loaded.sortDirection, -1);
}
