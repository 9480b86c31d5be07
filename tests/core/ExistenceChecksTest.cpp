/*
 * Drives the existence checker with a check function that blocks until the test releases it, so
 * the test decides when answers arrive. Records start with status -1, meaning not known, and get 0
 * or 1 once their check has answered. The first test looks at the checker while its checks hang
 * and again after they are released; the second destroys the checker while they still hang.
 */
#include "core/uExistenceChecks.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Existence tests that hang like a share that stopped answering, until they are let go; the
// files whose name ends in "gone" are missing.
struct THangingTests {
    // Guards open and asked, which the running checks and the test thread both use.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    QStringList asked;

    // The returned function holds self, so the mutex and condition stay alive for checks that
    // outlast the checker and the test body.
    TExistenceChecks::TCheck check(const std::shared_ptr<THangingTests> &self)
    {
        return [self](const QString &name) {
            std::unique_lock guard(self->lock);
            // Recorded before the wait, so askedSoFar counts a check as soon as it has started,
            // not when it answers.
            self->asked << name;
            self->changed.notify_all();
            // Waiting releases the lock, so several checks can hang at once. Since open stays true
            // after letGo, checks started later pass straight through.
            self->changed.wait(guard, [&] { return self->open; });
            return !name.endsWith(QLatin1String("gone"));
        };
    }
    void letGo()
    {
        const std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    QStringList askedSoFar()
    {
        const std::lock_guard guard(lock);
        return asked;
    }
};

IMusicFileInfo record(const QString &name)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(name);
    fi->setExistingStatus(-1);
    return fi;
}

} // namespace

TEST(ExistenceChecks, AFewRunAtOnceEachRecordOnceAndTheAnswerIsKept)
{
    auto tests = std::make_shared<THangingTests>();
    TExistenceChecks checks;
    checks.setCheck(tests->check(tests));
    int answers = 0;
    QObject::connect(&checks, &TExistenceChecks::answered, [&] { ++answers; });

    TMusicFileList records;
    // Odd numbers are the missing files: "/share/0" exists, "/share/1gone" does not.
    for (int i = 0; i < 10; ++i)
        records.push_back(record(QStringLiteral("/share/%1%2").arg(i).arg(i % 2 ? "gone" : "")));
    for (const IMusicFileInfo &fi : records) {
        checks.ask(fi);
        checks.ask(fi); // asked again while outstanding: nothing new
    }
    EXPECT_TRUE(qvtest::spinUntil([&] { return tests->askedSoFar().size() == int(TExistenceChecks::MaxRunning); }));
    // Outstanding covers running and waiting records alike, and the second ask of each adds
    // nothing.
    EXPECT_EQ(checks.outstanding(), records.size());
    for (const IMusicFileInfo &fi : records)
        EXPECT_EQ(fi->existingStatus(), -1);

    tests->letGo();
    EXPECT_TRUE(qvtest::spinUntil([&] { return checks.outstanding() == 0; }));
    const QStringList asked = tests->askedSoFar();
    EXPECT_EQ(asked.size(), int(records.size()));
    // Sorted because checks started together may record their names in any order. The four names
    // expected below hold for a MaxRunning of 4.
    QStringList first = asked.mid(0, int(TExistenceChecks::MaxRunning));
    first.sort();
    EXPECT_EQ(first, (QStringList{records[0]->filename(), records[1]->filename(), records[2]->filename(),
                                  records[3]->filename()}));
    for (const IMusicFileInfo &fi : records)
        EXPECT_EQ(fi->existingStatus(), fi->filename().endsWith(QLatin1String("gone")) ? 0 : 1);
    EXPECT_EQ(answers, int(records.size()));

    checks.ask(records[0]); // known now: not asked again
    QCoreApplication::processEvents();
    EXPECT_EQ(tests->askedSoFar().size(), int(records.size()));
}

TEST(ExistenceChecks, WaitingTestsAreDroppedWhenTheirRowsGoAndTheOwnerEndsWithoutWaiting)
{
    auto tests = std::make_shared<THangingTests>();
    IMusicFileInfo late = record(QStringLiteral("/share/late"));
    {
        TExistenceChecks checks;
        checks.setCheck(tests->check(tests));
        TMusicFileList records;
        // Five more than both limits together, so five waiting records must give way.
        for (size_t i = 0; i < TExistenceChecks::MaxRunning + TExistenceChecks::MaxWaiting + 5; ++i) {
            records.push_back(record(QStringLiteral("/share/%1").arg(i)));
            checks.ask(records.back());
        }
        // Beyond the waiting room the oldest waiting ones are forgotten.
        EXPECT_EQ(checks.outstanding(), TExistenceChecks::MaxRunning + TExistenceChecks::MaxWaiting);
        checks.dropWaiting();
        EXPECT_EQ(checks.outstanding(), TExistenceChecks::MaxRunning);
        checks.ask(late);
        // Ends here with every test still hanging: it must not wait for them.
    }
    // Released only after the checker is gone: a destructor that waited for its checks would never
    // get here.
    tests->letGo();
    // The answers of the tests that were running go nowhere.
    EXPECT_FALSE(qvtest::spinUntil([&] { return late->existingStatus() >= 0; }, std::chrono::milliseconds(200)));
}
