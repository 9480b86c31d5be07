// The log: line format, day files, level filtering, history, exception reports and retention.
#include "core/uLogger.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(Logger, WritesALineToTheDayFile)
{
    TLogger::ResetState();
    QFile::remove(TLogger::CurrentLogfileName());
    TLogger::writelogfile(QStringLiteral("TSomething"), TLogLevel::INFO, QStringLiteral("hello"));
    const QByteArray bytes = qvtest::readAll(TLogger::CurrentLogfileName());
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\tINFO\tTSomething\thello\r\n"));
}
