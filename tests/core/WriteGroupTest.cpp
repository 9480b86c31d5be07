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

} // namespace
