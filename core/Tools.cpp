/*
 * Gives the program its private temporary folder, path and file helpers, the opening of targets
 * through the desktop, and small questions about locale, keyboard, processors, text width and
 * clipboard. The functions are mostly independent; the only state kept between calls is the
 * replacement temporary folder, which a mutex guards. ShellOpen sorts a target in openTarget into
 * web address, program or document, and turns a failure into a message or a log entry. Keyboard,
 * text width and clipboard are asked of UiServices(), so those calls rest on what it provides.
 */
#include "core/Tools.h"

#include "core/QVS.Dialogs.h"
#include "core/uLogger.h"
#include "core/uUiServices.h"
#include "platform/files/RegularFile.h"
#include "platform/shell/DesktopOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared with the length in characters: a path of 234 stays as it is, one of 235 gets the
// prefix.
constexpr int kLongPathThreshold = 235;
constexpr mode_t kPrivateFolderMode = 0700;

// A folder only this user can use: ours, a real folder (no symbolic link), mode 0700.
// Creates it when missing and tightens its mode when it is ours.
bool makePrivateFolder(const QString &folder)
{
    // Without the trailing "/", so that lstat sees a symbolic link itself.
    QString name = folder;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const QByteArray path = QFile::encodeName(name);
    // An existing entry is no failure yet: the lstat below decides whether it can be used.
    if (::mkdir(path.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat, not stat, so that a link to a folder fails the S_ISDIR test instead of being judged
    // by its target.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The mask 07777 covers the set-id and sticky bits too, so a folder of mode 01700 is also
    // reset. This also repairs a new folder whose mode the umask narrowed.
    if ((st.st_mode & 07777) != kPrivateFolderMode && ::chmod(path.constData(), kPrivateFolderMode) != 0)
        return false;
    return true;
}

} // namespace

QString GetTempFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    // A relative XDG_RUNTIME_DIR is ignored, since it would depend on the current folder. The name
    // under the shared temporary folder carries the user id, which keeps users apart.
    const QString preferred =
        !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
            ? WithTrailingSlash(runtime) + QStringLiteral("Quarvelstone/")
            : WithTrailingSlash(QDir::tempPath()) + QStringLiteral("Quarvelstone-%1/").arg(::geteuid());
    if (makePrivateFolder(preferred))
        return preferred;

    // The usual name is taken by someone else (or unusable): a fresh private folder for the rest
    // of the process, since the program empties this folder at start and exit.
    static std::mutex lock;
    static QString fallback;
    std::lock_guard guard(lock);
    // Later calls reuse the same folder; makePrivateFolder also creates it again if it was removed
    // meanwhile. Only when that fails is a new name drawn.
    if (fallback.isEmpty() || !makePrivateFolder(fallback)) {
        QTemporaryDir dir(WithTrailingSlash(QDir::tempPath())
                          + QStringLiteral("Quarvelstone-%1-XXXXXX").arg(::geteuid()));
        if (!dir.isValid())
            return preferred;
        // Otherwise the destructor of dir would delete the folder on leaving this block, before
        // the caller gets its path.
        dir.setAutoRemove(false);
        fallback = WithTrailingSlash(dir.path());
        TLogger::writelogfile(QString(), TLogLevel::WARN,
                              QStringLiteral("Temporary folder %1 is not private; using %2").arg(preferred, fallback));
    }
    return fallback;
}

QString AddLongPathPrefix(const QString &path)
{
    if (path.size() < kLongPathThreshold)
        return path;
    // Must come before the network test: a path that has the prefix also begins with two slashes
    // and would be prefixed again.
    if (path.startsWith(QLatin1String("\\\\?")) || path.startsWith(QLatin1String("//?")))
        return path;
    // mid(1) drops one of the two leading slashes; the other separates "UNC" from the server, so
    // "\\server\share" becomes "\\?\UNC\server\share".
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")))
        return QStringLiteral("\\\\?\\UNC") + path.mid(1);
    return QStringLiteral("\\\\?\\") + path;
}

QString GetShortPath(const QString &path)
{
    return path;
}

QString ShortenPath(const QString &path)
{
    return GetShortPath(path);
}

QString RemoveFileExt(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "a/b.c/d" stays whole, while "a/b.c/d.mp3"
    // gives "a/b.c/d". With neither character both positions are -1 and the name is unchanged.
    return dot > slash ? fileName.left(dot) : fileName;
}

// An empty file gives 0 as well, so the result alone does not tell it from a failure.
std::int64_t GetFileSizeByName(const QString &fileName)
{
    QFile file(fileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        return 0;
    return file.size();
}

bool DeleteFilesInFolder(const QString &folder, bool recurse, bool stopOnFirstFailure)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::vector<fs::path> subfolders;
    std::vector<fs::path> files;
    // The folder is listed completely before anything is deleted, because changing it during the
    // iteration could skip or repeat entries. A listing error therefore returns false with nothing
    // deleted at this level.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // A link is an entry of its own: deleted, never followed into its target.
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            subfolders.push_back(it->path());
        else
            files.push_back(it->path());
    }
    if (ec)
        return false;

    bool result = true;
    if (recurse) {
        for (const fs::path &sub : subfolders) {
            const QString subName = QFile::decodeName(QByteArray::fromStdString(sub.string()));
            if (!DeleteFilesInFolder(subName, true, false)) {
                result = false;
                if (stopOnFirstFailure)
                    return false;
            }
            std::error_code removeError;
            // Removes only an empty folder, so the recursive call must come first. An entry that
            // has vanished meanwhile makes fs::remove return false and counts as a failure.
            if (!fs::remove(sub, removeError)) {
                result = false;
                if (stopOnFirstFailure)
                    return false;
            }
        }
    }
    for (const fs::path &file : files) {
        std::error_code removeError;
        if (!fs::remove(file, removeError)) {
            result = false;
            if (stopOnFirstFailure)
                return false;
        }
    }
    return result;
}

namespace {

// "https://...", "mailto:..." and the like; a one-letter scheme would be a Windows drive.
bool isWebAddress(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return false;
    const QUrl url(target, QUrl::StrictMode);
    // "C:/music" parses with the scheme "c" and is refused by its length; a plain name such as
    // "song.mp3" has an empty scheme.
    return url.isValid() && url.scheme().size() > 1;
}

bool openTarget(const QString &target, const QStringList &parameters, QString *error)
{
    if (isWebAddress(target))
        return OpenUrlWithDesktop(target, error);
    // A name without a folder is a program from PATH, never a file of the current folder that
    // happens to carry the name.
    const QFileInfo info(target);
    const QString program = info.isAbsolute() ? QString() : FindProgramInPath(target);
    if (!program.isEmpty())
        return StartProgramDetached(program, parameters, error);
    // A relative name that was not found as a program ends here with the system's "no such file"
    // text, even if the current folder holds such a file.
    if (!info.isAbsolute() || !info.exists()) {
        *error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return false;
    }
    // Audio files and playlists go to the desktop's handler even when they count as runnable, so
    // they are opened and not started.
    if (IsRunnableProgram(target) && !IsAudioFile(target) && !IsPlaylistFile(target))
        return StartProgramDetached(info.absoluteFilePath(), parameters, error);
    return OpenPathWithDesktop(info.absoluteFilePath(), error);
}

} // namespace

bool ShellOpen(const QString &target, const QString &, const QStringList &parameters)
{
    try {
        QString error;
        if (openTarget(target, parameters, &error))
            return true;
        ShowErrorMessage(error + QStringLiteral("\r\n\r\n") + target);
    } catch (const std::exception &e) {
        TLogger::LogException(QString(), QStringLiteral("ShellOpen"), e, false);
    } catch (...) {
        TLogger::LogCurrentException(QString(), QStringLiteral("ShellOpen"), false);
    }
    return false;
}

bool IsNameIncluded(const QString &)
{
    return true;
}

bool IsFolderIncluded(const QString &)
{
    return true;
}

QString GetISOLanguageCode()
{
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return {};
    // Empty for a language that has no two-letter code.
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
}

QString GetISOCountryCode()
{
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(locale.territory());
}

bool IsCtrlDown()
{
    return UiServices()->KeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool IsShiftDown()
{
    return UiServices()->KeyboardModifiers().testFlag(Qt::ShiftModifier);
}

int GetProcessorCount()
{
    // The affinity mask, so that taskset limits the count. A machine with more CPUs than the
    // static cpu_set_t holds refuses it with EINVAL: ask again with a larger mask.
    constexpr int MaxMaskCpus = 1 << 16;
    // Doubles the mask from CPU_SETSIZE up to 65536 processors; a refusal other than EINVAL ends
    // the search, as a larger mask would not cure it.
    for (int cpus = CPU_SETSIZE; cpus <= MaxMaskCpus; cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int rc = ::sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        // Saved before CPU_FREE, which may change errno.
        const int error = errno;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (rc != 0 && error != EINVAL)
            break;
    }
    // Reached when no mask gave a count: the processors online, or at least 1.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int GetTextWidth(const QString &text)
{
    // Rounded up so that the text fits: 41.2 gives 42.
    return static_cast<int>(std::ceil(UiServices()->TextMeasurer(nullptr)(text)));
}

bool GetClipboardService(QClipboard *&service)
{
    service = UiServices()->Clipboard();
    return service != nullptr;
}
