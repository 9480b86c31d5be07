// The title table as the analysis engine's cache of measured cut-offs.
#include "core/dm.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

void addRow(TdmSqlite &db, const QString &file, const QVariant &bitrate, const QVariant &frequency)
{
    TSqliteQuery q =
        db.NewQuery(QStringLiteral("insert into title (filename, bitrate, frequency) values (:p1, :p2, :p3)"));
    q.setParam(QStringLiteral(":p1"), file);
    q.setParam(QStringLiteral(":p2"), bitrate);
    q.setParam(QStringLiteral(":p3"), frequency);
    q.execute();
}

int rowsWithFrequency(TdmSqlite &db, int frequency)
{
    TSqliteQuery q = db.NewQuery(QStringLiteral("select count(*) as n from title where frequency = :p1"));
    q.setParam(QStringLiteral(":p1"), frequency);
    q.next();
    return int(q.asInteger(QStringLiteral("n")));
}

} // namespace

TEST(TriggerFrequencyCache, ReadAndUpdateByExactFileName)
{
    qvtest::ScopedDatabase scoped;
    TdmSqlite &db = scoped.db();
    addRow(db, QStringLiteral("/music/a.mp3"), 320, 16500);
    addRow(db, QStringLiteral("/music/b.flac"), QVariant(), QVariant()); // NULL reads as 0
    addRow(db, QStringLiteral("/music/A.mp3"), 128, 15000);

    int claim = -5;
    EXPECT_EQ(db.GetTriggerFrequency(QStringLiteral("/music/a.mp3"), &claim), 16500);
    EXPECT_EQ(claim, 320);
    EXPECT_EQ(db.GetTriggerFrequency(QStringLiteral("/music/b.flac"), &claim), 0);
    EXPECT_EQ(claim, 0);
    EXPECT_EQ(db.GetTriggerFrequency(QStringLiteral("/music/none.mp3"), &claim), -1);
    EXPECT_EQ(claim, 0);

    // Every row of the name, and only those (names compare with exact case).
    addRow(db, QStringLiteral("/music/a.mp3"), 320, 0);
    db.updateTriggerFrequency(QStringLiteral("/music/a.mp3"), 19000);
    EXPECT_EQ(rowsWithFrequency(db, 19000), 2);
    EXPECT_EQ(db.GetTriggerFrequency(QStringLiteral("/music/A.mp3")), 15000);

    // A file without a row: nothing written, nothing reported.
    db.updateTriggerFrequency(QStringLiteral("/music/none.mp3"), 18000);
    EXPECT_EQ(rowsWithFrequency(db, 18000), 0);
}
