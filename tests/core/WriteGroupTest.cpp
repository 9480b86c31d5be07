// Grouped writes on a real database file: when a group commits, and how it meets explicit
// transactions on the same connection.
#include "core/dm.h"
#include "core/uSqlite.h"
#include "core/uWriteGroup.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class WriteGroupTest : public ::testing::Test {
protected:
    void SetUp() override { connection().execute(QStringLiteral("create table t (v integer)")); }
    TSqliteConnection &connection() { return db.db().Connection(); }
    void insert(int v) { connection().execute(QStringLiteral("insert into t values (%1)").arg(v)); }
    qvtest::ScopedDatabase db;
};

TEST_F(WriteGroupTest, CommitsWhenFullWhenOldAndWhenDestroyed)
{
    std::vector<int> commits;
    {
        TWriteGroup group(connection(), 3, 60000);
        group.setOnCommitted([&](int rows) { commits.push_back(rows); });
        for (int i = 0; i < 7; ++i)
            group.write([&] { insert(i); });
        EXPECT_EQ(commits, (std::vector<int>{3, 3}));
        EXPECT_TRUE(connection().inTransaction());
        EXPECT_EQ(group.pendingRows(), 1);
    }
    EXPECT_FALSE(connection().inTransaction());

    TWriteGroup group(connection(), 1000, 20);
    group.setOnCommitted([&](int rows) { commits.push_back(rows); });
    group.write([&] { insert(8); });
    // A group that stops growing is committed by its timer.
    EXPECT_TRUE(qvtest::spinUntil([&] { return !connection().inTransaction(); }, std::chrono::seconds(5)));
    EXPECT_EQ(commits.back(), 1);
}

TEST_F(WriteGroupTest, ExplicitTransactionCommitsTheGroupFirst)
{
    TWriteGroup group(connection(), 1000, 60000);
    group.write([&] { insert(1); });
    // The explicit transaction's rollback must not take the group's row with it.
    connection().startTransaction();
    EXPECT_EQ(group.pendingRows(), 0);
    insert(2);
    connection().rollback();
    TSqliteQuery count(connection(), QStringLiteral("select count(*) as n, sum(v) as s from t"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.asInteger(QStringLiteral("n")), 1);
    EXPECT_EQ(count.asInteger(QStringLiteral("s")), 1);
}

TEST_F(WriteGroupTest, InsideAnotherTransactionItsOwnerCommits)
{
    connection().startTransaction();
    {
        TWriteGroup group(connection(), 1, 0);
        group.write([&] { insert(1); });
        EXPECT_EQ(group.pendingRows(), 0);
    }
    EXPECT_TRUE(connection().inTransaction());
    connection().rollback();
    TSqliteQuery count(connection(), QStringLiteral("select count(*) as n from t"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.asInteger(QStringLiteral("n")), 0);
}

TEST_F(WriteGroupTest, AFailingWriteKeepsTheRowsBeforeIt)
{
    TWriteGroup group(connection(), 1000, 60000);
    group.write([&] { insert(1); });
    EXPECT_THROW(group.write([&] { connection().execute(QStringLiteral("insert into missing values (1)")); }),
                 EDatabaseError);
    group.commit();
    EXPECT_FALSE(connection().inTransaction());
    TSqliteQuery count(connection(), QStringLiteral("select count(*) as n from t"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.asInteger(QStringLiteral("n")), 1);
}

// A database that cannot grow: SQLite then fails a row write with "database or disk is full"
// and, for a statement without a journal of its own, ends the whole transaction.
class FullDatabaseTest : public WriteGroupTest {
protected:
    void SetUp() override
    {
        WriteGroupTest::SetUp();
        connection().execute(QStringLiteral("create table b (v blob)"));
        TSqliteQuery pages(connection(), QStringLiteral("PRAGMA page_count"));
        ASSERT_TRUE(pages.next());
        connection().execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.asInteger(0) + 2));
    }
    void insertTooLarge() { connection().execute(QStringLiteral("insert into b values (zeroblob(1000000))")); }
    qint64 count(const QString &table)
    {
        TSqliteQuery query(connection(), QStringLiteral("select count(*) from ") + table);
        EXPECT_TRUE(query.next());
        return query.asInteger(0);
    }
};

TEST_F(FullDatabaseTest, ATransactionEndedBySqliteFailsTheGroupAtOnceAndStopsIt)
{
    // Through write (the writer raises) and through open / rowWritten (the writer logged it).
    for (const bool writerRaises : {true, false}) {
        SCOPED_TRACE(writerRaises ? "write" : "open and rowWritten");
        TWriteGroup group(connection(), 1000, 60000);
        std::vector<QString> failures;
        int committed = 0;
        group.setOnCommitFailed([&](const QString &reason) { failures.push_back(reason); });
        group.setOnCommitted([&](int) { ++committed; });
        group.write([&] { insert(1); });
        if (writerRaises) {
            EXPECT_THROW(group.write([&] { insertTooLarge(); }), EDatabaseError);
        } else {
            group.open();
            EXPECT_THROW(insertTooLarge(), EDatabaseError);
            group.rowWritten();
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("full"))) << failures[0].toStdString();
        EXPECT_EQ(group.failure(), failures[0]);
        EXPECT_FALSE(group.isOpen());
        EXPECT_FALSE(connection().inTransaction());
        // Nothing more is written outside a transaction, and the failure is told once.
        EXPECT_THROW(group.write([&] { insert(2); }), EDatabaseError);
        EXPECT_THROW(group.open(), EDatabaseError);
        group.commit();
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(committed, 0);
        EXPECT_EQ(count(QStringLiteral("t")), 0);
    }
}

} // namespace
