// The cache cleaner on a real folder: size rule, limit 0, what it leaves alone, cancel.
#include "engine/uCleanupDir.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

constexpr int FileCount = 15;
constexpr int FileBytes = 2048; // counts 3 KB

// Fifteen files, one minute apart (c00 oldest), plus a hidden file and a subfolder's file.
class CleanupDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < FileCount; ++i)
            write(name(i), base.addSecs(60 * i));
        write(QStringLiteral(".hidden"), base.addDays(-30));
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        write(QStringLiteral("sub/old.png"), base.addDays(-30));
    }
    static QString name(int i) { return QStringLiteral("c%1.png").arg(i, 2, 10, QLatin1Char('0')); }
    void write(const QString &file, const QDateTime &time)
    {
        QFile f(dir.file(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(FileBytes, 'x'));
        ASSERT_TRUE(f.flush()); // a write still buffered at close would stamp the file anew
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QSet<QString> remaining() const
    {
        const QStringList list = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        return QSet<QString>(list.begin(), list.end());
    }
    QSet<QString> newest(int count) const
    {
        QSet<QString> set{QStringLiteral(".hidden")};
        for (int i = FileCount - count; i < FileCount; ++i)
            set.insert(name(i));
        return set;
    }
    void runToEnd(TCleanUpDir &cleaner)
    {
        cleaner.run();
        ASSERT_TRUE(qvtest::spinUntil([&] { return !cleaner.Running(); }));
    }

    qvtest::ScratchDir dir;
};

} // namespace

TEST(CleanupDirSize, WholeKilobytesCountOneMore)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 1}, {1, 1}, {1024, 2}, {1025, 2}, {2048, 3}, {1536, 2}};
    for (const auto &[bytes, kb] : cases)
        EXPECT_EQ(TCleanUpDir::FileSizeKB(bytes), kb) << bytes;
}

TEST_F(CleanupDirTest, SizeRuleDeletesOldestFirstAndKeepsTheTenNewest)
{
    const std::pair<std::int64_t, int> cases[] = {
        {1000, FileCount}, // above the total of 45 KB: nothing goes
        {36, 12},          // 45 -> 36 KB: the three oldest go
        {1, 10},           // far below: the ten newest always stay
    };
    for (const auto &[limit, kept] : cases) {
        SCOPED_TRACE(limit);
        TCleanUpDir cleaner(dir.path(), limit);
        runToEnd(cleaner);
        EXPECT_EQ(remaining(), newest(kept));
    }
}

TEST_F(CleanupDirTest, LimitZeroEmptiesTheFolderButNotItsSubfoldersOrHiddenFiles)
{
    TCleanUpDir cleaner(dir.path() + QLatin1Char('/'), 0);
    runToEnd(cleaner);
    EXPECT_EQ(remaining(), QSet<QString>{QStringLiteral(".hidden")});
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("sub/old.png"))));
}

TEST_F(CleanupDirTest, CancelledRunDeletesNothing)
{
    auto cleaner = std::make_unique<TCleanUpDir>(dir.path(), 0);
    cleaner->run();
    cleaner->cancel();
    EXPECT_FALSE(cleaner->Running());
    cleaner.reset(); // a listing that ends later must not reach the freed cleaner
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(remaining(), newest(FileCount));
}

TEST_F(CleanupDirTest, FreeOnTerminateCleanerDeletesItself)
{
    auto *cleaner = new TCleanUpDir(dir.path(), 0);
    cleaner->setFreeOnTerminate(true);
    cleaner->run();
    ASSERT_TRUE(qvtest::spinUntil([&] { return remaining().size() == 1; }));
}
