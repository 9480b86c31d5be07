#pragma once
// The list the column chooser and the export dialog edit: one entry per grid column with its
// id, header, width, alignment and visibility, in display order. Kept apart from the widgets so
// that the reordering rules and the stored export choice can be tested on their own.

#include <QString>

#include <vector>

struct TColumnChoice {
    int id = 0;
    QString header;
    int width = 0;
    bool rightAligned = false;
    bool visible = true;
};

using TColumnChoices = std::vector<TColumnChoice>;

// Exchanges entry i with its neighbour; returns the entry's new index (unchanged at the ends).
int MoveColumnUp(TColumnChoices &choices, int index);
int MoveColumnDown(TColumnChoices &choices, int index);
// A drag of entry source dropped on entry target (target = the last index when dropped below
// every entry); returns the dragged entry's new index.
int DropColumn(TColumnChoices &choices, int source, int target);

// The export dialog's stored choice, section "Settings\Export".
struct TExportChoice {
    static inline const QString Section = QStringLiteral("Settings\\Export");
    static inline const QString RecentSection = QStringLiteral("Settings\\MRUExport");

    // Reorders the grid's columns by the stored order and check marks: stored headers found
    // (ignoring case) first, then the rest in grid order, checked. Unknown stored headers are
    // skipped.
    static TColumnChoices Load(const TColumnChoices &gridColumns);
    static void Save(const TColumnChoices &choices, int fileType, const QString &fileName);
    static int LoadFileType();
    static QString LoadFileName();
};
