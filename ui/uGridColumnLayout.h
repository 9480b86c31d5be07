#pragma once
// The grid's columns: the table of every column the grid can show (header text key, alignment,
// default width) and the layout stored in the settings section "Settings\ListView": which column
// stands at which position, its width and whether it is shown, and the sort column.

#include <QString>

#include <vector>

struct TGridColumnDef {
    int id;
    const char *headerKey;
    bool rightAligned;
};

// Every column of the grid, by id; id 22 (the digest) has no column.
const std::vector<TGridColumnDef> &GridColumnTable();
// The table's entry of an id, or none for an id without a column.
const TGridColumnDef *FindGridColumn(int id);
int GetDefaultColumnWidth(int id);

struct TGridColumnLayout {
    int id = 0;
    int width = 0;
    bool visible = true;
};

struct TGridLayout {
    std::vector<TGridColumnLayout> columns; // in display order
    int sortColumn = 0;
    int sortDirection = 1;
    // No stored width differs from its default: the columns are autosized on the first load.
    bool autosize = true;
};

class TGridLayoutStore {
public:
    static inline const QString Section = QStringLiteral("Settings\\ListView");
    // Positions 0 to 34 come from the store; positions 35 to 69 name every id in turn, so that
    // an id the store does not name (or names only after a repeat) still gets a column at the
    // end. Repeated ids and ids without a column are skipped.
    static constexpr int StoredPositions = 35;
    static constexpr int AllPositions = 70;

    static TGridLayout Load();
    // Every column in id order with its default width, shown; sorted by the status column.
    static TGridLayout Default();
    // Writes "ColId", "ColWidth" and "ColVisible" of every position in display order.
    static void SaveColumns(const std::vector<TGridColumnLayout> &columns);
    static void SaveSort(int sortColumn, int sortDirection);
};
