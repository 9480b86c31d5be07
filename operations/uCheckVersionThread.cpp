/*
 * Runs each version check on a detached thread, from the throttling decision through the web
 * request to one of two events on the UI thread. The stored times of earlier checks decide whether
 * an automatic check goes on, and reads and writes of them pass through one process-wide gate that
 * shutdown closes. The object is shared by its owner and its thread, so either may let go first.
 * The time of the check is stored before the request and the time of a report after its event, and
 * both orders matter for the throttling.
 */
#include "operations/uCheckVersionThread.h"

#include "core/uInvokeAndWait.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSqlite.h"
#include "core/uVersionInfo.h"
#include "operations/uWebAPI.h"
#include "operations/uWebHosts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

const QString kSource = QStringLiteral("TCheckVersionThread");
const QString kSection = QStringLiteral("Settings");
const QString kLastCheck = QStringLiteral("LastCheck");
const QString kLastSuccessfulCheck = QStringLiteral("LastSuccessfulCheck");
// An automatic check stored at minute 1000 makes one at 1119 end early, while one at 1120 goes
// ahead.
constexpr int kAutomaticThrottleMinutes = 2 * 60;
constexpr int kMinutesBetweenReports = 24 * 60;

// The checks' only access to the database from outside the UI thread: each access holds this
// gate, and shutdown closes it before the database goes.
struct DatabaseGate {
    // Held for the whole settings access and not just the test of the flag, so that closing the
    // gate waits for an access under way.
    std::mutex lock;
    bool open = true;
};

DatabaseGate &gate()
{
    static DatabaseGate instance;
    return instance;
}

// Checks on their threads: closing waits for the manual one as for the automatic one.
std::atomic<int> runningChecks{0};

// An empty result means the gate is closed; a time that was never stored reads as 0, which is long
// enough ago to pass both throttles.
std::optional<int> readMinutes(const QString &name)
{
    const std::lock_guard<std::mutex> guard(gate().lock);
    if (!gate().open)
        return std::nullopt;
    return TRegistryEx::ReadIntegerDefault(kSection, name, 0);
}

bool writeMinutes(const QString &name, int minutes)
{
    const std::lock_guard<std::mutex> guard(gate().lock);
    if (!gate().open)
        return false;
    TRegistryEx::WriteInteger(kSection, name, minutes);
    return true;
}

int memberAsInteger(const QJsonObject &object, const char *name)
{
    // The member must be a JSON number: "5" in quotes raises, and a number with a fraction such as
    // 4.5 converts to 0.
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        throw std::runtime_error(std::string("Missing version member ") + name);
    return value.toInt();
}

} // namespace

TCheckVersionThread::TCheckVersionThread(TNotifyEvent onNewVersion, bool compareBuild, TNotifyEvent onNoNewVersion)
    : FOnNotifyNewVersion(std::move(onNewVersion)), FOnNotifyNoNewVersion(std::move(onNoNewVersion)),
      FCompareBuild(compareBuild)
{
}

std::shared_ptr<TCheckVersionThread> TCheckVersionThread::create(TNotifyEvent onNewVersion, bool compareBuild,
                                                                 TNotifyEvent onNoNewVersion)
{
    std::shared_ptr<TCheckVersionThread> check(
        new TCheckVersionThread(std::move(onNewVersion), compareBuild, std::move(onNoNewVersion)));
    // Counted before the thread starts, so AnyRunning never misses a check that is only just
    // starting.
    ++runningChecks;
    std::thread([check] {
        check->Execute();
        check->FFinished = true;
        --runningChecks;
    }).detach();
    return check;
}

void TCheckVersionThread::Terminate()
{
    FStopRequested = true;
    const std::lock_guard<std::mutex> guard(FEventsLock);
    FOnNotifyNewVersion = nullptr;
    FOnNotifyNoNewVersion = nullptr;
}

void TCheckVersionThread::ShutdownAll()
{
    // Waits for a settings access in progress but not for the threads: a request under way
    // continues, and its later write is refused by writeMinutes.
    const std::lock_guard<std::mutex> guard(gate().lock);
    gate().open = false;
}

bool TCheckVersionThread::AnyRunning()
{
    return runningChecks > 0;
}

void TCheckVersionThread::ReopenDatabaseAccess()
{
    const std::lock_guard<std::mutex> guard(gate().lock);
    gate().open = true;
}

int TCheckVersionThread::MinutesNow()
{
    return static_cast<int>(std::lround(DateTimeToDays(QDateTime::currentDateTime()) * 1440.0));
}

TCheckVersionThread::TVersion TCheckVersionThread::ParseVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    int numbers[4] = {};
    // "1.2.3" raises because ok stays false for the missing fourth part; a fifth part would be
    // ignored.
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = i < parts.size() ? parts[i].toInt(&ok) : 0;
        if (!ok)
            throw std::runtime_error("The program's version is not four numbers: " + text.toStdString());
    }
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool TCheckVersionThread::IsNewerVersion(const QString &reply, const TVersion &own, bool compareBuild)
{
    const QJsonDocument document =
        reply.startsWith(QLatin1Char('{')) ? QJsonDocument::fromJson(reply.toUtf8()) : QJsonDocument();
    if (!document.isObject()) {
        TLogger::writelogfile(
            kSource, TLogLevel::WARN,
            QStringLiteral("Invalid response from server. Please check your firewall settings!\r\n\r\n") + reply);
        throw std::runtime_error("Invalid json response: " + reply.toStdString());
    }
    const QJsonObject server = document.object();
    const TVersion theirs{memberAsInteger(server, "major"), memberAsInteger(server, "minor"),
                          memberAsInteger(server, "sub"), memberAsInteger(server, "build")};
    // The first differing number decides: against an own 5.2.1, a server's 5.1.9 is not newer,
    // although its sub number is larger.
    if (theirs.major != own.major)
        return theirs.major > own.major;
    if (theirs.minor != own.minor)
        return theirs.minor > own.minor;
    if (theirs.sub != own.sub)
        return theirs.sub > own.sub;
    return compareBuild && theirs.build > own.build;
}

QString TCheckVersionThread::GetVersionText()
{
    const TWebHosts hosts = TWebHosts::Load();
    return HttpGet(hosts.versionServer + kVersionPath, hosts.optionsFor(hosts.versionServer)).text;
}

void TCheckVersionThread::notify(TNotifyEvent TCheckVersionThread::*event)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // The event is looked up on the UI thread, where owners drop it, so a dropped one never runs.
    auto run = [this, event] {
        TNotifyEvent handler;
        {
            // The lock covers only the copy, so a handler may call Terminate, which takes the same
            // lock, without a deadlock.
            const std::lock_guard<std::mutex> guard(FEventsLock);
            handler = this->*event;
        }
        if (!handler)
            return;
        try {
            handler(this);
        } catch (...) {
            // An owner's failure is not the check's.
        }
    };
    // On the UI thread the event runs directly, since waiting there for that same thread would
    // never end.
    if (QThread::currentThread() == app->thread())
        run();
    else
        InvokeAndWait(app, run);
}

void TCheckVersionThread::Execute()
{
    try {
        const TVersion own = ParseVersion(AppVersion());
        const std::optional<int> lastSuccessfulCheck = readMinutes(kLastSuccessfulCheck);
        const std::optional<int> lastCheck = readMinutes(kLastCheck);
        if (!lastSuccessfulCheck || !lastCheck)
            return;
        const int now = MinutesNow();
        if (!FCompareBuild && now - *lastCheck < kAutomaticThrottleMinutes)
            return;
        // Stored before the request, so a failed request counts for the throttle too. The stop
        // flag is not looked at again after this; from here on Terminate works through the dropped
        // events.
        if (!writeMinutes(kLastCheck, now) || FStopRequested)
            return;
        if (IsNewerVersion(GetVersionText(), own, FCompareBuild)) {
            // A version found 1000 minutes after the last automatic report ends the check with
            // neither event; from 1440 minutes on it is reported again.
            if (!FCompareBuild && MinutesNow() - *lastSuccessfulCheck < kMinutesBetweenReports)
                return;
            notify(&TCheckVersionThread::FOnNotifyNewVersion);
            // Despite the key's name this is the time of the last automatic report: a check that
            // finds nothing new leaves it alone.
            if (!FCompareBuild)
                writeMinutes(kLastSuccessfulCheck, MinutesNow());
        } else {
            notify(&TCheckVersionThread::FOnNotifyNoNewVersion);
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to check for new version"), e, true);
        notify(&TCheckVersionThread::FOnNotifyNoNewVersion);
    }
}
