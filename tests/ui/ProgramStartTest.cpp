#include "core/dm.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

TEST(ProgramStart, WithoutADisplayEndsWithOneLineAndExitCode1)
{
    qvtest::ScratchDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quarvelstone"), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit); // no crash, no core dump
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Quarvelstone: cannot open the display"))) << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 0) << errors.toStdString();
}

// A second start while the first holds the catalogue: the user reads that the program runs
// already with this catalogue, not SQLite's "database is locked".
TEST(ProgramStart, SecondStartSaysTheProgramRunsWithThisCatalogue)
{
    qvtest::ScratchDir home;
    const QString catalogue = home.file(QStringLiteral("Quarvelstone/quarvelstone.db3"));
    QDir().mkpath(QFileInfo(catalogue).path());
    TdmSqlite first(catalogue); // holds the file from its first write on, as a running program does
    first.SetRegValueI(QStringLiteral("Settings:Probe"), 1);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quarvelstone"), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The line goes to stderr before the message box, which nobody closes here.
    QString errors;
    qvtest::spinUntil(
        [&] {
            second.waitForReadyRead(50);
            errors += QString::fromLocal8Bit(second.readAllStandardError());
            return errors.contains(QLatin1Char('\n')) || second.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    second.kill();
    second.waitForFinished(10000);
    EXPECT_TRUE(errors.contains(QDir::toNativeSeparators(catalogue))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("locked"))) << errors.toStdString();
    EXPECT_EQ(first.GetRegValueI(QStringLiteral("Settings:Probe"), 0), 1);
}
