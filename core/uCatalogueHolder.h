#pragma once
// Which running program holds a catalogue file, and the words that tell a second start so. SQLite
// locks bytes of a database file while a connection uses it (the program keeps its catalogue
// locked from its first write on), and the system says which process holds such a lock.

#include <QString>

#include <optional>

struct TCatalogueHolder {
    qint64 pid = 0;
    QString program; // the base name of its executable; empty when it cannot be told
};

// The process holding SQLite's lock on the file; none when no process holds it (any more). Call
// it with no connection of this process open on the file: closing the descriptor it opens would
// drop that connection's locks.
std::optional<TCatalogueHolder> FindCatalogueHolder(const QString &path);

// What a start that found the catalogue held tells the user: that the program's window runs
// with it already, that the import program does, that another program does, or, when the holder
// cannot be told, words true for each of them. ownProgram: the base name of this program's
// executable.
QString CatalogueInUseText(const QString &path, const std::optional<TCatalogueHolder> &holder,
                           const QString &ownProgram);
