// Records whose rows left the catalogue leave the file index: many of them in slices after the
// turn that asked, a few at once; records removed meanwhile join the running removal, whose
// caller's continuation then runs once, and a cancelled removal never runs it.
#include "core/uFileInfoManager.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uRecordRemoval.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TMusicFileList slice(const TMusicFileList &list, size_t first, size_t last)
{
    return TMusicFileList(list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(last));
}

} // namespace

TEST(RecordRemoval, ManyLeaveTheIndexAfterTheTurnThatAskedAndTheLastContinuationRunsOnce)
{
    constexpr size_t part = TRecordRemoval::AtOnceBelow;
    TMusicFileList all;
    for (size_t i = 0; i < 4 * part; ++i)
        all.push_back(qvtest::makeRecord(QStringLiteral("/m/%1/%2.mp3").arg(i / 12).arg(i)));
    TFileInfoManager index;
    index.load(all);
    TRecordRemoval removal;

    int firstDone = 0;
    int joinedDone = 0;
    removal.start(index, slice(all, 0, 2 * part), [&] { ++firstDone; });
    ASSERT_TRUE(removal.isRunning());
    EXPECT_EQ(index.allFiles().size(), all.size()) << "nothing leaves in the turn that asked";
    removal.start(index, slice(all, 2 * part, 3 * part), [&] { ++joinedDone; });
    ASSERT_TRUE(qvtest::spinUntil([&] { return !removal.isRunning(); }));
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(joinedDone, 1);
    ASSERT_EQ(index.allFiles().size(), part);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(index.GetItem(all[i]->filename()), i < 3 * part ? IMusicFileInfo() : all[i]) << i;
    EXPECT_EQ(index.GetFilesForFolder(QStringLiteral("/m"), true).size(), part);

    // A few go at once.
    int fewDone = 0;
    removal.start(index, {all.back()}, [&] { ++fewDone; });
    EXPECT_FALSE(removal.isRunning());
    EXPECT_EQ(fewDone, 1);
    EXPECT_FALSE(index.GetItem(all.back()->filename()));

    // Cancelled, as when a reload replaces the index: the continuation never runs.
    int cancelledDone = 0;
    removal.start(index, slice(all, 0, 4 * part - 1), [&] { ++cancelledDone; });
    ASSERT_TRUE(removal.isRunning());
    removal.cancel();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(removal.isRunning());
    EXPECT_EQ(cancelledDone, 0);
}
