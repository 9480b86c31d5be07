// An import killed (SIGKILL) in the middle: the next start finds an intact catalogue whose rows
// all name existing files, and the next import only does again what was not committed.
#include "core/dm.h"
#include "core/uSettings.h"
#include "core/uSqlite.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uImporter.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QStringList Sources = {"mp3_320.mp3", "flac_16.flac", "vorbis_sine.ogg", "transcode_128_to_320.mp3"};
constexpr int FileCount = 160;

// Starts qv-import on the folder with its own application-data folder and kills it once the
// database file has been written `commits` times at least 150 ms apart (the import's groups,
// not the schema scripts that run back to back when the file is made), so that some groups
// are in and others not. False when the import ended before.
bool importAndKill(const QString &folder, const QString &dataHome, int commits)
{
    const QString database = dataHome + "/Quarvelstone/quarvelstone.db3";
    qvtest::TSpawnedProgram child(QCoreApplication::applicationDirPath() + "/qv-import", {folder},
                                  {"XDG_DATA_HOME=" + dataHome});
    if (!child.started())
        return false;
    QDateTime last;
    auto lastSeen = std::chrono::steady_clock::now();
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        const QDateTime modified = QFileInfo(database).fileTime(QFileDevice::FileModificationTime);
        const auto now = std::chrono::steady_clock::now();
        if (modified.isValid() && modified != last) {
            last = modified;
            if (now - lastSeen >= 150ms && ++seen >= commits)
                break;
            lastSeen = now;
        }
        std::this_thread::sleep_for(2ms);
    }
    const bool running = child.running();
    child.kill(); // SIGKILL: no destructor, no commit
    child.waitForFinished(10000);
    return running;
}

TEST(ImportKillTest, KilledImportLeavesIntactRowsAndRedoesOnlyTheLostGroup)
{
    qvtest::ScratchDir dir;
    qvtest::ScratchDir dataHome;
    QDir().mkpath(dir.file("music"));
    for (int i = 0; i < FileCount; ++i) {
        const QString source = Sources[i % Sources.size()];
        ASSERT_TRUE(QFile::copy(qvtest::fixture(source),
                                dir.file(QString("music/%1-%2").arg(i, 3, 10, QChar('0')).arg(source))));
    }
    if (!importAndKill(dir.file("music"), dataHome.path(), 4))
        GTEST_SKIP() << "the import ended before it could be killed";

    // The next start: the interrupted transaction is rolled back, the file is intact.
    TdmSqlite db(dataHome.file("Quarvelstone/quarvelstone.db3"));
    dmSqlite = &db;
    {
        TSqliteQuery check(db.Connection(), "PRAGMA integrity_check");
        ASSERT_TRUE(check.next());
        EXPECT_EQ(check.asString(0), "ok");
    }
    const std::vector<IMusicFileInfo> rows = db.read();
    int analysed = 0;
    for (const IMusicFileInfo &row : rows) {
        EXPECT_TRUE(QFileInfo::exists(row->filename())) << row->filename().toStdString();
        analysed += row->isAnalyzed() ? 1 : 0;
    }
    EXPECT_LT(analysed, FileCount);

    // Analysed files are not looked at again; the rest is imported and analysed.
    TSettings settings;
    settings.compareTimestampAndSize = true;
    Settings = &settings;
    TFileAnalyzer::loadDefaultColors();
    {
        TImporter importer(nullptr, nullptr);
        importer.import(dir.file("music") + "/", false, false, {}, {});
        ASSERT_TRUE(qvtest::spinUntil([&] { return importer.Idle(); }, 180s));
        EXPECT_EQ(importer.pendingCount(), FileCount - analysed);
    }
    Settings = nullptr;
    int analysedNow = 0;
    const std::vector<IMusicFileInfo> after = db.read();
    for (const IMusicFileInfo &row : after)
        analysedNow += row->isAnalyzed() ? 1 : 0;
    EXPECT_EQ(int(after.size()), FileCount);
    EXPECT_EQ(analysedNow
                  + int(std::count_if(after.begin(), after.end(),
                                      [](const IMusicFileInfo &r) { return r->storedEstimatedBitrate() == -1; })),
              FileCount);
}

} // namespace
