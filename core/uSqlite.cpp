/*
 * Runs SQL on one SQLite database for several threads and turns SQLite's failures into exceptions.
 * A query takes a prepared statement from the connection's store or prepares one, binds values,
 * steps through rows under the connection's recursive mutex, and hands the reset statement back
 * when it is destroyed. A transaction is one more hold on that mutex, so the thread that began it
 * must end it; a commit on a worker swaps the hold for a flag that other uses wait on. Rows may
 * also be copied into flat buffers and read there after the query has moved on. A connection must
 * outlive its queries, which reach it by pointer.
 */
#include "core/uSqlite.h"

#include "core/uRunWhileEventsRun.h"

#include <sqlite3.h>

#include <QDate>
#include <QTime>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// The day on which the REAL day count is 0.
const QDate kDayZero(1899, 12, 30);
// 86,400,000, kept in 64 bits because a product with a day count passes the 32-bit range from 25
// days on.
constexpr qint64 kMsecsPerDay = 24LL * 60 * 60 * 1000;

// SQLite keeps the message and code of the latest call only, so this must be read before any
// further call on the connection. A null handle gives result code 0.
EDatabaseError errorOf(sqlite3 *db)
{
    if (db == nullptr)
        return EDatabaseError(QStringLiteral("The database is not open"));
    return EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

// Tests eight bytes at a time for a set top bit, then the remainder singly: 11 bytes take one word
// and three single bytes. An empty text counts as ASCII.
bool isAscii(const unsigned char *bytes, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // a 64-bit word.
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            return false;
    }
    for (; i < size; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}

// Holds one of SQLite's mutexes (none in a single-thread build) for a scope.
class TSqliteMutexHold {
public:
    // SQLite's enter and leave calls do nothing for a null mutex, so no check is needed here.
    explicit TSqliteMutexHold(sqlite3_mutex *mutex) : mutex_(mutex) { sqlite3_mutex_enter(mutex_); }
    ~TSqliteMutexHold() { sqlite3_mutex_leave(mutex_); }
    TSqliteMutexHold(const TSqliteMutexHold &) = delete;
    TSqliteMutexHold &operator=(const TSqliteMutexHold &) = delete;

private:
    sqlite3_mutex *mutex_;
};

} // namespace

EDatabaseError::EDatabaseError(const QString &message, int extendedResultCode)
    : EQvError(message), extendedCode_(extendedResultCode)
{
}

// Compares the primary code, so the extended variants count too: 779 (SQLITE_CORRUPT_INDEX) & 0xFF
// is 11, SQLITE_CORRUPT.
bool EDatabaseError::isDamagedDatabase() const
{
    return resultCode() == SQLITE_CORRUPT || resultCode() == SQLITE_NOTADB;
}

bool EDatabaseError::isHeldByAnother() const
{
    return resultCode() == SQLITE_BUSY || resultCode() == SQLITE_LOCKED;
}

bool EDatabaseError::isStorageFailure() const
{
    switch (resultCode()) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return true;
    default: return isDamagedDatabase();
    }
}

// The whole part counts calendar days and the fraction is the local clock time over 24 hours: 1
// January 1900 at 06:00 gives 2 + 0.25 = 2.25.
double DateTimeToDays(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    const qint64 days = kDayZero.daysTo(local.date());
    return double(days) + double(local.time().msecsSinceStartOfDay()) / double(kMsecsPerDay);
}

QDateTime DaysToDateTime(double days)
{
    // Floor division: a time before day 0 lies in the day below it, so values round-trip.
    const qint64 msecs = qRound64(days * double(kMsecsPerDay));
    // For -0.25 days, msecs is -21,600,000 and wholeDays is -1, which leaves a fraction of
    // 64,800,000: 18:00 on 29 December 1899. Plain division would give day 0 and a negative time.
    const qint64 wholeDays = msecs >= 0 ? msecs / kMsecsPerDay : -((-msecs + kMsecsPerDay - 1) / kMsecsPerDay);
    const qint64 fraction = msecs - wholeDays * kMsecsPerDay;
    return QDateTime(kDayZero.addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(int(fraction)));
}

// An invalid date gives 0, the same number as 30 December 1899.
int DateToDays(const QDate &date)
{
    return int(kDayZero.daysTo(date));
}

// ---------------------------------------------------------------------------------------------

TSqliteConnection::~TSqliteConnection()
{
    close();
}

void TSqliteConnection::open(const QString &path)
{
    std::lock_guard guard(mutex_);
    // A connection opened before is closed first; db_ is set again only after success, so a failed
    // open leaves the connection closed.
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // On failure SQLite usually still returns a handle, which holds the message; it is null
        // only when there was no memory for one. The error is therefore copied before the handle
        // is closed.
        const EDatabaseError error = db ? errorOf(db) : EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    db_ = db;
    path_ = path;
    damageSeen_ = false;
}

void TSqliteConnection::close() noexcept
{
    std::lock_guard guard(mutex_);
    awaitWorkerCommit();
    if (db_ == nullptr)
        return;
    // Gives back the transaction's own hold on the mutex; the guard keeps its hold until the end.
    // Only the thread with the transaction can get here while one is open, as others wait at the
    // guard.
    if (transactionOpen_) {
        transactionOpen_ = false;
        mutex_.unlock();
    }
    // Statements still in the store would keep the closed connection alive inside SQLite.
    dropStatements();
    // Queries still alive are finalised by their owners; close_v2 defers until they are.
    sqlite3_close_v2(db_);
    // keepStatement sees the null handle and finalises the statements of queries that end after
    // this.
    db_ = nullptr;
}

qint64 TSqliteConnection::totalChanges() const
{
    return db_ == nullptr ? 0 : sqlite3_total_changes64(db_);
}

// Autocommit is off while SQLite has a transaction open. Finding it on while transactionOpen_ is
// set means SQLite has ended the transaction by itself.
bool TSqliteConnection::transactionDropped() const
{
    return transactionOpen_ && db_ != nullptr && sqlite3_get_autocommit(db_) != 0;
}

QString TSqliteConnection::lastErrorMessage() const
{
    // SQLite has a message text for success as well, so the code decides whether there is anything
    // to tell.
    if (db_ != nullptr && sqlite3_errcode(db_) == SQLITE_OK)
        return {};
    return errorOf(db_).message();
}

// Errors of statements pass through here rather than through errorOf alone, so that damage is
// noted whichever statement meets it.
EDatabaseError TSqliteConnection::lastError() const
{
    EDatabaseError error = errorOf(db_);
    if (error.isDamagedDatabase())
        damageSeen_.store(true, std::memory_order_relaxed);
    return error;
}

void TSqliteConnection::raiseLastError() const
{
    throw lastError();
}

void TSqliteConnection::releaseCachedPages()
{
    std::lock_guard guard(mutex_);
    awaitWorkerCommit();
    if (db_ != nullptr)
        sqlite3_db_release_memory(db_);
}

// Works through the script one statement at a time. Statements that ran before a failing one keep
// their effect unless a transaction encloses the script.
void TSqliteConnection::execute(const QString &sql)
{
    std::lock_guard guard(mutex_);
    awaitWorkerCommit();
    if (db_ == nullptr)
        raiseLastError();
    // BEGIN, COMMIT and ROLLBACK sent through this method empty the store too; the worker's
    // commit, which bypasses it, does not.
    dropStatements();
    const QByteArray text = sql.toUtf8();
    const char *rest = text.constData();
    const char *end = rest + text.size();
    while (rest < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        // SQLite compiles just the first statement and points tail behind it: with "A; B", the
        // first pass runs A and the second starts at B.
        if (sqlite3_prepare_v2(db_, rest, int(end - rest), &stmt, &tail) != SQLITE_OK)
            raiseLastError();
        rest = tail;
        if (stmt == nullptr) // only blanks or comments were left
            continue;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // Taken before the statement is finalised, while the connection still reports this
            // failure.
            const EDatabaseError error = lastError();
            sqlite3_finalize(stmt);
            throw error;
        }
        sqlite3_finalize(stmt);
    }
}

// Ownership passes to the caller and the entry leaves the store, so two live queries of the same
// text never share a statement: the second finds nothing and prepares its own.
sqlite3_stmt *TSqliteConnection::takeStatement(const QString &sql, QHash<QString, int> &columns)
{
    std::lock_guard guard(mutex_);
    const auto kept = keptStatements_.find(sql);
    if (kept == keptStatements_.end())
        return nullptr;
    sqlite3_stmt *stmt = kept->stmt;
    columns = std::move(kept->columns);
    keptStatements_.erase(kept);
    return stmt;
}

// Takes ownership in every case: the statement is either stored or finalised. It must arrive
// reset. Of two queries with equal text, the one that ends second finds the place taken and its
// statement is finalised.
void TSqliteConnection::keepStatement(const QString &sql, sqlite3_stmt *stmt, QHash<QString, int> columns) noexcept
{
    std::lock_guard guard(mutex_);
    if (db_ == nullptr || sqlite3_db_handle(stmt) != db_ || keptStatements_.contains(sql)
        || keptStatements_.size() >= MaxKeptStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    // A query that sets fewer parameters binds NULL to the rest, as on a new statement.
    sqlite3_clear_bindings(stmt);
    keptStatements_.insert(sql, {stmt, std::move(columns)});
}

// Statements of live queries are not in the store, so they are untouched.
void TSqliteConnection::dropStatements() noexcept
{
    std::lock_guard guard(mutex_);
    for (const TKeptStatement &kept : std::as_const(keptStatements_))
        sqlite3_finalize(kept.stmt);
    keptStatements_.clear();
}

void TSqliteConnection::commitWriteGroup()
{
    // The callback is taken out before it runs, so a call that comes back here from within it
    // finds none and does not run it twice.
    if (transactionOpen_ && groupCommit_)
        std::exchange(groupCommit_, {})();
}

void TSqliteConnection::startTransaction()
{
    // Locked by hand because the hold must outlast this call. Another thread waits here until the
    // transaction ends; the thread that has it passes, as the mutex is recursive, and meets the
    // check below.
    mutex_.lock();
    try {
        commitWriteGroup();
        if (transactionOpen_)
            throw EDatabaseError(QStringLiteral("A transaction is already active"));
        execute(QStringLiteral("BEGIN DEFERRED TRANSACTION"));
    } catch (...) {
        // Releases this call's hold only; the hold of a transaction that was already open stays.
        mutex_.unlock();
        throw;
    }
    // Set only once BEGIN has succeeded, so the flag stands for a hold that commit, rollback or
    // close must release.
    transactionOpen_ = true;
}

// A thread without the transaction waits at the guard until it has ended, then normally finds
// nothing to commit.
void TSqliteConnection::commit()
{
    std::lock_guard guard(mutex_);
    if (!transactionOpen_)
        return;
    try {
        execute(QStringLiteral("COMMIT TRANSACTION"));
    } catch (...) {
        // Releases the transaction's hold as well, so the caller must not roll back again to free
        // the mutex.
        rollback();
        throw;
    }
    transactionOpen_ = false;
    // The mutex is held twice here, by the transaction and by the guard; this releases the first
    // and the guard the second.
    mutex_.unlock();
}

void TSqliteConnection::commitWhileEventsRun()
{
    {
        std::lock_guard guard(mutex_);
        if (!transactionOpen_)
            return;
        {
            std::lock_guard state(commitMutex_);
            // Raised before the mutex is released: otherwise another thread could slip a statement
            // into the transaction that is about to be committed.
            workerCommitting_.store(true, std::memory_order_release);
        }
        transactionOpen_ = false;
        // The transaction's hold: from here on statements wait for the worker's commit instead.
        mutex_.unlock();
    }
    // Outside the block above, so the guard is gone and this thread does not hold the mutex
    // through it while the commit runs.
    RunWhileEventsRun([this] { finishWorkerCommit(); });
}

void TSqliteConnection::finishWorkerCommit()
{
    // Straight to SQLite: the statements of this layer wait for this very commit.
    std::optional<EDatabaseError> failure;
    if (sqlite3_exec(db_, "COMMIT TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Read before the rollback, which would replace SQLite's last error.
        failure = lastError();
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    }
    {
        // Lowering the flag under commitMutex_ keeps a waiter from testing it, missing the
        // notification and then sleeping for good.
        std::lock_guard state(commitMutex_);
        workerCommitting_.store(false, std::memory_order_release);
    }
    workerCommitEnded_.notify_all();
    // Thrown only after the waiters are woken; thrown earlier, it would leave them waiting for a
    // commit that has ended.
    if (failure)
        throw *failure;
}

// May be called with the connection's mutex held: finishWorkerCommit takes only commitMutex_, so
// the two cannot block each other. With no commit running, it costs one atomic load.
void TSqliteConnection::awaitWorkerCommit()
{
    if (!workerCommitting_.load(std::memory_order_acquire))
        return;
    std::unique_lock state(commitMutex_);
    workerCommitEnded_.wait(state, [this] { return !workerCommitting_; });
}

void TSqliteConnection::rollback()
{
    std::lock_guard guard(mutex_);
    if (!transactionOpen_)
        return;
    // The flag and the transaction's hold go first, so a ROLLBACK that raises still leaves the
    // connection free for others. The guard covers the rest.
    transactionOpen_ = false;
    mutex_.unlock();
    // SQLite may already have rolled back by itself (after some errors); then there is nothing to end.
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0)
        execute(QStringLiteral("ROLLBACK TRANSACTION"));
}

// ---------------------------------------------------------------------------------------------

TSqliteQuery::TSqliteQuery(TSqliteConnection &connection, const QString &sql) : connection_(&connection), sql_(sql)
{
    std::lock_guard guard(connection.mutex());
    connection.awaitWorkerCommit();
    if (connection.handle() == nullptr)
        connection.raiseLastError();
    // A reused statement brings its column positions along, so the naming loop below is skipped.
    stmt_ = connection.takeStatement(sql, columns_);
    if (stmt_ != nullptr)
        return;
    const QByteArray text = sql.toUtf8();
    // The flag tells SQLite that the statement will be kept for long. Only the first statement of
    // the text is prepared.
    if (sqlite3_prepare_v3(connection.handle(), text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr)
        != SQLITE_OK)
        connection.raiseLastError();
    // SQLite reports success with a null statement for a text of blanks or comments.
    if (stmt_ == nullptr)
        throw EDatabaseError(QStringLiteral("The SQL text holds no statement"));
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt_, i)).toLower();
        if (!columns_.contains(name)) // the first of repeated names wins
            columns_.insert(name, i);
    }
}

// The statement is reset by close before it goes back to the store, where the next query of this
// text expects it ready to run.
TSqliteQuery::~TSqliteQuery()
{
    close();
    if (stmt_ != nullptr)
        connection_->keepStatement(sql_, stmt_, std::move(columns_));
}

// The hold on the mutex moves along with the current row. It still belongs to the thread that took
// it, so a stepped query must be closed there.
TSqliteQuery::TSqliteQuery(TSqliteQuery &&other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_), sql_(std::move(other.sql_)), lock_(std::move(other.lock_)),
      columns_(std::move(other.columns_)), hasRow_(other.hasRow_)
{
    // Keeps the source's destructor from handing over a statement that it no longer owns.
    other.stmt_ = nullptr;
    other.hasRow_ = false;
}

// The name includes its prefix, as in ":p1". Setting a parameter ends a read in progress, so the
// next step starts from the first row.
void TSqliteQuery::setParam(const QString &name, const QVariant &value)
{
    std::lock_guard guard(connection_->mutex());
    const int index = sqlite3_bind_parameter_index(stmt_, name.toUtf8().constData());
    if (index == 0)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    close(); // binding needs a reset statement
    int rc;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool: rc = sqlite3_bind_int64(stmt_, index, value.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: rc = sqlite3_bind_int64(stmt_, index, value.toLongLong()); break;
        case QMetaType::ULong:
        // Values above the signed range wrap: 18446744073709551615 is stored as -1, and
        // toULongLong of the number read back restores it.
        case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt_, index, qint64(value.toULongLong())); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(stmt_, index, value.toDouble()); break;
        case QMetaType::QDateTime: rc = sqlite3_bind_double(stmt_, index, DateTimeToDays(value.toDateTime())); break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is gone before
            // the statement runs.
            rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        // Anything not named above goes in as its string form; a QDate therefore becomes text, not
        // a day number as a QDateTime does.
        default: {
            const QString text = value.toString();
            // The length is in bytes, not characters: "abc" is 6.
            rc = sqlite3_bind_text16(stmt_, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        connection_->raiseLastError();
}

// Takes the mutex at the first step only; later steps find it held, so one hold covers the whole
// read and one close releases it.
void TSqliteQuery::lock()
{
    if (!lock_.owns_lock()) {
        lock_ = std::unique_lock(connection_->mutex());
        connection_->awaitWorkerCommit();
    }
}

// While a row is current the mutex stays held. The end of the rows and a failure both reset the
// statement and release it.
int TSqliteQuery::step()
{
    lock();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        hasRow_ = true;
        return rc;
    }
    hasRow_ = false;
    if (rc == SQLITE_DONE) {
        close();
        return rc;
    }
    // Copied before close, because the reset and the released mutex allow other calls to replace
    // it.
    const EDatabaseError error = connection_->lastError();
    close();
    throw error;
}

int TSqliteQuery::execute()
{
    // Drops a half-read run, so that the statement starts from its beginning.
    close();
    // Held until the count is read, so that another thread's statement cannot change it.
    std::lock_guard hold(connection_->mutex());
    while (step() == SQLITE_ROW) {
    }
    // The last step released the query's own hold, but the one above remains. The count has
    // meaning only after an INSERT, UPDATE or DELETE.
    return sqlite3_changes(connection_->handle());
}

// After false, a further call runs the statement again from its first row, since it was reset.
bool TSqliteQuery::next()
{
    return step() == SQLITE_ROW;
}

// May be called repeatedly. Without the lock the query has not stepped since its last reset, so
// there is nothing to undo; with it, the reset comes before the release so that no other thread
// gets in between.
void TSqliteQuery::close() noexcept
{
    hasRow_ = false;
    if (stmt_ != nullptr && lock_.owns_lock())
        sqlite3_reset(stmt_);
    if (lock_.owns_lock())
        lock_.unlock();
}

int TSqliteQuery::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

int TSqliteQuery::fieldIndex(const QString &column) const
{
    // The names are stored lower-cased: a name found as it is needs no lower-cased copy.
    auto it = columns_.constFind(column);
    if (it == columns_.constEnd())
        it = columns_.constFind(column.toLower());
    return it == columns_.constEnd() ? -1 : it.value();
}

// Checks for a current row only, not the index: a caller that resolved columns by fieldIndex must
// deal with -1 itself.
void TSqliteQuery::requireRow(int index) const
{
    if (!hasRow_)
        throw EDatabaseError(
            QStringLiteral("No current row for field '%1'").arg(QString::fromUtf8(sqlite3_column_name(stmt_, index))));
}

// An unknown name is reported ahead of a missing row.
int TSqliteQuery::columnIndex(const QString &column) const
{
    const int index = fieldIndex(column);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(column));
    if (!hasRow_)
        throw EDatabaseError(QStringLiteral("No current row for field '%1'").arg(column));
    return index;
}

bool TSqliteQuery::isNull(const QString &column) const
{
    return isNull(columnIndex(column));
}

qint64 TSqliteQuery::asInteger(const QString &column) const
{
    return asInteger(columnIndex(column));
}

double TSqliteQuery::asFloat(const QString &column) const
{
    return asFloat(columnIndex(column));
}

QString TSqliteQuery::asString(const QString &column) const
{
    return asString(columnIndex(column));
}

bool TSqliteQuery::asBoolean(const QString &column) const
{
    return asInteger(column) != 0;
}

// NULL reads as 0.0 and so as midnight on 30 December 1899; ask isNull first where that matters.
QDateTime TSqliteQuery::asDateTime(const QString &column) const
{
    return DaysToDateTime(asFloat(column));
}

bool TSqliteQuery::isNull(int index) const
{
    requireRow(index);
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

qint64 TSqliteQuery::asInteger(int index) const
{
    requireRow(index);
    return sqlite3_column_int64(stmt_, index);
}

double TSqliteQuery::asFloat(int index) const
{
    requireRow(index);
    return sqlite3_column_double(stmt_, index);
}

QString TSqliteQuery::asString(int index) const
{
    requireRow(index);
    // Texts are stored as UTF-8. Most are plain ASCII, which reads directly without SQLite's
    // UTF-16 copy; any other text takes SQLite's own conversion, so every text reads the same.
    const auto *bytes = sqlite3_column_text(stmt_, index);
    if (bytes == nullptr)
        return {};
    // Asked after the text call, so that it counts the UTF-8 bytes just obtained.
    const int size = sqlite3_column_bytes(stmt_, index);
    if (isAscii(bytes, size))
        return QString::fromLatin1(reinterpret_cast<const char *>(bytes), size);
    // This conversion may move SQLite's text, so bytes must not be used after it.
    const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(stmt_, index));
    if (text == nullptr)
        return {};
    return QString::fromUtf16(text, sqlite3_column_bytes16(stmt_, index) / int(sizeof(char16_t)));
}

// Ask this before reading the column as text: once SQLite has converted a value, the type it
// reports is undefined.
bool TSqliteQuery::isInteger(int index) const
{
    requireRow(index);
    return sqlite3_column_type(stmt_, index) == SQLITE_INTEGER;
}

// A NULL gives a null view and an empty text an empty view that is not null, so the two can be
// told apart.
QByteArrayView TSqliteQuery::textBytes(int index) const
{
    requireRow(index);
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, index));
    return bytes == nullptr ? QByteArrayView() : QByteArrayView(bytes, sqlite3_column_bytes(stmt_, index));
}

void TCopiedRows::append(const TSqliteQuery &query, const std::vector<TColumn> &columns)
{
    query.requireRow(columns.empty() ? 0 : columns.front().position);
    sqlite3_stmt *stmt = query.stmt_;
    // The connection's mutex is held for the whole row, so each column's value may be read
    // through sqlite3_value calls, which take no mutex of their own; they give what the column
    // calls would, which are these calls made under the mutex.
    const TSqliteMutexHold hold(sqlite3_db_mutex(sqlite3_db_handle(stmt)));
    // The first row after a clear fixes the width; each later row must bring the same number of
    // columns, or the offsets no longer fit.
    if (rows_ == 0)
        columns_ = columns.size();
    values_.resize((std::size_t(rows_) + 1) * columns_);
    // Rows lie end to end: with 3 columns and 2 rows present, the store grows to 9 values and the
    // new row starts at 6.
    TValue *row = &values_[std::size_t(rows_) * columns_];
    for (std::size_t i = 0; i < columns_; ++i) {
        TValue &v = row[i];
        // The slot may hold leftovers of an append that threw before it counted its row.
        v = TValue{};
        const int position = columns[i].position;
        // The value stays Absent, which TCopiedRow::has reports.
        if (position < 0)
            continue;
        const TUse use = columns[i].use;
        sqlite3_value *stored = sqlite3_column_value(stmt, position);
        // Numbers first: reading a text as UTF-16 changes how SQLite holds it.
        switch (sqlite3_value_type(stored)) {
        case SQLITE_NULL: v.stored = TStored::Null; break;
        // No text is copied, since TCopiedRow makes the digits from the number on demand.
        case SQLITE_INTEGER:
            v.stored = TStored::Integer;
            v.integer = sqlite3_value_int64(stored);
            v.real = double(v.integer); // as SQLite converts it
            break;
        case SQLITE_FLOAT:
            v.stored = TStored::Real;
            v.real = sqlite3_value_double(stored);
            v.integer = sqlite3_value_int64(stored);
            // A real keeps SQLite's own rendering unless the column is read only as a number,
            // because only integers are turned into text later.
            if (use != TUse::Real)
                copyText(v, stored);
            break;
        // Texts and blobs both land here. In a column meant for text the numbers stay 0, which
        // saves two conversions.
        default:
            v.stored = TStored::Text;
            if (use != TUse::Text) {
                v.integer = sqlite3_value_int64(stored);
                v.real = sqlite3_value_double(stored);
            }
            copyText(v, stored);
            break;
        }
    }
    // Counted last, so a copy that throws leaves no half-filled row visible; the next append
    // writes over it.
    ++rows_;
}

void TCopiedRows::copyText(TValue &value, sqlite3_value *stored)
{
    const auto *text = sqlite3_value_text(stored);
    if (text == nullptr)
        return;
    const int size = sqlite3_value_bytes(stored);
    value.hasText = true;
    // An offset, not a pointer, since bytes_ moves as it grows. With 32 bits, the texts copied
    // between two clears must stay below 4 GiB.
    value.at = std::uint32_t(bytes_.size());
    value.size = std::uint32_t(size);
    // Copied before the UTF-16 call below, which may invalidate text.
    bytes_.insert(bytes_.end(), text, text + size);
    value.ascii = isAscii(text, size);
    if (value.ascii)
        return;
    // SQLite's own conversion, as TSqliteQuery::asString takes it.
    const auto *wide = static_cast<const char *>(sqlite3_value_text16(stored));
    if (wide == nullptr)
        return;
    const int wideBytes = sqlite3_value_bytes16(stored);
    // Rounds up to an even offset for the UTF-16 units. "né" at offset 4 takes 3 bytes and ends at
    // 7, so its UTF-16 starts at 8 and units becomes 2.
    bytes_.resize((bytes_.size() + alignof(char16_t) - 1) / alignof(char16_t) * alignof(char16_t));
    value.units = std::uint32_t(wideBytes / int(sizeof(char16_t)));
    bytes_.insert(bytes_.end(), wide, wide + wideBytes);
}

void TCopiedRows::clear()
{
    values_.clear();
    bytes_.clear();
    rows_ = 0;
}

bool TCopiedRow::has(int index) const
{
    return rows_.value(row_, index).stored != TCopiedRows::TStored::Absent;
}

// A column the query did not have is not null here; has tells the two apart.
bool TCopiedRow::isNull(int index) const
{
    return rows_.value(row_, index).stored == TCopiedRows::TStored::Null;
}

qint64 TCopiedRow::asInteger(int index) const
{
    return rows_.value(row_, index).integer;
}

double TCopiedRow::asFloat(int index) const
{
    return rows_.value(row_, index).real;
}

bool TCopiedRow::isInteger(int index) const
{
    return rows_.value(row_, index).stored == TCopiedRows::TStored::Integer;
}

// Integers are written into the row object's single buffer, even though the method is const, so
// threads reading the same row each need a TCopiedRow of their own.
QByteArrayView TCopiedRow::textBytes(int index) const
{
    const TCopiedRows::TValue &v = rows_.value(row_, index);
    // The literal keeps an empty text from becoming a null view when bytes_ holds nothing and has
    // no data pointer.
    if (v.hasText)
        return v.size == 0 ? QByteArrayView("", 0) : QByteArrayView(rows_.bytes_.data() + v.at, v.size);
    if (v.stored == TCopiedRows::TStored::Integer) {
        // The longest value, -9223372036854775808, takes 20 of the 24 characters; no terminator is
        // written.
        const char *end = std::to_chars(std::begin(digits_), std::end(digits_), v.integer).ptr;
        return QByteArrayView(digits_, end - digits_);
    }
    return {};
}

QAnyStringView TCopiedRow::textView(int index) const
{
    const TCopiedRows::TValue &v = rows_.value(row_, index);
    if (!v.hasText)
        return {};
    if (v.ascii)
        return QLatin1StringView(v.size == 0 ? "" : rows_.bytes_.data() + v.at, qsizetype(v.size));
    // The text is not ASCII, but no UTF-16 was obtained for it, so the view is empty.
    if (v.units == 0)
        return QLatin1StringView("");
    // The same rounding as in copyText (4 + 3 gives 8); the two must change together, as the
    // offset is not stored.
    const std::size_t wideAt = (v.at + v.size + alignof(char16_t) - 1) / alignof(char16_t) * alignof(char16_t);
    return QStringView(reinterpret_cast<const char16_t *>(rows_.bytes_.data() + wideAt), qsizetype(v.units));
}

QString TCopiedRow::asString(int index) const
{
    const TCopiedRows::TValue &v = rows_.value(row_, index);
    if (v.stored == TCopiedRows::TStored::Integer && !v.hasText)
        return QString::number(v.integer);
    // Covers NULL, absent columns, reals copied as numbers only, and texts whose UTF-16 conversion
    // gave nothing.
    if (!v.hasText || (!v.ascii && v.units == 0))
        return {};
    return textView(index).toString();
}
