/*
 * Builds each log line, keeps it in a ring of recent lines in memory and, when its level passes,
 * appends it to a file named after the program and the day. Exception reports take the same path
 * but are forced past the level, and may add a dump of the ring. One state, made on first use, is
 * shared by all threads: its lock guards the ring and the open file, while the level and the time
 * of the last exception are atomics. A failure while writing a line is swallowed, so logging does
 * not break its caller.
 */
#include "core/uLogger.h"

#include "core/uAppFolders.h"
#include "core/uLocaleTime.h"
#include "core/uVersionInfo.h"
#include "platform/base/uExceptions.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOldestKeptDays = 13;     // files of the last 13 days stay
constexpr int kOldestDeletedDays = 120; // older than this: left alone
constexpr std::int64_t kHistoryDumpIntervalMs = 5 * 60 * 1000;
// Tested on its own before any subtraction, since taking it from a time would overflow.
constexpr std::int64_t kNever = INT64_MIN;
constexpr int kRuleLength = 42;

// Process-wide state. It is never destroyed, so that a line logged while the process ends
// (from a static destructor or a late thread) still finds its lock.
struct LoggerState {
    std::mutex lock;
    // Lines logged since the start or the last reset; line n, counted from 0, sits in slot n %
    // kHistorySize.
    std::uint64_t counter = 0;
    std::array<QString, TLogger::kHistorySize> history;
    // Set together with fd in openDayFile and cleared together with it in closeFile.
    QString openFileName;
    int fd = -1;
    // Empty means the system's time.
    std::function<QDateTime()> clock;
    // Taken once at start: the locale's data is gone while the process ends, and worker threads
    // still log then.
    QString stampFormat;

    std::atomic<TLogLevel> level{TLogLevel::INFO};
    std::atomic<std::int64_t> lastExceptionMs{kNever};

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        openFileName.clear();
    }
};

QDateTime now(const LoggerState &s)
{
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

// Unlike the wall clock, this cannot jump when the system time is changed, so the interval between
// two dumps stays true.
std::int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Null until state() has finished its start-up, so the closing at exit can tell that there is
// nothing to close without starting the logger for it.
std::atomic<LoggerState *> startedState{nullptr};

QString lineStampFormat()
{
    QString format = QStringLiteral("yyyy.MM.dd HH:mm:ss.zzz");
    const QString sep = LocaleTimeSeparator();
    // With "." as separator the format becomes "yyyy.MM.dd HH.mm.ss.zzz".
    if (sep != QLatin1String(":"))
        format.replace(QLatin1Char(':'), sep);
    return format;
}

// Start-up on first use, so that the folders come from the environment the program (or a test's
// main) has set up, not from the moment static objects are built.
LoggerState &state()
{
    // Nothing called in here may log or call state(): entering the initialisation of a static
    // again from within itself is undefined.
    static LoggerState *s = [] {
        auto *created = new LoggerState;
        created->stampFormat = lineStampFormat();
        QDir().mkpath(GetAppDataFolder() + QStringLiteral("Logs"));
        TLogger::DeleteOldLogFiles(QDate::currentDate());
        startedState.store(created);
        return created;
    }();
    return *s;
}

// Closes the day's file when the process ends; a later line opens it again.
struct CloseAtExit {
    // The lock is needed since other threads may still be logging at this point.
    ~CloseAtExit()
    {
        if (LoggerState *s = startedState.load()) {
            std::lock_guard guard(s->lock);
            s->closeFile();
        }
    }
} closeAtExit;

// Kept for the whole process (never destroyed), so lines logged during exit still get it.
QString programFileName()
{
    static const QString *name = [] {
        const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        return new QString(target.isEmpty() ? QStringLiteral("quarvelstone") : QFileInfo(target).fileName());
    }();
    return *name;
}

// The kernel's thread number, as system tools show it, not the pthread handle.
unsigned long threadId()
{
    return static_cast<unsigned long>(::gettid());
}

// write may take only part of the bytes or be interrupted by a signal, so the loop goes on from
// where it stopped. After a false, some of the bytes may already be in the file.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Opens the day's file (held exclusively against other writers, BOM when new) unless it is open.
bool openDayFile(LoggerState &s, const QString &fileName)
{
    // The name holds the date, so the first line of a new day fails this test, closes the old file
    // and opens the next. The caller holds the state's lock.
    if (fileName == s.openFileName && s.fd >= 0)
        return true;
    s.closeFile();
    QDir().mkpath(QFileInfo(fileName).path());
    const QByteArray encoded = QFile::encodeName(fileName);
    // O_CLOEXEC keeps the descriptor, and the file lock that hangs on it, from passing to programs
    // started by exec.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // LOCK_NB fails at once when another process holds the file, rather than stalling every
    // logging thread; the line then stays in the ring only, and the next one tries again. The size
    // is read after locking, so that two processes cannot both find the file empty and write a
    // BOM.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0
        || (st.st_size == 0 && !writeAll(fd, QByteArrayLiteral("\xEF\xBB\xBF")))) {
        ::close(fd);
        return false;
    }
    s.fd = fd;
    s.openFileName = fileName;
    return true;
}

// Call with the state's lock held. Each line is pushed to the device before the return, at the
// price of a disk wait per line.
void appendToFile(LoggerState &s, const QDateTime &stamp, const QString &line)
{
    if (!openDayFile(s, TLogger::GetLogfileName(stamp.date())))
        return;
    if (!writeAll(s.fd, line.toUtf8()))
        return;
    ::fdatasync(s.fd);
}

// A message keeps its line breaks, but every further line is indented, so that a file name or
// tag with a line break in it can never pass for a line of its own; other control characters
// are written as "\xNN" (a terminal showing the log obeys none of them).
QString escapedMessage(const QString &message)
{
    QString result;
    result.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c == u'\r' || c == u'\n') {
            // A CR LF pair counts as one break: "a\r\nb" and "a\nb" both become "a", CR LF, tab,
            // "b".
            if (c == u'\r' && i + 1 < message.size() && message.at(i + 1) == u'\n')
                ++i;
            result += QStringLiteral("\r\n");
            // A break at the very end gets no tab, as no further text follows it.
            if (i + 1 < message.size())
                result += u'\t';
        } else if (c != u'\t'
                   && (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) || c == QChar::LineSeparator
                       || c == QChar::ParagraphSeparator)) {
            // Two digits are the minimum, not the limit: escape (0x1b) gives "\x1b", the line
            // separator gives "\x2028".
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    return result;
}

QString buildLine(const QString &stampFormat, const QDateTime &stamp, const QString &source, TLogLevel level,
                  const QString &message)
{
    return stamp.toString(stampFormat) + QLatin1Char('\t') + QString::number(threadId()) + QLatin1Char('\t')
           + TLogger::LevelName(level) + QLatin1Char('\t') + source + QLatin1Char('\t') + escapedMessage(message);
}

QString demangledCurrentExceptionType()
{
    // Known only while an exception is being handled, so call this from inside a catch block;
    // elsewhere it gives "?".
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("?");
    int status = 0;
    // The demangled name is allocated with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                 std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

// The line of the exception itself; `describe` gives it for the kind of object caught.
void logExceptionLines(const QString &source, const QString &caption, bool logHistory,
                       const std::function<QString()> &describe)
{
    // Taken first, because the logging below makes system calls that overwrite errno. It is put
    // back at the end, so the caller's handler still sees its own value.
    const int savedErrno = errno;
    try {
        if (logHistory)
            TLogger::writelogfile(source, TLogLevel::ERROR, AppVersion() + QStringLiteral(", "), true);
        // Should describe() throw, the outer handler still writes a line with the caption.
        TLogger::writelogfile(source, TLogLevel::ERROR, describe(), true);
        if (savedErrno != 0)
            TLogger::writelogfile(source, TLogLevel::ERROR,
                                  QStringLiteral("LastOsError: %1: %2")
                                      .arg(savedErrno)
                                      .arg(QString::fromLocal8Bit(std::strerror(savedErrno))),
                                  true);
        LoggerState &s = state();
        const std::int64_t last = s.lastExceptionMs.load();
        // Only a first exception, or one more than five minutes after the previous one, dumps the
        // ring. With exceptions at minutes 0, 4 and 8 only the first does, since 8 is measured
        // from 4. At DEBUG the level lets every line into the file, so a dump would repeat them.
        if (logHistory && (last == kNever || monotonicMs() - last > kHistoryDumpIntervalMs)
            && TLogger::GetLogLevel() != TLogLevel::DEBUG) {
            // Has its own handler, so that a failed dump does not add the fallback line to an
            // exception already logged.
            try {
                const QString rule(kRuleLength, QLatin1Char('-'));
                TLogger::writelogfile(source, TLogLevel::ERROR,
                                      QStringLiteral("Last max. 100 messages:\r\n") + rule + QStringLiteral("\r\n")
                                          + TLogger::getLastLogMessagesText(100, 4) + rule + QStringLiteral("\r\n"),
                                      true);
            } catch (...) {
            }
        }
    } catch (...) {
        try {
            TLogger::writelogfile(source, TLogLevel::ERROR,
                                  QStringLiteral("Unknown fatal exception occured: ") + caption, true);
        } catch (...) {
        }
    }
    try {
        // Stored for each exception, dumped or not, so a steady series keeps pushing the next dump
        // back.
        state().lastExceptionMs.store(monotonicMs());
    } catch (...) {
    }
    errno = savedErrno;
}

} // namespace

void TLogger::writelogfile(const QString &source, TLogLevel level, const QString &message, bool force)
{
    try {
        LoggerState &s = state();
        QDateTime stamp;
        QString line;
        try {
            // Stamp and text are made before the lock is taken, which keeps the locked part short.
            stamp = now(s);
            line = buildLine(s.stampFormat, stamp, source, level, message) + QStringLiteral("\r\n");
        } catch (...) {
            // The line stays a line of its own in the file even when its prefix failed.
            line = message + QStringLiteral("\r\n");
        }
        std::lock_guard guard(s.lock);
        ++s.counter;
        // Done before the level is looked at, so a dump can show lines that the file lacks.
        s.history[(s.counter - 1) % kHistorySize] = line;
        if (force || level >= s.level.load())
            appendToFile(s, stamp.isValid() ? stamp : QDateTime::currentDateTime(), line);
    } catch (...) {
    }
}

void TLogger::LogException(const QString &source, const QString &caption, const std::exception &e, bool logHistory)
{
    logExceptionLines(source, caption, logHistory,
                      [&] { return caption + QStringLiteral(": ") + QString::fromUtf8(e.what()); });
}

void TLogger::LogCurrentException(const QString &source, const QString &caption, bool logHistory)
{
    // Held here so that the lambda can throw it again and sort it by type; null when called
    // outside a handler.
    const std::exception_ptr current = std::current_exception();
    logExceptionLines(source, caption, logHistory, [&]() -> QString {
        if (!current)
            return QStringLiteral("Unknown exception occured (") + AppVersion() + QStringLiteral("): ") + caption;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            return caption + QStringLiteral(": ") + QString::fromUtf8(e.what());
        } catch (...) {
            // The type has to be asked for inside this handler, where the rethrown exception is
            // the current one.
            return QStringLiteral("Unknown exception of type ") + demangledCurrentExceptionType()
                   + QStringLiteral(" occured (") + AppVersion() + QStringLiteral("): ") + caption;
        }
    });
}

QString TLogger::getLastLogMessagesText(int maxcount, int ident)
{
    try {
        const QString prefix = ident > 0 ? QStringLiteral("R>") + QString(ident, QLatin1Char(' ')) : QString();
        // Zero, a negative number or more than the ring holds all mean the whole ring.
        const std::uint64_t wanted = maxcount <= 0 || maxcount > kHistorySize ? kHistorySize : maxcount;
        std::vector<QString> lines;
        {
            // Copied under the lock: other threads keep writing the ring while we read it.
            LoggerState &s = state();
            std::lock_guard guard(s.lock);
            const std::uint64_t count = std::min(s.counter, wanted);
            lines.reserve(count);
            // Oldest first: with a counter of 10 and 4 lines taken, n runs from 6 to 9.
            for (std::uint64_t n = s.counter - count; n < s.counter; ++n)
                lines.push_back(s.history[n % kHistorySize]);
        }
        QString text;
        // Stored lines end in their own line break, so none is added; the prefix stands only
        // before the first row of a message with several.
        for (const QString &line : lines)
            text += prefix + line;
        return text;
    } catch (...) {
        return {};
    }
}

QString TLogger::GetLogfileName(const QDate &date)
{
    // DeleteOldLogFiles finds old files by building these same names, so changing the pattern
    // leaves the files of the former one behind.
    return GetAppDataFolder() + QStringLiteral("Logs/Logfile-") + programFileName() + QLatin1Char('-')
           + date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

QString TLogger::CurrentLogfileName()
{
    return GetLogfileName(now(state()).date());
}

QString TLogger::LevelName(TLogLevel level)
{
    switch (level) {
    case TLogLevel::DEBUG: return QStringLiteral("DEBUG");
    case TLogLevel::INFO: return QStringLiteral("INFO");
    case TLogLevel::WARN: return QStringLiteral("WARN");
    case TLogLevel::ERROR: return QStringLiteral("ERROR");
    // Leaves the switch for the empty text, as a value outside the enum does.
    case TLogLevel::NONE: break;
    }
    return {};
}

QString TLogger::CurrentLogLevelAsText()
{
    return LevelName(GetLogLevel());
}

void TLogger::SetLogLevel(TLogLevel level)
{
    state().level.store(level);
}

TLogLevel TLogger::GetLogLevel()
{
    return state().level.load();
}

double TLogger::HighResTimer()
{
    using namespace std::chrono;
    // Seconds from an arbitrary start; only the difference of two readings means something.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TLogger::DeleteOldLogFiles(const QDate &today)
{
    // Tries the names of 14 to 120 days before today, without listing the folder; a day that has
    // no file is simply a failed remove.
    for (int days = kOldestKeptDays + 1; days <= kOldestDeletedDays; ++days)
        QFile::remove(GetLogfileName(today.addDays(-days)));
}

void TLogger::ResetState()
{
    LoggerState &s = state();
    std::lock_guard guard(s.lock);
    // The next line that goes to the file opens it again. Clock and stamp format are kept.
    s.closeFile();
    s.counter = 0;
    s.history.fill(QString());
    s.level.store(TLogLevel::INFO);
    s.lastExceptionMs.store(kNever);
}

void TLogger::SetClock(std::function<QDateTime()> clock)
{
    LoggerState &s = state();
    std::lock_guard guard(s.lock);
    s.clock = std::move(clock);
}
