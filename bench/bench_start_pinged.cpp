// The program's start on a generated catalogue, watched from outside as a user's desktop sees it:
// the real program runs under a virtual X display of its own, this process acts as the window
// manager and pings the main window every 10 ms (_NET_WM_PING, which the window answers from
// its event loop), and the program's processor time is read from /proc. Printed: when the window
// showed, when the load ended (its log line), when the process went idle (under 3 % of one core
// for 2 s), the processor time of the process and of its UI thread up to then, the threads that
// used the most, and how long the window took to answer its pings (the longest, and how many
// took over 100 ms). With --memory the same window is started on an empty catalogue first, and
// the resident size once idle, less the empty window's, is divided by the rows.
//
//   bench_start_pinged [--rows=1000000] [--shape=library|dense] [--dir=FOLDER] [--program=PATH]
//                      [--ping-ms=10] [--busy] [--limit-s=600] [--memory]
//
// The catalogue is bench_window's (generated into its folder when missing, with the same
// settings); --program is the program to start (the quarvelstone beside this one);
// --ping-ms=0 pings never, as a direct run; --busy keeps every core busy with another program.
// Needs Xvfb; the display is started and stopped here.

#include "GeneratedCatalogue.h"
#include "MachineLoad.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr double kIdleShareOfACore = 0.03;
constexpr double kIdleSeconds = 2.0;
constexpr double kSampleSeconds = 0.1;
constexpr double kSlowAnswerMs = 100;

struct TOptions {
    int rows = 1000000;
    bench::TCatalogueShape shape = bench::TCatalogueShape::Library;
    QString dir;
    QString program;
    int pingMs = 10;
    int limitSeconds = 600;
    bool memory = false;
};

TOptions parseOptions(int &argc, char **argv)
{
    TOptions options;
    options.shape = bench::takeShape(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--rows=")))
            options.rows = arg.mid(7).toInt();
        else if (arg.startsWith(QLatin1String("--dir=")))
            options.dir = arg.mid(6);
        else if (arg.startsWith(QLatin1String("--program=")))
            options.program = arg.mid(10);
        else if (arg.startsWith(QLatin1String("--ping-ms=")))
            options.pingMs = std::max(0, arg.mid(10).toInt());
        else if (arg.startsWith(QLatin1String("--limit-s=")))
            options.limitSeconds = std::max(10, arg.mid(10).toInt());
        else if (arg == QLatin1String("--memory"))
            options.memory = true;
    }
    if (options.dir.isEmpty())
        options.dir = bench::windowCatalogueFolder(options.rows, options.shape);
    if (options.program.isEmpty())
        options.program = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/quarvelstone");
    return options;
}

double secondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

pid_t spawn(const std::vector<std::string> &args, char **environment)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    return pid;
}

// A virtual X display of its own, which picks a free number itself; stopped when this goes.
class TVirtualDisplay {
public:
    TVirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1440x900x24", "-nolisten",
                         "tcp", "-noreset"},
                        environ);
        close(fds[1]);
        char number[32] = {};
        std::size_t got = 0;
        pollfd wait{fds[0], POLLIN, 0};
        while (server_ > 0 && got < sizeof number - 1 && poll(&wait, 1, 30000) > 0) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
            if (std::strchr(number, '\n'))
                break;
        }
        close(fds[0]);
        if (got > 0)
            name_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    ~TVirtualDisplay()
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    TVirtualDisplay(const TVirtualDisplay &) = delete;
    TVirtualDisplay &operator=(const TVirtualDisplay &) = delete;
    const std::string &name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// Processor time of a process or of one of its threads, from its stat line, in seconds.
double cpuSecondsOf(const std::string &statPath, std::string *threadName = nullptr)
{
    FILE *f = std::fopen(statPath.c_str(), "r");
    if (!f)
        return -1;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return -1;
    const char *open = std::strchr(line, '(');
    const char *close = std::strrchr(line, ')');
    if (!open || !close)
        return -1;
    if (threadName)
        threadName->assign(open + 1, close);
    // After the name: state (3), then fields 4..; utime and stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    const char *p = close + 2;
    for (int field = 3; field < 14 && p; ++field)
        p = std::strchr(p, ' ') ? std::strchr(p, ' ') + 1 : nullptr;
    if (!p || std::sscanf(p, "%llu %llu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The threads of the process with their processor time, the busiest first.
std::vector<std::pair<double, std::string>> busiestThreads(pid_t pid)
{
    std::vector<std::pair<double, std::string>> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::string name;
        const double cpu =
            cpuSecondsOf((tasks + QLatin1Char('/') + tid + QStringLiteral("/stat")).toStdString(), &name);
        if (cpu >= 0)
            threads.push_back({cpu, name + " (" + tid.toStdString() + ")"});
    }
    std::sort(threads.rbegin(), threads.rend());
    return threads;
}

// Finds the line the window logs when it took the loaded index over, in the log files.
class TLogWatch {
public:
    explicit TLogWatch(const QString &folder) : folder_(folder) { poll(false); }
    // Whether the line came since the watch began.
    bool poll(bool look = true)
    {
        for (const QFileInfo &file : QDir(folder_).entryInfoList({QStringLiteral("Logfile-*")}, QDir::Files)) {
            qint64 &offset = offsets_[file.filePath()];
            if (file.size() <= offset)
                continue;
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
                continue;
            const QByteArray added = f.readAll();
            offset += added.size();
            if (look && added.contains("Number of files in database"))
                found_ = true;
        }
        return found_;
    }

private:
    QString folder_;
    std::map<QString, qint64> offsets_;
    bool found_ = false;
};

// The window manager's side: maps what the program maps, lets it place its windows, pings the
// windows that take pings, and times their answers.
class TPingingManager {
public:
    explicit TPingingManager(Display *display)
        : display_(display), root_(DefaultRootWindow(display)), protocols_(XInternAtom(display, "WM_PROTOCOLS", False)),
          ping_(XInternAtom(display, "_NET_WM_PING", False)), delete_(XInternAtom(display, "WM_DELETE_WINDOW", False))
    {
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
    }

    void handleEvents()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
    }

    void pingAll()
    {
        for (Window window : pinged_) {
            sendProtocol(window, ping_, long(++stamp_));
            sent_[stamp_] = TClock::now();
            ++pings_;
        }
        XFlush(display_);
    }

    void closeWindows()
    {
        for (Window window : pinged_)
            sendProtocol(window, delete_, CurrentTime);
        XFlush(display_);
    }

    bool hasWindow() const { return !pinged_.empty(); }
    long pings() const { return pings_; }
    long answers() const { return answers_; }
    long slowAnswers() const { return slow_; }
    // The longest answer, or the longest wait of a ping still unanswered.
    double longestAnswerMs() const
    {
        double longest = longestMs_;
        for (const auto &[stamp, sent] : sent_)
            longest = std::max(longest, std::chrono::duration<double, std::milli>(TClock::now() - sent).count());
        return longest;
    }
    // When the longest answer came.
    TClock::time_point longestAnswerAt() const { return longestAt_; }
    void resetAnswers()
    {
        longestMs_ = 0;
        slow_ = 0;
    }

private:
    // A WM_PROTOCOLS message to the window, as a window manager sends it.
    void sendProtocol(Window window, Atom protocol, long stamp)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(protocol);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = long(window);
        XSendEvent(display_, window, False, NoEventMask, &event);
    }

    void handle(const XEvent &event)
    {
        switch (event.type) {
        case MapRequest: {
            const Window window = event.xmaprequest.window;
            XMapWindow(display_, window);
            if (takesPings(window))
                pinged_.push_back(window);
            break;
        }
        case ConfigureRequest: {
            const XConfigureRequestEvent &request = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display_, request.window, unsigned(request.value_mask), &changes);
            break;
        }
        case DestroyNotify:
        case UnmapNotify: {
            const Window window = event.type == DestroyNotify ? event.xdestroywindow.window : event.xunmap.window;
            pinged_.erase(std::remove(pinged_.begin(), pinged_.end(), window), pinged_.end());
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type == protocols_ && Atom(event.xclient.data.l[0]) == ping_)
                answered(static_cast<unsigned long>(event.xclient.data.l[1]));
            break;
        default: break;
        }
    }

    bool takesPings(Window window)
    {
        Atom *atoms = nullptr;
        int count = 0;
        bool pings = false;
        if (XGetWMProtocols(display_, window, &atoms, &count)) {
            pings = std::find(atoms, atoms + count, ping_) != atoms + count;
            XFree(atoms);
        }
        return pings;
    }

    void answered(unsigned long stamp)
    {
        const auto it = sent_.find(stamp);
        if (it == sent_.end())
            return;
        const double ms = std::chrono::duration<double, std::milli>(TClock::now() - it->second).count();
        sent_.erase(it);
        ++answers_;
        if (ms > longestMs_) {
            longestMs_ = ms;
            longestAt_ = TClock::now();
        }
        if (ms > kSlowAnswerMs)
            ++slow_;
    }

    Display *display_;
    Window root_;
    Atom protocols_, ping_, delete_;
    std::vector<Window> pinged_;
    std::map<unsigned long, TClock::time_point> sent_;
    unsigned long stamp_ = 0;
    long pings_ = 0, answers_ = 0, slow_ = 0;
    double longestMs_ = 0;
    TClock::time_point longestAt_;
};

// The process's processor time sampled over time, to tell when it went idle.
class TIdleWatch {
public:
    explicit TIdleWatch(pid_t pid) : stat_("/proc/" + std::to_string(pid) + "/stat") {}
    // Samples now; the time the quiet stretch began once the last kIdleSeconds were quiet, else -1.
    double sample(double now)
    {
        const double cpu = cpuSecondsOf(stat_);
        if (cpu < 0)
            return -1;
        samples_.push_back({now, cpu});
        while (samples_.size() > 1 && now - samples_[1].first >= kIdleSeconds)
            samples_.pop_front();
        const auto &[since, cpuThen] = samples_.front();
        if (now - since >= kIdleSeconds && cpu - cpuThen < kIdleShareOfACore * (now - since))
            return since;
        return -1;
    }

private:
    std::string stat_;
    std::deque<std::pair<double, double>> samples_;
};

// Resident size of a process in bytes (VmRSS), or -1.
long long residentBytesOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void printCpu(const char *when, double at, pid_t pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::printf("%-34s %8.2f s; processor time: process %.2f s, UI thread %.2f s; resident %.1f MB\n", when, at,
                cpuSecondsOf(process + "/stat"), cpuSecondsOf(process + "/task/" + std::to_string(pid) + "/stat"),
                double(residentBytesOf(pid)) / 1e6);
    std::fflush(stdout);
}

// Starts the program on the catalogue of rows rows kept in dir (made when missing) and watches
// it until it went idle, then closes it; the resident size once idle, or -1 when it never was.
long long watchStart(const TOptions &options, const QString &dir, int rows)
{
    const QString dataHome = dir + QStringLiteral("/xdg");
    QDir().mkpath(dataHome);
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    const QString appData = dataHome + QStringLiteral("/Quarvelstone/");
    const QString databasePath = appData + QStringLiteral("quarvelstone.db3");
    if (!QFile::exists(databasePath))
        bench::writeWindowCatalogue(databasePath, rows, options.shape);
    std::printf("catalogue %s, %s\nprogram %s, pinged every %d ms%s\n", qPrintable(databasePath),
                qPrintable(bench::shapeDescription(options.shape, rows)), qPrintable(options.program), options.pingMs,
                options.pingMs == 0 ? " (never)" : "");

    TVirtualDisplay screen;
    if (screen.name().empty()) {
        std::fprintf(stderr, "the virtual display did not start (is Xvfb installed?)\n");
        return -1;
    }
    Display *display = XOpenDisplay(screen.name().c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open the display %s\n", screen.name().c_str());
        return -1;
    }
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    TPingingManager manager(display);
    TLogWatch log(appData + QStringLiteral("Logs"));

    qputenv("DISPLAY", QByteArray::fromStdString(screen.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
    const auto start = TClock::now();
    const pid_t program = spawn({options.program.toStdString()}, environ);
    if (program <= 0) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(options.program));
        return -1;
    }
    TIdleWatch idle(program);
    double shownAt = -1, loadedAt = -1, idleAt = -1;
    auto nextPing = TClock::now();
    auto nextSample = TClock::now();
    int status = 0;
    bool exited = false;
    while (secondsSince(start) < options.limitSeconds) {
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        poll(&wait, 1, 2);
        manager.handleEvents();
        if (shownAt < 0 && manager.hasWindow()) {
            shownAt = secondsSince(start);
            printCpu("window shown after", shownAt, program);
        }
        if (options.pingMs > 0 && TClock::now() >= nextPing) {
            manager.pingAll();
            nextPing += std::chrono::milliseconds(options.pingMs);
        }
        if (TClock::now() >= nextSample) {
            nextSample += std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(kSampleSeconds));
            if (loadedAt < 0 && log.poll()) {
                loadedAt = secondsSince(start);
                printCpu("load taken over after", loadedAt, program);
            }
            const double quietSince = idle.sample(secondsSince(start));
            if (loadedAt >= 0 && quietSince >= 0) {
                idleAt = std::max(quietSince, loadedAt);
                break;
            }
        }
        if (waitpid(program, &status, WNOHANG) == program) {
            exited = true;
            break;
        }
    }
    if (exited) {
        std::fprintf(stderr, "the program ended early (status %d)\n", status);
        return -1;
    }
    if (idleAt >= 0)
        printCpu("idle (< 3 % of a core for 2 s) from", idleAt, program);
    else
        printCpu("not idle within the limit; at", secondsSince(start), program);
    const long long resident = idleAt >= 0 ? residentBytesOf(program) : -1;
    std::printf(
        "pings: %ld sent, %ld answered, longest answer %.1f ms (answered at %.2f s), %ld answers over %.0f ms\n",
        manager.pings(), manager.answers(), manager.longestAnswerMs(),
        std::chrono::duration<double>(manager.longestAnswerAt() - start).count(), manager.slowAnswers(), kSlowAnswerMs);
    std::printf("busiest threads (processor time):\n");
    const auto threads = busiestThreads(program);
    for (std::size_t i = 0; i < threads.size() && i < 8; ++i)
        std::printf("  %8.2f s  %s\n", threads[i].first, threads[i].second.c_str());

    // Closed as a window manager closes it; the program must end by itself.
    manager.closeWindows();
    const auto closing = TClock::now();
    while (secondsSince(closing) < 60 && waitpid(program, &status, WNOHANG) != program) {
        manager.handleEvents();
        usleep(10000);
    }
    if (secondsSince(closing) >= 60) {
        std::fprintf(stderr, "the program did not end within 60 s of the close; killed\n");
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    std::printf("closed in %.2f s, exit status %d\n", secondsSince(closing),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
    return resident;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::TBusyCores busy(bench::TBusyCores::takeOption(argc, argv));
    bench::printLoadAverage("at the start");
    const TOptions options = parseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    long long emptyResident = -1;
    if (options.memory) {
        std::printf("-- the same window on an empty catalogue, for its resident size\n");
        emptyResident = watchStart(options, options.dir + QStringLiteral("-empty"), 0);
        std::printf("-- the catalogue\n");
    }
    const long long resident = watchStart(options, options.dir, options.rows);
    if (options.memory && resident > 0 && emptyResident > 0)
        std::printf("memory: %.0f bytes per record (resident size once idle, less the empty catalogue's %.1f MB)\n",
                    double(resident - emptyResident) / options.rows, double(emptyResident) / 1e6);
    bench::printLoadAverage("at the end");
    return resident > 0 ? 0 : 1;
}
