#pragma once
// The combo box of recently used folders that the import and spectrogram dialogs show.

#include <QString>

class QComboBox;

// The folder moves to the top of the box's entries (its other occurrences and any empty entry
// go), is selected, and the entries are stored as the recent list of the section.
void PromoteRecentFolder(QComboBox &box, const QString &section, const QString &folder);
