/*
 * Hands addresses and paths to Qt's desktop services, and finds, checks or starts programs.
 * Failure comes back as false or an empty result; where there is an error pointer it may be null,
 * and its text is set on failure alone.
 */
#include "platform/shell/DesktopOpen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
const QString kNoHandler = QStringLiteral("No application is associated with it");
}

bool OpenUrlWithDesktop(const QString &url, QString *error)
{
    // Strict parsing refuses a malformed address here; the tolerant default would try to repair
    // it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        if (error)
            *error = QStringLiteral("Invalid address");
        return false;
    }
    if (!QDesktopServices::openUrl(parsed)) {
        if (error)
            *error = kNoHandler;
        return false;
    }
    return true;
}

bool OpenPathWithDesktop(const QString &path, QString *error)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        if (error)
            *error = kNoHandler;
        return false;
    }
    return true;
}

bool StartProgramDetached(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The program may outlive us, so it gets the null device instead of sharing our standard
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString();
        return false;
    }
    return true;
}

bool IsRunnableProgram(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head
               == QByteArrayLiteral("\x7F"
                                    "ELF")
           || head.startsWith("#!");
}

QString FindProgramInPath(const QString &name)
{
    // findExecutable takes an absolute path as it is, so a name with a slash is turned away to
    // keep the search to PATH.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    return QStandardPaths::findExecutable(name);
}
