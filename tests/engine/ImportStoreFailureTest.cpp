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
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

const QStringList Sources = {"mp3_320.mp3", "flac_16.flac", "vorbis_sine.ogg", "transcode_128_to_320.mp3"};
constexpr int FileCount = 240;
// Room left on the catalogue's disk: far less than the import's rows take.
constexpr qint64 RoomLeft = 48 * 1024;
// Room for about every file's row, not for the analyses stored after them: which of the two the
// disk stops first moves with how many rows each commit takes (80 to 120 KB held every row here,
// 128 KB everything).
constexpr qint64 RoomForTheRows = 80 * 1024;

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

// qv-import on a disk that fills: it exits with 2 and says in words what the full disk stopped,
// and that is what the catalogue holds: the rows of some of the files, or every file's row with
// later results lost; never that the rows could not be stored while every one of them was.
TEST_F(ImportStoreFailureTest, QvImportSaysWhatTheFullDiskStopped)
{
    const QRegularExpression rowsCutShort(
        "^The catalogue could not store the rows \\((.*full.*)\\): the import stopped with the rows of (\\d+) of "
        "(\\d+) files stored; importing the folder again adds the others$");
    const QRegularExpression laterResultsLost(
        "^Every file's row is stored \\((\\d+) of (\\d+)\\), but the catalogue could not store what came after "
        "them \\((.*full.*)\\): the import stopped there, and results it had not stored yet \\(analyses, "
        "spectrograms\\) are missing from their rows$");
    for (const qint64 room : {RoomLeft, RoomForTheRows}) {
        SCOPED_TRACE(room);
        qvtest::SmallTmpfs small(1024 * 1024);
        const QString database = small.file("Quarvelstone/quarvelstone.db3");
        QDir().mkpath(QFileInfo(database).path());
        {
            TdmSqlite made(database); // the schema, as a former run left it
        }
        ASSERT_TRUE(small.fillLeaving(room));
        qvtest::TSpawnedProgram child(QCoreApplication::applicationDirPath() + "/qv-import", {folder()},
                                      {"XDG_DATA_HOME=" + small.path()});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QString errors = QString::fromUtf8(child.standardError());
        EXPECT_EQ(child.exitCode(), 2) << errors.toStdString();

        // The files the run had taken on when the disk stopped it: all of the folder's, or fewer
        // where the disk stopped the walk through it.
        const QString output = QString::fromUtf8(child.standardOutput());
        const qint64 files = output.section("files\t", 1).section('\n', 0, 0).toLongLong();
        EXPECT_GT(files, 0) << output.toStdString();
        EXPECT_LE(files, FileCount) << output.toStdString();
        qint64 stored = -1;
        int told = 0;
        for (const QString &said : errors.split('\n', Qt::SkipEmptyParts)) {
            if (const QRegularExpressionMatch cut = rowsCutShort.match(said); cut.hasMatch()) {
                ++told;
                stored = cut.captured(2).toLongLong();
                EXPECT_LT(stored, cut.captured(3).toLongLong()) << said.toStdString();
                EXPECT_EQ(cut.captured(3).toLongLong(), files) << said.toStdString();
                std::printf("room %lld: rows of %lld of %lld files stored\n", room, stored, files);
            } else if (const QRegularExpressionMatch lost = laterResultsLost.match(said); lost.hasMatch()) {
                ++told;
                stored = lost.captured(1).toLongLong();
                EXPECT_EQ(stored, lost.captured(2).toLongLong()) << said.toStdString();
                EXPECT_EQ(stored, files) << said.toStdString();
                std::printf("room %lld: every row stored, later results lost\n", room);
            }
        }
        ASSERT_EQ(told, 1) << errors.toStdString();
        // Its own count of the catalogue's rows after the run, and the catalogue itself, agree.
        EXPECT_TRUE(output.contains(QString("rows\t%1\n").arg(stored))) << output.toStdString();
        small.empty();
        TdmSqlite after(database);
        dmSqlite = &after;
        expectRowsInStep(after, stored);
    }
}

} // namespace
