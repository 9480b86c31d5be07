// A catalogue made by the program, damaged as users' files are damaged, then opened and answered
// Yes: what the new catalogue holds is held against an independent reader of the kept file's
// pages (tests/support/sqlite_page_scan.py, which reads them with the true page size) and against
// the rows as they were before the damage.
#include "core/ResStrings.h"
#include "core/dm.h"
#include "tests/core/DbTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>

using qvtest::ScopedDialogAnswer;
using qvtest::ScratchDir;

namespace {

constexpr int kRows = 5000;
constexpr int kPageSize = 4096;
// Rows of this folder are removed after the last vacuum: their pages wait on the free list,
// still holding them.
const QString kRemovedFolder = QStringLiteral("/music/Genre 3/");

QString pageScan()
{
    return qvtest::sourceFile(QStringLiteral("tests/support/sqlite_page_scan.py"));
}

// {"title": [...], "settings": [...]} as the page scan prints it.
QJsonObject runScan(const QStringList &arguments)
{
    int code = -1;
    const QByteArray out =
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"), QStringList{pageScan()} + arguments, &code);
    EXPECT_EQ(code, 0) << arguments.join(QLatin1Char(' ')).toStdString();
    return QJsonDocument::fromJson(out).object();
}

QJsonObject dump(const QString &catalogue)
{
    return runScan({QStringLiteral("dump"), catalogue});
}

QJsonObject scanPages(const QString &file, const QString &schema)
{
    return runScan({QStringLiteral("scan"), file, QString::number(kPageSize), schema});
}

qint64 scalar(const QString &path, const QString &sql)
{
    TSqliteConnection connection;
    connection.open(path);
    TSqliteQuery query(connection, sql);
    return query.next() ? query.asInteger(0) : -1;
}

void overwrite(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray randomBytes(qsizetype size)
{
    std::mt19937 random(66);
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = char(random());
    return bytes;
}

// The pages of the undamaged catalogue that the damages aim at, from SQLite's own account.
struct TPages {
    qint64 titleRoot = 0;
    qint64 titleInterior = 0; // below the root
    qint64 titleLeaf = 0;     // one in the middle
    qint64 settingsLeaf = 0;
};

struct TDamage {
    const char *name;
    std::function<void(const QString &path, const TPages &pages)> apply;
    // Everything can still be read: the rescue says so with an information.
    bool whole;
};

void cut(const QString &path, double fraction)
{
    ASSERT_TRUE(QFile::resize(path, qint64(double(QFileInfo(path).size()) * fraction)));
}

void pageSizeField(const QString &path, int value)
{
    overwrite(path, 16, QByteArray({char(value >> 8), char(value & 0xFF)}));
}

void page(const QString &path, qint64 number, const QByteArray &bytes)
{
    overwrite(path, (number - 1) * kPageSize, bytes);
}

const QByteArray kZeros(kPageSize, '\0');

const TDamage kDamages[] = {
    {"cut at 25 %", [](const QString &p, const TPages &) { cut(p, 0.25); }, false},
    {"cut at 50 %", [](const QString &p, const TPages &) { cut(p, 0.50); }, false},
    {"cut at 75 %", [](const QString &p, const TPages &) { cut(p, 0.75); }, false},
    // Its last tenth holds only index pages, which the new catalogue makes anew.
    {"cut at 90 %", [](const QString &p, const TPages &) { cut(p, 0.90); }, true},
    {"zeroed leaf of title", [](const QString &p, const TPages &s) { page(p, s.titleLeaf, kZeros); }, false},
    {"zeroed root of title", [](const QString &p, const TPages &s) { page(p, s.titleRoot, kZeros); }, true},
    {"zeroed interior page of title", [](const QString &p, const TPages &s) { page(p, s.titleInterior, kZeros); },
     true},
    // A row whose cell still parses but whose file name is no full path any more: not taken over.
    {"zeroed leaf and a file name overwritten in another",
     [](const QString &p, const TPages &s) {
         page(p, s.titleLeaf, kZeros);
         const qint64 other = s.titleLeaf + 1;
         const qsizetype name = qvtest::readAll(p).mid((other - 1) * kPageSize, kPageSize).indexOf("/music/");
         ASSERT_GE(name, 0);
         overwrite(p, (other - 1) * kPageSize + name, "#");
     },
     false},
    {"random bytes over a leaf of title",
     [](const QString &p, const TPages &s) { page(p, s.titleLeaf, randomBytes(kPageSize)); }, false},
    {"page size 1024 in the header", [](const QString &p, const TPages &) { pageSizeField(p, 1024); }, true},
    {"page size 768 in the header", [](const QString &p, const TPages &) { pageSizeField(p, 768); }, true},
    {"zeroed settings page", [](const QString &p, const TPages &s) { page(p, s.settingsLeaf, kZeros); }, false},
    {"not an SQLite file", [](const QString &p, const TPages &) { overwrite(p, 0, randomBytes(QFileInfo(p).size())); },
     false},
};

// One catalogue for every case, made by the program: rows as an import writes them (a few with
// comments long enough to need overflow pages), settings of every part of the program, a weekly
// vacuum, then a folder removed from the catalogue.
struct TMadeCatalogue {
    ScratchDir folder;
    QString path = folder.file(QStringLiteral("made.db3"));
    QJsonObject rows; // as they are, dumped

    TMadeCatalogue()
    {
        {
            TdmSqlite db(path);
            db.StartTransaction();
            for (int i = 0; i < kRows; ++i) {
                auto record = std::make_shared<TMusicFileInfo>();
                record->setFilename(QStringLiteral("/music/Genre %1/Artist %2/Album %3/%4 - Track ümlaut %5.mp3")
                                        .arg(i % 7)
                                        .arg(i / 120)
                                        .arg(i / 12)
                                        .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                        .arg(i));
                record->setArtist(QStringLiteral("Artist %1").arg(i / 120));
                record->setAlbum(QStringLiteral("Album %1").arg(i / 12));
                record->setTitle(QStringLiteral("Track %1").arg(i));
                record->setGenre(QStringLiteral("Genre %1").arg(i % 7));
                record->setSize(3'000'000 + i);
                record->setBitrate(i % 3 ? 320 : 128);
                record->setDuration(180.5 + i % 60);
                record->setMd5(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
                // Comments as rippers leave them make the table deep enough for interior pages below
                // its root; a few are long enough to need overflow pages.
                record->setComment(QStringLiteral("Ripped from the original CD %1, checked. ")
                                       .arg(i)
                                       .repeated(i % 997 == 0 ? 150 : 6));
                db.importFile(record);
            }
            db.Commit();
            for (const char *section : {"Settings", "Settings\\ListView", "Settings\\UserDefinedUrl",
                                        "FormPos\\TMainForm", "Settings\\MRUImport", "Settings\\Export"})
                for (int n = 0; n < 6; ++n)
                    db.SetRegValueS(QStringLiteral("%1:Value%2").arg(QLatin1String(section)).arg(n),
                                    QStringLiteral("stored %1").arg(n));
            db.SetRegValueI(QStringLiteral(":LogLevel"), 2);
            db.DataModuleDestroy();
        }
        {
            TdmSqlite db(path);
            db.deleteFilesForFolder(kRemovedFolder);
        }
        rows = dump(path);
    }
};

const TMadeCatalogue &made()
{
    static const TMadeCatalogue catalogue;
    return catalogue;
}

// A copy of the made catalogue, and the pages of it that the damages aim at, from SQLite's own
// account.
TPages copyOfMade(const QString &path)
{
    EXPECT_TRUE(QFile::copy(made().path, path));
    TPages pages;
    pages.titleRoot = scalar(path, QStringLiteral("select rootpage from sqlite_master where name = 'title'"));
    pages.titleInterior = scalar(path, QStringLiteral("select pageno from dbstat where name = 'title' and pagetype = "
                                                      "'internal' and pageno != %1 limit 1")
                                           .arg(pages.titleRoot));
    pages.titleLeaf = scalar(path, QStringLiteral("select pageno from dbstat where name = 'title' and pagetype = "
                                                  "'leaf' order by pageno limit 1 offset 200"));
    pages.settingsLeaf =
        scalar(path, QStringLiteral("select pageno from dbstat where name = 'settings' and pagetype = 'leaf' limit 1"));
    return pages;
}

// Opens the damaged catalogue as the program does and answers Yes: damage that shows at open
// is asked about at once; damage within the pages shows when a session reads every row and
// setting, and the next start asks. Returns the open catalogue after the rescue, and the file's
// bytes as that start found them (a session that ran on the damaged file wrote into it).
std::unique_ptr<TdmSqlite> openAndRescue(const QString &path, QByteArray *found = nullptr)
{
    for (int start = 0; start < 2; ++start) {
        if (found)
            *found = qvtest::readAll(path);
        auto db = std::make_unique<TdmSqlite>(path);
        if (!db->DamagedFileKept().isEmpty())
            return db;
        try {
            db->read();
            TSqliteQuery settings = db->NewQuery(QStringLiteral("select * from settings"));
            while (settings.next()) {
            }
        } catch (const EDatabaseError &) {
        }
        EXPECT_TRUE(db->DamageFound()) << "the session read everything and found no damage";
    }
    ADD_FAILURE() << "no rescue was offered";
    return nullptr;
}

class CatalogueRescue : public ::testing::TestWithParam<TDamage> {};

void PrintTo(const TDamage &damage, std::ostream *out)
{
    *out << damage.name;
}

// Empty when both lists hold the same rows, else the first row that differs, as JSON.
std::string firstDifference(const QJsonArray &taken, const QJsonArray &expected)
{
    const auto text = [](const QJsonValue &row) {
        return QJsonDocument(row.toArray()).toJson(QJsonDocument::Compact).toStdString();
    };
    for (qsizetype i = 0; i < std::max(taken.size(), expected.size()); ++i)
        if (taken.at(i) != expected.at(i))
            return "taken " + text(taken.at(i)) + "\nexpected " + text(expected.at(i));
    return {};
}

// The rows of a dump by their first column (the row id of a title row, the key of a setting).
std::map<QString, QJsonArray> byFirstColumn(const QJsonArray &rows)
{
    std::map<QString, QJsonArray> found;
    for (const QJsonValue &row : rows)
        found[row.toArray().at(0).toVariant().toString()] = row.toArray();
    return found;
}

TEST_P(CatalogueRescue, TakesOverEveryWholeRowThePagesHoldAndSaysWhatWasLost)
{
    const TDamage &damage = GetParam();
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
    const TPages pages = copyOfMade(path);
    ASSERT_GT(pages.titleInterior, 0) << "the catalogue is too small to have interior pages below the root";
    damage.apply(path, pages);

    ScopedDialogAnswer yes(mrYes);
    QString kept;
    TCatalogueRescue rescue;
    QByteArray damaged;
    {
        const std::unique_ptr<TdmSqlite> db = openAndRescue(path, &damaged);
        ASSERT_TRUE(db);
        kept = db->DamagedFileKept();
        rescue = db->Rescue();
        EXPECT_TRUE(db->WriteRefusal().isEmpty()) << db->WriteRefusal().toStdString();
    }
    ASSERT_EQ(yes.questions.size(), 2u);
    EXPECT_EQ(yes.questions[0].second, mtConfirmation);
    const auto &[report, kind] = yes.questions[1];
    EXPECT_EQ(kind, damage.whole ? mtInformation : mtWarning) << report.toStdString();
    const bool keptWhole = qvtest::readAll(kept) == damaged;
    EXPECT_TRUE(keptWhole);

    // Every row the independent reader finds on the kept file's pages, and no other.
    QJsonObject taken = dump(path);
    const QJsonObject scanned = scanPages(kept, path);
    const QJsonArray rows = taken[QStringLiteral("title")].toArray();
    // The maintenance at exit stores the dates of its runs once they are lost.
    QJsonArray settings;
    for (const QJsonValue &row : taken[QStringLiteral("settings")].toArray())
        if (rescue.settings.complete || !row.toArray().at(0).toString().startsWith(QLatin1String("Settings:Last")))
            settings << row;
    taken[QStringLiteral("settings")] = settings;
    EXPECT_EQ(rows.size(), rescue.rows.taken);
    EXPECT_EQ(settings.size(), rescue.settings.taken);
    EXPECT_EQ(firstDifference(rows, scanned[QStringLiteral("title")].toArray()), "")
        << rows.size() << " rows taken over, " << scanned[QStringLiteral("title")].toArray().size() << " on the pages";
    EXPECT_EQ(firstDifference(settings, scanned[QStringLiteral("settings")].toArray()), "");

    // Each of them exactly as it was: no row from a torn cell, none removed before the damage.
    for (const QString &table : {QStringLiteral("title"), QStringLiteral("settings")}) {
        const std::map<QString, QJsonArray> before = byFirstColumn(made().rows[table].toArray());
        for (const auto &[key, row] : byFirstColumn(taken[table].toArray())) {
            const auto was = before.find(key);
            ASSERT_NE(was, before.end()) << table.toStdString() << " " << key.toStdString();
            EXPECT_EQ(firstDifference({row}, {was->second}), "") << table.toStdString();
        }
    }
    // The report names the folders of the rows lost, to be imported again.
    const QJsonArray before = made().rows[QStringLiteral("title")].toArray();
    if (rescue.rows.knownLost == before.size() - rows.size() && rescue.rows.knownLost > 0) {
        const std::map<QString, QJsonArray> takenRows = byFirstColumn(rows);
        QSet<QString> folders;
        for (const auto &[key, row] : byFirstColumn(before))
            if (!takenRows.count(key))
                folders.insert(QFileInfo(row.at(2).toString()).path());
        QStringList expected(folders.begin(), folders.end());
        expected.sort();
        EXPECT_EQ(rescue.lostFolders, expected);
        for (const QString &folder : rescue.lostFolders.mid(0, 8))
            EXPECT_TRUE(report.contains(folder)) << report.toStdString();
    }
    if (damage.whole) {
        EXPECT_EQ(taken, made().rows);
        EXPECT_TRUE(rescue.rows.complete && rescue.settings.complete);
    } else {
        EXPECT_FALSE(rescue.rows.complete && rescue.settings.complete);
    }

    std::printf("| %s | %d | %lld | %d of %lld | %s | %s |\n", damage.name, rescue.rows.taken,
                qint64(scanned[QStringLiteral("title")].toArray().size()), rescue.settings.taken,
                qint64(made().rows[QStringLiteral("settings")].toArray().size()), keptWhole ? "yes" : "no",
                kind == mtInformation ? "information" : "warning");
}

INSTANTIATE_TEST_SUITE_P(Damages, CatalogueRescue, ::testing::ValuesIn(kDamages), [](const auto &testCase) {
    std::string name;
    for (const char *c = testCase.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

// A settings page lost while their index still names them: the user reads which parts of the
// program start again from their defaults.
TEST(CatalogueRescueReport, NamesTheSettingsLost)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
    page(path, copyOfMade(path).settingsLeaf, kZeros);

    ScopedDialogAnswer yes(mrYes);
    const std::unique_ptr<TdmSqlite> db = openAndRescue(path);
    ASSERT_TRUE(db);
    const TCatalogueRescue &rescue = db->Rescue();
    EXPECT_TRUE(rescue.rows.complete);
    EXPECT_EQ(rescue.settings.taken, 0);
    EXPECT_EQ(rescue.lostSettingKeys.size(), made().rows[QStringLiteral("settings")].toArray().size());
    ASSERT_EQ(yes.questions.size(), 2u);
    EXPECT_EQ(yes.questions[1].second, mtWarning);
    const QString report = yes.questions[1].first;
    for (const char *group :
         {"MSG_SETTINGS_OPTIONS", "MSG_SETTINGS_GRID_COLUMNS", "MSG_SETTINGS_USER_BUTTONS",
          "MSG_SETTINGS_WINDOW_PLACES", "MSG_SETTINGS_RECENT_FOLDERS", "MSG_SETTINGS_DIALOG_CHOICES"})
        EXPECT_TRUE(report.contains(TResourceManager::LoadString(QLatin1String(group)))) << group;
}

// The settings page and the pages of the settings' index lost: which settings were lost is not
// known, and the report names every part of the program that may start again from its
// defaults, not only those an index still names.
TEST(CatalogueRescueReport, NamesEveryGroupThatMayHaveStartedAgain)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
    const TPages pages = copyOfMade(path);
    const QList<qint64> indexPages =
        qvtest::DbstatPages(path, QStringLiteral("select pageno from dbstat where name in (select name from "
                                                 "sqlite_master where type = 'index' and tbl_name = 'settings')"));
    ASSERT_FALSE(indexPages.isEmpty());
    for (const qint64 number : indexPages)
        page(path, number, kZeros);
    page(path, pages.settingsLeaf, kZeros);

    ScopedDialogAnswer yes(mrYes);
    const std::unique_ptr<TdmSqlite> db = openAndRescue(path);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->Rescue().settings.complete);
    ASSERT_EQ(yes.questions.size(), 2u);
    const QString report = yes.questions[1].first;
    for (const char *group :
         {"MSG_SETTINGS_OPTIONS", "MSG_SETTINGS_GRID_COLUMNS", "MSG_SETTINGS_USER_BUTTONS",
          "MSG_SETTINGS_WINDOW_PLACES", "MSG_SETTINGS_RECENT_FOLDERS", "MSG_SETTINGS_DIALOG_CHOICES"})
        EXPECT_TRUE(report.contains(TResourceManager::LoadString(QLatin1String(group)))) << group;
}

} // namespace
