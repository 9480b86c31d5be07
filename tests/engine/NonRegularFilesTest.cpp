// A named pipe called "x.mp3" in a music folder once blocked the tag reader, the analysis and
// with them an import for ever. The developer programs run the real code on it here, each
// bounded by a time-out: past it the program is killed and the test fails.
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sys/stat.h>

namespace {

constexpr int TimeoutMs = 60000;

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
};

ProgramRun runBounded(const QString &program, const QStringList &arguments)
{
    qvtest::TSpawnedProgram p(QCoreApplication::applicationDirPath() + u'/' + program, arguments);
    ProgramRun r;
    r.finished = p.waitForFinished(TimeoutMs); // one still running is killed with p
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.standardOutput());
    return r;
}

} // namespace

TEST(NonRegularFiles, PipeNamedLikeMusicIsRefusedWithoutBlocking)
{
    qvtest::ScratchDir dir;
    const QString pipe = dir.file(QStringLiteral("x.mp3"));
    ASSERT_EQ(::mkfifo(qPrintable(pipe), 0600), 0);
    dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("ok.mp3"));

    const ProgramRun tags = runBounded(QStringLiteral("qv-tags"), {pipe});
    ASSERT_TRUE(tags.finished) << "qv-tags blocked on the pipe";
    EXPECT_EQ(tags.exitCode, 0);
    EXPECT_TRUE(tags.out.startsWith(QStringLiteral("TYPE=0\n"))) << tags.out.toStdString();

    const ProgramRun analysis = runBounded(QStringLiteral("qv-analyze"), {pipe});
    ASSERT_TRUE(analysis.finished) << "qv-analyze blocked on the pipe";
    EXPECT_EQ(analysis.exitCode, 0);
    // No cut-off: the analysis reports its error result for the file.
    EXPECT_EQ(analysis.out.split(u'\t').value(2), QStringLiteral("-1")) << analysis.out.toStdString();

    const ProgramRun import = runBounded(QStringLiteral("qv-import"), {dir.path()});
    ASSERT_TRUE(import.finished) << "qv-import blocked on the pipe";
    EXPECT_EQ(import.exitCode, 0);
    EXPECT_TRUE(import.out.contains(QStringLiteral("files\t1\n"))) << import.out.toStdString();
    EXPECT_TRUE(import.out.contains(QStringLiteral("rows\t1\n"))) << import.out.toStdString();
}
