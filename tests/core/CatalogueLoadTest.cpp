// Loading the catalogue slice by slice and on a worker: the same records in the same order as a
// plain read, handed to the UI thread as a finished index.
#include "core/dm.h"
#include "core/uCatalogueLoad.h"
#include "core/uFileInfoManager.h"
#include "core/uRecordBlock.h"
#include "tests/core/DbTestSupport.h"

#include <QFile>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

class CatalogueLoad : public ::testing::Test {
protected:
    TdmSqlite &db() { return database_.db(); }

    // Rows 1..count, then every third one deleted, so that the row keys have gaps.
    void fill(int count)
    {
        db().Connection().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO title (filename, Artist, TrackName, bitrate, frequency) "
                           "SELECT printf('/music/artist %d/track %d.mp3', i / 10, i), printf('artist %d', i / 10), "
                           "printf('title %d', i), 320, 19000 FROM n; "
                           "DELETE FROM title WHERE row_id % 3 = 0;")
                .arg(count));
    }

    static QStringList names(const TMusicFileList &records)
    {
        QStringList list;
        for (const IMusicFileInfo &fi : records)
            list.append(fi->filename() + QLatin1Char('|') + fi->artist() + QLatin1Char('|') + fi->title());
        return list;
    }

    // The index a load hands over, or the failure's text.
    std::unique_ptr<TFileInfoManager> load(QString *failureText = nullptr)
    {
        QObject context;
        std::unique_ptr<TFileInfoManager> result;
        bool done = false;
        TCatalogueLoad loader(db(), &context, [&](std::unique_ptr<TFileInfoManager> index, std::exception_ptr failure) {
            done = true;
            result = std::move(index);
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                if (failureText)
                    *failureText = QString::fromUtf8(e.what());
            }
        });
        EXPECT_TRUE(qvtest::spinUntil([&] { return done; }));
        EXPECT_FALSE(loader.running());
        return result;
    }

    qvtest::ScopedDatabase database_;
};

// Slices of every size against the whole read: nothing lost, doubled or reordered at a slice's
// edge, also when the table ends exactly at one.
TEST_F(CatalogueLoad, SlicesGiveTheRowsOfAPlainReadInItsOrder)
{
    fill(300); // 200 rows left
    const QStringList expected = [&] {
        QStringList list;
        TSqliteQuery q = db().NewQuery(QStringLiteral("Select * from title"));
        while (q.next())
            list.append(q.asString(QStringLiteral("filename")) + QLatin1Char('|') + q.asString(QStringLiteral("Artist"))
                        + QLatin1Char('|') + q.asString(QStringLiteral("TrackName")));
        return list;
    }();
    ASSERT_EQ(expected.size(), 200);
    EXPECT_EQ(names(db().read()), expected);
    for (int slice : {1, 7, 100, 200, 1000}) {
        TMusicFileList records;
        TTitleReader reader(db());
        int slices = 0;
        while (reader.readSlice(records, slice))
            ++slices;
        EXPECT_EQ(names(records), expected) << "slice " << slice;
        EXPECT_FALSE(reader.readSlice(records, slice)) << "a finished reader reads nothing more";
        EXPECT_EQ(records.size(), 200u);
        EXPECT_EQ(slices, 200 / slice) << "slice " << slice;
    }
}

// Records read together share their folders' and albums' texts: one kept after the rest are
// gone still reads whole.
TEST_F(CatalogueLoad, ARecordOutlivesTheRecordsReadWithIt)
{
    fill(3000); // 2000 rows left
    IMusicFileInfo kept;
    QString expected;
    {
        TMusicFileList records = db().read();
        ASSERT_EQ(records.size(), 2000u);
        kept = records[1500];
        expected = names({kept}).front();
    }
    EXPECT_EQ(names({kept}).front(), expected);
    EXPECT_EQ(kept->title(), QStringLiteral("title 2251"));
    EXPECT_EQ(kept->Bitrate(), 320);
}

long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A loaded index that is let go gives its records' memory back to the system as it is freed,
// without the heap being trimmed: the resident size falls by what the records' blocks held, and
// they held most of what a reload added. (The first load and release leave the look-ups' freed
// heap, which the next load reuses.)
TEST_F(CatalogueLoad, AReleasedIndexGivesItsMemoryBack)
{
    db().Connection().execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO title (filename, Artist, Album, TrackName, bitrate, frequency) "
        "SELECT printf('/music/some artist %d/an album of theirs %d/%02d - the track called %d.flac', i / 120, i / 12, "
        "i % 12, i), printf('some artist %d', i / 120), printf('an album of theirs %d', i / 12), "
        "printf('the track called %d, live', i), 320, 19000 FROM n"));
    ASSERT_TRUE(load());
    const std::size_t blocksBefore = RecordBlockBytes();
    const long long before = residentBytes();
    std::unique_ptr<TFileInfoManager> index = load();
    ASSERT_TRUE(index);
    ASSERT_EQ(index->allFiles().size(), 100000u);
    const long long loaded = residentBytes();
    const double blocks = double(RecordBlockBytes() - blocksBefore);
    index.reset();
    const long long released = residentBytes();
    const double added = double(loaded - before);
    const double givenBack = double(loaded - released);
    std::printf("the reload added %.1f MB, the records' blocks %.1f MB of it; its release gave back %.1f MB\n",
                added / 1e6, blocks / 1e6, givenBack / 1e6);
    EXPECT_EQ(RecordBlockBytes(), blocksBefore);
    EXPECT_GT(givenBack, 0.95 * blocks);
// The sanitizers' heaps pad every block and keep freed ones aside a while, and their shadow of the
// blocks is resident too: the share holds for the plain program only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_GT(blocks, 0.5 * added);
#endif
}

TEST_F(CatalogueLoad, TheWorkerHandsOverAFinishedIndex)
{
    fill(3 * TCatalogueLoad::SliceRows); // two rows in three are left: several slices
    const std::unique_ptr<TFileInfoManager> index = load();
    ASSERT_TRUE(index);
    EXPECT_EQ(names(index->allFiles()), names(db().read()));
    EXPECT_TRUE(index->GetItem(QStringLiteral("/music/artist 1/track 11.mp3")));
    EXPECT_EQ(index->GetFilesForFolder(QStringLiteral("/music/artist 1"), false).size(), 7u);
}

// What the preparation does to the new index is there when the UI thread takes it over, and it
// ran away from the UI thread.
TEST_F(CatalogueLoad, ThePreparationRunsOnTheWorkerBeforeTheHandOver)
{
    fill(30);
    QObject context;
    std::unique_ptr<TFileInfoManager> result;
    std::thread::id preparedOn;
    TCatalogueLoad loader(
        db(), &context, [&](std::unique_ptr<TFileInfoManager> index, std::exception_ptr) { result = std::move(index); },
        [&](TFileInfoManager &index, const std::atomic<bool> &) {
            preparedOn = std::this_thread::get_id();
            for (const IMusicFileInfo &fi : index.allFiles())
                fi->setIsVisible(fi->filename().endsWith(QLatin1String("1.mp3")));
        });
    ASSERT_TRUE(qvtest::spinUntil([&] { return result != nullptr; }));
    EXPECT_NE(preparedOn, std::this_thread::get_id());
    const TMusicFileList visible = result->GetFilesForFolder(QString(), true);
    EXPECT_EQ(visible.size(), 2u); // track 1 and 11; 21 is deleted
}

TEST_F(CatalogueLoad, AnEmptyTableGivesAnEmptyIndex)
{
    const std::unique_ptr<TFileInfoManager> index = load();
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->allFiles().empty());
}

TEST_F(CatalogueLoad, AFailureReachesTheUiThread)
{
    db().Connection().execute(QStringLiteral("ALTER TABLE title RENAME TO title_gone"));
    QString failure;
    EXPECT_FALSE(load(&failure));
    EXPECT_TRUE(failure.contains(QStringLiteral("no such table"))) << failure.toStdString();
}

TEST_F(CatalogueLoad, ACancelledLoadHandsNothingOver)
{
    fill(3000);
    QObject context;
    bool called = false;
    {
        TCatalogueLoad loader(db(), &context,
                              [&](std::unique_ptr<TFileInfoManager>, std::exception_ptr) { called = true; });
        loader.cancel();
        EXPECT_TRUE(qvtest::spinUntil([&] { return !loader.running(); }));
    }
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}

// A load cancelled while its worker reads and builds records ends its threads and hands nothing
// over.
TEST_F(CatalogueLoad, ALoadCancelledWhileReadingEndsCleanly)
{
    fill(30 * TCatalogueLoad::SliceRows);
    QObject context;
    bool called = false;
    {
        TCatalogueLoad loader(db(), &context,
                              [&](std::unique_ptr<TFileInfoManager>, std::exception_ptr) { called = true; });
        ASSERT_TRUE(qvtest::spinUntil([&] { return loader.rowsRead() > 0 || !loader.running(); }));
        loader.cancel();
        EXPECT_TRUE(qvtest::spinUntil([&] { return !loader.running(); }));
    }
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}

// A load cancelled while it prepares the new index (the close of the window at the end of a
// long load) tells the preparing step, which stops there, and hands nothing over.
TEST_F(CatalogueLoad, ALoadCancelledWhilePreparingStopsThePreparation)
{
    fill(30);
    QObject context;
    bool called = false;
    std::atomic<bool> preparing{false};
    std::atomic<bool> sawTheCancel{false};
    {
        TCatalogueLoad loader(
            db(), &context, [&](std::unique_ptr<TFileInfoManager>, std::exception_ptr) { called = true; },
            [&](TFileInfoManager &, const std::atomic<bool> &cancelled) {
                preparing = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!cancelled && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                sawTheCancel = cancelled.load();
            });
        ASSERT_TRUE(qvtest::spinUntil([&] { return preparing.load(); }));
        loader.cancel();
        EXPECT_TRUE(qvtest::spinUntil([&] { return !loader.running(); }));
    }
    EXPECT_TRUE(sawTheCancel);
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}

} // namespace
