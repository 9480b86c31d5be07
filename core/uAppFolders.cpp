#include "core/uAppFolders.h"

#include <QDir>
#include <QStandardPaths>

QString WithTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString GetAppDataFolder()
{
    const QString folder =
        WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + QStringLiteral("Quarvelstone/");
    QDir().mkpath(folder);
    return folder;
}

QString GetIconsFolder()
{
    const QString folder = GetAppDataFolder() + QStringLiteral("Icons/");
    QDir().mkpath(folder);
    return folder;
}
