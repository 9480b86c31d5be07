// Tag jobs through their manager with real threads, real files and the application's event loop.
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "engine/ID3Access.h"
#include "engine/uGetTagInfoThread.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace {

// Samples the process-wide nesting of the tag-read lock on a thread of its own, as fast as it
// can, and keeps the deepest value seen.
class DepthProbe {
public:
    DepthProbe()
        : FThread([this] {
              while (!FStop)
                  FMax = std::max(FMax.load(), TID3Access::ProcessLockCount());
          })
    {
    }
    ~DepthProbe() { stop(); }
    int stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FMax;
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<int> FMax{0};
    std::thread FThread;
};

class GetTagInfoJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
    }
    void TearDown() override { Settings = nullptr; }

    // Runs one job per file and returns the records by file name; maxSeenDepth receives the
    // deepest process-wide lock nesting seen meanwhile.
    std::map<QString, IMusicFileInfo> run(const QStringList &files, int *maxSeenDepth = nullptr)
    {
        std::map<QString, IMusicFileInfo> records;
        bool empty = false;
        TThreadManager::Ptr<TGetTagInfoManager> manager(
            new TGetTagInfoManager(4, [&empty](TThreadManager *) { empty = true; }));
        // Sampling starts before the first job: quick reads may all be over before a later start.
        DepthProbe probe;
        for (const QString &file : files)
            manager->execute(file, file, {}, 0, nullptr, [&records](TManagedThread *sender) {
                auto *job = static_cast<TGetTagInfoThread *>(sender);
                records[job->filename()] = job->item();
            });
        EXPECT_TRUE(qvtest::spinUntil([&] { return empty; }));
        const int depth = probe.stop();
        if (maxSeenDepth)
            *maxSeenDepth = depth;
        return records;
    }

    qvtest::ScopedDatabase db; // the options object loads from it
    std::unique_ptr<TSettings> settings;
};

} // namespace

TEST_F(GetTagInfoJobs, RecordOfARealFile)
{
    settings->compareMD5Checksum = true;
    const QString file = qvtest::fixture("tagfacts_cover.mp3");
    const IMusicFileInfo r = run({file})[file];
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filename(), file);
    EXPECT_EQ(r->title(), QStringLiteral("Cover Title"));
    EXPECT_EQ(r->artist(), QStringLiteral("Cover Artist"));
    EXPECT_EQ(r->Album(), QStringLiteral("Cover Album"));
    EXPECT_EQ(r->number(), QStringLiteral("03"));
    EXPECT_EQ(r->year(), QStringLiteral("2003")); // from "2003-05-01"
    EXPECT_EQ(r->Bitrate(), 128);
    EXPECT_EQ(r->SampleRate(), 44100);
    EXPECT_EQ(r->Channelmode(), 1);
    EXPECT_EQ(r->PictureCount(), 1);
    EXPECT_DOUBLE_EQ(r->trackgain(), float(-7.03));
    EXPECT_DOUBLE_EQ(r->albumgain(), float(3.2));
    EXPECT_TRUE(r->vendor().startsWith(QStringLiteral("LAME")));
    // The play time the front computes from the encoder's delay and padding.
    EXPECT_NEAR(r->Duration() * 86400, 30.0, 0.01);
    EXPECT_EQ(r->md5().size(), 32);
    // The stream facts the analysis measures are not the tag job's.
    EXPECT_EQ(r->bps(), -1);
    EXPECT_EQ(r->EstimatedBitrate(), -1);
}

TEST_F(GetTagInfoJobs, TakesTheChecksumOptionWhenCreatedNotWhileRunning)
{
    settings->compareMD5Checksum = true;
    const QString file = qvtest::fixture("mp3_128.mp3");
    IMusicFileInfo r;
    bool done = false;
    auto *job = new TGetTagInfoThread(file, [&](TManagedThread *sender) {
        r = static_cast<TGetTagInfoThread *>(sender)->item();
        done = true;
    });
    // The UI thread may change or free its options while the job runs.
    Settings = nullptr;
    job->start();
    ASSERT_TRUE(qvtest::spinUntil([&] { return done; }));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->md5().size(), 32);
}

TEST_F(GetTagInfoJobs, MissingFileGivesARecordWithOnlyItsName)
{
    qvtest::ScratchDir dir;
    const QString missing = dir.file("gone.mp3");
    const IMusicFileInfo r = run({missing})[missing];
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filename(), missing);
    EXPECT_TRUE(r->title().isEmpty());
    EXPECT_TRUE(r->year().isEmpty());
    EXPECT_TRUE(r->md5().isEmpty());
    EXPECT_EQ(r->SampleRate(), -1);
    EXPECT_TRUE(TLogger::getLastLogMessagesText(20, 0).contains(QStringLiteral("Not a valid audio file: ") + missing));
    EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
}

TEST_F(GetTagInfoJobs, JobsReadOneAtATimeAndLeaveTheLockFree)
{
    const QStringList files = {qvtest::fixture("tagfacts_cover.mp3"), qvtest::fixture("long_5min.mp3"),
                               qvtest::fixture("flac_24.flac"),       qvtest::fixture("tagged.ogg"),
                               qvtest::fixture("wavpack.wv"),         qvtest::fixture("tagfacts_tags.flac")};
    int depth = 0;
    const auto records = run(files, &depth);
    EXPECT_EQ(records.size(), size_t(files.size()));
    // One job's read nests the lock twice; two jobs reading at once would show more.
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
}

TEST_F(GetTagInfoJobs, JobsWaitForAHolderOfTheLock)
{
    TID3Access holder;
    holder.lock();
    std::map<QString, IMusicFileInfo> records;
    bool empty = false;
    TThreadManager::Ptr<TGetTagInfoManager> manager(
        new TGetTagInfoManager(4, [&empty](TThreadManager *) { empty = true; }));
    for (const char *name : {"mp3_128.mp3", "mono.mp3"}) {
        const QString file = qvtest::fixture(name);
        manager->execute(file, file, {}, 0, nullptr, [&records](TManagedThread *sender) {
            auto *job = static_cast<TGetTagInfoThread *>(sender);
            records[job->filename()] = job->item();
        });
    }
    EXPECT_FALSE(qvtest::spinUntil([&] { return empty; }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(records.empty());
    holder.unlock();
    EXPECT_TRUE(qvtest::spinUntil([&] { return empty; }));
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
}

TEST_F(GetTagInfoJobs, TrackNumberTextReachesTheDatabaseAsItsLeadingNumber)
{
    const QString file = qvtest::fixture("tagfacts_cover.mp3");
    const IMusicFileInfo r = run({file})[file];
    ASSERT_TRUE(r);
    ASSERT_EQ(r->number(), QStringLiteral("03"));
    db.db().importFile(r);
    TSqliteQuery q = db.db().NewQuery(QStringLiteral("SELECT TrackNumber, id3year FROM title WHERE filename = :p1"));
    q.setParam(QStringLiteral(":p1"), file);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.asInteger(QStringLiteral("TrackNumber")), 3);
    EXPECT_EQ(q.asInteger(QStringLiteral("id3year")), 2003);
}
