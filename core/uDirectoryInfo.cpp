/*
 * Builds a folder record by splitting its path at the last slash.
 */
#include "core/uDirectoryInfo.h"

IDirectoryInfo NewDirectoryInfo(const QString &folder)
{
    auto info = std::make_shared<TDirectoryInfo>();
    info->setFullpath(folder);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // For "/Music/Rock", slash is 6 and the name is "Rock".
    info->setName(folder.mid(slash + 1));
    if (slash < 0)
        info->setParent(QString());
    else if (slash == 0)
        info->setParent(QStringLiteral("/"));
    else
        info->setParent(folder.left(slash));
    return info;
}
