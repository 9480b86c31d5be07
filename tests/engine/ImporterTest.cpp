// Whole imports with the real job managers on a folder of encoder fixtures and a real database:
// rows, verdicts, the silence report, spectrogram images, masks, change detection, cancel.
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uSqlite.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uImporter.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QStringList Genuine = {"mp3_320.mp3", "flac_16.flac"};
const QStringList Fakes = {"transcode_128_to_320.mp3", "transcode_128.flac"};

class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
        TFileAnalyzer::loadDefaultColors();
        QDir(GetAppDataFolder() + "Spec").removeRecursively();
        QDir(GetAppDataFolder() + "Silence").removeRecursively();
    }
    void TearDown() override { Settings = nullptr; }

    QString root() const { return dir.path() + "/"; }
    QString put(const QString &fixture, const QString &as = {})
    {
        const QString target = as.isEmpty() ? fixture : as;
        QDir().mkpath(QFileInfo(dir.file(target)).path());
        QFile::remove(dir.file(target));
        EXPECT_TRUE(QFile::copy(qvtest::fixture(fixture), dir.file(target))) << fixture.toStdString();
        return dir.file(target);
    }
    // The fixture folder: genuine and transcoded files, a garbage file, a silence, a
    // playlist, a text file, a hidden file and a subfolder.
    void fillFolder()
    {
        for (const QString &f : Genuine + Fakes)
            put(f);
        put("garbage.mp3");
        put("silence_gap.flac");
        put("mp3_128.mp3", "sub/in_sub.mp3");
        put("mp3_128.mp3", ".hidden.mp3");
        QFile list(dir.file("list.M3U"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("mp3_320.mp3\n");
        QFile notes(dir.file("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not music");
    }

    void start(bool recurse = true, const QString &include = {}, const QString &exclude = {})
    {
        importer = std::make_unique<TImporter>([this](TImporter *, const QString &f) { folders << f; }, nullptr);
        importer->setOnTerminate([this](TImporter *) { ++terminated; });
        importer->import(root(), recurse, false, include, exclude);
    }
    void finish()
    {
        ASSERT_TRUE(qvtest::spinUntil([this] { return importer->Idle(); }, 120s));
        imageJobs = importer->SpecManager()->TotalCount();
        tagJobs = importer->TIManager()->TotalCount();
        importer.reset();
    }
    void run(bool recurse = true, const QString &include = {}, const QString &exclude = {})
    {
        start(recurse, include, exclude);
        finish();
    }
    IMusicFileInfo row(const QString &name) { return db.db().GetAFileInfoByFilename(dir.file(name)); }
    int rowCount() { return int(db.db().read().size()); }

    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir dir;
    std::unique_ptr<TImporter> importer;
    QStringList folders;
    int terminated = 0;
    int imageJobs = 0;
    int tagJobs = 0;
};

// Images in the cache, not counting their overlays.
int imageCount()
{
    const QStringList all = QDir(GetAppDataFolder() + "Spec").entryList({"*.png"}, QDir::Files);
    return int(all.size() - all.filter("-overlay.png").size());
}

TEST_F(ImporterTest, FolderBecomesRowsWithVerdicts)
{
    fillFolder();
    TRegistryEx::WriteInteger("Settings", "AutoCalcSpectrum", 1);
    run();

    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(rowCount(), 7); // playlist, text and hidden file skipped
    EXPECT_FALSE(row(".hidden.mp3"));
    EXPECT_TRUE(row("sub/in_sub.mp3"));
    EXPECT_EQ(folders.size(), 3) << folders.join(", ").toStdString(); // start, the folder, its subfolder
    for (const QString &f : Fakes) {
        SCOPED_TRACE(f.toStdString());
        const IMusicFileInfo r = row(f);
        EXPECT_GT(r->maxfq(), 0);
        EXPECT_LE(r->EstimatedBitrate(), 160);
        EXPECT_GT(r->EstimatedBitrate(), 0);
        EXPECT_TRUE(r->isFake());
        EXPECT_TRUE(QFile::exists(GetAppDataFolder() + "Spec/" + r->md5() + ".png"));
    }
    for (const QString &f : Genuine) {
        SCOPED_TRACE(f.toStdString());
        const IMusicFileInfo r = row(f);
        EXPECT_FALSE(r->isFake());
        EXPECT_EQ(r->EstimatedBitrate(), r->Bitrate());
        EXPECT_FALSE(QFile::exists(GetAppDataFolder() + "Spec/" + r->md5() + ".png"));
    }
    EXPECT_EQ(row("garbage.mp3")->storedEstimatedBitrate(), -1);
    // An image is asked for every row below its claim, the unmeasured garbage file included.
    int below = 0;
    for (const IMusicFileInfo &r : db.db().read())
        below += r->storedEstimatedBitrate() < r->Bitrate() ? 1 : 0;
    EXPECT_GE(below, 3);
    EXPECT_EQ(imageJobs, below);

    // One report of the run, header first, no byte-order mark, the silence's file named.
    const QStringList reports = QDir(GetAppDataFolder() + "Silence").entryList(QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QByteArray bytes = qvtest::readAll(GetAppDataFolder() + "Silence/" + reports[0]);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.startsWith("Filename\tPosition(s)\tDuration(s)\r\n"));
    EXPECT_TRUE(text.contains(dir.file("silence_gap.flac") + "\t")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\r\n"));
}

TEST_F(ImporterTest, ImagesByTheSetting)
{
    for (const QString &f : Genuine + Fakes)
        put(f);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        QDir(GetAppDataFolder() + "Spec").removeRecursively();
        TRegistryEx::WriteInteger("Settings", "AutoCalcSpectrum", mode);
        run();
        EXPECT_EQ(imageCount(), mode == 0 ? 0 : 4);
    }
}

TEST_F(ImporterTest, MasksAndRecursion)
{
    fillFolder();
    run(true, "*.flac;*.mp3", "*transcode*;*garbage*");
    EXPECT_EQ(rowCount(), 4);
    EXPECT_FALSE(row("transcode_128.flac"));
    EXPECT_TRUE(row("silence_gap.flac"));

    db.db().cleardatabase();
    run(false);
    EXPECT_EQ(rowCount(), 6);
    EXPECT_FALSE(row("sub/in_sub.mp3"));
    EXPECT_EQ(terminated, 2);
}

TEST_F(ImporterTest, EmptyFolderTerminatesAtOnce)
{
    start();
    ASSERT_TRUE(qvtest::spinUntil([this] { return terminated == 1; }));
    EXPECT_EQ(importer->Counter(), 0);
    finish();
    EXPECT_EQ(rowCount(), 0);
}

// A list naming a folder and its own subfolder lists the subfolder once and still finishes.
TEST_F(ImporterTest, ListWithAFolderAndItsSubfolderFinishes)
{
    fillFolder();
    importer = std::make_unique<TImporter>(nullptr, nullptr);
    importer->setOnTerminate([this](TImporter *) { ++terminated; });
    importer->import(QStringList{dir.path(), dir.file("sub"), dir.file("mp3_320.mp3")}, true, {}, {});
    ASSERT_TRUE(qvtest::spinUntil([this] { return terminated == 1; }, 60s));
    finish();
    EXPECT_EQ(rowCount(), 7);
}

TEST_F(ImporterTest, TimestampAndSizeSkipUnchangedFilesOnly)
{
    for (const QString &f : Genuine)
        put(f);
    run();
    settings->compareTimestampAndSize = true;
    // The same name, now a transcode with a newer time stamp.
    const QString changed = put("transcode_128_to_320.mp3", "mp3_320.mp3");
    QFile(changed).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    run();
    EXPECT_EQ(tagJobs, 1); // the unchanged file is skipped entirely
    EXPECT_TRUE(row("mp3_320.mp3")->isFake());
    EXPECT_FALSE(row("flac_16.flac")->isFake());
}

TEST_F(ImporterTest, Md5AnalysesChangedContentAgain)
{
    settings->compareMD5Checksum = true;
    for (const QString &f : Genuine)
        put(f);
    run();
    const IMusicFileInfo before = row("flac_16.flac");
    EXPECT_FALSE(before->md5().isEmpty());
    db.db().updateFrequencyAndActualLength(dir.file("flac_16.flac"), 12345, before->storedEstimatedBitrate(),
                                           before->ActualDurationEx(), 0, 0, 0, 16, true);
    TSqliteQuery stale(db.db().Connection(), "UPDATE title SET bitrate = 1, SampleRate = 1 WHERE filename = :p1");
    stale.setParam(":p1", dir.file("flac_16.flac"));
    EXPECT_EQ(stale.execute(), 1);
    put("transcode_128_to_320.mp3", "mp3_320.mp3");
    run();
    EXPECT_TRUE(row("mp3_320.mp3")->isFake());
    // Unchanged: not analysed again, its stored results kept, its stream facts read again.
    const IMusicFileInfo kept = row("flac_16.flac");
    EXPECT_EQ(kept->maxfq(), 12345);
    EXPECT_TRUE(kept->hasHole());
    EXPECT_EQ(kept->Bitrate(), before->Bitrate());
    EXPECT_EQ(kept->SampleRate(), 44100);
}

TEST_F(ImporterTest, CancelStopsTheRun)
{
    for (int i = 0; i < 12; ++i)
        put("long_5min.mp3", QString("d%1/song.mp3").arg(i));
    // During the listing: no completion reaches the importer any more.
    start();
    importer->cancel();
    finish();
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(folders.size(), 1);

    // During the analyses: they stop, the run empties, the rest stays unanalysed.
    start();
    ASSERT_TRUE(qvtest::spinUntil([this] { return importer->FQManager()->QueueCount() > 0; }, 60s));
    importer->cancel();
    const int seen = int(folders.size());
    finish();
    EXPECT_EQ(folders.size(), seen);
    int unanalysed = 0;
    for (const IMusicFileInfo &r : db.db().read())
        unanalysed += r->storedEstimatedBitrate() == 0 ? 1 : 0;
    EXPECT_GT(unanalysed, 0);
}

// A cancel while the listing hands over its end: the files it found still become rows (their
// tag jobs are refused, so the rows keep the file facts only); no subfolder is listed.
TEST_F(ImporterTest, CancelledListingStillTurnsItsFilesIntoRows)
{
    for (const QString &f : Genuine)
        put(f);
    put("mp3_128.mp3", "sub/in_sub.mp3");
    start();
    // The UI thread runs no events meanwhile: the listing finds the files, then waits for the
    // UI thread to take its end.
    std::this_thread::sleep_for(1s);
    importer->cancel();
    finish();
    EXPECT_EQ(rowCount(), 2);
    for (const QString &f : Genuine)
        EXPECT_TRUE(row(f)) << f.toStdString();
    EXPECT_FALSE(row("sub/in_sub.mp3"));
    EXPECT_EQ(tagJobs, 0);
    EXPECT_EQ(terminated, 0);
}

TEST_F(ImporterTest, ImportAgainRightAfterACancelFinishesOnce)
{
    put("mp3_320.mp3");
    start(false);
    importer->cancel();
    // The UI thread has not run yet: the cancelled run's listing cannot have handed over its end.
    importer->import(root(), false, false, {}, {});
    ASSERT_TRUE(qvtest::spinUntil([this] { return terminated == 1; }, 20s));
    finish();
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(rowCount(), 1);
}

// Freed before its managers ran empty, the importer is reached by none of its workers' ends.
TEST_F(ImporterTest, FreedWhileJobsRunIsReachedByNone)
{
    fillFolder();
    start();
    importer.reset(); // the listing is running
    start();
    ASSERT_TRUE(qvtest::spinUntil([this] { return importer->FQManager()->QueueCount() > 0; }, 60s));
    const auto analysed = [this] {
        int n = 0;
        for (const IMusicFileInfo &r : db.db().read())
            n += r->maxfq() != 0 ? 1 : 0;
        return n;
    };
    const int rows = rowCount();
    const int before = analysed();
    importer.reset(); // analyses are running
    qvtest::spinUntil([] { return false; }, 2s);
    EXPECT_EQ(rowCount(), rows);
    EXPECT_EQ(analysed(), before);
    EXPECT_LT(before, rows);
}

} // namespace
