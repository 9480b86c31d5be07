/*
 * Sends web requests one at a time for the whole process, spaces their starts and repeats failed
 * ones. fireRequest holds one lock for its entire run, pauses and retries included, so other
 * callers wait until it has finished. waitForSpacing relies on that lock for the shared start
 * time. Besides the returned text, the outcome is kept in members of the single instance, which
 * later calls write again.
 */
#include "operations/uWSAccess.h"

#include "core/uLogger.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMinimumSpacing = std::chrono::seconds(1);
constexpr auto kWaitStep = std::chrono::milliseconds(50);
constexpr auto kPauseAfterFailure = std::chrono::seconds(1);
constexpr int kFailuresBeforeNoPause = 3;

const QString kSource = QStringLiteral("TWSAccess");

std::mutex &requestLock()
{
    static std::mutex lock;
    return lock;
}

// Start of the last request of the process; guarded by requestLock().
std::optional<Clock::time_point> &lastRequestStart()
{
    static std::optional<Clock::time_point> start;
    return start;
}

void waitForSpacing()
{
    auto &last = lastRequestStart();
    // The first request finds no start time and goes at once. If the last one began 400 ms ago,
    // about twelve steps of 50 ms follow. The steady clock keeps the wait unaffected by changes of
    // the system time.
    while (last && Clock::now() - *last < kMinimumSpacing)
        std::this_thread::sleep_for(kWaitStep);
    // Recorded before the request is sent, so the spacing runs from start to start; after a reply
    // that took over a second there is no wait.
    last = Clock::now();
}

// Status 400 ends the call at once, while 502 ends it from the second attempt on, so a first 502
// gets one more try.
bool stopsRetrying(int attempts, int status)
{
    return attempts >= TWSAccess::kMaxAttempts || status == 400 || (attempts > 1 && status == 502);
}

} // namespace

TWSAccess &TWSAccess::getInstance()
{
    static TWSAccess instance;
    return instance;
}

QString TWSAccess::fireRequest(const QString &url, const THttpOptions &options)
{
    const std::lock_guard<std::mutex> guard(requestLock());
    int failures = 0;
    int attempts = 0;
    THttpResult reply;
    const auto cancelled = [&options] { return options.cancelled && options.cancelled->load(); };
    for (;;) {
        // Checked once per round; a cancellation during a pause takes effect when the pause is
        // over.
        if (cancelled()) {
            FLastErrorMessage = QStringLiteral("Cancelled");
            break;
        }
        ++attempts;
        FRequestSuccess = false;
        waitForSpacing();
        TLogger::writelogfile(QString(), TLogLevel::DEBUG, QStringLiteral("Querying server..."));
        reply = HttpGet(url, options);
        TLogger::writelogfile(QString(), TLogLevel::DEBUG,
                              QStringLiteral("Query returned, %1, l=%2").arg(reply.statusCode).arg(reply.text.size()));
        // Status 200 with an empty body counts as a failure and is retried as a busy server.
        if (reply.statusCode == 200 && !reply.text.isEmpty()) {
            FRequestSuccess = true;
        } else {
            if (reply.statusCode == 200) {
                TLogger::writelogfile(kSource, TLogLevel::DEBUG,
                                      QStringLiteral("Server is busy.") + reply.headers + QStringLiteral("\r\n")
                                          + reply.text);
                FLastErrorMessage =
                    QStringLiteral("Server is busy\r\n") + reply.headers + QStringLiteral("\r\n") + reply.text;
            } else {
                const QString reason = reply.gotReply() ? reply.statusText : reply.error;
                FLastErrorMessage =
                    reason + QStringLiteral("\r\n") + reply.headers + QStringLiteral("\r\n") + reply.text;
                TLogger::writelogfile(kSource, TLogLevel::DEBUG, QStringLiteral("Error: ") + FLastErrorMessage);
            }
            // After three paused failures the fourth resets the count and skips the pause;
            // waitForSpacing still keeps the starts apart.
            if (++failures > kFailuresBeforeNoPause) {
                failures = 0;
                TLogger::writelogfile(kSource, TLogLevel::DEBUG,
                                      QStringLiteral("General Exception in call: ") + reply.statusText
                                          + QStringLiteral("\r\n") + reply.headers);
            } else if (!stopsRetrying(attempts, reply.statusCode)) {
                // The pause is left out when no further attempt will follow.
                std::this_thread::sleep_for(kPauseAfterFailure);
            }
        }
        if (FRequestSuccess || stopsRetrying(attempts, reply.statusCode))
            break;
    }
    FLastAttempts = attempts;
    // The text of the last reply is returned after failures too, so a non-empty result is no sign
    // of success.
    return reply.text;
}
