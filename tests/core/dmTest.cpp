// The database module on real SQLite files: creation and upgrade, damaged files, the script
// runner, transactions shared with another thread, and the maintenance at exit.
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uLogger.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/UnwritableFile.h"
#include "tests/support/UnwritableFolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

using qvtest::ScopedDialogAnswer;
using qvtest::ScratchDir;

namespace {

// Reads one value from a database file on a connection of its own.
QVariant scalar(const QString &path, const QString &sql)
{
    TSqliteConnection connection;
    connection.open(path);
    TSqliteQuery query(connection, sql);
    if (!query.next())
        return {};
    const QString column = QStringLiteral("v");
    if (query.isNull(column))
        return {};
    return query.asString(column);
}

void execute(const QString &path, const QString &sql)
{
    TSqliteConnection connection;
    connection.open(path);
    connection.execute(sql);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A folder of scripts whose UPDATE_0 is the given text; it must reach version 14 itself.
QString scriptFolderWith(const ScratchDir &dir, const QByteArray &script)
{
    const QString folder = dir.file(QStringLiteral("SQL"));
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/UPDATE_0.sql"), script);
    return folder;
}

QString logHistory()
{
    return TLogger::getLastLogMessagesText(0, 0);
}

} // namespace

TEST(TdmSqlite, FreshStartCreatesTheDefaultFileAtTheRequiredVersion)
{
    const QString path = GetAppDataFolder() + QStringLiteral("quarvelstone.db3");
    QFile::remove(path);
    ASSERT_EQ(TdmSqlite::DefaultDatabasePath(), path);
    {
        TdmSqlite db;
        EXPECT_TRUE(db.SchemaUpgraded());
        EXPECT_EQ(db.DatabasePath(), path);
    }
    ASSERT_TRUE(QFileInfo(path).isFile());
    // The catalogue tells what the user owns and where: no other user may read it.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(scalar(path, QStringLiteral("select max(versionnbr) as v from version")).toInt(), 14);
    // Every script ran exactly once, each recording the next version.
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from version")).toInt(), 14);
    EXPECT_EQ(scalar(path, QStringLiteral("select encoding as v from pragma_encoding()")).toString(),
              QStringLiteral("UTF-8"));

    ScopedDialogAnswer noQuestions(mrNo);
    {
        TdmSqlite again;
        EXPECT_FALSE(again.SchemaUpgraded());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // the busy cursor is gone again
    }
    EXPECT_TRUE(noQuestions.questions.empty());
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from version")).toInt(), 14);
    QFile::remove(path);
}

TEST(TdmSqlite, ConnectionIsSetUpAfterOpening)
{
    qvtest::ScopedDatabase scoped;
    const struct {
        const char *pragma;
        const char *value;
    } expected[] = {{"cache_size", "10000"},
                    {"locking_mode", "exclusive"},
                    {"synchronous", "2"},
                    {"journal_mode", "delete"},
                    {"foreign_keys", "1"}};
    for (const auto &e : expected) {
        TSqliteQuery query = scoped.db().NewQuery(QStringLiteral("PRAGMA %1").arg(QLatin1String(e.pragma)));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.asString(QLatin1String(e.pragma)), QLatin1String(e.value)) << e.pragma;
    }
}

TEST(TdmSqlite, SchemaHoldsEveryColumnWithItsType)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path);
    }

    const std::map<QString, QString> title = {
        {"row_id", "INTEGER"},           {"trackId", "INTEGER"},  {"filename", "TEXT"},
        {"filesize64", "INTEGER"},       {"imported", "REAL"},    {"filedate", "REAL"},
        {"TrackNumber", "INTEGER"},      {"piccount", "INTEGER"}, {"duration", "REAL"},
        {"trackGain", "REAL"},           {"albumGain", "REAL"},   {"bitrate", "INTEGER"},
        {"userflag", "INTEGER"},         {"isVbr", "BOOLEAN"},    {"SampleRate", "INTEGER"},
        {"Channelmode", "INTEGER"},      {"rating", "INTEGER"},   {"id3year", "INTEGER"},
        {"TrackName", "TEXT"},           {"Genre", "TEXT"},       {"bpm", "TEXT"},
        {"Fingerprint", "TEXT"},         {"Artist", "TEXT"},      {"Album", "TEXT"},
        {"AlbumArtist", "TEXT"},         {"comment", "TEXT"},     {"vendor", "TEXT"},
        {"conductor", "TEXT"},           {"composer", "TEXT"},    {"frequency", "INTEGER"},
        {"EstimatedBitrate", "INTEGER"}, {"hasHole", "BOOLEAN"},  {"bps", "INTEGER"},
        {"actualDuration", "REAL"},      {"md5sum", "TEXT"},      {"clippingcount", "INTEGER"},
        {"clippingpercentage", "REAL"},  {"maxSilence", "REAL"},  {"specfilename", "TEXT"}};
    const std::map<QString, QString> settings = {
        {"Key", "TEXT"}, {"value_i", "INTEGER"}, {"value_s", "TEXT"}, {"value_f", "REAL"}};

    TSqliteConnection connection;
    connection.open(path);
    for (const auto &[table, expected] :
         {std::pair{QStringLiteral("title"), title}, std::pair{QStringLiteral("settings"), settings}}) {
        std::map<QString, QString> found;
        TSqliteQuery info(connection, QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (info.next())
            found[info.asString(QStringLiteral("name"))] = info.asString(QStringLiteral("type"));
        EXPECT_EQ(found, expected) << table.toStdString();
    }

    // "row_id" numbers rows by itself; the look-up columns are indexed.
    connection.execute(QStringLiteral("insert into title (filename) values ('/a.mp3'); "
                                      "insert into title (filename) values ('/b.mp3')"));
    TSqliteQuery rows(connection, QStringLiteral("select row_id from title order by row_id"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.asInteger(QStringLiteral("row_id")), 1);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.asInteger(QStringLiteral("row_id")), 2);
    rows.close();
    for (const char *plan : {"explain query plan select * from title where filename = 'x'",
                             "explain query plan select * from settings where key = 'x'"}) {
        TSqliteQuery query(connection, QString::fromLatin1(plan));
        ASSERT_TRUE(query.next());
        EXPECT_TRUE(query.asString(QStringLiteral("detail")).contains(QStringLiteral("USING INDEX"))) << plan;
    }
}

TEST(TdmSqlite, NewerSchemaVersionIsAMismatch)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path);
    }
    execute(path, QStringLiteral("insert into version (versionnbr) values (15)"));

    try {
        TdmSqlite db(path);
        FAIL() << "a version-15 database opened";
    } catch (const EDatabaseError &e) {
        const QString expected = FormatText(TResourceManager::LoadString(QStringLiteral("MSG_VERSIONMISMATCH")),
                                            {15, QStringLiteral("1"), 14});
        EXPECT_EQ(QString::fromUtf8(e.what()), expected);
        EXPECT_TRUE(expected.contains(QStringLiteral("15")));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Nothing was run over the newer file.
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from version")).toInt(), 15);
}

// A file that is no database at all, and a database whose pages were overwritten: SQLite
// reports these with the codes NOTADB and CORRUPT, whatever its wording.
struct DamageCase {
    const char *name;
    bool keepHeader;
};

class DamagedDatabase : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override
    {
        path = dir.file(QStringLiteral("db.db3"));
        {
            TdmSqlite db(path);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        QByteArray junk(int(size), '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919 + 13) % 251);
        const qint64 start = GetParam().keepHeader ? 100 : 0; // the header names the page size
        file.seek(start);
        file.write(junk.constData(), size - start);
        file.close();
        damaged = qvtest::readAll(path);
    }

    ScratchDir dir;
    QString path;
    QByteArray damaged;
};

TEST_P(DamagedDatabase, YesKeepsTheFileAsideAndStartsOver)
{
    ScopedDialogAnswer yes(mrYes);
    QString kept;
    {
        TdmSqlite db(path);
        db.SetRegValueI(QStringLiteral("Settings:Probe"), 1);
        kept = db.DamagedFileKept();
    }
    ASSERT_GE(yes.questions.size(), 1u);
    // A question in the user's words, not SQLite's.
    const QString question = yes.questions[0].first;
    EXPECT_EQ(yes.questions[0].second, mtConfirmation);
    EXPECT_TRUE(question.contains(path)) << question.toStdString();
    EXPECT_TRUE(question.contains(kept)) << question.toStdString();
    for (const char *sqlite : {"malformed", "not a database", "disk image"})
        EXPECT_FALSE(question.contains(QLatin1String(sqlite))) << question.toStdString();
    // The damaged file is the user's: kept whole under a dated name beside the new one.
    EXPECT_TRUE(kept.startsWith(path + QStringLiteral(".damaged-2"))) << kept.toStdString();
    EXPECT_EQ(qvtest::readAll(kept), damaged);
    EXPECT_EQ(scalar(path, QStringLiteral("select max(versionnbr) as v from version")).toInt(), 14);
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from title")).toInt(), 0);
    EXPECT_EQ(scalar(path, QStringLiteral("select value_i as v from settings where key = 'Settings:Probe'")).toInt(),
              1);
    // And the user is told where it is, and warned that nothing could be taken over.
    ASSERT_EQ(yes.questions.size(), 2u);
    EXPECT_TRUE(yes.questions[1].first.contains(kept)) << yes.questions[1].first.toStdString();
    EXPECT_EQ(yes.questions[1].second, mtWarning);
}

TEST_P(DamagedDatabase, NoEndsTheProgramAndKeepsTheFile)
{
    ScopedDialogAnswer no(mrNo);
    EXPECT_THROW(TdmSqlite db(path), EDatabaseAbandoned);
    EXPECT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(qvtest::readAll(path), damaged);
    EXPECT_EQ(EDatabaseAbandoned::ExitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(TdmSqlite, DamagedDatabase,
                         ::testing::Values(DamageCase{"NotADatabase", false}, DamageCase{"Malformed", true}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

// A catalogue of many rows, damaged in two ways: the file cut to half its size, and one page of
// the title table overwritten with zeros, which SQLite only finds when it reads that page.
class DamagedCatalogueRows : public ::testing::Test {
protected:
    static constexpr int Rows = 600;
    void SetUp() override
    {
        path = dir.file(QStringLiteral("db.db3"));
        TdmSqlite db(path);
        db.StartTransaction();
        for (int i = 0; i < Rows; ++i) {
            auto record = std::make_shared<TMusicFileInfo>();
            record->setFilename(QStringLiteral("/music/album %1/track %2.mp3").arg(i / 10).arg(i));
            record->setArtist(QStringLiteral("Artist %1").arg(i));
            db.importFile(record);
        }
        db.Commit();
        db.DataModuleDestroy();
    }
    void cutToHalf() { ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2)); }
    void zeroPage(qint64 page)
    {
        const qint64 pageSize =
            scalar(path, QStringLiteral("select page_size as v from pragma_page_size()")).toLongLong();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek((page - 1) * pageSize);
        file.write(QByteArray(int(pageSize), '\0'));
    }
    // A fault of the disk itself: the page goes, while the file's time, size and header stay as
    // the clean close left them, so that the open has no cause to read the file through.
    void zeroPageUnnoticed(qint64 page)
    {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        zeroPage(page);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // A page in the middle of the title table's leaves, from SQLite's own account of its pages.
    qint64 aTitlePage()
    {
        return scalar(path, QStringLiteral("select pageno as v from dbstat where name = 'title' and pagetype = 'leaf' "
                                           "order by pageno limit 1 offset 5"))
            .toLongLong();
    }
    // Opens with Yes to every question; returns the rows of the new catalogue.
    int openAndRescue(ScopedDialogAnswer &yes, QString &kept)
    {
        TdmSqlite db(path);
        kept = db.DamagedFileKept();
        EXPECT_FALSE(kept.isEmpty());
        EXPECT_GT(db.RescuedRows(), 0) << db.RescueFailure().toStdString();
        EXPECT_TRUE(db.WriteRefusal().isEmpty()) << db.WriteRefusal().toStdString();
        EXPECT_EQ(yes.questions.back().second, mtWarning); // only part could be taken over
        EXPECT_TRUE(yes.questions.back().first.contains(QString::number(db.RescuedRows())));
        return int(db.read().size());
    }

    ScratchDir dir;
    QString path;
};

TEST_F(DamagedCatalogueRows, ACutFileKeepsItsReadableRows)
{
    cutToHalf();
    const QByteArray cut = qvtest::readAll(path);
    ScopedDialogAnswer yes(mrYes);
    QString kept;
    const int rows = openAndRescue(yes, kept);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, Rows);
    EXPECT_EQ(qvtest::readAll(kept), cut);
    // The rows taken over are whole: name and artist still belong together.
    TdmSqlite db(path);
    for (const IMusicFileInfo &row : db.read())
        EXPECT_TRUE(row->filename().endsWith(QStringLiteral("track %1.mp3").arg(row->artist().mid(7))))
            << row->filename().toStdString();
}

TEST_F(DamagedCatalogueRows, APageOfZerosFoundLaterStopsWritesAndTheNextStartOffersTheRescue)
{
    zeroPageUnnoticed(aTitlePage());
    ScopedDialogAnswer yes(mrYes);
    {
        TdmSqlite db(path);
        EXPECT_TRUE(yes.questions.empty()); // nothing shows at open
        EXPECT_FALSE(db.DamageFound());
        EXPECT_THROW(db.read(), EDatabaseError);
        // Where it first shows, the file takes no more writes, and the next start will know.
        EXPECT_TRUE(db.DamageFound());
        EXPECT_EQ(db.WriteRefusal(), TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_FILE_DAMAGED")));
        EXPECT_EQ(db.CheckWrites(), db.WriteRefusal());
    }
    QString kept;
    const int rows = openAndRescue(yes, kept);
    EXPECT_GT(rows, Rows / 2);
    EXPECT_LT(rows, Rows);
    EXPECT_TRUE(yes.questions.front().first.contains(
        TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DAMAGE_NOTED"))));
    // The next start after that is a plain one.
    yes.questions.clear();
    TdmSqlite again(path);
    EXPECT_TRUE(yes.questions.empty());
    EXPECT_EQ(int(again.read().size()), rows);
}

// A rescue killed just after the new catalogue took the damaged one's place, before the damage
// mark beside it went: the mark names the damaged file, now under its second name, and the next
// start opens the sound catalogue as a plain one and drops the mark.
TEST_F(DamagedCatalogueRows, TheMarkOfAFileTheRescueReplacedIsNoDamage)
{
    zeroPageUnnoticed(aTitlePage());
    ScopedDialogAnswer yes(mrYes);
    {
        TdmSqlite db(path);
        EXPECT_THROW(db.read(), EDatabaseError);
        EXPECT_TRUE(db.DamageFound());
    }
    const QString mark = path + QStringLiteral(".damaged");
    ASSERT_TRUE(QFile::exists(mark));
    const QString made = dir.file(QStringLiteral("made.db3"));
    {
        TdmSqlite sound(made);
    }
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".damaged-20260101-000000")));
    ASSERT_TRUE(QFile::rename(made, path));
    {
        TdmSqlite db(path);
        EXPECT_TRUE(yes.questions.empty());
        EXPECT_TRUE(db.DamagedFileKept().isEmpty());
        EXPECT_TRUE(db.WriteRefusal().isEmpty()) << db.WriteRefusal().toStdString();
    }
    EXPECT_FALSE(QFile::exists(mark));
}

TEST(TdmSqlite, LockedDatabaseIsReportedNotRecreated)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    TdmSqlite first(path); // holds the file in exclusive locking mode after its writes
    first.SetRegValueI(QStringLiteral("Settings:Probe"), 7);

    ScopedDialogAnswer noQuestions(mrYes);
    try {
        TdmSqlite second(path);
        FAIL() << "a second connection opened the locked file";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.resultCode(), SQLITE_BUSY) << e.what();
    }
    EXPECT_TRUE(noQuestions.questions.empty());
    EXPECT_EQ(first.GetRegValueI(QStringLiteral("Settings:Probe"), 0), 7);
}

// Whether the catalogue can take writes is found when it opens, and said in the user's words:
// a read-only file, a read-only folder (no journal can be made beside the file), a full disk.
TEST(TdmSqlite, WriteRefusalIsFoundAtOpenAndNamesTheReason)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    const QString folder = QDir::toNativeSeparators(dir.path());
    {
        TdmSqlite db(path);
        EXPECT_TRUE(db.WriteRefusal().isEmpty()) << db.WriteRefusal().toStdString();
    }
    {
        qvtest::UnwritableFile locked(path);
        if (locked.active()) {
            TdmSqlite db(path);
            EXPECT_EQ(db.WriteRefusal(), TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_FILE_READONLY")));
            EXPECT_EQ(db.CheckWrites(), db.WriteRefusal());
        }
    }
    {
        qvtest::UnwritableFolder locked(dir.path());
        if (locked.active()) {
            TdmSqlite db(path);
            EXPECT_TRUE(db.WriteRefusal().contains(folder)) << db.WriteRefusal().toStdString();
        }
    }
    qvtest::SmallTmpfs disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root: the full disk at open is not tried";
    const QString onDisk = disk.file(QStringLiteral("db.db3"));
    {
        TdmSqlite made(onDisk);
    }
    ASSERT_TRUE(disk.fillLeaving(0));
    {
        TdmSqlite db(onDisk);
        EXPECT_EQ(db.WriteRefusal(), FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DISK_FULL")),
                                                {QDir::toNativeSeparators(disk.path())}));
        // Room made meanwhile: the next look finds it.
        disk.empty();
        EXPECT_TRUE(db.CheckWrites().isEmpty());
    }
}

TEST(TdmSqlite, MissingScriptNamesItsPathAndNumber)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path);
    }
    execute(path, QStringLiteral("delete from version where versionnbr > 7"));

    // The real scripts, less UPDATE_7.
    const QString folder = dir.file(QStringLiteral("SQL"));
    QDir().mkpath(folder);
    for (int n = 0; n < 14; ++n)
        if (n != 7)
            QFile::copy(TdmSqlite::DefaultScriptFolder() + QStringLiteral("UPDATE_%1.sql").arg(n),
                        folder + QStringLiteral("/UPDATE_%1.sql").arg(n));

    const QString missing = folder + QStringLiteral("/UPDATE_7.sql");
    try {
        TdmSqlite db(path, folder);
        FAIL() << "opened without script 7";
    } catch (const EQvError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  TResourceManager::LoadString(QStringLiteral("MSG_ERR_UPDATE")) + QStringLiteral(" (7)"));
    }
    EXPECT_TRUE(
        logHistory().contains(QStringLiteral("Updatescript \"") + missing + QStringLiteral("\" was not found!")));
    EXPECT_EQ(scalar(path, QStringLiteral("select max(versionnbr) as v from version")).toInt(), 7);
}

// The Windows long-path prefix is text for Windows' system calls: a long folder path reaches
// the file system unchanged.
TEST(TdmSqlite, SchemaScriptsInAFolderWithALongPath)
{
    ScratchDir dir;
    QString folder = dir.file(QStringLiteral("SQL"));
    while (folder.size() < 260)
        folder += QStringLiteral("/a-rather-long-folder-name");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int n = 0; n < 14; ++n)
        ASSERT_TRUE(QFile::copy(TdmSqlite::DefaultScriptFolder() + QStringLiteral("UPDATE_%1.sql").arg(n),
                                folder + QStringLiteral("/UPDATE_%1.sql").arg(n)));
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path, folder);
        EXPECT_TRUE(db.SchemaUpgraded());
    }
    EXPECT_EQ(scalar(path, QStringLiteral("select max(versionnbr) as v from version")).toInt(), 14);
}

TEST(TdmSqlite, ScriptRunnerSyntax)
{
    ScratchDir dir;
    const QByteArray script = "; comment lines begin with a semicolon\r\n"
                              "@lines beginning with an at sign are skipped too: DROP TABLE nothing\r\n"
                              "CREATE TABLE version (versionnbr INTEGER);\r\n"
                              "CREATE TABLE t (\n"
                              "  a   TEXT,\n"
                              "\tb INTEGER\n"
                              ");\n"
                              "CREATE TABLE log (msg TEXT);\n"
                              "INSERT INTO t VALUES ('two  blanks', 1);\n"
                              "~ALTER TABLE t ADD COLUMN a TEXT;\n"
                              "SET TERM ^ ;\n"
                              "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN\n"
                              "  INSERT INTO log VALUES ('first');\n"
                              "  INSERT INTO log VALUES ('second');\n"
                              "END^\n"
                              "INSERT INTO t VALUES ('under caret', 2)^\n"
                              "SET TERM ; ^\n"
                              "INSERT INTO t VALUES ('back to semicolon', 3);\n"
                              "INSERT INTO version VALUES (14)"; // the last line needs no terminator
    const QString folder = scriptFolderWith(dir, script);
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path, folder);
    }

    // Multi-line statements are joined with single blanks (inside literals too).
    EXPECT_EQ(scalar(path, QStringLiteral("select a as v from t where b = 1")).toString(),
              QStringLiteral("two blanks"));
    // The trigger body with its inner ";" ran as one statement; "^" ended statements until reset.
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from log")).toInt(), 4);
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from t")).toInt(), 3);
    EXPECT_EQ(scalar(path, QStringLiteral("select max(versionnbr) as v from version")).toInt(), 14);
    EXPECT_TRUE(logHistory().contains(QStringLiteral("Table T successfully created")));
}

TEST(TdmSqlite, TerminatorAloneOnALineEndsNothing)
{
    ScratchDir dir;
    // The lone ";" is skipped like a comment, so both inserts run as one text and fail; the
    // script's transaction is rolled back as a whole.
    const QByteArray script = "CREATE TABLE version (versionnbr INTEGER);\n"
                              "CREATE TABLE t (a INTEGER);\n"
                              "INSERT INTO t VALUES (1)\n"
                              ";\n"
                              "INSERT INTO t VALUES (2);\n"
                              "INSERT INTO version VALUES (14);\n";
    const QString folder = scriptFolderWith(dir, script);
    const QString path = dir.file(QStringLiteral("db.db3"));
    try {
        TdmSqlite db(path, folder);
        FAIL() << "the joined statements ran";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.resultCode(), SQLITE_ERROR);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("syntax error"))) << e.what();
    }
    EXPECT_TRUE(logHistory().contains(QStringLiteral("s0:INSERT INTO t VALUES (1) INSERT INTO t VALUES (2)")));
    EXPECT_EQ(scalar(path, QStringLiteral("select count(*) as v from sqlite_master")).toInt(), 0);
}

TEST(TdmSqlite, CleanStatementDropsControlsAndRepeatedBlanks)
{
    // The blank rule looks at the source text: a blank after a dropped line break stays.
    EXPECT_EQ(CleanStatement(QStringLiteral("a  b\t\tc \r\n d   ")), QStringLiteral("a bc  d "));
    EXPECT_EQ(CleanStatement(QStringLiteral("  x")), QStringLiteral(" x"));
}

TEST(TdmSqlite, AnotherThreadsWriteWaitsForTheTransaction)
{
    qvtest::ScopedDatabase scoped;
    TdmSqlite &db = scoped.db();
    db.StartTransaction();
    db.SetRegValueI(QStringLiteral("Settings:InTransaction"), 1);

    std::atomic<bool> written{false};
    std::thread versionCheck([&] {
        db.SetRegValueI(QStringLiteral("Settings:FromThread"), 1);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written.load()); // it waits for the transaction's end
    db.Rollback();
    versionCheck.join();

    // The rollback took only the transaction's own write.
    EXPECT_EQ(db.GetRegValueI(QStringLiteral("Settings:InTransaction"), 0), 0);
    EXPECT_EQ(db.GetRegValueI(QStringLiteral("Settings:FromThread"), 0), 1);
}

TEST(TdmSqlite, TransactionsCommitAndRollBack)
{
    qvtest::ScopedDatabase scoped;
    TdmSqlite &db = scoped.db();
    db.Commit(); // no transaction: nothing to do
    db.StartTransaction();
    EXPECT_THROW(db.StartTransaction(), EDatabaseError);
    db.SetRegValueI(QStringLiteral("Settings:A"), 1);
    db.Commit();
    db.StartTransaction();
    db.SetRegValueI(QStringLiteral("Settings:B"), 1);
    db.Rollback();
    EXPECT_EQ(db.GetRegValueI(QStringLiteral("Settings:A"), 0), 1);
    EXPECT_EQ(db.GetRegValueI(QStringLiteral("Settings:B"), 0), 0);
    EXPECT_FALSE(db.Connection().inTransaction());
}

TEST(TdmSqlite, WipeAndClearEmptyTheCatalogueOnly)
{
    for (const bool clear : {false, true}) {
        qvtest::ScopedDatabase scoped;
        TdmSqlite &db = scoped.db();
        db.Connection().execute(QStringLiteral("insert into title (filename) values ('/a.mp3')"));
        db.SetRegValueI(QStringLiteral("Settings:Kept"), 1);
        clear ? db.cleardatabase() : db.wipedatabase();
        TSqliteQuery count = db.NewQuery(QStringLiteral("select count(*) as n from title"));
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.asInteger(QStringLiteral("n")), 0);
        count.close();
        EXPECT_EQ(db.GetRegValueI(QStringLiteral("Settings:Kept"), 0), 1);
    }
}

// Maintenance at exit: "vacuum" more than 6 days after the last one, "analyze" when the day
// changed, "PRAGMA optimize" always.
struct MaintenanceCase {
    const char *name;
    int vacuumDaysAgo; // -1: never
    int analyzeDaysAgo;
    bool vacuums;
    bool analyzes;
};

class Maintenance : public ::testing::TestWithParam<MaintenanceCase> {};

TEST_P(Maintenance, FollowsTheDayRules)
{
    const MaintenanceCase c = GetParam();
    const int today = DateToDays(QDate::currentDate());
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("db.db3"));
    {
        TdmSqlite db(path);
        db.DataModuleDestroy(); // the first exit settles both dates
        if (c.vacuumDaysAgo >= 0)
            db.SetRegValueI(QStringLiteral("Settings:LastVacuum"), today - c.vacuumDaysAgo);
        else
            db.DeleteRegKey(QStringLiteral("Settings:LastVacuum"));
        if (c.analyzeDaysAgo >= 0)
            db.SetRegValueI(QStringLiteral("Settings:LastAnalyze"), today - c.analyzeDaysAgo);
        else
            db.DeleteRegKey(QStringLiteral("Settings:LastAnalyze"));
        db.Connection().execute(QStringLiteral("drop table if exists sqlite_stat1"));
        // Free pages that only a vacuum gives back.
        db.StartTransaction();
        for (int i = 0; i < 200; ++i)
            db.Connection().execute(QStringLiteral("insert into title (filename) values ('%1')")
                                        .arg(QString(2000, QLatin1Char('x')) + QString::number(i)));
        db.Commit();
        db.Connection().execute(QStringLiteral("delete from title"));
    }
    ASSERT_GT(scalar(path, QStringLiteral("select freelist_count as v from pragma_freelist_count()")).toInt(), 0);

    {
        TdmSqlite db(path);
    } // exit: maintenance from the destructor

    EXPECT_EQ(scalar(path, QStringLiteral("select freelist_count as v from pragma_freelist_count()")).toInt() == 0,
              c.vacuums);
    const bool analyzed =
        scalar(path, QStringLiteral("select count(*) as v from sqlite_master where name = 'sqlite_stat1'")).toInt() > 0;
    EXPECT_EQ(analyzed, c.analyzes);
    const auto stored = [&](const char *key) {
        return scalar(path,
                      QStringLiteral("select value_i as v from settings where key = '%1'").arg(QLatin1String(key)))
            .toInt();
    };
    EXPECT_EQ(stored("Settings:LastVacuum"), c.vacuums ? today : today - c.vacuumDaysAgo);
    EXPECT_EQ(stored("Settings:LastAnalyze"), c.analyzes ? today : today - c.analyzeDaysAgo);
}

INSTANTIATE_TEST_SUITE_P(TdmSqlite, Maintenance,
                         ::testing::Values(MaintenanceCase{"Never", -1, -1, true, true},
                                           MaintenanceCase{"WeekAndDayOld", 7, 1, true, true},
                                           MaintenanceCase{"SameDayWithinSixDays", 6, 0, false, false},
                                           MaintenanceCase{"OnlyAnalyzeDue", 3, 1, false, true}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(TdmSqlite, DatesAreRealDaysSince1899)
{
    EXPECT_EQ(DateToDays(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DateToDays(QDate(2000, 1, 1)), 36526);
    const QDateTime noon(QDate(2000, 1, 1), QTime(12, 0));
    EXPECT_DOUBLE_EQ(DateTimeToDays(noon), 36526.5);
    EXPECT_EQ(DaysToDateTime(36526.5), noon);
    const QDateTime before(QDate(1899, 12, 29), QTime(6, 0));
    EXPECT_EQ(DaysToDateTime(DateTimeToDays(before)), before);
}
