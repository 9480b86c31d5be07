// Web requests against a real HTTPS server on 127.0.0.1 (a small Python server with a test
// authority made by openssl for this run): the GET helper, the throttled request, the version
// check and the iTunes search.

#include "core/uFileInfo.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uRegistry.h"
#include "operations/uCheckVersionThread.h"
#include "operations/uExternalServicesAccess.h"
#include "operations/uNewVersionHint.h"
#include "operations/uWSAccess.h"
#include "operations/uWebAPI.h"
#include "operations/uWebHosts.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Section of the settings store under which the tests plant server addresses, the CA bundle and
// the check times that the code under test reads.
const QString kSettings = QStringLiteral("Settings");

// Runs openssl; what went wrong, or an empty string when it succeeded.
QString openssl(const QStringList &arguments)
{
    // The full command line opens both failure texts, so a problem kept until SetUp still names
    // the step that broke.
    const QString command = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' '));
    qvtest::TSpawnedProgram program(QStringLiteral("openssl"), arguments);
    // A program that cannot start has no exit code or error output worth showing, so this case is
    // told apart from a command that ran and failed.
    if (!program.started())
        return command + QStringLiteral(": could not be started (tools/install-deps.sh installs it)");
    // The timeout is two minutes, in milliseconds. The order of the two conditions matters: the
    // exit code is read only once the program has finished.
    if (!program.waitForFinished(120000) || program.exitCode() != 0)
        return command + QStringLiteral(": failed: ") + QString::fromLocal8Bit(program.standardError());
    // The null string counts as empty, which is how makeCertificates recognises success.
    return {};
}

// One server process; it ends when its standard input closes with the object.
class TestServer {
public:
    // Starts the script and waits for it to print its port on the first output line. The port
    // stays 0 if no output comes within 20 seconds or the line is not a number; SetUp turns that
    // into a failure for the main server.
    TestServer(const QString &cert, const QString &key, const QString &root) : root_(root)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({qvtest::sourceFile(QStringLiteral("tests/operations/data/https_test_server.py")),
                               QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--root"),
                               root});
        process_.start();
        process_.waitForStarted();
        if (process_.waitForReadyRead(20000))
            port_ = process_.readLine().trimmed().toInt();
    }
    // Stops the process in steps: closing its input asks it to end, it then has five seconds to do
    // so, and a process that is still running is killed. The last wait collects a killed process
    // and returns at once for one that has already ended.
    ~TestServer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }
    QString url(const QString &path = {}) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    int port() const { return port_; }
    // Plants an answer through files in the root directory that the script was given: the body in
    // name.body and the statuses one per line in name.statuses. For example {502, 200} is written
    // as "502\n200\n".
    void reply(const QString &name, const QByteArray &body, const QList<int> &statuses = {}) const
    {
        write(name + QStringLiteral(".body"), body);
        QByteArray lines;
        for (int status : statuses)
            lines += QByteArray::number(status) + '\n';
        // The root directory outlives a single test, so a status list left by an earlier call with
        // the same name has to be removed when the new reply has none.
        if (statuses.isEmpty())
            QFile::remove(root_ + QLatin1Char('/') + name + QStringLiteral(".statuses"));
        else
            write(name + QStringLiteral(".statuses"), lines);
    }
    // The requests so far: (monotonic seconds, path with query).
    QList<std::pair<double, QString>> requests() const
    {
        // Parses the log afresh on each call, so a caller that polls sees new entries. After
        // clearRequests there is no log, and the tests rely on an empty list then.
        QList<std::pair<double, QString>> result;
        const QByteArray log = qvtest::readAll(root_ + QStringLiteral("/requests.log"));
        for (const QByteArray &line : log.split('\n')) {
            const qsizetype blank = line.indexOf(' ');
            // Skips the empty piece that split leaves after the last newline. A line "12.5 /page"
            // has its blank at position 4 and gives 12.5 and "/page"; later blanks stay in the
            // path.
            if (blank > 0)
                result.push_back({line.left(blank).toDouble(), QString::fromUtf8(line.mid(blank + 1))});
        }
        return result;
    }
    // The server process goes on running; removing its log makes the counts in a test start from
    // this point.
    void clearRequests() const { QFile::remove(root_ + QStringLiteral("/requests.log")); }

private:
    // Truncating keeps the tail of a longer earlier body out of a shorter new one. The file is
    // closed when the method returns, so the bytes are written out before the test sends its
    // request.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(root_ + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

    // Directory shared with the script: replies go in, the request log comes out.
    QString root_;
    QProcess process_;
    // 0 means that the script has reported no port.
    int port_ = 0;
};

// Certificates and both servers are made once for the suite, while each test object has its own
// database_. Planted replies therefore stay on disk from one test to the next, and a test has to
// plant the replies it depends on.
class WebRequests : public ::testing::Test {
protected:
    // A failure reported here would make GoogleTest skip every test of the suite, and a skip
    // passes in ctest: what went wrong is kept instead, and each test fails with it in SetUp.
    static void SetUpTestSuite()
    {
        // Has to exist before makeCertificates, which builds its file paths through certificate().
        certs_ = new qvtest::ScratchDir;
        // On failure the server pointers stay null. That is sound because SetUp looks at the kept
        // problem before it uses a server, and deleting a null pointer does nothing.
        setUpProblem_ = makeCertificates();
        if (!setUpProblem_.isEmpty())
            return;
        // Each server gets a root of its own, so the two "page" replies and the two request logs
        // do not mix.
        root_ = new qvtest::ScratchDir;
        server_ = new TestServer(certificate("server.pem"), certificate("server.key"), root_->path());
        selfSignedRoot_ = new qvtest::ScratchDir;
        selfSigned_ = new TestServer(certificate("self.pem"), certificate("self.key"), selfSignedRoot_->path());
    }
    // Builds the path for both sides: where openssl writes a file and where a server or client
    // reads it.
    static QString certificate(const char *name) { return certs_->file(QString::fromLatin1(name)); }
    // A test authority, a server certificate it signs and a self-signed one; what went wrong, or
    // an empty string.
    static QString makeCertificates()
    {
        // HTTPS clients match a literal address against an IP entry among the alternative names,
        // so the common name alone would not do for 127.0.0.1.
        QFile ext(certificate("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        // Closing writes the buffered line to disk before openssl reads the file in the signing
        // step.
        ext.close();
        // Arguments shared by the three commands that make a key: a new P-256 key, stored without
        // a passphrase so that nothing has to prompt for one.
        const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: signing reads ca.pem, ca.key and server.csr, which the first two
        // commands write. The self-signed certificate names the same address as the signed one, so
        // a client that trusts the authority can reject it only for its issuer.
        const QList<QStringList> commands = {
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList{QStringLiteral("-keyout"), certificate("ca.key"), QStringLiteral("-out"),
                              certificate("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-subj"), QStringLiteral("/CN=Test authority")},
            QStringList{QStringLiteral("req")} + ecKey
                + QStringList{QStringLiteral("-keyout"), certificate("server.key"), QStringLiteral("-out"),
                              certificate("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), certificate("server.csr"),
             QStringLiteral("-CA"), certificate("ca.pem"), QStringLiteral("-CAkey"), certificate("ca.key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certificate("server.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), certificate("ext.cnf")},
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList{QStringLiteral("-keyout"), certificate("self.key"), QStringLiteral("-out"),
                              certificate("self.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=IP:127.0.0.1")}};
        // Stops at the first failure, since a later step would otherwise fail for want of an input
        // file and hide the real cause.
        for (const QStringList &arguments : commands)
            if (const QString problem = openssl(arguments); !problem.isEmpty())
                return problem;
        return {};
    }
    static void TearDownTestSuite()
    {
        // The servers go first: their destructors wait for the processes to end, so the root
        // directories are still there while a process may use them.
        delete selfSigned_;
        delete server_;
        delete selfSignedRoot_;
        delete root_;
        delete certs_;
    }

    // A fatal failure here keeps the test body from running. The kept problem comes first because
    // server_ is null when the suite could not be set up.
    void SetUp() override
    {
        if (!setUpProblem_.isEmpty())
            FAIL() << "the suite's set-up failed: " << setUpProblem_.toStdString();
        ASSERT_GT(server_->port(), 0);
        // Drops what earlier tests logged, so that the counts below refer to one test.
        server_->clearRequests();
        // Points the version check and the search at the local server and gives them the test
        // authority. Tests that call HttpGet or fireRequest directly pass trusted() instead.
        TRegistryEx::WriteString(kSettings, QStringLiteral("VersionServer"), server_->url());
        TRegistryEx::WriteString(kSettings, QStringLiteral("ItunesSearchUrl"), server_->url(QStringLiteral("/search")));
        TRegistryEx::WriteString(kSettings, QStringLiteral("CABundle"), caBundle());
    }

    // The authority's own certificate: it vouches for server.pem but not for self.pem.
    static QString caBundle() { return certs_->file(QStringLiteral("ca.pem")); }
    static THttpOptions trusted()
    {
        THttpOptions options;
        options.caBundle = caBundle();
        return options;
    }
    // A port nothing listens on.
    static int closedPort()
    {
        // Binding with port 0, from the zeroed address, lets the system choose a free port. The
        // socket is closed without listen() having been called, so a connection to that number
        // finds nobody.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Reads back the number the system chose; until here the structure still holds port 0.
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    // Being a member of the fixture, it is constructed before SetUp writes the settings.
    qvtest::ScopedDatabase database_;
    // Empty after a good set-up; otherwise the text with which each test of the suite fails.
    static inline QString setUpProblem_;
    static inline qvtest::ScratchDir *certs_ = nullptr;
    static inline qvtest::ScratchDir *root_ = nullptr;
    static inline qvtest::ScratchDir *selfSignedRoot_ = nullptr;
    static inline TestServer *server_ = nullptr;
    static inline TestServer *selfSigned_ = nullptr;
};

// Goes through three outcomes: a good reply, an HTTP error and no connection. An HTTP error still
// delivers its status and body; only the missing connection gives the error text and status 0.
TEST_F(WebRequests, GetReturnsBodiesStatusesAndHeadersOfEveryReply)
{
    // The body is seven bytes of UTF-8 for five characters, so a reply decoded byte by byte would
    // not compare equal.
    server_->reply(QStringLiteral("page"), "Grüße");
    const THttpResult ok = HttpGet(server_->url(QStringLiteral("/page")), trusted());
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(ok.statusText, QStringLiteral("OK"));
    EXPECT_EQ(ok.text, QStringLiteral("Grüße"));
    // The headers are kept as raw text with their line ends, not as a parsed list.
    EXPECT_TRUE(ok.headers.contains(QStringLiteral("Content-Type: text/plain; charset=utf-8\r\n")));

    server_->reply(QStringLiteral("missing"), "not here", {404});
    const THttpResult notFound = HttpGet(server_->url(QStringLiteral("/missing")), trusted());
    EXPECT_EQ(notFound.statusCode, 404);
    EXPECT_EQ(notFound.text, QStringLiteral("not here"));

    // No reply means no headers either, and the reason is found in the error field.
    const THttpResult unreachable = HttpGet(QStringLiteral("https://127.0.0.1:%1/page").arg(closedPort()), trusted());
    EXPECT_EQ(unreachable.text, kWebApiError);
    EXPECT_EQ(unreachable.statusCode, 0);
    EXPECT_TRUE(unreachable.headers.isEmpty());
    EXPECT_FALSE(unreachable.error.isEmpty());
}

TEST_F(WebRequests, RefusesWhatValidationRejectsOtherProtocolsAndOversizedBodies)
{
    // With a real body planted, a request that passed validation would return "secret" and not the
    // error text.
    selfSigned_->reply(QStringLiteral("page"), "secret");
    const THttpResult selfSigned = HttpGet(selfSigned_->url(QStringLiteral("/page")), trusted());
    EXPECT_EQ(selfSigned.text, kWebApiError);
    EXPECT_EQ(selfSigned.statusCode, 0);

    // The first address uses plain http on the port of the HTTPS server, the second names a local
    // file. Both have to end in the error text although the options are the same as for good
    // requests.
    for (const QString &url :
         {QStringLiteral("http://127.0.0.1:%1/page").arg(server_->port()), QStringLiteral("file:///etc/passwd")}) {
        const THttpResult refused = HttpGet(url, trusted());
        EXPECT_EQ(refused.text, kWebApiError) << url.toStdString();
    }
    // Looks at the log of the main server only; the self-signed one writes its own.
    EXPECT_TRUE(server_->requests().isEmpty());

    // One byte over the limit, the smallest body that has to be refused.
    server_->reply(QStringLiteral("huge"), QByteArray(kMaxReplyBytes + 1, 'x'));
    const THttpResult huge = HttpGet(server_->url(QStringLiteral("/huge")), trusted());
    // The flag tells this case from a failed connection, which returns the same text.
    EXPECT_TRUE(huge.bodyTooLarge);
    EXPECT_EQ(huge.text, kWebApiError);
}

TEST_F(WebRequests, ThrottledRequestRetriesByTheStatusRules)
{
    // The object is shared by the whole process, and its Last... values describe the latest
    // request. They have to be read before the next fireRequest.
    TWSAccess &access = TWSAccess::getInstance();
    struct Case {
        QList<int> statuses;
        QByteArray body;
        int attempts;
        bool success;
    };
    // Status 400 ends the request after one attempt. Status 502 earns one more: in the second row
    // the second 502 ends it, so the 200 behind it is not reached, while in the third row the
    // second attempt succeeds.
    const Case cases[] = {
        {{400}, "bad", 1, false},
        {{502, 502, 200}, "x", 2, false},
        {{502, 200}, "x", 2, true},
        {{200}, "x", 1, true},
    };
    for (const Case &c : cases) {
        server_->reply(QStringLiteral("api"), c.body, c.statuses);
        access.fireRequest(server_->url(QStringLiteral("/api")), trusted());
        EXPECT_EQ(access.LastAttempts(), c.attempts) << c.statuses.first();
        EXPECT_EQ(access.RequestSuccess(), c.success) << c.statuses.first();
    }

    // Status 200 with an empty body counts as a busy server. It is retried up to the limit, and
    // the message then carries the reply headers after its first line.
    server_->reply(QStringLiteral("busy"), "", {200});
    access.fireRequest(server_->url(QStringLiteral("/busy")), trusted());
    EXPECT_EQ(access.LastAttempts(), TWSAccess::kMaxAttempts);
    EXPECT_FALSE(access.RequestSuccess());
    EXPECT_TRUE(access.LastErrormessage().startsWith(QStringLiteral("Server is busy\r\n")));
    EXPECT_TRUE(access.LastErrormessage().contains(QStringLiteral("Content-Length: 0\r\n")));

    // The starts of any two requests lie at least a second apart. The server notes a request
    // after its TLS handshake, whose time varies under load, hence the margin.
    const auto requests = server_->requests();
    // Guards the loop, which would check nothing with fewer than two entries. The table accounts
    // for 1 + 2 + 2 + 1 = 6 requests and the busy case for kMaxAttempts more, so the gaps between
    // separate fireRequest calls are covered too.
    ASSERT_GE(requests.size(), 2);
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].first - requests[i - 1].first, 0.6) << i;
}

TEST(VersionCheck, ComparesNumbersByMode)
{
    // The installed version against which the table below is compared.
    const TCheckVersionThread::TVersion own = TCheckVersionThread::ParseVersion(QStringLiteral("4.2.0.100"));
    struct Case {
        const char *server;
        bool automatic;
        bool manual;
    };
    for (const Case &c : {Case{"4.1.0.200", false, false}, Case{"4.2.0.200", false, true}, Case{"5.0.0.0", true, true},
                          Case{"4.2.1.0", true, true}, Case{"4.2.0.100", false, false}}) {
        const auto parts = QString::fromLatin1(c.server).split(QLatin1Char('.'));
        const QString reply = QStringLiteral(R"({"major":%1,"minor":%2,"sub":%3,"build":%4})")
                                  .arg(parts[0], parts[1], parts[2], parts[3]);
        EXPECT_EQ(TCheckVersionThread::IsNewerVersion(reply, own, false), c.automatic) << c.server;
        EXPECT_EQ(TCheckVersionThread::IsNewerVersion(reply, own, true), c.manual) << c.server;
    }
    // Unusable input throws and does not count as "not newer": text that is no JSON, an object
    // with missing fields, a part that is no number and a version with too few parts.
    EXPECT_THROW(TCheckVersionThread::IsNewerVersion(QStringLiteral("<html>"), own, true), std::exception);
    EXPECT_THROW(TCheckVersionThread::IsNewerVersion(QStringLiteral(R"({"major":1})"), own, true), std::exception);
    EXPECT_THROW(TCheckVersionThread::ParseVersion(QStringLiteral("4.2.x.1")), std::exception);
    EXPECT_THROW(TCheckVersionThread::ParseVersion(QStringLiteral("4.2")), std::exception);
}

TEST(VersionCheck, NewVersionHintAtMostEveryTwoDays)
{
    // The arguments are the day of the last hint and today. With today 46000, a hint on day 45998
    // is two days old and the next one is due; 45999 is one day old and it is not. A stored 0 lies
    // far enough back to be due.
    EXPECT_TRUE(NewVersionHintDue(0, 46000));
    EXPECT_TRUE(NewVersionHintDue(45998, 46000));
    EXPECT_FALSE(NewVersionHintDue(45999, 46000));
    EXPECT_FALSE(NewVersionHintDue(46000, 46000));
}

// Records the addresses the services would open instead of opening them; the system's opener
// comes back when the test ends, also when an assertion ends it early.
class OpenedUrls {
public:
    // The opener installed here keeps a pointer to this object, so the object must stay in place
    // until the destructor has replaced the opener.
    explicit OpenedUrls(TExternalServicesAccess &services) : services_(services)
    {
        services_.setUrlOpener([this](const QString &url) {
            urls_ << url;
            // Tells the services that opening succeeded, so they take their normal path.
            return true;
        });
    }
    // The services object lives on after the test; without this step it would keep a function that
    // points to a destroyed list.
    ~OpenedUrls()
    {
        services_.setUrlOpener([](const QString &url) { return ShellOpen(url); });
    }
    // The opener refers to the original, so a copy would record nothing, and its destructor would
    // take the opener away from the original.
    OpenedUrls(const OpenedUrls &) = delete;
    OpenedUrls &operator=(const OpenedUrls &) = delete;
    qsizetype size() const { return urls_.size(); }
    bool isEmpty() const { return urls_.isEmpty(); }
    // The index has to be valid; the test that uses it asserts the size first.
    const QString &operator[](qsizetype i) const { return urls_[i]; }

private:
    TExternalServicesAccess &services_;
    QStringList urls_;
};

// Counters and not flags, so that a callback made twice shows up. Both at zero means that the
// check ended without a word.
struct CheckOutcome {
    int newVersion = 0;
    int noNewVersion = 0;
};

// Starts a check and returns once it has finished. The callbacks hold outcome by reference, so the
// caller's object has to live until then.
std::shared_ptr<TCheckVersionThread> runCheck(bool manual, CheckOutcome &outcome)
{
    auto check = TCheckVersionThread::create([&](TCheckVersionThread *) { ++outcome.newVersion; }, manual,
                                             [&](TCheckVersionThread *) { ++outcome.noNewVersion; });
    EXPECT_TRUE(qvtest::spinUntil([&] { return check->Finished(); }));
    return check;
}

TEST_F(WebRequests, VersionCheckThrottlesAndStoresItsTimes)
{
    // Major 999 lies above the program's own version, so silence in this test comes from the
    // throttling and not from the comparison.
    server_->reply(QStringLiteral("versionfmx.php"), R"({"major":999,"minor":0,"sub":0,"build":0})");
    // Taken once, before the checks run; stored times are therefore compared with a tolerance of
    // two minutes.
    const int now = TCheckVersionThread::MinutesNow();

    // Automatic, 60 minutes after the last check: nothing at all.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastCheck"), now - 60);
    CheckOutcome quiet;
    runCheck(false, quiet);
    EXPECT_EQ(quiet.newVersion + quiet.noNewVersion, 0);
    EXPECT_TRUE(server_->requests().isEmpty());
    // A skipped check must leave the time alone, or frequent starts would keep pushing the next
    // real check away.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastCheck"), 0), now - 60);

    // Automatic, 121 minutes after: asks, reports, stores both times.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastCheck"), now - 121);
    CheckOutcome automatic;
    runCheck(false, automatic);
    EXPECT_EQ(automatic.newVersion, 1);
    // Asserted before first() is called, which needs a non-empty list.
    ASSERT_EQ(server_->requests().size(), 1);
    EXPECT_EQ(server_->requests().first().second, QStringLiteral("/versionfmx.php"));
    EXPECT_NEAR(TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastCheck"), 0), now, 2);
    const int reported = TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastSuccessfulCheck"), 0);
    EXPECT_NEAR(reported, now, 2);

    // Manual: always asks, never touches the last report's time; an HTML page is no answer.
    server_->reply(QStringLiteral("versionfmx.php"), "<html>maintenance</html>");
    // 17 is a marker: it would be overwritten if the check stored a report time.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastSuccessfulCheck"), 17);
    CheckOutcome manual;
    // LastCheck was set a moment ago by the automatic check, so a request here shows that the
    // throttle does not hold back a manual one.
    runCheck(true, manual);
    EXPECT_EQ(manual.noNewVersion, 1);
    // The log was not cleared in between: one request from the automatic check and one from the
    // manual.
    EXPECT_EQ(server_->requests().size(), 2);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastSuccessfulCheck"), 0), 17);
}

TEST_F(WebRequests, VersionCheckReportsNothingTwiceADayAndCallsNoDetachedOwner)
{
    server_->reply(QStringLiteral("versionfmx.php"), R"({"major":999,"minor":0,"sub":0,"build":0})");
    const int now = TCheckVersionThread::MinutesNow();
    // Lifts the throttle on asking, which leaves the time of the last report as the reason for
    // silence.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastCheck"), 0);
    // 12 * 60 = 720 minutes, so the last report is half a day old.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastSuccessfulCheck"), now - 12 * 60);
    CheckOutcome recent;
    runCheck(false, recent);
    EXPECT_EQ(recent.newVersion + recent.noNewVersion, 0);

    // An owner that goes away detaches first: the check ends without calling it.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastSuccessfulCheck"), 0);
    CheckOutcome detached;
    // Created here and not through runCheck, because Terminate has to come between the start and
    // the wait.
    auto check = TCheckVersionThread::create([&](TCheckVersionThread *) { ++detached.newVersion; }, true,
                                             [&](TCheckVersionThread *) { ++detached.noNewVersion; });
    check->Terminate();
    EXPECT_TRUE(qvtest::spinUntil([&] { return check->Finished(); }));
    // A manual check otherwise reports its result either way, so two zero counters show that the
    // owner was detached.
    EXPECT_EQ(detached.newVersion + detached.noNewVersion, 0);

    // After shutdown no check reads or writes the settings store.
    TRegistryEx::WriteInteger(kSettings, QStringLiteral("LastCheck"), 5);
    // From here on a check still has to reach its end, which runCheck expects, but the marker 5
    // must survive it.
    TCheckVersionThread::ShutdownAll();
    CheckOutcome closed;
    runCheck(true, closed);
    // The switch belongs to the class and not to one check, so it is turned back for the tests
    // that follow.
    TCheckVersionThread::ReopenDatabaseAccess();
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSettings, QStringLiteral("LastCheck"), 0), 5);
}

// Builds a record in memory with just the three fields that the search uses here; no music file is
// involved.
IMusicFileInfo record(const QString &artist, const QString &album, const QString &title)
{
    auto file = std::make_shared<TMusicFileInfo>();
    file->setArtist(artist);
    file->setAlbum(album);
    file->setTitle(title);
    return file;
}

// Starts the search and runs the event loop until its answer has been handled.
void searchAndWait(TExternalServicesAccess &services, const IMusicFileInfo &file)
{
    bool finished = false;
    // searchItunes returns false when it starts nothing, and the callback could then not be waited
    // for.
    ASSERT_TRUE(services.searchItunes(file, [&finished] { finished = true; }));
    ASSERT_TRUE(qvtest::spinUntil([&] { return finished; }, std::chrono::seconds(60)));
}

// Each entry holds artist, album, title and address, in that order. The texts go into the JSON
// unescaped, so they must not contain quotes or backslashes.
QByteArray itunesReply(const QList<std::array<const char *, 4>> &entries)
{
    QByteArray results;
    for (const auto &e : entries) {
        if (!results.isEmpty())
            results += ',';
        results +=
            QStringLiteral(R"({"artistName":"%1","collectionName":"%2","trackName":"%3","trackViewUrl":"%4"})")
                .arg(QString::fromUtf8(e[0]), QString::fromUtf8(e[1]), QString::fromUtf8(e[2]), QString::fromUtf8(e[3]))
                .toUtf8();
    }
    return "{\"resultCount\":" + QByteArray::number(entries.size()) + ",\"results\":[" + results + "]}";
}

TEST_F(WebRequests, ItunesSearchPicksTheBestMatchAndOpensOnlyWebAddresses)
{
    TExternalServicesAccess &services = TExternalServicesAccess::getInstance();
    const OpenedUrls opened(services);
    // Answers message boxes with OK and keeps their texts, so no dialog waits for a user.
    qvtest::ScopedDialogAnswer boxes(mrOk);

    // The first entry has another album. The second and third match in all three fields, and the
    // earlier of the two is expected to win.
    server_->reply(QStringLiteral("search"),
                   itunesReply({{"AC/DC", "Other", "Back in Black", "https://t.example/1"},
                                {"AC/DC", "Back in Black", "Back in Black", "https://t.example/2?x=1"},
                                {"AC/DC", "Back in Black", "Back in Black", "https://t.example/3"}}));
    searchAndWait(services,
                  record(QStringLiteral("AC/DC"), QStringLiteral("Back in Black"), QStringLiteral("Back in Black")));
    ASSERT_EQ(opened.size(), 1);
    // The address already has a query, so the partner parameter is joined with "&".
    EXPECT_EQ(opened[0], QStringLiteral("https://t.example/2?x=1&at=7352qXaN"));
    ASSERT_EQ(server_->requests().size(), 1);
    EXPECT_EQ(server_->requests()[0].second,
              QStringLiteral("/search?term=AC%2FDC%20Back%20in%20Black&entitiy=music&media=music&limit=50"));

    // A track address from the network that is no web address is never opened.
    server_->reply(QStringLiteral("search"), itunesReply({{"Anna", "B", "Calm", "javascript:alert(1)"}}));
    // The entry matches the record in all fields, which leaves its address as the reason for the
    // refusal.
    searchAndWait(services, record(QStringLiteral("Anna"), QStringLiteral("B"), QStringLiteral("Calm")));
    // Still the one address from the first search.
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].first, TResourceManager::LoadString(QStringLiteral("MSG_RESTRICTED_URL")));

    // Too short a query asks nobody.
    server_->clearRequests();
    // A two-letter query is refused before a search starts: the call returns false, and the
    // message box appears without a wait.
    EXPECT_FALSE(services.searchItunes(record(QStringLiteral("AB"), QString(), QString())));
    EXPECT_TRUE(server_->requests().isEmpty());
    EXPECT_EQ(boxes.questions.back().first, TResourceManager::LoadString(QStringLiteral("MSG_NOT_FOUND")));
}

TEST_F(WebRequests, ItunesSearchRetriesWithoutBracketsAndSignsTheAddress)
{
    TExternalServicesAccess &services = TExternalServicesAccess::getInstance();
    const OpenedUrls opened(services);
    // The first reply has no match; the second one is taken and signed with "?at=".
    server_->reply(QStringLiteral("search"), "{\"resultCount\":0,\"results\":[]}");
    const QString first = TExternalServicesAccess::ItunesRequestUrl(server_->url(QStringLiteral("/search")),
                                                                    QStringLiteral("Artist (Live) Song [Edit]"));
    // Called directly, so the answer comes back as the return value; no match is an empty address.
    EXPECT_TRUE(services
                    .GetItunesTrackUrl(TWebHosts::Load(), QStringLiteral("Artist (Live) Song [Edit]"),
                                       QStringLiteral("Artist (Live)"), QString(), QStringLiteral("Song [Edit]"))
                    .isEmpty());
    server_->reply(QStringLiteral("search"), itunesReply({{"Artist", "", "Song", "https://t.example/9"}}));
    server_->clearRequests();
    // The query is what remains after cutting: "Artist " and "Song " joined by a blank, hence two
    // blanks inside and one at the end. Artist and title are still passed with their brackets and
    // yet match the plain names in the reply.
    EXPECT_EQ(services.GetItunesTrackUrl(TWebHosts::Load(), QStringLiteral("Artist  Song "),
                                         QStringLiteral("Artist (Live)"), QString(), QStringLiteral("Song [Edit]")),
              QStringLiteral("https://t.example/9?at=7352qXaN"));
    // The blank before the bracket stays.
    EXPECT_EQ(TExternalServicesAccess::CutAtBracket(QStringLiteral("Artist (Live)")), QStringLiteral("Artist "));
    EXPECT_TRUE(first.endsWith(QStringLiteral("&entitiy=music&media=music&limit=50")));
    // The ampersand in the search text is escaped as %26; left as it is, it would start a new
    // parameter.
    EXPECT_EQ(TExternalServicesAccess::ShopSearchUrl(QStringLiteral("https://shop"), QStringLiteral("A & B")),
              QStringLiteral("https://shop/gp/search?ie=UTF8&tag=kqrv-47&index=mp3-downloads&keywords=A%20%26%20B"));
}

} // namespace

TEST_F(WebRequests, ItunesSearchRunsOffTheUiThreadAndStopsOnCancel)
{
    TExternalServicesAccess &services = TExternalServicesAccess::getInstance();
    const OpenedUrls opened(services);
    qvtest::ScopedDialogAnswer boxes(mrOk);
    // A busy server: every attempt fails and is retried a second later.
    server_->reply(QStringLiteral("search"), "busy", {503, 503, 503, 503, 503, 503, 503, 503, 503});
    server_->clearRequests();
    bool finished = false;
    ASSERT_TRUE(services.searchItunes(record(QStringLiteral("Artist"), QString(), QStringLiteral("Song")),
                                      [&finished] { finished = true; }));
    // The call has returned while the search is still going on; a search made on this thread would
    // have ended by now.
    EXPECT_TRUE(services.itunesSearchRunning());
    // Waits for the first request to arrive, so that the cancel meets a search that is under way
    // and not one that has yet to begin.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !server_->requests().isEmpty(); }, std::chrono::seconds(20)));
    services.cancelItunesSearch();
    // The callback also runs after a cancel, and it has to come well before a full series of
    // retries would be through.
    EXPECT_TRUE(qvtest::spinUntil([&] { return finished; }, std::chrono::seconds(5)));
    EXPECT_FALSE(services.itunesSearchRunning());
    // Fewer requests than the limit show that the cancel cut the retries short.
    EXPECT_LT(server_->requests().size(), TWSAccess::kMaxAttempts);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(boxes.questions.empty()) << "a cancelled search says nothing";
}

TEST_F(WebRequests, TheDownloadPageOpensOnlyAsAWebAddress)
{
    // A program planted as the download page would run if it reached the desktop's opener.
    qvtest::ScratchDir dir;
    // When run, the script creates a file with its own path plus ".ran", which serves as evidence
    // at the end.
    const QString program = dir.writeProgram(QStringLiteral("download"), "touch \"$0.ran\"\n");
    ASSERT_FALSE(program.isEmpty());
    qvtest::ScopedDialogAnswer answers(mrOk);
    // Tries the program as a bare path and as a file address; both have to be refused.
    for (const QString &page : {program, QStringLiteral("file://") + program}) {
        TRegistryEx::WriteString(kSettings, QStringLiteral("DownloadPage"), page);
        EXPECT_FALSE(OpenDownloadPage()) << page.toStdString();
    }
    // Done before the assertions that can end the test, so the planted page does not stay in the
    // settings.
    TRegistryEx::DeleteValue(kSettings, QStringLiteral("DownloadPage"));
    ASSERT_EQ(answers.questions.size(), 2u);
    EXPECT_EQ(answers.questions[0].first, TResourceManager::LoadString(QStringLiteral("MSG_RESTRICTED_URL")));
    // An opener starts programs as separate processes. The pause gives a wrongly started script
    // time to leave its file, without which the next check could pass too early.
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".ran")));
}
