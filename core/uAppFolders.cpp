#include "core/uAppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The catalogue and the log tell what the user owns and where: for the user's eyes alone.
constexpr mode_t kPrivateFolderMode = 0700;

// Creates the folder private; one of ours made open to others before is closed once.
void makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder.endsWith(u'/') ? folder.chopped(1) : folder);
    if (::mkdir(path.constData(), kPrivateFolderMode) == 0 || errno != EEXIST)
        return;
    static std::once_flag tightened;
    std::call_once(tightened, [&path] {
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            ::chmod(path.constData(), st.st_mode & 07700);
    });
}

} // namespace

QString WithTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString GetAppDataFolder()
{
    const QString folder = WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                           + QStringLiteral("Quarvelstone/");
    QDir().mkpath(QFileInfo(folder.chopped(1)).path());
    makePrivateFolder(folder);
    return folder;
}

QString GetIconsFolder()
{
    const QString folder = GetAppDataFolder() + QStringLiteral("Icons/");
    QDir().mkpath(folder);
    return folder;
}
