#include "core/uBackgroundFlush.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// settle() sleeps in the event loop until the worker wakes it; a wake that arrives before the
// flush counts as ended must not leave it asleep. The gap is short, so many rounds show it.
TEST(BackgroundFlush, SettleReturnsAfterEveryFlushEvenWhenWokenEarly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TBackgroundFlush flush;
    for (int round = 0; round < 2000; ++round) {
        TFolderSyncGroup::TPending pending;
        pending.folders.insert(folder.path(), {});
        flush.start(std::move(pending));
        flush.settle();
    }
}
