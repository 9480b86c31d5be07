#include "core/uCatalogueRescue.h"

#include "core/uLogger.h"
#include "core/uSqlite.h"
#include "core/uSqlitePages.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

namespace {

const QString kSource = QStringLiteral("TCatalogueRescue");
// Row ids tried one by one past a damaged page before the walk gives up on the rest.
constexpr qint64 kMaxRowIdGap = 100000;

// One statement straight on an sqlite3 handle, where a failed step is an answer (that row
// cannot be read), not an error to raise.
class TStatement {
public:
    // None when the statement cannot be prepared (on a damaged file: its schema cannot be read).
    static std::unique_ptr<TStatement> prepare(sqlite3 *db, const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            TLogger::writelogfile(kSource, TLogLevel::INFO,
                                  sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
            return nullptr;
        }
        return std::unique_ptr<TStatement>(new TStatement(stmt));
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }
    // The next row (SQLITE_ROW), the end (SQLITE_DONE) or the failure's code; after the end
    // or a failure the statement is reset.
    int step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW)
            sqlite3_reset(stmt_);
        return rc;
    }
    // Runs again with its one parameter set to value.
    void restart(qint64 value)
    {
        sqlite3_reset(stmt_);
        sqlite3_bind_int64(stmt_, 1, value);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)));
    }
    // The value as SQLite stored it; its bytes are valid until the next step.
    TSqliteValue value(int column) const
    {
        TSqliteValue value;
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            value.kind = TSqliteValue::TKind::Integer;
            value.integer = sqlite3_column_int64(stmt_, column);
            break;
        case SQLITE_FLOAT:
            value.kind = TSqliteValue::TKind::Real;
            value.real = sqlite3_column_double(stmt_, column);
            break;
        case SQLITE_TEXT: {
            value.kind = TSqliteValue::TKind::Text;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
            value.bytes = QByteArrayView(text, sqlite3_column_bytes(stmt_, column));
            break;
        }
        case SQLITE_BLOB: {
            value.kind = TSqliteValue::TKind::Blob;
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
            value.bytes = QByteArrayView(blob, sqlite3_column_bytes(stmt_, column));
            break;
        }
        default: break;
        }
        return value;
    }

private:
    explicit TStatement(sqlite3_stmt *stmt) : stmt_(stmt) {}
    sqlite3_stmt *stmt_ = nullptr;
};

// SQLite's rules for the affinity of a declared column type.
enum class TAffinity { Integer, Text, Blob, Real, Numeric };

TAffinity affinityOf(const QString &declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return TAffinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return TAffinity::Text;
    if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
        return TAffinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return TAffinity::Real;
    return TAffinity::Numeric;
}

// Text as the program writes it: valid UTF-8 without a NUL, which bytes of a damaged page that
// happen to parse seldom are.
bool isSoundText(QByteArrayView bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes); // decodes only when made a text
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// Whether the column's declared type holds a value of this kind as the program writes it. A
// real number may lie in the file as an integer (SQLite stores whole reals so).
bool holdsDeclaredType(const TSqliteValue &value, TAffinity affinity)
{
    switch (value.kind) {
    case TSqliteValue::TKind::Null: return true;
    case TSqliteValue::TKind::Integer: return affinity != TAffinity::Text;
    case TSqliteValue::TKind::Real:
        return affinity == TAffinity::Real || affinity == TAffinity::Numeric || affinity == TAffinity::Blob;
    case TSqliteValue::TKind::Text:
        return (affinity == TAffinity::Text || affinity == TAffinity::Blob) && isSoundText(value.bytes);
    case TSqliteValue::TKind::Blob: return affinity == TAffinity::Blob;
    }
    return false;
}

// A file name the catalogue keeps is a full path: on this system it begins at the root.
bool isFullPath(const QString &name)
{
    return name.startsWith(QLatin1Char('/'));
}

using TRow = std::vector<TSqliteValue>;

// One table of the new catalogue as the rescue fills it.
struct TTable {
    QString name;
    QStringList columns; // in the table's order, lower case
    std::vector<TAffinity> affinities;
    int rowIdColumn = -1; // the INTEGER PRIMARY KEY, which is the row id itself
    int keyColumn = -1;
    bool keyIsPath = false;
    std::unique_ptr<TStatement> insert;
    // The rows taken over: by row id where the row id is a column, else by key.
    std::unordered_set<qint64> takenIds;
    QSet<QString> takenKeys;
    int taken = 0;
    int refused = 0; // damaged rows and cells met
    bool walked = false;

    QString keyOf(const TRow &row) const { return QString::fromUtf8(row[std::size_t(keyColumn)].bytes); }
    bool isTaken(qint64 rowId, const TRow &row) const
    {
        return rowIdColumn >= 0 ? takenIds.count(rowId) > 0 : takenKeys.contains(keyOf(row));
    }
    bool isSound(const TRow &row) const
    {
        for (std::size_t i = 0; i < row.size(); ++i)
            if (!holdsDeclaredType(row[i], affinities[i]))
                return false;
        const TSqliteValue &key = row[std::size_t(keyColumn)];
        if (key.kind != TSqliteValue::TKind::Text || key.bytes.isEmpty())
            return false;
        return !keyIsPath || isFullPath(keyOf(row));
    }
};

TTable describe(TSqliteConnection &into, const QString &table, const QString &keyColumn, bool keyIsPath)
{
    TTable t;
    t.name = table;
    t.keyIsPath = keyIsPath;
    TSqliteQuery info(into, QStringLiteral("PRAGMA main.table_info(%1)").arg(table));
    while (info.next()) {
        const QString type = info.asString(QStringLiteral("type"));
        if (info.asInteger(QStringLiteral("pk")) == 1
            && type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            t.rowIdColumn = int(t.columns.size());
        t.columns << info.asString(QStringLiteral("name")).toLower();
        t.affinities.push_back(affinityOf(type));
    }
    t.keyColumn = int(t.columns.indexOf(keyColumn));
    if (t.keyColumn < 0)
        throw EQvError(QStringLiteral("The new catalogue has no column %1.%2").arg(table, keyColumn));
    return t;
}

QString quotedColumns(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QLatin1Char('"') + column + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

void prepareInsert(TSqliteConnection &into, TTable &t)
{
    const QString sql = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) VALUES (%3)")
                            .arg(t.name, quotedColumns(t.columns),
                                 QStringList(t.columns.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    t.insert = TStatement::prepare(into.handle(), sql);
    if (!t.insert)
        into.raiseLastError();
}

// Takes the row over unless it was taken already or is not sound. Raises when the new catalogue
// refuses a write.
void take(TSqliteConnection &into, TTable &t, qint64 rowId, TRow &row)
{
    if (t.rowIdColumn >= 0) {
        row[std::size_t(t.rowIdColumn)].kind = TSqliteValue::TKind::Integer;
        row[std::size_t(t.rowIdColumn)].integer = rowId;
    }
    if (!t.isSound(row)) {
        ++t.refused;
        return;
    }
    if (t.isTaken(rowId, row))
        return;
    sqlite3_stmt *insert = t.insert->get();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int at = int(i) + 1;
        const TSqliteValue &v = row[i];
        switch (v.kind) {
        case TSqliteValue::TKind::Null: sqlite3_bind_null(insert, at); break;
        case TSqliteValue::TKind::Integer: sqlite3_bind_int64(insert, at, v.integer); break;
        case TSqliteValue::TKind::Real: sqlite3_bind_double(insert, at, v.real); break;
        case TSqliteValue::TKind::Text:
            sqlite3_bind_text(insert, at, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
            break;
        case TSqliteValue::TKind::Blob:
            sqlite3_bind_blob(insert, at, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
            break;
        }
    }
    if (t.insert->step() != SQLITE_DONE)
        into.raiseLastError();
    if (sqlite3_changes(into.handle()) != 1) {
        ++t.refused;
        return;
    }
    ++t.taken;
    if (t.rowIdColumn >= 0)
        t.takenIds.insert(rowId);
    else
        t.takenKeys.insert(t.keyOf(row));
}

// Reads the table through SQLite's b-tree, in row-id order as long as its pages read; past a
// damaged page, row by row until one reads again, then in order from there.
void walk(TSqliteConnection &into, sqlite3 *damaged, TTable &t)
{
    // The columns both files have, by name: the kept file may be of an older schema.
    std::vector<std::size_t> ours;
    QStringList selected;
    if (auto info = TStatement::prepare(damaged, QStringLiteral("PRAGMA table_info(%1)").arg(t.name))) {
        while (info->step() == SQLITE_ROW) {
            const qsizetype at = t.columns.indexOf(info->text(1).toLower());
            if (at >= 0) {
                ours.push_back(std::size_t(at));
                selected << t.columns[at];
            }
        }
    }
    if (!ours.empty() && !selected.contains(t.columns[t.keyColumn]))
        ours.clear();
    if (ours.empty())
        return;
    const QString columns = quotedColumns(selected);
    // The highest row id the kept file may hold, from whichever of its records can be read.
    qint64 highest = 0;
    for (const QString &sql : {QStringLiteral("select seq from sqlite_sequence where name = '%1'").arg(t.name),
                               QStringLiteral("select max(rowid) from %1").arg(t.name)}) {
        if (auto bound = TStatement::prepare(damaged, sql); bound && bound->step() == SQLITE_ROW)
            highest = std::max(highest, bound->integer(0));
    }
    auto scan = TStatement::prepare(
        damaged, QStringLiteral("select rowid, %2 from %1 where rowid >= ? order by rowid").arg(t.name, columns));
    auto one =
        TStatement::prepare(damaged, QStringLiteral("select rowid, %2 from %1 where rowid = ?").arg(t.name, columns));
    if (!scan || !one)
        return;
    TRow row(std::size_t(t.columns.size()));
    const auto copy = [&](const TStatement &from) {
        std::fill(row.begin(), row.end(), TSqliteValue());
        for (std::size_t i = 0; i < ours.size(); ++i)
            row[ours[i]] = from.value(int(i) + 1);
        take(into, t, from.integer(0), row);
    };
    bool clean = true;
    qint64 next = 0;
    while (true) {
        scan->restart(next);
        int rc;
        // A damaged page may hand back rows out of order: that ends the run in order as well.
        while ((rc = scan->step()) == SQLITE_ROW && scan->integer(0) >= next) {
            copy(*scan);
            next = scan->integer(0) + 1;
        }
        if (rc == SQLITE_DONE)
            break;
        clean = false;
        bool readsAgain = false;
        // A row id read from a damaged page may be far off: the search ends after a long gap.
        const qint64 searchEnd = std::min(highest, next + kMaxRowIdGap);
        for (; next <= searchEnd && !readsAgain; ++next) {
            one->restart(next);
            readsAgain = one->step() == SQLITE_ROW;
            if (readsAgain)
                copy(*one);
        }
        if (!readsAgain)
            break;
    }
    t.walked = clean && t.refused == 0;
}

// Lays out a copy of a file cut short as its header gives it: a page cut through is dropped
// whole and the pages lost are zeros, so that SQLite reads the schema and the pages left and
// finds the lost ones only where they are used, and never reads a row from a torn page (its
// whole cells come from the pages read directly).
void padToHeaderSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith("SQLite format 3"))
        return;
    const auto byteAt = [&header](int at) { return quint32(quint8(header[at])); };
    const quint32 sizeField = byteAt(16) << 8 | byteAt(17);
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    const qint64 pages = byteAt(28) << 24 | byteAt(29) << 16 | byteAt(30) << 8 | byteAt(31);
    if (pageSize == 0 || pageSize * pages <= file.size())
        return;
    file.resize(file.size() / pageSize * pageSize);
    file.resize(pageSize * pages);
}

// Walks both tables of a copy of the kept file: SQLite may write into a file it opens (a journal
// to roll back), and the kept file stays as it was.
void walkCopy(TSqliteConnection &into, const QString &keptFile, TTable &settings, TTable &title)
{
    const QString copy = into.path() + QStringLiteral(".rescue");
    const auto removeCopy = qScopeGuard([&copy] { QFile::remove(copy); });
    QFile::remove(copy);
    if (QFile kept(keptFile); !kept.copy(copy)) {
        TLogger::writelogfile(kSource, TLogLevel::ERROR,
                              QStringLiteral("No copy of the damaged catalogue to read: ") + kept.errorString());
        return;
    }
    padToHeaderSize(copy);
    sqlite3 *opened = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(copy).constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> damaged(opened, &sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return;
    walk(into, damaged.get(), settings);
    walk(into, damaged.get(), title);
}

// Which table a record read from a page belongs to, by its shape: a title row's row id column
// is empty in the record and its file name a full path; a settings row has exactly the store's
// columns and a text key (no other table of the file has four columns).
bool looksLikeTitleRow(const TTable &title, const TSqliteRecord &record, const TSqlitePageScan &scan)
{
    const auto key = std::size_t(title.keyColumn);
    if (record.size() <= key || record.size() > std::size_t(title.columns.size()))
        return false;
    if (title.rowIdColumn >= 0 && record[std::size_t(title.rowIdColumn)].kind != TSqliteValue::TKind::Null)
        return false;
    const std::optional<QString> name = scan.text(record[key]);
    return name && isFullPath(*name);
}

bool looksLikeSettingsRow(const TTable &settings, const TSqliteRecord &record)
{
    return record.size() == std::size_t(settings.columns.size())
           && record[std::size_t(settings.keyColumn)].kind == TSqliteValue::TKind::Text;
}

// The record as a row of the table: missing trailing columns empty (an older schema), texts in
// UTF-8 (held by storage).
bool rowOf(const TTable &t, const TSqliteRecord &record, const TSqlitePageScan &scan, TRow &row,
           std::vector<QByteArray> &storage)
{
    row.assign(std::size_t(t.columns.size()), TSqliteValue());
    std::copy(record.begin(), record.end(), row.begin());
    if (scan.textIsUtf8())
        return true;
    storage.clear();
    storage.reserve(row.size());
    for (TSqliteValue &value : row) {
        if (value.kind != TSqliteValue::TKind::Text)
            continue;
        const std::optional<QString> text = scan.text(value);
        if (!text)
            return false;
        storage.push_back(text->toUtf8());
        value.bytes = storage.back();
    }
    return true;
}

// What the index of each table names, from its pages that the free list does not name: the
// file name of each title row by its row id (full paths), and the keys of the settings.
struct TIndexed {
    std::unordered_map<qint64, QString> titles;
    QSet<QString> settingKeys;

    // Whether a row found on a page the free list names is a live row: a row deleted since has
    // no entry left, and a page that a damaged free list names may still be in use.
    bool names(const TTable &t, qint64 rowId, const TRow &row) const
    {
        const TSqliteValue &key = row[std::size_t(t.keyColumn)];
        if (key.kind != TSqliteValue::TKind::Text)
            return false;
        const QString name = QString::fromUtf8(key.bytes);
        if (!t.keyIsPath)
            return settingKeys.contains(name);
        const auto at = titles.find(rowId);
        return at != titles.end() && at->second == name;
    }
};

TIndexed readIndexes(const TSqlitePageScan &scan)
{
    TIndexed indexed;
    scan.forEachIndexCell([&](const TSqlitePageScan::TRecordCell &cell) {
        if (cell.onFreeList || !cell.record || cell.record->size() != 2)
            return;
        const TSqliteRecord &entry = *cell.record;
        const std::optional<QString> key = scan.text(entry[0]);
        if (!key || entry[1].kind != TSqliteValue::TKind::Integer)
            return;
        if (isFullPath(*key))
            indexed.titles.emplace(entry[1].integer, *key);
        else
            indexed.settingKeys.insert(*key);
    });
    return indexed;
}

// Reads the kept file's pages directly for the tables whose b-tree could not be walked to its
// end, and finds from the indexes what could not be read.
void scanPages(TSqliteConnection &into, const QString &keptFile, TTable &settings, TTable &title,
               TCatalogueRescue &result)
{
    QFile file(keptFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return;
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return;
    const TSqlitePageScan scan(QByteArrayView(mapped, file.size()));
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Reading the damaged catalogue's pages of %1 bytes (the header's: %2)")
                              .arg(scan.pageSize())
                              .arg(scan.headerPageSizeHeld() ? QStringLiteral("yes") : QStringLiteral("no")));
    if (scan.pageSize() == 0)
        return;

    // A cell that does not parse counts against the table whose rows its page holds.
    struct TPageTally {
        qint64 page = 0;
        int title = 0, settings = 0, unparsed = 0;
    } tally;
    const auto closePage = [&] {
        if (tally.unparsed > 0) {
            if (tally.title > 0 || tally.settings == 0)
                title.refused += tally.unparsed;
            if (tally.settings > 0 || tally.title == 0)
                settings.refused += tally.unparsed;
        }
        tally = {};
    };
    const TIndexed indexed = readIndexes(scan);
    TRow row;
    std::vector<QByteArray> storage;
    scan.forEachTableCell([&](const TSqlitePageScan::TRecordCell &cell) {
        if (cell.page != tally.page) {
            closePage();
            tally.page = cell.page;
        }
        if (!cell.record) {
            ++tally.unparsed;
            return;
        }
        TTable *table = nullptr;
        if (looksLikeTitleRow(title, *cell.record, scan)) {
            ++tally.title;
            table = &title;
        } else if (looksLikeSettingsRow(settings, *cell.record)) {
            ++tally.settings;
            table = &settings;
        }
        if (!table || table->walked)
            return;
        if (!rowOf(*table, *cell.record, scan, row, storage))
            ++table->refused;
        else if (!cell.onFreeList || indexed.names(*table, cell.rowId, row))
            take(into, *table, cell.rowId, row);
    });
    closePage();

    // Nothing is known lost only in a file of whole pages that is as long as its header says.
    const bool whole = scan.pagesRecognised() && !scan.cutShort();
    if (!title.walked) {
        QSet<QString> lostFolders;
        for (const auto &[id, name] : indexed.titles) {
            if (title.takenIds.count(id))
                continue;
            ++result.rows.knownLost;
            lostFolders.insert(QFileInfo(name).path());
        }
        // Complete only when the index names exactly the rows taken over. The walk met damage,
        // so the table held something: none taken and none named means its index is lost too.
        result.rows.complete = whole && title.refused == 0 && result.rows.knownLost == 0 && title.taken > 0
                               && indexed.titles.size() == title.takenIds.size();
        result.lostFolders = QStringList(lostFolders.begin(), lostFolders.end());
        result.lostFolders.sort();
    }
    if (!settings.walked) {
        for (const QString &key : indexed.settingKeys)
            if (!settings.takenKeys.contains(key))
                result.lostSettingKeys << key;
        result.lostSettingKeys.sort();
        result.settings.knownLost = int(result.lostSettingKeys.size());
        result.lostSettingKeysKnown = whole && settings.refused == 0;
        result.settings.complete = whole && settings.refused == 0 && result.settings.knownLost == 0
                                   && settings.taken > 0
                                   && qsizetype(indexed.settingKeys.size()) == settings.takenKeys.size();
    }
}

} // namespace

TCatalogueRescue RescueCatalogue(TSqliteConnection &into, const QString &keptFile)
{
    TTable settings = describe(into, QStringLiteral("settings"), QStringLiteral("key"), false);
    TTable title = describe(into, QStringLiteral("title"), QStringLiteral("filename"), true);
    TCatalogueRescue result;
    into.startTransaction();
    try {
        std::lock_guard hold(into.mutex());
        prepareInsert(into, settings);
        prepareInsert(into, title);
        walkCopy(into, keptFile, settings, title);
        if (!settings.walked || !title.walked)
            scanPages(into, keptFile, settings, title, result);
        settings.insert.reset();
        title.insert.reset();
    } catch (...) {
        into.rollback();
        throw;
    }
    into.commit();
    for (const auto &[table, rescued] : {std::pair{&title, &result.rows}, std::pair{&settings, &result.settings}}) {
        rescued->taken = table->taken;
        if (table->walked) {
            rescued->complete = true;
            rescued->knownLost = 0;
        }
    }
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Rescued %1 rows (complete: %2, known lost: %3) and %4 settings (complete: "
                                         "%5, lost: %6)")
                              .arg(result.rows.taken)
                              .arg(result.rows.complete)
                              .arg(result.rows.knownLost)
                              .arg(result.settings.taken)
                              .arg(result.settings.complete)
                              .arg(result.lostSettingKeys.join(QLatin1Char(' '))));
    return result;
}
