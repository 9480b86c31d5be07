// The sqlite3 wrapper on a real file: named parameters, reading by column name, NULLs, and
// errors that carry SQLite's own text and code, and commits that wait for the disk off the
// calling thread.
#include "core/uSqlite.h"
#include "tests/core/DbTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class SqliteFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection.open(dir.file(QStringLiteral("w.db3")));
        connection.execute(QStringLiteral("create table t (i INTEGER, r REAL, s TEXT, b BLOB); "
                                          "create unique index t_s on t (s)"));
    }
    qvtest::ScratchDir dir;
    TSqliteConnection connection;
};

} // namespace

TEST_F(SqliteFile, BindsByNameAndReadsByColumnNameInAnyCase)
{
    TSqliteQuery insert(connection, QStringLiteral("insert into t values (:p1, :p2, :p3, :p4)"));
    const QDateTime when(QDate(2024, 2, 29), QTime(18, 30));
    const struct {
        QVariant i, r, s, b;
    } rows[] = {
        {qint64(5'000'000'000), 2.5, QStringLiteral("ä €"), QByteArray("\0\1", 2)},
        {true, when, QStringLiteral("second"), QVariant()},
    };
    for (const auto &row : rows) {
        insert.setParam(QStringLiteral(":p1"), row.i);
        insert.setParam(QStringLiteral(":p2"), row.r);
        insert.setParam(QStringLiteral(":p3"), row.s);
        insert.setParam(QStringLiteral(":p4"), row.b);
        EXPECT_EQ(insert.execute(), 1);
    }

    TSqliteQuery select(connection, QStringLiteral("select * from t order by rowid"));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.asInteger(QStringLiteral("I")), 5'000'000'000); // 64-bit, name without regard to case
    EXPECT_DOUBLE_EQ(select.asFloat(QStringLiteral("r")), 2.5);
    EXPECT_EQ(select.asString(QStringLiteral("S")), QStringLiteral("ä €"));
    EXPECT_EQ(select.asInteger(QStringLiteral("s")), 0); // text read as a number
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.asInteger(QStringLiteral("i")), 1);
    EXPECT_EQ(select.asDateTime(QStringLiteral("r")), when);
    EXPECT_TRUE(select.isNull(QStringLiteral("b")));
    EXPECT_FALSE(select.next());
}

TEST_F(SqliteFile, NullReadsAsZeroFalseAndEmpty)
{
    connection.execute(QStringLiteral("insert into t values (null, null, null, null)"));
    TSqliteQuery select(connection, QStringLiteral("select * from t"));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.asInteger(QStringLiteral("i")), 0);
    EXPECT_EQ(select.asFloat(QStringLiteral("r")), 0.0);
    EXPECT_FALSE(select.asBoolean(QStringLiteral("i")));
    EXPECT_TRUE(select.asString(QStringLiteral("s")).isEmpty());
}

// Texts come back unchanged whichever way they are read: plain ASCII, other characters,
// a lone surrogate, an embedded NUL; positions resolve by name in any case.
TEST_F(SqliteFile, ReadsByPositionAsByName)
{
    const QString texts[] = {QStringLiteral("plain ascii text, long enough"), QStringLiteral("Ärger 日本"),
                             QString(QChar(0xD800)) + QStringLiteral("x"),
                             QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("")};
    TSqliteQuery insert(connection, QStringLiteral("insert into t (i, s) values (:p1, :p2)"));
    for (int n = 0; n < int(std::size(texts)); ++n) {
        insert.setParam(QStringLiteral(":p1"), n);
        insert.setParam(QStringLiteral(":p2"), texts[n]);
        insert.execute();
    }
    TSqliteQuery select(connection, QStringLiteral("select i, s from t order by i"));
    const int s = select.fieldIndex(QStringLiteral("S"));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(select.fieldIndex(QStringLiteral("missing")), -1);
    EXPECT_THROW(select.asString(s), EDatabaseError) << "no current row";
    for (const QString &text : texts) {
        ASSERT_TRUE(select.next());
        const QString byName = select.asString(QStringLiteral("s"));
        EXPECT_EQ(select.asString(s), byName);
        EXPECT_EQ(select.asString(s).size(), text.size());
        if (!text.startsWith(QChar(0xD800))) { // SQLite stores an unpaired surrogate its own way
            EXPECT_EQ(select.asString(s), text);
        }
        EXPECT_FALSE(select.isNull(s));
    }
}

// Rows copied out for another thread read back as the query reads them, whatever SQLite stored
// in a column: numbers in text columns, texts and fractions in number columns, NULLs, empty and
// non-ASCII texts, bytes that are no UTF-8.
TEST_F(SqliteFile, CopiedRowsReadBackAsTheQueryReadsThem)
{
    connection.execute(QStringLiteral("insert into t values (5, 2.5, 'plain', x'00'); "
                                      "insert into t values (2.5, 3, 'Ärger 日本', null); "
                                      "insert into t values ('3/12', 'abc', 42, 'x'); "
                                      "insert into t values (null, null, null, null); "
                                      "insert into t values ('', 1e300, x'C328', x'FF'); "
                                      "insert into t values (9223372036854775807, -0.5, '', 1.5)"));
    using TUse = TCopiedRows::TUse;
    const std::vector<TCopiedRows::TColumn> columns = {
        {0, TUse::Integer}, {1, TUse::Real}, {2, TUse::Text}, {3, TUse::Text}, {-1, TUse::Integer}};
    // Two statements in step: reading a text one way makes SQLite convert its own copy.
    const QString sql = QStringLiteral("select i, r, s, b from t order by rowid");
    TSqliteQuery copiedFrom(connection, sql);
    TSqliteQuery select(connection, sql);
    TCopiedRows rows;
    int row = 0;
    while (copiedFrom.next()) {
        ASSERT_TRUE(select.next());
        rows.append(copiedFrom, columns);
        const TCopiedRow copied = rows.row(row);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << c);
            EXPECT_TRUE(copied.has(c));
            EXPECT_EQ(copied.isNull(c), select.isNull(c));
            EXPECT_EQ(copied.isInteger(c), select.isInteger(c));
            if (columns[c].use != TUse::Text) {
                EXPECT_EQ(copied.asInteger(c), select.asInteger(c));
                EXPECT_EQ(copied.asFloat(c), select.asFloat(c));
            }
            if (columns[c].use != TUse::Real) {
                EXPECT_EQ(copied.textBytes(c).toByteArray(), select.textBytes(c).toByteArray());
                EXPECT_EQ(copied.textBytes(c).isNull(), select.textBytes(c).isNull());
                EXPECT_EQ(copied.asString(c), select.asString(c));
            }
        }
        EXPECT_FALSE(copied.has(4));
        ++row;
    }
    EXPECT_EQ(rows.rows(), 6);
    rows.clear();
    EXPECT_EQ(rows.rows(), 0);
}

TEST_F(SqliteFile, ErrorsCarrySqlitesTextAndCode)
{
    const auto failure = [](const std::function<void()> &action) -> EDatabaseError {
        try {
            action();
        } catch (const EDatabaseError &e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EDatabaseError(QString());
    };

    connection.execute(QStringLiteral("insert into t (s) values ('x')"));
    const EDatabaseError duplicate =
        failure([&] { connection.execute(QStringLiteral("insert into t (s) values ('x')")); });
    EXPECT_EQ(duplicate.resultCode(), SQLITE_CONSTRAINT);
    EXPECT_STREQ(duplicate.what(), "UNIQUE constraint failed: t.s");

    const EDatabaseError missing =
        failure([&] { (void)TSqliteQuery(connection, QStringLiteral("select * from missing_table")); });
    EXPECT_EQ(missing.resultCode(), SQLITE_ERROR);
    EXPECT_STREQ(missing.what(), "no such table: missing_table");
    EXPECT_FALSE(missing.isDamagedDatabase());

    TSqliteQuery query(connection, QStringLiteral("select * from t where s = :p1"));
    EXPECT_THROW(query.setParam(QStringLiteral(":p2"), 1), EDatabaseError);
    query.setParam(QStringLiteral(":p1"), QStringLiteral("x"));
    ASSERT_TRUE(query.next());
    EXPECT_THROW(query.asInteger(QStringLiteral("nothing")), EDatabaseError);
}

// Queries of one text share a prepared statement, one after the other: the next starts with
// nothing bound and at its first row, one running alongside has its own, and a script that
// changes the table is seen by the next "select *".
// A pass over a whole table leaves its pages cached; once they are let go, the memory is free
// and every row still reads back.
TEST_F(SqliteFile, ReleasedCachedPagesAreFreedAndReadAgain)
{
    connection.startTransaction();
    TSqliteQuery insert(connection, QStringLiteral("insert into t (i, s) values (:p1, :p2)"));
    const QString filler(500, QLatin1Char('x'));
    for (int i = 0; i < 2000; ++i) {
        insert.setParam(QStringLiteral(":p1"), i);
        insert.setParam(QStringLiteral(":p2"), QString::number(i) + filler);
        insert.execute();
    }
    connection.commit();
    const auto sumOfRows = [&] {
        qint64 sum = 0;
        TSqliteQuery select(connection, QStringLiteral("select i, s from t"));
        while (select.next())
            sum += select.asInteger(QStringLiteral("i")) + select.asString(QStringLiteral("s")).size();
        return sum;
    };
    const auto cachedBytes = [&] {
        int used = 0, highest = 0;
        sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    const qint64 sum = sumOfRows();
    ASSERT_GT(cachedBytes(), 1'000'000);
    connection.releaseCachedPages();
    EXPECT_LT(cachedBytes(), 100'000);
    EXPECT_EQ(sumOfRows(), sum);
}

TEST_F(SqliteFile, QueriesOfOneTextReuseItsStatementAsIfNew)
{
    const QString insertText = QStringLiteral("insert into t (i, s) values (:p1, :p2)");
    const auto insert = [&](const QVariant &i, const QString &s) {
        TSqliteQuery q(connection, insertText);
        if (i.isValid())
            q.setParam(QStringLiteral(":p1"), i);
        q.setParam(QStringLiteral(":p2"), s);
        q.execute();
    };
    insert(7, QStringLiteral("a"));
    insert(QVariant(), QStringLiteral("b")); // :p1 left unset binds NULL, not the 7 before

    const QString selectText = QStringLiteral("select * from t order by s");
    {
        TSqliteQuery outer(connection, selectText);
        ASSERT_TRUE(outer.next());
        EXPECT_EQ(outer.asString(QStringLiteral("s")), QStringLiteral("a"));
        TSqliteQuery inner(connection, selectText);
        ASSERT_TRUE(inner.next());
        EXPECT_EQ(inner.asString(QStringLiteral("s")), QStringLiteral("a"));
        ASSERT_TRUE(outer.next());
        EXPECT_TRUE(outer.isNull(QStringLiteral("i")));
        EXPECT_EQ(outer.asString(QStringLiteral("s")), QStringLiteral("b"));
    } // the outer query left a row unread: the next one still starts at the first
    {
        TSqliteQuery again(connection, selectText);
        ASSERT_TRUE(again.next());
        EXPECT_EQ(again.asString(QStringLiteral("s")), QStringLiteral("a"));
    }

    connection.execute(QStringLiteral("alter table t add column extra TEXT default 'x'"));
    TSqliteQuery widened(connection, selectText);
    ASSERT_TRUE(widened.next());
    EXPECT_EQ(widened.columnCount(), 5);
    EXPECT_EQ(widened.asString(QStringLiteral("extra")), QStringLiteral("x"));
}

namespace {

// A second connection's read transaction on the same file: until it ends, no commit of the
// first can take the file.
class ReaderHoldingTheFile {
public:
    explicit ReaderHoldingTheFile(const QString &path)
    {
        reader.open(path);
        reader.startTransaction();
        TSqliteQuery read(reader, QStringLiteral("select count(*) from t"));
        read.next();
    }
    void release() { reader.commit(); }
    TSqliteConnection reader;
};

} // namespace

TEST_F(SqliteFile, CommitWhileEventsRunTurnsTheLoopUntilTheDiskHasTheRows)
{
    connection.execute(QStringLiteral("pragma busy_timeout = 30000"));
    ReaderHoldingTheFile reader(connection.path());
    connection.startTransaction();
    connection.execute(QStringLiteral("insert into t (i, s) values (1, 'a')"));
    // The commit cannot end before this event has run: the reader lets go of the file only here.
    bool loopTurned = false;
    QTimer::singleShot(50, [&] {
        loopTurned = true;
        reader.release();
    });
    connection.commitWhileEventsRun();
    EXPECT_TRUE(loopTurned);
    EXPECT_FALSE(connection.inTransaction());
    TSqliteConnection other;
    other.open(connection.path());
    TSqliteQuery count(other, QStringLiteral("select count(*) as n from t"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.asInteger(QStringLiteral("n")), 1);
}

TEST_F(SqliteFile, AFailedCommitWhileEventsRunRollsBackAndRaises)
{
    ReaderHoldingTheFile reader(connection.path());
    connection.startTransaction();
    connection.execute(QStringLiteral("insert into t (i, s) values (1, 'a')"));
    try {
        connection.commitWhileEventsRun();
        ADD_FAILURE() << "the commit went through a file another connection reads";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.resultCode(), SQLITE_BUSY);
    }
    EXPECT_FALSE(connection.inTransaction());
    reader.release();
    // The connection goes on: the row is gone, new statements run.
    connection.execute(QStringLiteral("insert into t (i, s) values (2, 'b')"));
    TSqliteQuery rows(connection, QStringLiteral("select group_concat(i) as v from t"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.asString(QStringLiteral("v")), QStringLiteral("2"));
}
