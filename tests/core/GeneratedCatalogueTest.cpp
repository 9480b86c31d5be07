// The catalogue the benchmarks generate speaks as a user's library does: were its texts as few as
// a word list's, every record would share them and the memory measured per record would flatter
// the program.

#include "bench/GeneratedCatalogue.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The first column of the first row of an SQL query on the catalogue.
double valueOf(TdmSqlite &db, const QString &sql)
{
    TSqliteQuery query = db.NewQuery(sql);
    EXPECT_TRUE(query.next()) << qPrintable(sql);
    return query.asFloat(0);
}

TEST(GeneratedCatalogue, SpeaksAsALibraryDoes)
{
    constexpr int kRows = 24000; // 2,000 album folders of the library shape
    qvtest::ScopedDatabase scoped;
    TdmSqlite &db = scoped.db();
    bench::fillCatalogue(db, kRows, bench::TCatalogueShape::Library);
    const auto share = [&](const char *sql) { return valueOf(db, QString::fromLatin1(sql)) / kRows; };
    const double folders = kRows / 12.0;

    EXPECT_EQ(valueOf(db, QStringLiteral("select count(*) from title")), kRows);
    EXPECT_EQ(valueOf(db, QStringLiteral("select count(distinct filename) from title")), kRows);
    EXPECT_GT(share("select count(distinct TrackName) from title"), 0.6);
    const double albums = valueOf(db, QStringLiteral("select count(distinct Album) from title"));
    EXPECT_GT(albums / folders, 0.6);
    EXPECT_LT(albums / folders, 0.85); // common names ("Greatest Hits") recur
    EXPECT_NEAR(share("select count(*) from title where AlbumArtist = 'Various Artists' and Artist <> AlbumArtist"),
                0.05, 0.02);
    EXPECT_NEAR(share("select count(*) from title where composer <> ''"), 0.30, 0.02);
    EXPECT_GT(valueOf(db, QStringLiteral("select count(distinct composer) from title")), 500);
    const double pathLength = valueOf(db, QStringLiteral("select avg(length(filename)) from title"));
    EXPECT_GT(pathLength, 80);
    EXPECT_LT(pathLength, 100);

    const struct {
        const char *sql;
        double expected;
    } extensions[] = {
        {"select count(*) from title where filename like '%.mp3'", 0.60},
        {"select count(*) from title where filename like '%.flac'", 0.25},
        {"select count(*) from title where filename like '%.m4a'", 0.07},
        {"select count(*) from title where filename like '%.ogg'", 0.05},
        {"select count(*) from title where filename like '%.opus'", 0.03},
    };
    for (const auto &extension : extensions)
        EXPECT_NEAR(share(extension.sql), extension.expected, 0.03) << extension.sql;
}

} // namespace
