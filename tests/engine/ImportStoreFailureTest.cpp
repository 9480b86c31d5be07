// An import whose catalogue fills its disk midway (a small tmpfs made by the test): the run
// stops at the failed group, keeps the groups committed before it, counts the files whose rows
// were stored, and no row is out of step with its file; qv-import exits with 2.
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uSettings.h"
#include "core/uSqlite.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uImporter.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QStringList Sources = {"mp3_320.mp3", "flac_16.flac", "vorbis_sine.ogg", "transcode_128_to_320.mp3"};
constexpr int FileCount = 240;
// Room left on the catalogue's disk: far less than the import's rows take.
constexpr qint64 RoomLeft = 48 * 1024;

class ImportStoreFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a small tmpfs needs root: the full-disk import is not tried";
        QDir().mkpath(music.file("music"));
        for (int i = 0; i < FileCount; ++i) {
            const QString source = Sources[i % Sources.size()];
            ASSERT_TRUE(QFile::copy(qvtest::fixture(source),
                                    music.file(QString("music/%1-%2").arg(i, 3, 10, QChar('0')).arg(source))));
        }
        TFileAnalyzer::loadDefaultColors();
    }
    QString folder() const { return music.file("music/"); }

    qvtest::SmallTmpfs disk{1024 * 1024};
    qvtest::ScratchDir music;
};

// Every row names a file of the folder, each file at most once.
void expectRowsInStep(TdmSqlite &db, qint64 expectedRows)
{
    const TMusicFileList rows = db.read();
    EXPECT_EQ(qint64(rows.size()), expectedRows);
    QSet<QString> names;
    for (const IMusicFileInfo &row : rows) {
        EXPECT_TRUE(QFileInfo::exists(row->filename())) << row->filename().toStdString();
        names.insert(row->filename());
    }
    EXPECT_EQ(qint64(names.size()), qint64(rows.size()));
}

TEST_F(ImportStoreFailureTest, FullDiskStopsTheImportAndKeepsTheCommittedGroups)
{
    {
        TdmSqlite db(disk.file("quarvelstone.db3"));
        dmSqlite = &db;
        TSettings settings;
        Settings = &settings;
        ASSERT_TRUE(disk.fillLeaving(RoomLeft));

        TImporter importer(nullptr, nullptr);
        int told = 0;
        importer.setOnStoreFailed([&](TImporter *) { ++told; });
        importer.import(folder(), false, false, QString(), QString());
        ASSERT_TRUE(qvtest::spinUntil([&] { return importer.Idle(); }, 180s));
        Settings = nullptr;

        EXPECT_EQ(told, 1);
        EXPECT_TRUE(importer.Cancelled());
        EXPECT_TRUE(importer.StoreFailure().contains("full")) << importer.StoreFailure().toStdString();
        EXPECT_LE(importer.StoredFiles(), importer.pendingCount());
        // What the run says it stored is what the catalogue holds, after the failure as well.
        disk.empty();
        expectRowsInStep(db, importer.StoredFiles());
    }
    // And the next start finds it so.
    TdmSqlite again(disk.file("quarvelstone.db3"));
    dmSqlite = &again;
    TSqliteQuery check(again.Connection(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.asString(0), "ok");
}

TEST_F(ImportStoreFailureTest, QvImportExitsNonZeroWhenTheCatalogueIsFull)
{
    const QString database = disk.file("Quarvelstone/quarvelstone.db3");
    QDir().mkpath(QFileInfo(database).path());
    {
        TdmSqlite made(database); // the schema, as a former run left it
    }
    ASSERT_TRUE(disk.fillLeaving(RoomLeft));
    qvtest::TSpawnedProgram child(QCoreApplication::applicationDirPath() + "/qv-import", {folder()},
                                  {"XDG_DATA_HOME=" + disk.path()});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString errors = QString::fromUtf8(child.standardError());
    EXPECT_EQ(child.exitCode(), 2) << errors.toStdString();
    EXPECT_TRUE(errors.contains("full")) << errors.toStdString();

    disk.empty();
    TdmSqlite after(database);
    dmSqlite = &after;
    const qsizetype stored = errors.section(" the rows of ", 1).section(' ', 0, 0).toLongLong();
    expectRowsInStep(after, stored);
}

} // namespace
