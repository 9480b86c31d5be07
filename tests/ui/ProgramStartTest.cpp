#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uCatalogueHolder.h"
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

namespace {

// Starts the program offscreen with home as its application-data folder.
bool startProgram(QProcess &program, const qvtest::ScratchDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quarvelstone"), {});
    return program.waitForStarted(10000);
}

// Starts the program over the catalogue of home while another holds it, and returns the line it
// writes to stderr before its message box, which nobody closes here.
QString secondStartLine(const qvtest::ScratchDir &home)
{
    QProcess second;
    EXPECT_TRUE(startProgram(second, home));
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
    return errors.trimmed();
}

// The line of a key's text in English, as the program writes it.
std::string englishLine(const char *key, const QVariantList &values)
{
    TResourceManager::LoadFallbackLanguage(qvtest::sourceFile(QStringLiteral("data/Languages/")));
    const QString text = FormatText(TResourceManager::LoadString(QLatin1String(key)), values);
    TResourceManager::ResetLanguages();
    return "Quarvelstone: " + text.toStdString();
}

} // namespace

// A second start while another program holds the catalogue: the user reads which program it is
// (here the test itself), not SQLite's "database is locked".
TEST(ProgramStart, SecondStartNamesTheProgramHoldingTheCatalogue)
{
    qvtest::ScratchDir home;
    const QString catalogue = home.file(QStringLiteral("Quarvelstone/quarvelstone.db3"));
    QDir().mkpath(QFileInfo(catalogue).path());
    TdmSqlite first(catalogue); // holds the file from its first write on, as a running program does
    first.SetRegValueI(QStringLiteral("Settings:Probe"), 1);

    const QString line = secondStartLine(home);
    EXPECT_EQ(line.toStdString(), englishLine("MSG_CATALOGUE_HELD_BY_PROGRAM",
                                              {QDir::toNativeSeparators(catalogue),
                                               QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                               QString::number(QCoreApplication::applicationPid())}));
    EXPECT_FALSE(line.contains(QStringLiteral("locked"))) << line.toStdString();
    EXPECT_EQ(first.GetRegValueI(QStringLiteral("Settings:Probe"), 0), 1);
}

// While the window runs with the catalogue, a second start says to switch to it.
TEST(ProgramStart, SecondStartWhileTheWindowRunsSaysToSwitchToIt)
{
    qvtest::ScratchDir home;
    const QString catalogue = home.file(QStringLiteral("Quarvelstone/quarvelstone.db3"));
    QProcess window;
    ASSERT_TRUE(startProgram(window, home));
    ASSERT_TRUE(
        qvtest::spinUntil([&] { return FindCatalogueHolder(catalogue).has_value(); }, std::chrono::seconds(60)));

    const QString line = secondStartLine(home);
    window.kill();
    window.waitForFinished(10000);
    EXPECT_EQ(line.toStdString(), englishLine("MSG_ALREADY_RUNNING", {QDir::toNativeSeparators(catalogue)}));
}
