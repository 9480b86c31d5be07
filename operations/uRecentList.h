#pragma once
// Lists of recently used entries (import folders, export files, spectrogram folders), each in
// a settings section of its own: "Count" (at most 15) and "item1" onwards, newest first.

#include <QString>
#include <QStringList>

class TRecentList {
public:
    static constexpr int MaxEntries = 15;

    // The stored entries, trimmed, without empty ones and without repeats.
    static QStringList Load(const QString &section);
    // entry moves to the top; its other occurrences (ignoring case) go; the list is cut at
    // MaxEntries. Returns the new list.
    static QStringList Promote(QStringList entries, const QString &entry);
    static void Save(const QString &section, const QStringList &entries);
};
