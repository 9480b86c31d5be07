// Analysis and image jobs run by their managers on real threads and real files, with the
// application's event loop as the UI thread.
#include "core/uSettings.h"
#include "engine/uFileAnalyzerThread.h"
#include "engine/uSpectrogram.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <map>

namespace {

using Alive = std::shared_ptr<std::atomic<int>>;

// A manager that counts its workers still alive, so that a test can wait until every thread
// it started is gone, also after the manager itself was freed.
template <class Manager>
class Counted : public Manager {
public:
    // The first argument is the shared counter. The rest are forwarded unchanged to the wrapped
    // manager's own constructor, so one template serves both manager types.
    template <class... Args>
    explicit Counted(Alive alive, Args &&...args) : Manager(std::forward<Args>(args)...), FAlive(std::move(alive))
    {
    }

protected:
    // Each worker raises the counter once here and lowers it once from its destroyed signal.
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override
    {
        TManagedThread *worker = Manager::CreateTaskThread(job);
        ++*FAlive;
        // The lambda holds its own copy of the shared pointer instead of this, because a worker
        // may be destroyed after its manager. With no receiver object given, it runs on whichever
        // thread destroys the worker, hence the atomic counter.
        QObject::connect(worker, &QObject::destroyed, [alive = FAlive] { --*alive; });
        return worker;
    }

private:
    Alive FAlive;
};

using AnalysisManager = Counted<TCalcTriggerFequencyManager>;
using ImageManager = Counted<TSaveSpectogramManager>;

bool onUiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// One job's results, copied out in its completion callback. The defaults differ from what the
// checks expect: a missing file must give -1 and 0, not 99 and -1, so a value that was not
// delivered fails the test. The fields are filled by position, so their order must match the
// initializer in the callback.
struct AnalysisOutcome {
    int result = 99;
    double actualLength = -1;
    double maxSilence = -1;
    QString silenceLog;
    int clippingCount = -1;
    int bps = -1;
    bool skipped = false;
    bool onUi = false;
};

// The managers of a test share one alive counter, and TearDown waits for it to reach zero before
// it clears the global Settings pointer.
class FileAnalyzerThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
        Settings->SpectrumWidth = 400;
        Settings->SpectrumHeight = 200;
        TFileAnalyzer::loadDefaultColors();
    }
    void TearDown() override
    {
        // No worker may outlive the test's settings and database.
        EXPECT_TRUE(qvtest::spinUntil([&] { return *alive == 0; }));
        Settings = nullptr;
    }

    // The nullptr stands where a progress callback could go; a test that needs one builds its
    // manager itself.
    TThreadManager::Ptr<AnalysisManager> analysisManager(TManagerEvent onDone = {})
    {
        return TThreadManager::Ptr<AnalysisManager>(
            new AnalysisManager(alive, 4, nullptr, std::move(onDone), true, 0, 0));
    }
    TThreadManager::Ptr<ImageManager> imageManager(TOnMP3Progress progress, bool unified = false)
    {
        return TThreadManager::Ptr<ImageManager>(new ImageManager(alive, 2, std::move(progress), 0, 320, unified));
    }
    // The row gets a file name and a bitrate but no cut-off, so an image job for this file has to
    // measure it.
    static void addRow(const QString &file, int bitrate)
    {
        TSqliteQuery q = dmSqlite->NewQuery(QStringLiteral("insert into title (filename, bitrate) values (:p1, :p2)"));
        q.setParam(QStringLiteral(":p1"), file);
        q.setParam(QStringLiteral(":p2"), bitrate);
        q.execute();
    }

    Alive alive = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<TSettings> settings;
    qvtest::ScopedDatabase db;
    qvtest::ScratchDir dir;
};

} // namespace

TEST_F(FileAnalyzerThreadTest, AnalysisJobsCompleteOnTheUiThreadWithTheirResults)
{
    const QString missing = dir.file(QStringLiteral("missing.mp3"));
    struct Job {
        const char *id;
        QString file;
        QString param2;
        int claim;
    };
    // The ids are the keys of the outcomes map and must stay unique. "skip" and "missing" name the
    // same absent file and differ in param2 alone, so their different results come from the "X".
    const Job jobs[] = {
        {"skip", missing, QStringLiteral("X"), 320}, // never opened
        {"missing", missing, QString(), 320},
        {"transcode", qvtest::fixture(QStringLiteral("transcode_128_to_320.mp3")), QString(), 320},
        {"silence", qvtest::fixture(QStringLiteral("silence_gap.flac")), QString(), 1000},
        {"clipped", qvtest::fixture(QStringLiteral("clipped.wav")), QString(), 1411},
    };
    // Declared before the manager, as are the flags, so that they outlive it: its callbacks write
    // to them by reference.
    std::map<QString, AnalysisOutcome> outcomes;
    bool empty = false;
    auto manager = analysisManager([&](TThreadManager *) { empty = true; });
    for (const Job &job : jobs) {
        manager->execute(
            QString::fromLatin1(job.id), job.file, job.param2, job.claim, nullptr, [&outcomes](TManagedThread *sender) {
                // A failed cast leaves just this lambda, not the test. The id is then absent from
                // the map and the size check after the wait reports it.
                auto *t = dynamic_cast<TCalcTriggerFequencyThread *>(sender);
                ASSERT_NE(t, nullptr);
                outcomes[t->id()] = {t->result(),        t->ActualLength(), t->MaxSilenceSec(),   t->silenceLog(),
                                     t->ClippingCount(), t->bps(),          t->SkipCalculation(), onUiThread()};
            });
    }
    ASSERT_TRUE(qvtest::spinUntil([&] { return empty; }, std::chrono::seconds(120)));
    // This must stop the test before the lookups below, since operator[] would quietly insert a
    // default outcome for an absent id.
    ASSERT_EQ(outcomes.size(), std::size(jobs));
    for (const auto &[id, o] : outcomes) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(o.onUi);
    }

    const AnalysisOutcome &skip = outcomes[QStringLiteral("skip")];
    EXPECT_TRUE(skip.skipped);
    // 0 means the file was not tried, while the -1 of "missing" below means that opening it
    // failed.
    EXPECT_EQ(skip.result, 0);
    const AnalysisOutcome &gone = outcomes[QStringLiteral("missing")];
    EXPECT_EQ(gone.result, -1);
    EXPECT_EQ(gone.actualLength, 0);
    EXPECT_EQ(gone.maxSilence, 0);
    EXPECT_EQ(gone.clippingCount, 0);
    EXPECT_EQ(gone.bps, 0);
    EXPECT_TRUE(gone.silenceLog.isEmpty());

    const AnalysisOutcome &transcode = outcomes[QStringLiteral("transcode")];
    // The job claims 320, but the measured cut-off lies well under the 20000 that a full-band file
    // exceeds in FileAnalyzerTest.
    EXPECT_GT(transcode.result, 14000);
    EXPECT_LT(transcode.result, 17500);
    EXPECT_GT(transcode.actualLength, 0);
    EXPECT_TRUE(transcode.silenceLog.isEmpty());

    const AnalysisOutcome &silence = outcomes[QStringLiteral("silence")];
    EXPECT_NEAR(silence.maxSilence, 12.0, 0.3);
    EXPECT_TRUE(silence.silenceLog.startsWith(qvtest::fixture(QStringLiteral("silence_gap.flac")) + QLatin1Char('\t')));
    // The worker ends each report with a line break, so one gap gives exactly one "\r\n", at the
    // very end.
    EXPECT_TRUE(silence.silenceLog.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(silence.silenceLog.count(QStringLiteral("\r\n")), 1);

    EXPECT_GT(outcomes[QStringLiteral("clipped")].clippingCount, 0);
}

// The image job draws the file's cached cut-off: missing from the row, it is measured on the
// worker and stored through the UI thread.
TEST_F(FileAnalyzerThreadTest, ImageJobsWriteTheirImagesAndStoreTheCutoff)
{
    // Works on a copy in the scratch directory, so the row and the stored cut-off belong to a path
    // of this test's own.
    const QString audio = dir.copyIn(qvtest::fixture(QStringLiteral("transcode_128_to_320.mp3")));
    addRow(audio, 320);
    struct Case {
        bool unified;
        QString audio;
        int images;
        bool overlay;
    };
    // An image count of -1 stands for audio that cannot be opened; neither an image nor an overlay
    // file may then appear.
    const Case cases[] = {
        {false, audio, 1, true},
        {true, audio, 1, false}, // merged into the image
        {false, dir.file(QStringLiteral("none.mp3")), -1, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // A new name for each case (img0.png, img1.png, img2.png) keeps the existence checks from
        // finding an earlier case's files.
        const QString image = dir.file(QStringLiteral("img%1.png").arg(n++));
        std::atomic<int> progressCalls{0};
        bool progressOffUi = false;
        auto manager = imageManager(
            [&](std::int64_t, std::int64_t) {
                ++progressCalls;
                progressOffUi |= !onUiThread();
            },
            c.unified);
        int result = 99;
        bool done = false;
        // The image path serves as the job's id and, as third argument, as the place to write to.
        manager->execute(image, c.audio, image, 0, nullptr, [&](TManagedThread *sender) {
            result = static_cast<TSaveSpectogramThread *>(sender)->result();
            done = true;
        });
        ASSERT_TRUE(qvtest::spinUntil([&] { return done; }, std::chrono::seconds(60)));
        EXPECT_EQ(result, c.images);
        EXPECT_EQ(QFileInfo::exists(image), c.images > 0);
        EXPECT_EQ(QFileInfo::exists(OverlayFileName(image)), c.overlay);
        EXPECT_FALSE(progressOffUi);
        if (c.images > 0) {
            EXPECT_GT(progressCalls, 0);
        }
    }
    const int stored = dmSqlite->GetTriggerFrequency(audio);
    EXPECT_GT(stored, 14000);
    EXPECT_LT(stored, 17500);
}

// A cancelled manager stops its running jobs at their next frame and drops their completions;
// a freed one is never called again, neither by an end nor by a progress report. Each manager
// is stopped from its job's first progress report, so the job is surely running then.
TEST_F(FileAnalyzerThreadTest, CancelAndFreeStopRunningJobs)
{
    const QString longFile = qvtest::fixture(QStringLiteral("long_5min.mp3"));
    for (const bool freeIt : {false, true}) {
        SCOPED_TRACE(freeIt ? "freed" : "cancelled");
        const QString image = dir.file(freeIt ? QStringLiteral("freed.png") : QStringLiteral("cancelled.png"));
        // Declared empty first, because the progress callbacks capture these pointers by reference
        // to stop their own manager.
        TThreadManager::Ptr<ImageManager> images;
        TThreadManager::Ptr<AnalysisManager> analyses;
        int imageCalls = 0;
        int imageCallsAfterStop = 0;
        bool analysisStopped = false;
        // Called from inside a progress callback, so in the freed round the manager is deleted
        // while it is still reporting.
        const auto stop = [&](auto &manager) {
            if (freeIt)
                manager.reset();
            else
                manager->cancel();
        };
        images = imageManager([&](std::int64_t p, std::int64_t) {
            // A negative position is the end marker, not progress, so it must not count as a call
            // after the stop.
            if (p < 0)
                return;
            // The count is raised before stop() and nothing captured is used after it, as freeing
            // the manager may free this callback too.
            if (++imageCalls == 1)
                stop(images);
            else
                ++imageCallsAfterStop;
        });
        analyses = TThreadManager::Ptr<AnalysisManager>(new AnalysisManager(
            alive, 1,
            [&](std::int64_t p, std::int64_t) {
                if (p >= 0 && !analysisStopped) {
                    analysisStopped = true;
                    stop(analyses);
                }
            },
            TManagerEvent{}, true, 0, 0));
        bool completed = false;
        images->execute(image, longFile, image, 0, nullptr, [&](TManagedThread *) { completed = true; });
        analyses->execute(longFile, longFile, QString(), 320, nullptr, [&](TManagedThread *) { completed = true; });

        ASSERT_TRUE(qvtest::spinUntil([&] { return imageCalls > 0 && analysisStopped; }));
        // Checked before the expectations below, because a worker still alive could yet complete
        // or write its image.
        ASSERT_TRUE(qvtest::spinUntil([&] { return *alive == 0; }, std::chrono::seconds(10)));
        EXPECT_FALSE(completed);
        EXPECT_FALSE(QFileInfo::exists(image));
        // In the freed round both pointers are null, so the queues can be asked in the cancelled
        // round alone. There, progress reports after the stop are counted but not judged.
        if (freeIt) {
            EXPECT_EQ(imageCallsAfterStop, 0);
        } else {
            EXPECT_EQ(images->QueueCount(), 0);
            EXPECT_EQ(analyses->QueueCount(), 0);
        }
    }
}

TEST_F(FileAnalyzerThreadTest, UnlinkedImageJobsReportNoProgressButStillComplete)
{
    const QString file = qvtest::fixture(QStringLiteral("long_5min.mp3"));
    // Limits the image to the first 120 s of the 300 s song, counted in minutes as in
    // FileAnalyzerTest, where 4 gives 240 s.
    Settings->MaxSongLenSpectrum = 2;
    std::atomic<int> progressCalls{0};
    auto manager = TThreadManager::Ptr<ImageManager>(new ImageManager(
        alive, 1, [&](std::int64_t, std::int64_t) { ++progressCalls; }, 0, 320, false));
    int completed = 0;
    for (const QString &name : {QStringLiteral("first.png"), QStringLiteral("queued.png")})
        manager->execute(name, file, dir.file(name), 0, nullptr, [&](TManagedThread *sender) {
            EXPECT_EQ(static_cast<TSaveSpectogramThread *>(sender)->result(), 1);
            EXPECT_TRUE(static_cast<TSaveSpectogramThread *>(sender)->isDisconnected());
            ++completed;
        });
    // The first report proves that a job is running, so the unlink below meets a live worker.
    ASSERT_TRUE(qvtest::spinUntil([&] { return progressCalls > 0; }));
    manager->UnlinkRunningThreads();
    // Read right after the unlink, before events are handled again, so any later report shows as a
    // difference.
    const int callsAtUnlink = progressCalls;
    ASSERT_TRUE(qvtest::spinUntil([&] { return completed == 2; }, std::chrono::seconds(60)));
    // Both jobs have ended by now, so this also proves that the second one, started after the
    // first, reported nothing.
    EXPECT_EQ(progressCalls, callsAtUnlink);
}
