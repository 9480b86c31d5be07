#pragma once
// The program's one log, callable from any thread at any moment; no operation ever raises.
// Every message enters an in-memory history of the last lines; it reaches the day's log file
// (Logs/ in the application-data folder) when forced or when its level is at least the current one.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

enum class TLogLevel : std::uint8_t { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3, NONE = 4 };

class TLogger {
public:
    static constexpr int kHistorySize = 400;

    // source: the class name of the calling object ("" when there is none).
    static void writelogfile(const QString &source, TLogLevel level, const QString &message, bool force = false);

    // Forced ERROR lines for a caught exception: with history, first the program version and,
    // at most once in five minutes (never at level DEBUG), a dump of the recent history.
    // A "LastOsError" line follows when errno was set; errno is the same after the call.
    static void LogException(const QString &source, const QString &caption, const std::exception &e,
                             bool logHistory = true);
    // For a catch (...) block: logs the exception being handled whatever its type
    // (its message for a std::exception, its type name otherwise, "Unknown exception" when none).
    static void LogCurrentException(const QString &source, const QString &caption, bool logHistory = true);

    // The most recent history lines (at most maxcount, 400 for maxcount <= 0), oldest first,
    // each ending with CR LF and, when ident > 0, preceded by "R>" and ident blanks.
    static QString getLastLogMessagesText(int maxcount, int ident);

    static QString GetLogfileName(const QDate &date);
    static QString CurrentLogfileName();
    static QString LevelName(TLogLevel level);
    static QString CurrentLogLevelAsText();

    // Sets the current level. The log never reads or writes the settings store itself: the
    // stored level is applied and kept by uLogLevelSetting.
    static void SetLogLevel(TLogLevel level);
    static TLogLevel GetLogLevel();

    // Seconds on a monotonic clock, for measuring durations (does not jump with the wall clock).
    static double HighResTimer();

    // Deletes the log files dated 14 to 120 days before today (both included); done at start-up.
    static void DeleteOldLogFiles(const QDate &today);

    // Returns the log to its start-up state: counter 0, empty history, level INFO, no open file,
    // no LogException call yet. For tests.
    static void ResetState();
    // Replaces the clock that stamps lines and names the day's file; an empty function restores
    // the system clock. For tests.
    static void SetClock(std::function<QDateTime()> clock);
};

// The log as one unit writes to it: the unit's source name, given once.
class TLogSource {
public:
    explicit TLogSource(QString name) : FName(std::move(name)) {}

    const QString &name() const { return FName; }
    void debug(const QString &message) const { TLogger::writelogfile(FName, TLogLevel::DEBUG, message); }
    void info(const QString &message) const { TLogger::writelogfile(FName, TLogLevel::INFO, message); }
    void error(const QString &message) const { TLogger::writelogfile(FName, TLogLevel::ERROR, message); }

private:
    QString FName;
};
