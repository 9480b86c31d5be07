#pragma once
// Helpers for tests on real database files: a database in a scratch folder, opened with the
// scripts beside the test program, and installed as the global module while it lives.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "tests/support/TestSupport.h"

#include <memory>
#include <vector>

namespace qvtest {

// The page numbers that a query of SQLite's dbstat table gives in its first column, read from
// the file at path through a connection of its own: where a test damages a table or an index.
inline QList<qint64> DbstatPages(const QString &path, const QString &query)
{
    QList<qint64> pages;
    TSqliteConnection connection;
    connection.open(path);
    TSqliteQuery rows(connection, query);
    while (rows.next())
        pages << rows.asInteger(0);
    return pages;
}

// The global database module for the lifetime of the object, on a fresh file.
class ScopedDatabase {
public:
    ScopedDatabase() : db_(std::make_unique<TdmSqlite>(dir_.file(QStringLiteral("quarvelstone.db3"))))
    {
        dmSqlite = db_.get();
    }
    ~ScopedDatabase() { db_.reset(); } // the module clears dmSqlite itself
    TdmSqlite &db() { return *db_; }
    QString path() const { return db_->DatabasePath(); }

private:
    ScratchDir dir_;
    std::unique_ptr<TdmSqlite> db_;
};

// Answers every message box with the result in `answer` and records the questions.
class ScopedDialogAnswer {
public:
    explicit ScopedDialogAnswer(int initialAnswer) : answer(initialAnswer)
    {
        SetMessageDialogResponder([this](const QString &text, TMsgDlgType kind) {
            questions.push_back({text, kind});
            return answer;
        });
    }
    ~ScopedDialogAnswer() { SetMessageDialogResponder({}); }
    ScopedDialogAnswer(const ScopedDialogAnswer &) = delete;
    ScopedDialogAnswer &operator=(const ScopedDialogAnswer &) = delete;

    int answer;
    std::vector<std::pair<QString, TMsgDlgType>> questions;
};

} // namespace qvtest
