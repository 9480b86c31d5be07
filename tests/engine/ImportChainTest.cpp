// The import's conveyor on a real database: rows and tag jobs from a listing, analysis jobs from
// tag records, verdicts, the silence report and spectrogram jobs from analyses; and the two
// change-detection decisions.
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "platform/base/uExceptions.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uSqlite.h"
#include "engine/uImportChain.h"
#include "engine/uImportDecisions.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Builds an entry as a folder scan would deliver it. Size and date are free values and need not
// match the file on disk.
IFileInfo listed(const QString &path, std::int64_t size = 100, double date = 45000.5)
{
    auto entry = std::make_shared<TFileInfo>();
    entry->setFilename(path);
    entry->setName(QFileInfo(path).fileName());
    entry->setSize(size);
    entry->setDate(date);
    entry->setExistingStatus(1);
    return entry;
}

// Stands in for the result of a tag job. The bitrate given here is the file's claim, against which
// the analysis is judged later.
IMusicFileInfo tagRecord(const QString &path, int bitrate, bool vbr = false, int sampleRate = 44100)
{
    auto record = std::make_shared<TMusicFileInfo>();
    record->setFilename(path);
    record->setName(QFileInfo(path).fileName());
    record->setBitrate(bitrate);
    record->setIsVBR(vbr);
    record->setSampleRate(sampleRate);
    return record;
}

// Returns nothing because ASSERT_TRUE can only be used in a void function. A failure here leaves
// this helper but not the test that called it. The file is closed, and so flushed, when the object
// goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The tests play the part of the workers: the sinks only collect the jobs, and each test calls
// OnTagInfoDone and OnFQCalculated itself, in the order it wants to examine. The sinks capture the
// fixture, so a chain must not outlive it.
class ImportChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
    }
    // The global pointer is cleared before the fixture's members are destroyed, so it never points
    // to a deleted settings object.
    void TearDown() override { Settings = nullptr; }

    // The tests that do not walk a listing in slices read the rows right after the call: a
    // slow run (sanitizers, a loaded machine) must not leave entries for a later slice.
    static constexpr int kWholeListingInOneSlice = 60'000;
    std::unique_ptr<TImportChain> chain(TAutoCalcSpectrum mode = TAutoCalcSpectrum::acOff,
                                        TOnShouldProcessFileEvent shouldProcess = nullptr,
                                        TOnShouldAnalyzeFileEvent shouldAnalyze = nullptr,
                                        int sliceMs = kWholeListingInOneSlice)
    {
        // A callback that is not given is replaced by one that accepts every file, so a test names
        // only the decision it is about.
        if (!shouldProcess)
            shouldProcess = [](const QString &, double, std::int64_t) { return true; };
        if (!shouldAnalyze)
            shouldAnalyze = [](const QString &) { return true; };
        // The sinks are filled by position: tag job, analysis job, image job, silence text,
        // storage failure, end of the walk. A change of the order in TSinks has to be repeated
        // here.
        TImportChain::TSinks sinks{[this](const TImportJob &j) { tagJobs.push_back(j); },
                                   [this](const TImportJob &j) { analysisJobs.push_back(j); },
                                   [this](const TImportJob &j) { imageJobs.push_back(j); },
                                   [this](const QString &text) {
                                       // Lets a test act out a report that cannot be written, from
                                       // inside the sink as the chain would meet it.
                                       if (failSilenceLog)
                                           throw EQvError("disk full");
                                       silences << text;
                                   },
                                   [this](const QString &reason) { storeFailures << reason; },
                                   [this] { tagJobsWhenWalked.push_back(tagJobs.size()); }};
        return std::make_unique<TImportChain>(sinks, mode, shouldProcess, shouldAnalyze, sliceMs);
    }
    // The result is empty when the catalogue has no row for the path, which is why tests use it as
    // a condition.
    IMusicFileInfo row(const QString &path) { return db.db().GetAFileInfoByFilename(path); }

    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir dir;
    std::vector<TImportJob> tagJobs, analysisJobs, imageJobs;
    // Holds the number of tag jobs at each end-of-walk call, so it shows both how often the call
    // came and whether all jobs were out by then.
    std::vector<std::size_t> tagJobsWhenWalked;
    QStringList silences;
    QStringList storeFailures;
    bool failSilenceLog = false;
};

TEST_F(ImportChainTest, ListingMakesOneRowAndTagJobPerAudioFileInReverseOrder)
{
    const QString a = dir.file("a.mp3"), b = dir.file("b.flac");
    writeFile(a, "x");
    writeFile(b, "y");
    std::vector<IFileInfo> files{listed(a), listed(dir.file("list.M3U")), listed(dir.file("notes.txt")), listed(b)};
    // The copy keeps the first entries alive. Without it a new record could be given the address
    // of a freed entry, and the pointer comparisons at the end would prove nothing.
    const std::vector<IFileInfo> original = files;
    auto c = chain();
    c->ProcessScannedFiles(files, dir.path() + "/");

    ASSERT_EQ(tagJobs.size(), 2u);
    // The walk goes from the last entry to the first, so b, listed last, gets the first job.
    EXPECT_EQ(tagJobs[0].id, b);
    EXPECT_EQ(tagJobs[1].id, a);
    EXPECT_EQ(tagJobs[1].param, a);
    EXPECT_EQ(c->pendingCount(), 2);
    ASSERT_EQ(db.db().read().size(), 2u);
    EXPECT_TRUE(row(a));
    // The playlist stays untouched, the text file is gone, audio entries became records.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(files[0], original[0]);
    EXPECT_EQ(files[0]->filename(), a);
    EXPECT_EQ(files[1], original[1]);
    // Removing the text file moved b from index 3 to index 2, hence the different indexes.
    EXPECT_NE(files[2], original[3]);
}

TEST_F(ImportChainTest, AFailingEntryDoesNotEndTheWalk)
{
    std::vector<IFileInfo> files;
    // The failing file stands in the middle, so whichever way the walk goes there is an entry
    // still to come after the exception.
    for (const char *name : {"a.mp3", "bad.mp3", "c.mp3"}) {
        writeFile(dir.file(name), "x");
        files.push_back(listed(dir.file(name)));
    }
    auto c = chain(TAutoCalcSpectrum::acOff, [](const QString &name, double, std::int64_t) {
        if (name.endsWith("bad.mp3"))
            throw EQvError("database is locked");
        return true;
    });
    c->ProcessScannedFiles(files, dir.path() + "/");
    // The entry that failed is not counted as pending; only the two others are.
    EXPECT_EQ(c->pendingCount(), 2);
    EXPECT_TRUE(row(dir.file("a.mp3")));
    EXPECT_TRUE(row(dir.file("c.mp3")));
    EXPECT_FALSE(row(dir.file("bad.mp3")));
}

// A catalogue that cannot grow (SQLite answers "database or disk is full"): the walk stops at the
// failing row, the run is told once from a later turn of the event loop, what the chain says it
// stored is what the catalogue holds, and later completions store nothing.
TEST_F(ImportChainTest, ACatalogueThatCannotGrowStopsTheChainAtOnce)
{
    // Many rows with names of more than 120 characters need far more room than the few pages the
    // limit below leaves.
    constexpr int Files = 300;
    std::vector<IFileInfo> files;
    for (int i = 0; i < Files; ++i) {
        const QString name = dir.file(QString("%1-%2.mp3").arg(i, 3, 10, QChar('0')).arg(QString(120, QChar('n'))));
        writeFile(name, "x");
        files.push_back(listed(name));
    }
    auto c = chain();
    TSqliteQuery pages(db.db().Connection(), "PRAGMA page_count");
    ASSERT_TRUE(pages.next());
    // The limit is the present size plus four pages, so the first rows still fit and the failure
    // comes during the walk and not at its start.
    db.db().Connection().execute(QString("PRAGMA max_page_count = %1").arg(pages.asInteger(0) + 4));
    pages.close();
    c->ProcessScannedFiles(files, dir.path() + "/");

    EXPECT_TRUE(c->storeFailure().contains("full")) << c->storeFailure().toStdString();
    EXPECT_LT(int(tagJobs.size()), Files);
    EXPECT_TRUE(storeFailures.isEmpty()); // not from inside the walk
    // The message is delivered by the event loop, which has not run since the walk; spinning lets
    // it through.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !storeFailures.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(storeFailures, QStringList{c->storeFailure()});
    EXPECT_FALSE(c->HasPendingEntries());
    const int stored = int(db.db().read().size());
    // Rows lost with the failing transaction must not be counted as stored, so the chain's own
    // figure is held against the catalogue.
    EXPECT_EQ(c->storedFiles(), stored);

    // The limit is lifted first, so that a write would succeed if the chain tried one. That
    // nothing changes afterwards is then the chain's own refusal and not SQLite's.
    db.db().Connection().execute("PRAGMA max_page_count = 1000000");
    c->OnTagInfoDone(tagRecord(tagJobs.front().id, 320));
    EXPECT_EQ(int(db.db().read().size()), stored);
    EXPECT_TRUE(analysisJobs.empty());
}

TEST_F(ImportChainTest, LongListingIsWalkedInSlicesInOrderAndACancelDropsTheRest)
{
    // Two listings are prepared: s0 to s3 are walked to the end, t0 to t3 are cut off after the
    // first slice.
    std::vector<IFileInfo> files, more;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names << dir.file(QString("s%1.mp3").arg(i));
        writeFile(names.back(), "x");
        files.push_back(listed(names.back()));
        writeFile(dir.file(QString("t%1.mp3").arg(i)), "x");
        more.push_back(listed(dir.file(QString("t%1.mp3").arg(i))));
    }
    // A slice of no time still walks one entry, then lets the event loop run.
    auto c = chain(TAutoCalcSpectrum::acOff, nullptr, nullptr, 0);
    c->ProcessScannedFiles(files, dir.path() + "/");
    // One entry was handled inside the call itself; the other three need turns of the event loop.
    EXPECT_EQ(tagJobs.size(), 1u);
    EXPECT_TRUE(c->HasPendingEntries());
    ASSERT_TRUE(qvtest::spinUntil([&] { return !c->HasPendingEntries(); }));
    ASSERT_EQ(tagJobs.size(), 4u);
    // The order stays reversed across slices: job 0 belongs to s3 and job 3 to s0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tagJobs[size_t(i)].id, names[3 - i]);
    EXPECT_EQ(c->pendingCount(), 4);
    // Told once, when the last entry has its job, so that a count taken then is complete.
    EXPECT_EQ(tagJobsWhenWalked, std::vector<std::size_t>{4});

    // The call walks t3 at once, and the drop right after it removes t2, t1 and t0 before the
    // event loop can run.
    c->ProcessScannedFiles(more, dir.path() + "/");
    c->DropPendingEntries();
    EXPECT_FALSE(c->HasPendingEntries());
    // The condition is never true, so this simply runs the event loop for 50 ms, enough for a
    // slice left behind by mistake to show itself.
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    // Four files from the first listing and t3 from the second: dropping entries does not take
    // back jobs already handed out.
    EXPECT_EQ(c->pendingCount(), 5);
    EXPECT_TRUE(row(dir.file("t3.mp3")));
    EXPECT_FALSE(row(dir.file("t2.mp3")));
}

TEST_F(ImportChainTest, ListingRowsShareOneTransactionAndLeaveAnEnclosingOneOpen)
{
    std::vector<IFileInfo> files;
    for (const char *name : {"a.mp3", "b.mp3"}) {
        writeFile(dir.file(name), "x");
        files.push_back(listed(dir.file(name)));
    }
    TSqliteConnection &connection = db.db().Connection();
    // Inside the caller's transaction the rows are the caller's to commit or roll back.
    std::vector<IFileInfo> first = files;
    // The first run works on a copy of the list, because the walk replaces entries in place and
    // the second run needs them as they were listed.
    connection.startTransaction();
    chain()->ProcessScannedFiles(first, dir.path() + "/");
    EXPECT_TRUE(connection.inTransaction());
    // Had the walk committed on its own, the rollback would find nothing to undo and the row would
    // still be there.
    connection.rollback();
    EXPECT_FALSE(row(dir.file("a.mp3")));
    // On its own, the walk commits its rows and leaves no transaction behind.
    chain()->ProcessScannedFiles(files, dir.path() + "/");
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_TRUE(row(dir.file("a.mp3")));
    EXPECT_TRUE(row(dir.file("b.mp3")));
}

TEST_F(ImportChainTest, TagRecordIsStoredAndQueuesTheAnalysisWithItsClaim)
{
    const QString a = dir.file("a.mp3"), b = dir.file("b.mp3");
    writeFile(a, "x");
    writeFile(b, "y");
    std::vector<IFileInfo> files{listed(a), listed(b)};
    // The analysis is wanted for a only, so the two jobs differ in their mark.
    auto c = chain(TAutoCalcSpectrum::acOff, nullptr, [&](const QString &name) { return name == a; });
    c->ProcessScannedFiles(files, dir.path() + "/");
    auto tags = tagRecord(a, 320);
    tags->setArtist("Someone");
    c->OnTagInfoDone(tags);
    c->OnTagInfoDone(tagRecord(b, 128));
    // An empty record must be ignored: it adds no third job below.
    c->OnTagInfoDone(nullptr);

    EXPECT_EQ(row(a)->artist(), "Someone");
    ASSERT_EQ(analysisJobs.size(), 2u);
    EXPECT_EQ(analysisJobs[0].id, a);
    EXPECT_EQ(analysisJobs[0].param2, "");
    EXPECT_EQ(analysisJobs[0].integerParam, 320);
    // A file whose analysis is not wanted still gets a job, marked "X". It is passed on along the
    // same path instead of dropping out of the chain.
    EXPECT_EQ(analysisJobs[1].param2, "X");
}

// The stored estimate is the shared verdict's, -1 when nothing was measured; a skipped or
// unknown analysis writes nothing.
TEST_F(ImportChainTest, AnalysisStoresTheVerdict)
{
    // The claim and the variable-bitrate flag arrive with the tag record, the cutoff with the
    // analysis; a cutoff of -1 means that nothing was measured.
    struct Case {
        const char *name;
        int claim;
        bool vbr;
        int cutoff;
        bool skipped;
    };
    const Case cases[] = {
        {"genuine.mp3", 320, false, 20500, false}, {"transcode.mp3", 320, false, 16000, false},
        {"vbr.mp3", 192, true, 19000, false},      {"failed.mp3", 320, false, -1, false},
        {"zero.mp3", 0, false, 16000, false},      {"skipped.mp3", 320, false, 16000, true},
    };
    std::vector<IFileInfo> files;
    for (const Case &k : cases) {
        writeFile(dir.file(k.name), "x");
        files.push_back(listed(dir.file(k.name)));
    }
    auto c = chain();
    c->ProcessScannedFiles(files, dir.path() + "/");
    // The tag records have to come before the analyses: the claim that the verdict needs is known
    // to the chain only from them.
    for (const Case &k : cases)
        c->OnTagInfoDone(tagRecord(dir.file(k.name), k.claim, k.vbr));
    for (const Case &k : cases) {
        TAnalysisOutcome o;
        o.skipped = k.skipped;
        o.frequency = k.cutoff;
        // Lengths are fractions of a day, so this is 30 seconds.
        o.actualLength = 30.0 / 86400;
        o.hasHole = true;
        c->OnFQCalculated(dir.file(k.name), o);
    }
    // Failed and skipped analyses must end a file's journey too, or the chain would go on counting
    // them as in flight.
    EXPECT_EQ(c->InFlightCount(), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const IMusicFileInfo r = row(dir.file(k.name));
        // The outcome carried a cutoff of 16000 and a hole, yet the columns still show the zeros
        // of a new row.
        if (k.skipped) {
            EXPECT_EQ(r->maxfq(), 0);
            EXPECT_EQ(r->storedEstimatedBitrate(), 0);
            continue;
        }
        // The sample rate is the default of tagRecord, so the verdict is asked with the same input
        // as the chain had.
        const int expected = judgeBitrate(k.cutoff, k.claim, k.vbr, 44100, settings->AggressiveMode()).estimate;
        EXPECT_EQ(r->storedEstimatedBitrate(), k.cutoff < 1 ? -1 : expected);
        EXPECT_EQ(r->maxfq(), k.cutoff);
        EXPECT_TRUE(r->hasHole());
    }
    // The loop takes its expectation from the function the chain relies on and would not notice a
    // wrong verdict. These two lines pin the outcome itself: at a claim of 320, a cutoff of 16000
    // falls below it and 20500 reaches it.
    EXPECT_FALSE(row(dir.file("transcode.mp3"))->storedEstimatedBitrate() >= 320);
    EXPECT_EQ(row(dir.file("genuine.mp3"))->storedEstimatedBitrate(), 320);

    // A second completion of the same file is unknown now and writes nothing.
    TAnalysisOutcome again;
    again.frequency = 5000;
    c->OnFQCalculated(dir.file("genuine.mp3"), again);
    EXPECT_EQ(row(dir.file("genuine.mp3"))->maxfq(), 20500);
}

TEST_F(ImportChainTest, SpectrogramJobsFollowTheSetting)
{
    struct Case {
        TAutoCalcSpectrum mode;
        int cutoff; // 20500: estimate at the claim; 16000: below; -1: not measured
        bool image;
    };
    using enum TAutoCalcSpectrum;
    // In acFake mode an image is wanted when the estimate is below the claim, and also when there
    // was no measurement to clear the file.
    const Case cases[] = {
        {acOff, 16000, false}, {acFake, 20500, false}, {acFake, 16000, true}, {acFake, -1, true}, {acAll, 20500, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.mode) << " " << k.cutoff);
        // The sinks append to the fixture's lists, so the images of the case before have to go.
        // The same file is imported again in every case.
        imageJobs.clear();
        const QString file = dir.file("song.mp3");
        writeFile(file, "x");
        std::vector<IFileInfo> files{listed(file)};
        auto c = chain(k.mode);
        c->ProcessScannedFiles(files, dir.path() + "/");
        c->OnTagInfoDone(tagRecord(file, 320));
        TAnalysisOutcome o;
        o.frequency = k.cutoff;
        c->OnFQCalculated(file, o);
        ASSERT_EQ(imageJobs.size(), k.image ? 1u : 0u);
        if (k.image) {
            // Without a content digest the image is named by the digest of the file name.
            const QString md5 = TImportChain::NameDigest(file);
            EXPECT_EQ(imageJobs[0].id, file);
            EXPECT_EQ(imageJobs[0].param2, GetAppDataFolder() + "Spec/" + md5 + ".png");
            // The digest is stored in the row as well, so that the image can be found again from
            // the catalogue.
            EXPECT_EQ(row(file)->md5(), md5);
        }
    }
}

TEST_F(ImportChainTest, SilencesOfMeasuredAnalysesReachTheReport)
{
    const QString ok = dir.file("ok.flac"), failed = dir.file("failed.flac"), unwritable = dir.file("u.flac");
    std::vector<IFileInfo> files;
    for (const QString &f : {ok, failed, unwritable}) {
        writeFile(f, "x");
        files.push_back(listed(f));
    }
    auto c = chain();
    c->ProcessScannedFiles(files, dir.path() + "/");
    for (const QString &f : {ok, failed, unwritable})
        c->OnTagInfoDone(tagRecord(f, 900));
    TAnalysisOutcome o;
    o.frequency = 20000;
    // All three completions carry this same text, so whether it reaches the report depends on the
    // frequency alone.
    o.silenceText = ok + "\t10.00\t12.00\r\n";
    c->OnFQCalculated(ok, o);
    // With -1 the analysis measured nothing, and its silence text is held back; the list keeps its
    // single entry.
    o.frequency = -1;
    c->OnFQCalculated(failed, o);
    EXPECT_EQ(silences, QStringList{o.silenceText});

    // A report that cannot be written costs no stored result.
    failSilenceLog = true;
    // The frequency must be a measured one again, otherwise the sink would not be called and could
    // not throw.
    o.frequency = 20000;
    c->OnFQCalculated(unwritable, o);
    EXPECT_EQ(row(unwritable)->maxfq(), 20000);
}

// A re-import whose analysis is skipped must not lose what the last analysis stored.
TEST_F(ImportChainTest, ReimportKeepsTheAnalysisColumns)
{
    const QString file = dir.file("a.mp3");
    writeFile(file, "x");
    {
        // The first import has a scope of its own, so its chain is gone before the second one
        // starts.
        std::vector<IFileInfo> files{listed(file)};
        auto c = chain();
        c->ProcessScannedFiles(files, dir.path() + "/");
        c->OnTagInfoDone(tagRecord(file, 320));
        TAnalysisOutcome o;
        // The values are all different from those of a new row, so a column that was reset would
        // be seen below.
        o.frequency = 16000;
        o.actualLength = 0.25;
        o.maxSilenceSec = 3;
        o.clippingCount = 7;
        o.bps = 16;
        o.hasHole = true;
        c->OnFQCalculated(file, o);
    }
    const IMusicFileInfo before = row(file);
    std::vector<IFileInfo> files{listed(file)};
    auto c = chain(TAutoCalcSpectrum::acOff, nullptr, [](const QString &) { return false; });
    c->ProcessScannedFiles(files, dir.path() + "/");
    // Listing and tag record write to the row again, and this is where the analysis columns could
    // be lost. The skipped outcome that follows must not clear them either.
    c->OnTagInfoDone(tagRecord(file, 320));
    TAnalysisOutcome skipped;
    skipped.skipped = true;
    c->OnFQCalculated(file, skipped);

    const IMusicFileInfo after = row(file);
    EXPECT_TRUE(after->hasHole());
    EXPECT_DOUBLE_EQ(after->ActualDurationEx(), 0.25);
    EXPECT_EQ(after->maxfq(), 16000);
    EXPECT_EQ(after->storedEstimatedBitrate(), before->storedEstimatedBitrate());
    EXPECT_EQ(after->ClippingCount(), 7);
    EXPECT_DOUBLE_EQ(after->maxSilenceSec(), 3);
}

// Adds a decisions object to the chain's fixture, whose database and settings it reads. The tests
// call it directly, without a chain.
class ImportDecisionsTest : public ImportChainTest {
protected:
    // A row for the file as an earlier import left it.
    void storeRow(const QString &file, double date, std::int64_t size, const QString &md5, bool analysed)
    {
        auto r = tagRecord(file, 320);
        r->setDate(date);
        r->setSize(size);
        r->setMd5(md5);
        db.db().importFile(r);
        // Only this second step makes the row count as analysed; without it the file is known but
        // its analysis is still owed.
        if (analysed)
            db.db().updateFrequencyAndActualLength(file, 20000, 320, 0.1, 0, 0, 0, 16, false);
    }
    void options(bool md5, bool timestampAndSize)
    {
        settings->compareMD5Checksum = md5;
        settings->compareTimestampAndSize = timestampAndSize;
    }
    TImportDecisions decisions;
};

TEST_F(ImportDecisionsTest, MasksIncludeAndExclude)
{
    struct Case {
        const char *include, *exclude, *name;
        bool imported;
    };
    const Case cases[] = {{"", "", "/m/a.mp3", true},
                          {"*.mp3", "", "/m/a.MP3", true},
                          {"*.mp3;*.flac", "", "/m/a.ogg", false},
                          {"", "*live*", "/m/live one.mp3", false},
                          {"*.mp3", "*/a*", "/m/a.mp3", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        decisions.Reset(false, k.include, k.exclude);
        EXPECT_EQ(decisions.ShouldProcessFile(k.name, 1, 1), k.imported);
    }
}

TEST_F(ImportDecisionsTest, TimestampAndSize)
{
    const QString file = dir.file("a.mp3");
    const QString fresh = dir.file("new.mp3");
    const QString pending = dir.file("pending.mp3");
    storeRow(file, 45000.5, 1000, "", true);
    storeRow(pending, 45000.5, 1000, "", false);
    struct Case {
        QString name;
        double date;
        std::int64_t size;
        bool imported;
    };
    // Only a later date or a larger size counts as a change: 45000.4 with 999 bytes is passed
    // over, 1001 bytes or 45000.6 is imported. A file without a row, or with a row not yet
    // analysed, is always imported.
    const Case cases[] = {{file, 45000.5, 1000, false}, {file, 45000.4, 999, false},  {file, 45000.5, 1001, true},
                          {file, 45000.6, 1000, true},  {fresh, 45000.5, 1000, true}, {pending, 45000.5, 1000, true}};
    options(false, true);
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.name.toStdString() << " " << k.date << " " << k.size);
        decisions.Reset(false, "", "");
        EXPECT_EQ(decisions.ShouldProcessFile(k.name, k.date, k.size), k.imported);
        decisions.Reset(true, "", ""); // a run that refreshes all looks at nothing
        EXPECT_TRUE(decisions.ShouldProcessFile(k.name, k.date, k.size));
    }
    // With MD5 on as well, time stamp and size are not looked at.
    options(true, true);
    decisions.Reset(false, "", "");
    EXPECT_TRUE(decisions.ShouldProcessFile(file, 45000.5, 1000));
}

TEST_F(ImportDecisionsTest, CallersStoredFactsReplaceTheDatabase)
{
    const QString file = dir.file("a.mp3");
    storeRow(file, 45000.5, 1000, "", true);
    options(false, true);
    // These facts differ from the row on purpose: their date is 45001, the row's 45000.5.
    auto facts = std::make_shared<TShortFileInfo>();
    facts->setFiledate(45001);
    facts->setFilesize(1000);
    facts->setIsAnalyzed(true);
    decisions.Reset(false, "", "");
    // The dictionary is keyed by the upper-cased path, so a lookup does not depend on the case of
    // the name.
    decisions.SetExistingFiles({{LinguisticUpper(dir.file("other.mp3")), facts}});
    // Not in the caller's dictionary: new, whatever the row says.
    EXPECT_TRUE(decisions.ShouldProcessFile(file, 45000.5, 1000));
    decisions.SetExistingFiles({{LinguisticUpper(file), facts}});
    // 45000.9 lies between the two dates. Against the row the file would be newer and imported;
    // against the caller's 45001 it is not, which shows which one was used.
    EXPECT_FALSE(decisions.ShouldProcessFile(file, 45000.9, 1000));
}

// The digest is compared with the row as it stood at listing time, although the tag job
// stores the file's new digest before the analysis decision is asked.
TEST_F(ImportDecisionsTest, Md5ComparesTheFactsOfListingTime)
{
    const QString same = dir.file("same.mp3"), changed = dir.file("changed.mp3"), blank = dir.file("blank.mp3");
    for (const QString &f : {same, changed, blank})
        writeFile(f, "old content");
    // All three files have the same content at this point, so one digest serves for the rows of
    // same and changed.
    const QString oldDigest = GetFileMD5(same);
    storeRow(same, 1, 1, oldDigest, true);
    storeRow(changed, 1, 1, oldDigest, true);
    storeRow(blank, 1, 1, "", true);
    options(true, false);
    decisions.Reset(false, "", "");
    // This call also notes the stored digest for the later decision, so it has to come before the
    // files change. Even the unchanged file passes, since with MD5 on the choice is left to
    // ShouldAnalyzeFile.
    for (const QString &f : {same, changed, blank})
        EXPECT_TRUE(decisions.ShouldProcessFile(f, 1, 1));

    writeFile(changed, "re-encoded content");
    // Row and file now agree again. A comparison with the present row would call the file
    // unchanged and skip its analysis.
    db.db().updateMD5(changed, GetFileMD5(changed)); // what the tag job stores

    EXPECT_FALSE(decisions.ShouldAnalyzeFile(same));
    EXPECT_TRUE(decisions.ShouldAnalyzeFile(changed));
    // Without a digest from listing time there is nothing to compare, so a blank one and a file
    // that was never listed are both analysed.
    EXPECT_TRUE(decisions.ShouldAnalyzeFile(blank));
    EXPECT_TRUE(decisions.ShouldAnalyzeFile(dir.file("never-listed.mp3")));

    // A run that refreshes everything analyses the file even though its digest has not changed.
    decisions.Reset(true, "", "");
    EXPECT_TRUE(decisions.ShouldProcessFile(same, 1, 1));
    EXPECT_TRUE(decisions.ShouldAnalyzeFile(same));
}

} // namespace
