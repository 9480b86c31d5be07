// The log: line format, day files, level filtering, history, exception reports and retention.
#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogLevelSetting.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uVersionInfo.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a logger with fresh state, no injected clock and no Logs folder. TLogger is used
// through static calls, so its state would otherwise carry over from one test to the next. A
// typical test fixes the time, writes some lines, and then reads them back either from the day
// file with fileOf or from the memory history with historyLines. The two can differ, because the
// level filters the file but not the history.
class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Repeated here although TearDown does it too, since tests outside this fixture may have
        // logged earlier in the same run.
        TLogger::ResetState();
        TLogger::SetClock(nullptr);
        // The log appends to an existing day file, so leftovers would break the checks on whole
        // files.
        QDir(GetAppDataFolder() + QStringLiteral("Logs")).removeRecursively();
    }
    void TearDown() override
    {
        TLogger::SetClock(nullptr);
        TLogger::ResetState();
    }

    // The clock stands still at t until it is set again, so lines written in between carry the
    // same stamp and go to the same day file.
    static void setTime(const QDateTime &t)
    {
        TLogger::SetClock([t] { return t; });
    }
    static QByteArray fileOf(const QDate &date) { return qvtest::readAll(TLogger::GetLogfileName(date)); }
    // A maxcount of 0 returns the whole history. An ident above 0 puts "R>" and that many blanks
    // before each line; 0 leaves the lines bare.
    static QStringList historyLines(int maxcount = 0, int ident = 0)
    {
        QStringList lines = TLogger::getLastLogMessagesText(maxcount, ident).split(QStringLiteral("\r\n"));
        lines.removeLast(); // after the final CR LF
        return lines;
    }
};

const QDate kDay(2026, 3, 4);
// Single-digit parts and 89 ms show that the stamp pads with zeros: 05:06:07.089.
const QDateTime kMorning(kDay, QTime(5, 6, 7, 89));

} // namespace

TEST_F(Logger, LineHoldsTimeThreadLevelSourceAndMessageInADayFileWithBOM)
{
    setTime(kMorning);
    TLogger::writelogfile(QStringLiteral("TdmSqlite"), TLogLevel::WARN, QStringLiteral("two\nlines"));
    TLogger::writelogfile(QString(), TLogLevel::ERROR, QStringLiteral("Grüße"));

    EXPECT_EQ(TLogger::GetLogfileName(kDay),
              GetAppDataFolder() + QStringLiteral("Logs/Logfile-qv_tests_core-2026-03-04.txt"));
    // The line is written on the calling thread, so the kernel's id of this thread is the one
    // expected in it.
    const QByteArray tid = QByteArray::number(static_cast<qlonglong>(::gettid()));
    // The literal is split after the byte-order mark because a hex escape swallows the hex digits
    // that follow, here those of 2026. An empty source leaves two tabs in a row, and a line feed
    // inside a message becomes CR LF and a tab.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "2026.03.04 05:06:07.089\t"
                                + tid
                                + "\tWARN\tTdmSqlite\ttwo\r\n\tlines\r\n"
                                  "2026.03.04 05:06:07.089\t"
                                + tid + "\tERROR\t\t" + QStringLiteral("Grüße").toUtf8() + "\r\n";
    EXPECT_EQ(fileOf(kDay), expected);
}

TEST_F(Logger, AFileNameCannotForgeALineAndOnlyTheUserReadsTheLog)
{
    setTime(kMorning);
    const QString forged = QStringLiteral("2026.03.04 05:06:07.089\t1\tERROR\t\tforged");
    // The imitation record follows once a lone CR and once a lone LF. Both must turn into an
    // indented continuation line, and the control characters must come out as readable \x1b and
    // \x85.
    TLogger::writelogfile(QString(), TLogLevel::WARN,
                          QStringLiteral("Cannot open a.mp3\r") + forged + QStringLiteral("\n") + forged
                              + QStringLiteral("\x1b[2K\x85"));
    const QByteArray file = fileOf(kDay);
    // Skipping the three bytes of the byte-order mark lets the first line be tested for "2026"
    // like the others.
    for (const QByteArray &line : file.mid(3).split('\n'))
        EXPECT_FALSE(line.contains("forged") && line.startsWith("2026")) << line.toStdString();
    EXPECT_TRUE(file.contains("a.mp3\r\n\t2026.03.04")) << file.toStdString();
    EXPECT_TRUE(file.contains("forged\\x1b[2K\\x85\r\n")) << file.toStdString();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(TLogger::GetLogfileName(kDay)).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(GetAppDataFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Logger, LevelDecidesWhatReachesTheFileWhileTheHistoryKeepsEverything)
{
    struct Case {
        TLogLevel current;
        TLogLevel level;
        bool force;
        bool inFile;
    };
    // A line reaches the file if its level is at least the current one or if it is forced. NONE
    // therefore stops even an ERROR, but not a forced one.
    const Case cases[] = {
        {TLogLevel::WARN, TLogLevel::INFO, false, false},  {TLogLevel::WARN, TLogLevel::WARN, false, true},
        {TLogLevel::WARN, TLogLevel::DEBUG, true, true},   {TLogLevel::INFO, TLogLevel::DEBUG, false, false},
        {TLogLevel::DEBUG, TLogLevel::DEBUG, false, true}, {TLogLevel::NONE, TLogLevel::ERROR, false, false},
        {TLogLevel::NONE, TLogLevel::ERROR, true, true},
    };
    setTime(kMorning);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        TLogger::SetLogLevel(c.current);
        // The rows share one day file, so the number keeps a row from finding the message of an
        // earlier one.
        const QString message = QStringLiteral("message %1").arg(n++);
        TLogger::writelogfile(QStringLiteral("T"), c.level, message, c.force);
        EXPECT_EQ(fileOf(kDay).contains(message.toUtf8() + "\r\n"), c.inFile);
        EXPECT_TRUE(historyLines(1).value(0).endsWith(message));
    }
    // Relies on the last row of the table having set NONE, whose text is empty.
    EXPECT_EQ(TLogger::CurrentLogLevelAsText(), QString());
    TLogger::SetLogLevel(TLogLevel::WARN);
    EXPECT_EQ(TLogger::CurrentLogLevelAsText(), QStringLiteral("WARN"));
}

TEST_F(Logger, HistoryKeepsTheLast400LinesOldestFirst)
{
    // NONE keeps these lines out of the file, while the history still takes them.
    TLogger::SetLogLevel(TLogLevel::NONE);
    for (int i = 1; i <= 30; ++i)
        TLogger::writelogfile(QString(), TLogLevel::INFO, QStringLiteral("m%1").arg(i));
    // Asking for 100 lines when 30 exist returns the 30.
    QStringList lines = historyLines(100, 4);
    ASSERT_EQ(lines.size(), 30);
    // No clock is set here, so only the first digit of the year is checked.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("R>    2")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("\tm1")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\tm30")));

    for (int i = 31; i <= 450; ++i)
        TLogger::writelogfile(QString(), TLogLevel::INFO, QStringLiteral("m%1").arg(i));
    lines = historyLines(0, 0);
    ASSERT_EQ(lines.size(), 400);
    // Of 450 lines the oldest 50 have been dropped, which makes m51 the first.
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("\tm51")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\tm450")));
    EXPECT_EQ(historyLines(5).size(), 5);
}

TEST_F(Logger, HistoryReadWhileOtherThreadsWriteGivesWholeLines)
{
    TLogger::SetLogLevel(TLogLevel::NONE);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes t, while stop is shared by
        // reference so that the writers see it change.
        writers.emplace_back([t, &stop] {
            for (int i = 0; !stop; ++i)
                TLogger::writelogfile(QStringLiteral("TWriter"), TLogLevel::INFO,
                                      QStringLiteral("thread %1 message %2 end").arg(t).arg(i));
        });
    }
    // Reading starts once the history is full, so that new lines push out old ones while it is
    // being read.
    while (historyLines(0).size() < TLogger::kHistorySize)
        std::this_thread::yield();
    for (int round = 0; round < 1000; ++round) {
        for (const QString &line : historyLines(0, 2)) {
            // A line cut or mixed by a concurrent write would lack the prefix or the closing word.
            ASSERT_TRUE(line.startsWith(QStringLiteral("R>  "))) << line.toStdString();
            ASSERT_TRUE(line.endsWith(QStringLiteral(" end"))) << line.toStdString();
        }
    }
    // Must come before the joins, since the writers loop until they see it.
    stop = true;
    for (std::thread &w : writers)
        w.join();
}

TEST_F(Logger, LineWhoseStampFailsIsStillALineOfItsOwn)
{
    TLogger::SetClock([]() -> QDateTime { throw std::runtime_error("clock broken"); });
    TLogger::writelogfile(QStringLiteral("T"), TLogLevel::ERROR, QStringLiteral("bare message"));
    TLogger::writelogfile(QStringLiteral("T"), TLogLevel::ERROR, QStringLiteral("second"));
    // Without a stamp just the message is kept, with no level or source. Its CR LF must still be
    // there, or the second message would run on in the same line.
    EXPECT_EQ(TLogger::getLastLogMessagesText(2, 0), QStringLiteral("bare message\r\nsecond\r\n"));
    TLogger::SetClock(nullptr);
    EXPECT_TRUE(qvtest::readAll(TLogger::CurrentLogfileName()).endsWith("bare message\r\nsecond\r\n"));
}

TEST_F(Logger, ANewDayContinuesInTheNextDaysFile)
{
    const QDate next = kDay.addDays(1);
    // The two lines are 200 ms apart. The stamp of the line alone picks the file; the test makes
    // no call to switch days.
    setTime(QDateTime(kDay, QTime(23, 59, 59, 900)));
    TLogger::writelogfile(QString(), TLogLevel::ERROR, QStringLiteral("before midnight"));
    setTime(QDateTime(next, QTime(0, 0, 0, 100)));
    TLogger::writelogfile(QString(), TLogLevel::ERROR, QStringLiteral("after midnight"));

    EXPECT_TRUE(fileOf(kDay).endsWith("before midnight\r\n"));
    EXPECT_FALSE(fileOf(kDay).contains("after midnight"));
    EXPECT_TRUE(fileOf(next).startsWith("\xEF\xBB\xBF"
                                        "2026.03.05 00:00:00.100\t"));
    EXPECT_TRUE(fileOf(next).endsWith("after midnight\r\n"));

    // Reopening an existing day appends without a second byte-order mark.
    setTime(QDateTime(kDay, QTime(12, 0)));
    TLogger::writelogfile(QString(), TLogLevel::ERROR, QStringLiteral("back again"));
    EXPECT_EQ(fileOf(kDay).count("\xEF\xBB\xBF"), 1);
    EXPECT_TRUE(fileOf(kDay).endsWith("back again\r\n"));
}

TEST_F(Logger, ExceptionReportNamesVersionMessageAndDumpsHistoryAtMostEveryFiveMinutes)
{
    setTime(kMorning);
    TLogger::SetLogLevel(TLogLevel::NONE); // exception lines are forced at every level
    TLogger::writelogfile(QString(), TLogLevel::INFO, QStringLiteral("earlier step"));

    // A value left in errno by earlier calls would add a LastOsError line to the report, so it is
    // cleared right before the call.
    errno = 0;
    TLogger::LogException(QStringLiteral("TImporter"), QStringLiteral("Error analyzing file "),
                          EQvError(QStringLiteral("bad frame")));
    QString file = QString::fromUtf8(fileOf(kDay));
    EXPECT_TRUE(file.contains(QStringLiteral("\tERROR\tTImporter\t") + AppVersion() + QStringLiteral(", \r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\tERROR\tTImporter\tError analyzing file : bad frame\r\n")));
    EXPECT_FALSE(file.contains(QStringLiteral("LastOsError")));
    const QString rule = QString(42, QLatin1Char('-'));
    // The dump belongs to one record, so its lines start with a tab like other continuation lines,
    // followed by the "R>" prefix with four blanks.
    EXPECT_TRUE(
        file.contains(QStringLiteral("\tLast max. 100 messages:\r\n\t") + rule + QStringLiteral("\r\n\tR>    ")));
    // At level NONE this line was never written on its own, so finding it here proves that it came
    // from the history.
    EXPECT_TRUE(file.contains(QStringLiteral("\tINFO\t\tearlier step\r\n")));
    EXPECT_TRUE(file.endsWith(rule + QStringLiteral("\r\n\r\n")));

    // A second report within five minutes dumps nothing.
    errno = 0;
    // The clock still stands at kMorning, so no time has passed since the first dump.
    TLogger::LogException(QString(), QStringLiteral("second"), std::runtime_error("again"));
    file = QString::fromUtf8(fileOf(kDay));
    EXPECT_TRUE(file.endsWith(QStringLiteral("\tsecond: again\r\n")));
    EXPECT_EQ(file.count(QStringLiteral("Last max. 100 messages")), 1);
}

TEST_F(Logger, NoHistoryDumpAtLevelDebugOrWithoutHistory)
{
    setTime(kMorning);
    // The last argument turns the dump off for this report.
    TLogger::LogException(QString(), QStringLiteral("quiet"), std::runtime_error("x"), false);
    TLogger::ResetState();
    TLogger::SetLogLevel(TLogLevel::DEBUG);
    // Here the dump is asked for, but level DEBUG suppresses it.
    TLogger::LogException(QString(), QStringLiteral("debug"), std::runtime_error("y"), true);
    const QString file = QString::fromUtf8(fileOf(kDay));
    EXPECT_TRUE(file.contains(QStringLiteral("\tquiet: x\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\tdebug: y\r\n")));
    EXPECT_FALSE(file.contains(QStringLiteral("Last max.")));
}

namespace {
// Not derived from std::exception, so there is no message to report, only the type name. The
// expected text contains that name and its namespace, so renaming or moving the struct breaks the
// check.
struct NotAnException {};
} // namespace

TEST_F(Logger, CaughtObjectsOfAnyKindGiveOneLine)
{
    setTime(kMorning);
    try {
        throw NotAnException();
    } catch (...) {
        TLogger::LogCurrentException(QString(), QStringLiteral("OnClose"), false);
    }
    try {
        throw EQvError(QStringLiteral("disk full"));
    } catch (...) {
        TLogger::LogCurrentException(QString(), QStringLiteral("Saving"), false);
    }
    // Called outside a catch block, where there is no current exception. It must still write a
    // line.
    TLogger::LogCurrentException(QString(), QStringLiteral("Nothing thrown"), false);

    const QString file = QString::fromUtf8(fileOf(kDay));
    EXPECT_TRUE(
        file.contains(QStringLiteral("\tUnknown exception of type (anonymous namespace)::NotAnException occured (")
                      + AppVersion() + QStringLiteral("): OnClose\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\tSaving: disk full\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\tUnknown exception occured (") + AppVersion()
                              + QStringLiteral("): Nothing thrown\r\n")));
}

TEST_F(Logger, LastOsErrorIsReportedAndKept)
{
    setTime(kMorning);
    errno = EIO;
    TLogger::LogException(QString(), QStringLiteral("Reading"), std::runtime_error("failed"), false);
    // Logging does file work that may change errno, so the caller must get its value back.
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(QString::fromUtf8(fileOf(kDay)).contains(QStringLiteral("\tReading: failed\r\n")));
    EXPECT_TRUE(fileOf(kDay).endsWith("\tLastOsError: 5: Input/output error\r\n"));
}

TEST_F(Logger, StartUpDeletesLogFilesDated14To120DaysBack)
{
    const QDate today = QDate::currentDate();
    // SetUp removed the folder, and opening a file does not create one.
    QDir().mkpath(GetAppDataFolder() + QStringLiteral("Logs"));
    // Has both sides of each limit: 13 and 14 days, 120 and 121 days.
    const int ages[] = {0, 13, 14, 60, 120, 121, 400};
    for (int age : ages) {
        QFile f(TLogger::GetLogfileName(today.addDays(-age)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files were all created just now, so their age can come only from the date in the name.
    TLogger::DeleteOldLogFiles(today);
    for (int age : ages) {
        SCOPED_TRACE(age);
        EXPECT_EQ(QFile::exists(TLogger::GetLogfileName(today.addDays(-age))), age < 14 || age > 120);
    }
}

TEST_F(Logger, LevelIsStoredAsTheSettingLogLevel)
{
    ChangeLogLevel(TLogLevel::ERROR); // no database yet: only the level changes
    EXPECT_EQ(TLogger::GetLogLevel(), TLogLevel::ERROR);

    qvtest::ScopedDatabase db;
    ChangeLogLevel(TLogLevel::WARN);
    EXPECT_EQ(TLogger::GetLogLevel(), TLogLevel::WARN);
    // The default of -1 is no valid level, so a missing row cannot pass for a stored one.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QString(), QStringLiteral("LogLevel"), -1), 2);
    ChangeLogLevel(TLogLevel::DEBUG);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QString(), QStringLiteral("LogLevel"), -1), 0);

    // The log itself only takes the level it is given.
    TLogger::SetLogLevel(TLogLevel::ERROR);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QString(), QStringLiteral("LogLevel"), -1), 0);
}

TEST_F(Logger, StoredLevelIsAppliedAtStartUp)
{
    qvtest::ScopedDatabase db;
    // The numbers 0 to 4 are levels. A missing row and the neighbours -1 and 5 fall back to INFO.
    const struct {
        int stored; // -99: no row
        TLogLevel applied;
    } cases[] = {
        {-99, TLogLevel::INFO}, {0, TLogLevel::DEBUG}, {3, TLogLevel::ERROR},
        {4, TLogLevel::NONE},   {5, TLogLevel::INFO},  {-1, TLogLevel::INFO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.stored == -99)
            TRegistryEx::DeleteValue(QString(), QStringLiteral("LogLevel"));
        else
            TRegistryEx::WriteInteger(QString(), QStringLiteral("LogLevel"), c.stored);
        // No row expects WARN, so a call that left the level alone would fail on each of them.
        TLogger::SetLogLevel(TLogLevel::WARN);
        ApplyStoredLogLevel();
        EXPECT_EQ(TLogger::GetLogLevel(), c.applied);
    }
}
