// The catalogue's own file is never made wrong: a free list that names live pages is found at
// open, before anything is written, and the rescue then takes every row, also those on pages the
// free list names; a rescue killed midway leaves the damaged catalogue where it was and the
// next start does it whole; another program's database at the catalogue's path is never
// written; the page reader visits a bounded number of pages on a crafted file; and a path that
// cannot be a catalogue, or a first start on a full disk, is told in words and leaves nothing.

#include "core/ResStrings.h"
#include "core/uSqlitePages.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/SpawnedProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <cstdio>
#include <memory>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using qvtest::ScopedDialogAnswer;
using qvtest::ScratchDir;

constexpr int kRows = 600;
constexpr int kPageSize = 4096;
const char *const kChildDb = "QV_RESCUE_CHILD_DB";
const char *const kChildKillAt = "QV_RESCUE_CHILD_KILL_AT";

qint64 scalar(const QString &path, const QString &sql)
{
    TSqliteConnection connection;
    connection.open(path);
    TSqliteQuery query(connection, sql);
    return query.next() ? query.asInteger(0) : -1;
}

void execute(const QString &path, const QString &sql)
{
    TSqliteConnection connection;
    connection.open(path);
    connection.execute(sql);
}

quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
           | quint8(bytes[at + 3]);
}

void putBe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

QString fileName(int i)
{
    return QStringLiteral("/music/album %1/track %2.mp3").arg(i / 10).arg(i);
}

// A catalogue made by the program, vacuumed, then a third of its rows removed by another
// connection (as a folder removed from the catalogue): their pages wait on the free list.
// Returns the file names of the rows left.
QSet<QString> makeCatalogueWithFreePages(const QString &path, int rows = kRows)
{
    {
        TdmSqlite db(path);
        db.StartTransaction();
        for (int i = 0; i < rows; ++i) {
            auto record = std::make_shared<TMusicFileInfo>();
            record->setFilename(fileName(i));
            record->setArtist(QStringLiteral("Artist %1").arg(i));
            record->setComment(QStringLiteral("Ripped from the original CD %1, checked. ").arg(i).repeated(4));
            db.importFile(record);
        }
        db.Commit();
        db.DataModuleDestroy();
    }
    execute(path, QStringLiteral("delete from title where filename like '/music/album 2_/%'"));
    EXPECT_GT(scalar(path, QStringLiteral("PRAGMA freelist_count")), 0);
    QSet<QString> left;
    for (int i = 0; i < rows; ++i)
        if (i / 10 < 20 || i / 10 > 29)
            left.insert(fileName(i));
    return left;
}

// The free list's first trunk page names four more pages, live leaves of the title table, and
// the header counts them: SQLite's next new page would overwrite rows.
void freeListNamesLiveLeaves(const QString &path)
{
    const QList<qint64> leaves =
        qvtest::DbstatPages(path, QStringLiteral("select pageno from dbstat where name = 'title' and "
                                                 "pagetype = 'leaf' order by pageno limit 4 offset 2"));
    ASSERT_EQ(leaves.size(), 4);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const quint32 trunk = be32(bytes, 32);
    ASSERT_GT(trunk, 0u);
    const qsizetype at = qsizetype(trunk - 1) * kPageSize;
    const quint32 count = be32(bytes, at + 4);
    for (int i = 0; i < leaves.size(); ++i)
        putBe32(bytes, at + 8 + 4 * (count + i), quint32(leaves[i]));
    putBe32(bytes, at + 4, count + quint32(leaves.size()));
    putBe32(bytes, 36, be32(bytes, 36) + quint32(leaves.size()));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void zeroPage(const QString &path, qint64 page)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((page - 1) * kPageSize));
    file.write(QByteArray(kPageSize, '\0'));
}

QSet<QString> fileNames(TdmSqlite &db)
{
    QSet<QString> names;
    for (const IMusicFileInfo &record : db.read())
        names.insert(record->filename());
    return names;
}

QStringList filesBeside(const QString &path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Every title and settings row of the catalogue as text, in a fixed order, read by a connection
// of its own that writes nothing; the maintenance's own dates left out.
QStringList catalogueRows(const QString &path)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    const auto closeDb = qScopeGuard([&db] { sqlite3_close(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return rows;
    }
    for (const char *sql : {"select * from title order by filename",
                            "select * from settings where Key not in ('Settings:LastVacuum', 'Settings:LastAnalyze') "
                            "order by Key"}) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                row << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows << row.join(u'|');
        }
        sqlite3_finalize(statement);
    }
    return rows;
}

// Runs the child half of the kill tests on the catalogue, dying at the rescue's step killAt
// (none: it runs to its end).
std::unique_ptr<qvtest::TSpawnedProgram> startRescueChild(const QString &path, const QString &killAt = {})
{
    QStringList environment{QString::fromLatin1(kChildDb) + u'=' + path};
    if (!killAt.isEmpty())
        environment << QString::fromLatin1(kChildKillAt) + u'=' + killAt;
    return std::make_unique<qvtest::TSpawnedProgram>(
        QCoreApplication::applicationFilePath(),
        QStringList{QStringLiteral("--gtest_filter=CatalogueRescueKillChild.Run")}, environment);
}

} // namespace

// The free list names live pages of the title table: the open finds it before its first write
// and offers the rescue, which keeps the file exactly as it was found and takes every row over,
// also with the title table's root page zeroed, where the rows must come from the pages
// themselves, those the free list names included.
TEST(CatalogueFreeListDamage, IsFoundBeforeAnyWriteAndTheRescueTakesEveryRow)
{
    for (const bool rootZeroed : {false, true}) {
        SCOPED_TRACE(rootZeroed ? "root zeroed" : "root whole");
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
        const QSet<QString> rows = makeCatalogueWithFreePages(path);
        freeListNamesLiveLeaves(path);
        if (rootZeroed)
            zeroPage(path, scalar(path, QStringLiteral("select rootpage from sqlite_master where name = 'title'")));
        const QByteArray damaged = qvtest::readAll(path);

        ScopedDialogAnswer yes(mrYes);
        {
            TdmSqlite db(path);
            ASSERT_FALSE(yes.questions.empty());
            EXPECT_EQ(yes.questions[0].second, mtConfirmation);
            ASSERT_FALSE(db.DamagedFileKept().isEmpty());
            EXPECT_EQ(qvtest::readAll(db.DamagedFileKept()), damaged);
            EXPECT_EQ(fileNames(db), rows);
        }
        EXPECT_EQ(scalar(path, QStringLiteral("select count(*) from pragma_quick_check where quick_check != 'ok'")), 0);
    }
}

// A sound free list costs the open nothing but the header, and is not taken for damage.
TEST(CatalogueFreeListDamage, ASoundFreeListIsNoDamage)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
    const QSet<QString> rows = makeCatalogueWithFreePages(path);
    EXPECT_EQ(SqliteFreeListDamage(qvtest::readAll(path)), QString());
    ScopedDialogAnswer yes(mrYes);
    TdmSqlite db(path);
    EXPECT_TRUE(yes.questions.empty());
    EXPECT_EQ(fileNames(db), rows);
}

// The child's half: opens the damaged catalogue, answers Yes, and dies at the rescue's step.
TEST(CatalogueRescueKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildDb))
        GTEST_SKIP() << "runs only as the child of the kill tests";
    const QString killAt = qEnvironmentVariable(kChildKillAt);
    TdmSqlite::SetRescueStepHook([killAt](const QString &step) {
        if (step == killAt)
            ::raise(SIGKILL);
        // The parent of a kill at a random moment reads how far the rescue came.
        std::fprintf(stderr, "rescue step: %s\n", qPrintable(step));
        std::fflush(stderr);
    });
    ScopedDialogAnswer yes(mrYes);
    TdmSqlite db(qEnvironmentVariable(kChildDb));
}

// Killed once the damaged file has its second name, and once the new catalogue holds the rows
// but is not yet in its place: the damaged catalogue is still at its name, unchanged; the next
// start asks again and ends with every row, one kept file and no work file left.
TEST(CatalogueRescueKilled, LeavesTheDamagedCatalogueAndTheNextStartRescuesWhole)
{
    for (const char *killAt : {"kept", "taken"}) {
        SCOPED_TRACE(killAt);
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
        const QSet<QString> rows = makeCatalogueWithFreePages(path);
        freeListNamesLiveLeaves(path);
        const QByteArray damaged = qvtest::readAll(path);
        {
            const auto child = startRescueChild(path, QLatin1String(killAt));
            ASSERT_TRUE(child->waitForFinished(60000));
            ASSERT_TRUE(child->crashed())
                << "the child ended before its kill: " << child->standardError().toStdString();
        }
        EXPECT_EQ(qvtest::readAll(path), damaged);

        ScopedDialogAnswer yes(mrYes);
        QString kept;
        {
            TdmSqlite db(path);
            ASSERT_FALSE(yes.questions.empty());
            EXPECT_EQ(yes.questions[0].second, mtConfirmation);
            kept = db.DamagedFileKept();
            EXPECT_EQ(fileNames(db), rows);
        }
        EXPECT_EQ(qvtest::readAll(kept), damaged);
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(filesBeside(path), QStringList({name, name + QStringLiteral(".closed"), QFileInfo(kept).fileName()}));
    }
}

// A rescue of a few thousand rows killed at random moments (the seed is printed; QV_RESCUE_KILL_SEED
// sets it), up to three times in a row, then run to its end: the catalogue holds exactly the rows
// and settings of a rescue never killed, no work file is left, and the one kept file is the
// damaged catalogue byte for byte.
TEST(CatalogueRescueKilled, AtRandomMomentsEndsWithTheRowsOfAWholeRescue)
{
    constexpr int rows = 3000;
    constexpr int rounds = 3;
    constexpr int killsPerRound = 3;
    ScratchDir source;
    const QString original = source.file(QStringLiteral("quarvelstone.db3"));
    makeCatalogueWithFreePages(original, rows);
    freeListNamesLiveLeaves(original);
    const QByteArray damaged = qvtest::readAll(original);

    // The rescue never killed, in a child as the others: the rows to reach, and how long it takes.
    QStringList expected;
    qint64 spanMs = 0;
    {
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
        ASSERT_TRUE(QFile::copy(original, path));
        QElapsedTimer timer;
        timer.start();
        const auto child = startRescueChild(path);
        ASSERT_TRUE(child->waitForFinished(60000));
        spanMs = timer.elapsed();
        ASSERT_EQ(child->exitCode(), 0) << child->standardError().toStdString();
        expected = catalogueRows(path);
    }
    ASSERT_GT(expected.size(), rows / 2);

    const quint32 seed = qEnvironmentVariableIsSet("QV_RESCUE_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QV_RESCUE_KILL_SEED"))
                             : QRandomGenerator::global()->generate();
    std::printf("rescue kills (seed %u, a whole rescue in %lld ms):", seed, qint64(spanMs));
    QRandomGenerator random(seed);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
        ASSERT_TRUE(QFile::copy(original, path));
        for (int kill = 0; kill < killsPerRound; ++kill) {
            const int atMs = int(random.bounded(quint32(spanMs)));
            const auto child = startRescueChild(path);
            if (child->waitForFinished(atMs)) {
                std::printf(" ended before %d ms;", atMs);
                break;
            }
            child->kill();
            ASSERT_TRUE(child->waitForFinished(60000));
            const QByteArray steps = child->standardError();
            std::printf(" %d ms (%s);", atMs,
                        steps.contains("rescue step: taken")  ? "rows taken"
                        : steps.contains("rescue step: kept") ? "in the rescue"
                                                              : "before the rescue");
        }
        {
            const auto child = startRescueChild(path);
            ASSERT_TRUE(child->waitForFinished(60000));
            ASSERT_EQ(child->exitCode(), 0) << child->standardError().toStdString();
        }
        EXPECT_EQ(catalogueRows(path), expected);
        const QString name = QFileInfo(path).fileName();
        const QStringList beside = filesBeside(path);
        const QStringList kept = beside.filter(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$")));
        ASSERT_EQ(kept.size(), 1) << beside.join(u' ').toStdString();
        EXPECT_EQ(qvtest::readAll(dir.file(kept[0])), damaged);
        EXPECT_EQ(beside, QStringList({name, name + QStringLiteral(".closed"), kept[0]}));
    }
    std::printf("\n");
}

// Another program's database at the catalogue's path: the open refuses it, names the file in
// the user's words, and leaves every byte of it as it was.
TEST(ForeignDatabase, IsNeverWrittenAndTheUserIsToldWhichFile)
{
    const char *const schemas[] = {
        "create table songs (id integer primary key, path text); create table playlists (id integer, name text); "
        "insert into songs (path) values ('/music/a.mp3')",
        "create table title (id integer primary key, name text); create table settings (k text, v text); "
        "insert into settings values ('theme', 'dark')",
    };
    for (const char *schema : schemas) {
        SCOPED_TRACE(schema);
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
        for (const QString &sql : QString::fromLatin1(schema).split(QStringLiteral("; ")))
            execute(path, sql);
        const QByteArray before = qvtest::readAll(path);
        ScopedDialogAnswer yes(mrYes);
        try {
            TdmSqlite db(path);
            ADD_FAILURE() << "another program's database was opened as the catalogue";
        } catch (const EForeignDatabase &e) {
            const QString text = e.message();
            EXPECT_TRUE(text.contains(path)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("already exists"))) << text.toStdString();
        }
        EXPECT_TRUE(yes.questions.empty());
        EXPECT_EQ(qvtest::readAll(path), before);
        EXPECT_EQ(filesBeside(path), QStringList{QFileInfo(path).fileName()});
    }
}

// A file of rows whose overflow chains all loop on their first page, each cell claiming nearly
// the whole file as its payload: each page is read a bounded number of times, where following
// the claims would read every cell's whole claim (quadratic in the file's size).
TEST(SqlitePageScanBounds, ALoopingOverflowChainVisitsEachPageOnce)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("crafted.db3"));
    constexpr int rows = 90;
    constexpr int payload = 20000; // a 3-byte size; 3,632 bytes in the cell, 4 overflow pages
    execute(path, QStringLiteral("create table t (v blob)"));
    execute(path, QStringLiteral("insert into t with recursive n(i) as (select 1 union all select i + 1 from n where "
                                 "i < %1) select zeroblob(%2) from n")
                      .arg(rows)
                      .arg(payload - 4));
    QByteArray bytes = qvtest::readAll(path);
    const qsizetype pages = bytes.size() / kPageSize;
    // A claim of the same cell layout (the same bytes in the cell) and close to the file's size.
    const qint64 claim = payload + qint64(bytes.size() - payload) / (kPageSize - 4) * (kPageSize - 4);
    ASSERT_LT(claim, 1 << 21);
    int patched = 0;
    for (qsizetype page = 2; page <= pages; ++page) {
        const qsizetype start = (page - 1) * kPageSize;
        if (quint8(bytes[start]) != 13) // table leaves
            continue;
        const int cells = int(quint8(bytes[start + 3])) << 8 | quint8(bytes[start + 4]);
        for (int c = 0; c < cells; ++c) {
            const qsizetype at =
                start + (int(quint8(bytes[start + 8 + 2 * c])) << 8 | quint8(bytes[start + 9 + 2 * c]));
            ASSERT_EQ(quint8(bytes[at]) & 0x80, 0x80); // a 3-byte size: 20000
            bytes[at] = char(0x80 | (claim >> 14));
            bytes[at + 1] = char(0x80 | ((claim >> 7) & 0x7F));
            bytes[at + 2] = char(claim & 0x7F);
            const qsizetype rowIdEnd = at + 4; // row ids below 128 take one byte
            const quint32 first = be32(bytes, rowIdEnd + 3632);
            putBe32(bytes, qsizetype(first - 1) * kPageSize, first); // the chain loops on its first page
            ++patched;
        }
    }
    ASSERT_EQ(patched, rows);
    const TSqlitePageScan scan(bytes);
    int cells = 0;
    int whole = 0;
    scan.forEachTableCell([&](const TSqlitePageScan::TRecordCell &cell) {
        if (cell.page == 1)
            return; // the schema's own row
        ++cells;
        whole += cell.record ? 1 : 0;
    });
    EXPECT_EQ(cells, rows);
    EXPECT_EQ(whole, 0);
    EXPECT_LE(scan.pagesVisited(), 2 * pages);
    EXPECT_EQ(SqliteFreeListDamage(bytes), QString()); // no free list: nothing read
}

// A catalogue path that SQLite cannot open as a file: the user reads what is in the way, not
// SQLite's "unable to open database file", and nothing is made.
TEST(CataloguePath, AFolderOrALinkToNothingIsNamedInWords)
{
    ScratchDir dir;
    const QString folder = dir.file(QStringLiteral("folder.db3"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = dir.file(QStringLiteral("link.db3"));
    const QString missing = dir.file(QStringLiteral("unplugged/quarvelstone.db3"));
    ASSERT_TRUE(QFile::link(missing, link));
    const struct {
        QString path;
        const char *key;
    } cases[] = {{folder, "MSG_CATALOGUE_IS_FOLDER"}, {link, "MSG_CATALOGUE_DANGLING_LINK"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        try {
            TdmSqlite db(c.path);
            ADD_FAILURE() << "opened";
        } catch (const EQvError &e) {
            EXPECT_TRUE(e.message().startsWith(
                TResourceManager::LoadString(QLatin1String(c.key)).section(QStringLiteral("%s"), 0, 0)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.path)) << e.message().toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// A first start on a full disk: the user reads that the disk is full, and no empty file is left
// for the next start to take for a catalogue.
TEST(CataloguePath, AFirstStartOnAFullDiskLeavesNoFile)
{
    qvtest::SmallTmpfs disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    ASSERT_TRUE(disk.fillLeaving(0));
    const QString path = disk.file(QStringLiteral("quarvelstone.db3"));
    try {
        TdmSqlite db(path);
        ADD_FAILURE() << "a catalogue was made on a full disk";
    } catch (const EQvError &e) {
        EXPECT_TRUE(
            e.message().contains(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DISK_FULL")),
                                            {QDir::toNativeSeparators(disk.path())})))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
}
