#pragma once
// A small RAII layer over the sqlite3 C API: one connection, prepared queries with named
// parameters (":p1", ":p2" ...), columns read by name. Errors carry SQLite's own message text
// and result code, so callers decide by code, never by wording.
//
// Every use of a connection is serialised by its recursive mutex: a query holds it from its
// first step until it is reset, closed or destroyed, and an explicit transaction holds it from
// its start to its commit or rollback. A second thread may therefore share the connection
// without its statements landing inside another thread's transaction.

#include "platform/base/uExceptions.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// A failure reported by SQLite (or by this layer: result code 0). The message is SQLite's own.
class EDatabaseError : public EQvError {
public:
    EDatabaseError(const QString &message, int extendedResultCode = 0);
    QString className() const override { return QStringLiteral("EDatabaseError"); }
    // The primary result code (SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_BUSY ...), 0 when the
    // error did not come from SQLite.
    int resultCode() const { return extendedCode_ & 0xFF; }
    int extendedResultCode() const { return extendedCode_; }
    // The file is damaged or is no database at all.
    bool isDamagedDatabase() const;
    // Another connection holds the file (the program keeps its catalogue locked while it runs).
    bool isHeldByAnother() const;
    // The file cannot take writes at all now (full disk, read-only file or folder, I/O error,
    // damage): any further row would fail the same way.
    bool isStorageFailure() const;

private:
    int extendedCode_;
};

// Date-times are stored as REAL days since 30 December 1899 (local time), fractions for the time.
double DateTimeToDays(const QDateTime &dateTime);
QDateTime DaysToDateTime(double days);
// Whole day number of a date on the same scale.
int DateToDays(const QDate &date);

class TSqliteConnection {
public:
    TSqliteConnection() = default;
    ~TSqliteConnection();
    TSqliteConnection(const TSqliteConnection &) = delete;
    TSqliteConnection &operator=(const TSqliteConnection &) = delete;

    // Opens the file read-write, creating it when missing. Raises EDatabaseError.
    void open(const QString &path);
    // Closes the connection; an open transaction is rolled back by SQLite.
    void close() noexcept;
    bool isOpen() const { return db_ != nullptr; }
    const QString &path() const { return path_; }

    // Runs a text of one or more statements, discarding any rows.
    void execute(const QString &sql);

    // Deferred explicit transaction. Start takes the connection's lock and keeps it until
    // commit or rollback end the transaction. Commit and rollback without an open transaction
    // do nothing. A commit that fails rolls back, releases the lock and raises.
    // An open write group (TWriteGroup) is committed first.
    void startTransaction();
    void commit();
    // The same as commit for the UI thread: the commit, which waits for the disk, runs on a
    // worker while the event loop turns. Until it has ended, every other use of the connection,
    // from any thread, waits for it.
    void commitWhileEventsRun();
    void rollback();
    bool inTransaction() const { return transactionOpen_; }
    // SQLite ended the open transaction itself (it may, at a failed statement on a full disk or
    // an I/O error): what was written in it is gone, and further statements would run on their
    // own. The transaction's holder learns it here; rollback then releases the transaction.
    bool transactionDropped() const;
    // Frees the pages SQLite keeps cached for the connection, such as those a pass over a whole
    // table leaves behind; they are read again from the file when needed.
    void releaseCachedPages();
    // SQLite's text for the connection's last failure; empty when the last call succeeded.
    QString lastErrorMessage() const;
    // A statement failed because the file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB) since the
    // connection opened: wherever the damage first shows, its holder can learn of it here.
    bool damageSeen() const { return damageSeen_.load(std::memory_order_relaxed); }
    // The open transaction belongs to a write group: commitGroup ends it before an explicit
    // transaction starts. Cleared by the group when it commits.
    void setGroupCommit(std::function<void()> commitGroup) { groupCommit_ = std::move(commitGroup); }
    // Commits the open transaction of a write group, if one is open.
    void commitWriteGroup();

    std::recursive_mutex &mutex() { return mutex_; }
    sqlite3 *handle() const { return db_; }
    // Rows inserted, changed or deleted through this connection since it opened.
    qint64 totalChanges() const;

    // Raises an EDatabaseError made of the connection's last error.
    [[noreturn]] void raiseLastError() const;
    // The connection's last error, noted when it tells of damage.
    EDatabaseError lastError() const;
    // Returns once no commit runs on a worker (commitWhileEventsRun). Every statement waits
    // here before it runs.
    void awaitWorkerCommit();

private:
    friend class TSqliteQuery;
    // The prepared statement of a finished query with this text, with its column positions, or
    // null. Preparing costs more than running the row writes of an import.
    sqlite3_stmt *takeStatement(const QString &sql, QHash<QString, int> &columns);
    // Keeps a finished query's reset statement for the next query of its text; finalises it
    // when one is kept already, the cache is full or the statement is of an earlier open.
    void keepStatement(const QString &sql, sqlite3_stmt *stmt, QHash<QString, int> columns) noexcept;
    // Finalises every kept statement: at close, and before a script, which may change the
    // columns a kept "select *" names.
    void dropStatements() noexcept;
    // The worker's part of commitWhileEventsRun: commits, or rolls back and raises.
    void finishWorkerCommit();

    sqlite3 *db_ = nullptr;
    QString path_;
    std::recursive_mutex mutex_;
    bool transactionOpen_ = false;
    std::function<void()> groupCommit_;
    std::mutex commitMutex_; // for waiting on workerCommitting_
    std::condition_variable workerCommitEnded_;
    std::atomic<bool> workerCommitting_{false};
    mutable std::atomic<bool> damageSeen_{false};
    struct TKeptStatement {
        sqlite3_stmt *stmt;
        QHash<QString, int> columns;
    };
    static constexpr int MaxKeptStatements = 64;
    QHash<QString, TKeptStatement> keptStatements_;
};

class TSqliteQuery {
public:
    TSqliteQuery(TSqliteConnection &connection, const QString &sql);
    ~TSqliteQuery();
    TSqliteQuery(TSqliteQuery &&other) noexcept;
    TSqliteQuery &operator=(TSqliteQuery &&) = delete;
    TSqliteQuery(const TSqliteQuery &) = delete;
    TSqliteQuery &operator=(const TSqliteQuery &) = delete;

    const QString &sql() const { return sql_; }

    // Binds a named parameter (":p1"). An invalid QVariant is NULL; bool binds 1 or 0; integral
    // types bind as 64-bit integers; double as REAL; QDateTime as REAL days; QByteArray as a
    // blob; everything else as text. A name the statement does not hold raises.
    void setParam(const QString &name, const QVariant &value);

    // Runs the statement to its end and returns the number of rows it changed.
    int execute();
    // Steps to the next row; false at the end (the statement is then reset).
    bool next();
    // Resets the statement (bindings kept) and releases the connection's lock.
    void close() noexcept;

    // Columns of the current row, by name without regard to case. NULL reads as 0, 0.0, false
    // or empty text. An unknown name raises.
    bool isNull(const QString &column) const;
    qint64 asInteger(const QString &column) const;
    double asFloat(const QString &column) const;
    QString asString(const QString &column) const;
    bool asBoolean(const QString &column) const;
    QDateTime asDateTime(const QString &column) const;
    int columnCount() const;

    // The position of a column (by name without regard to case), -1 when the statement has
    // none. Readers of many rows resolve their columns once and read by position.
    int fieldIndex(const QString &column) const;
    // Columns of the current row by position, read as by name.
    bool isNull(int index) const;
    qint64 asInteger(int index) const;
    double asFloat(int index) const;
    QString asString(int index) const;
    // The text asString reads, without a copy, valid as long as the rows are: for a value that
    // SQLite gave as text; null for any other.
    QAnyStringView textView(int index) const;
    bool asBoolean(int index) const { return asInteger(index) != 0; }
    // Whether the value is stored as an integer.
    bool isInteger(int index) const;
    // The value as SQLite's UTF-8 text (NULL: empty), valid until the next read of the column or
    // the next step.
    QByteArrayView textBytes(int index) const;

private:
    friend class TCopiedRows;
    int columnIndex(const QString &column) const;
    void requireRow(int index) const;
    void lock();
    int step();

    TSqliteConnection *connection_;
    sqlite3_stmt *stmt_ = nullptr;
    QString sql_;
    std::unique_lock<std::recursive_mutex> lock_;
    QHash<QString, int> columns_;
    bool hasRow_ = false;
};

class TCopiedRows;

// One row of TCopiedRows. Its columns read back as the query's columns read by position, as
// far as TCopiedRows::TUse lets them (an index of -1 is never asked for).
class TCopiedRow {
public:
    TCopiedRow(const TCopiedRows &rows, int row) : rows_(rows), row_(row) {}
    bool isNull(int index) const;
    qint64 asInteger(int index) const;
    double asFloat(int index) const;
    QString asString(int index) const;
    // The text asString reads, without a copy, valid as long as the rows are: for a value that
    // SQLite gave as text; null for any other.
    QAnyStringView textView(int index) const;
    bool asBoolean(int index) const { return asInteger(index) != 0; }
    bool isInteger(int index) const;
    // Valid until the next read of a column of this row object.
    QByteArrayView textBytes(int index) const;
    // Whether the query had the column at all.
    bool has(int index) const;

private:
    const TCopiedRows &rows_;
    int row_;
    mutable char digits_[24]; // an integer read as text
};

// Rows of a query copied out column by column, so that another thread can read them while the
// query steps on and the connection serves others. Each value is kept as SQLite stored it, with
// the conversions that its use asks for made by SQLite at the copy, so that it reads back exactly
// as the query would have given it.
class TCopiedRows {
public:
    // How a reader reads a column: as a number (integer, boolean or real), or possibly as text.
    enum class TUse { Integer, Real, Text };
    struct TColumn {
        int position; // in the query; -1: the query has no such column
        TUse use;
    };

    // Appends the query's current row, the given columns in this order.
    void append(const TSqliteQuery &query, const std::vector<TColumn> &columns);
    // Forgets every row and keeps the memory for the next ones.
    void clear();
    int rows() const { return rows_; }
    TCopiedRow row(int row) const { return TCopiedRow(*this, row); }

private:
    friend class TCopiedRow;
    enum class TStored : unsigned char { Absent, Null, Integer, Real, Text };
    struct TValue {
        qint64 integer = 0;
        double real = 0;
        std::uint32_t at = 0;    // the UTF-8 bytes in bytes_
        std::uint32_t size = 0;  // -"-, and after them (aligned) the UTF-16 of a non-ASCII text
        std::uint32_t units = 0; // UTF-16 units of a non-ASCII text
        TStored stored = TStored::Absent;
        bool hasText = false; // SQLite gave the value as text
        bool ascii = true;
    };
    const TValue &value(int row, int index) const { return values_[std::size_t(row) * columns_ + std::size_t(index)]; }
    void copyText(TValue &value, sqlite3_value *stored);

    std::vector<TValue> values_;
    std::vector<char> bytes_;
    std::size_t columns_ = 0;
    int rows_ = 0;
};
