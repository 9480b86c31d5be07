/*
 * Asks the file manager on the session bus to select the item, and falls back to
 * OpenPathWithDesktop when there is no bus, an error comes back or the time runs out.
 */
#include "platform/shell/FileManagerShow.h"

#include "platform/shell/DesktopOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace {
// A file manager that is not running is started by the bus; give it time for that.
constexpr int kShowItemsTimeoutMs = 5000;
} // namespace

QString FileManagerItemUri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool ShowInFileManager(const QString &path, QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id, which is left empty.
        call << QStringList{FileManagerItemUri(path)} << QString();
        if (bus.call(call, QDBus::Block, kShowItemsTimeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QFileInfo item(path);
    // In the fallback a folder is opened itself, while for a file it is the folder holding it.
    return OpenPathWithDesktop(item.isDir() ? item.absoluteFilePath() : item.absolutePath(), error);
}
