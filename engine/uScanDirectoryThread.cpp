#include "engine/uScanDirectoryThread.h"

#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSqlite.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const TLogSource kLog(QStringLiteral("TScanDirectoryThread"));
const QString ManagerSource = QStringLiteral("TMusicScanDirectoryManager");
const QString SilenceHeader = QStringLiteral("Filename\tPosition(s)\tDuration(s)\r\n");

QString withDelimiter(const QString &dir)
{
    return dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

int attributesOf(const QFileInfo &info)
{
    if (!info.exists())
        return TFileAttr::Invalid;
    int attr = info.isDir() ? TFileAttr::Directory : 0;
    if (!info.isWritable())
        attr |= TFileAttr::ReadOnly;
    return attr == 0 ? TFileAttr::Normal : attr;
}

IFileInfo makeEntry(const QString &filename, const QString &name, const QFileInfo &info, int attr)
{
    auto entry = std::make_shared<TFileInfo>();
    entry->setFilename(filename);
    entry->setName(name);
    entry->setAttr(attr);
    entry->setExistingStatus(1);
    if (attr != TFileAttr::Invalid)
        entry->setDate(DateTimeToDays(info.lastModified()));
    return entry;
}

// A link to a folder is never followed: it could loop or lead out of the listed tree.
bool isLinkedFolder(const QFileInfo &info)
{
    return info.isSymLink() && info.isDir();
}

// Pipes, devices and sockets (or links to them) are no music files: reading one would block
// or never end.
bool isSpecialFile(const QFileInfo &info)
{
    return info.exists() && !info.isDir() && !info.isFile();
}

} // namespace

TScanDirectoryThread::TScanDirectoryThread(const QString &id, const QString &basedir, TThreadEndEvent onDone)
    : TManagedThread(id, {}), FBaseDir(withDelimiter(basedir)), FOnDone(std::move(onDone))
{
}

TScanDirectoryThread::TScanDirectoryThread(const QString &id, const QStringList &files, TThreadEndEvent onDone)
    : TManagedThread(id, {}), FSourceFiles(std::make_unique<QStringList>(files)), FOnDone(std::move(onDone))
{
}

void TScanDirectoryThread::Execute()
{
    try {
        if (FSourceFiles)
            ExecuteProcessList();
        else
            ExecuteScanDir();
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("General exception"), e);
    }
}

void TScanDirectoryThread::ExecuteScanDir()
{
    kLog.debug(QStringLiteral("Now scanning ") + FBaseDir);
    try {
        if (!FBaseDir.isEmpty()) {
            // Without QDir::Hidden and QDir::System: no dot-files, sockets, devices or dangling links.
            QDirIterator it(FBaseDir, QDir::AllEntries | QDir::NoDotAndDotDot);
            while (it.hasNext() && !Terminated()) {
                const QFileInfo info = it.nextFileInfo();
                if (isLinkedFolder(info) || isSpecialFile(info))
                    continue;
                const QString name = info.fileName();
                IFileInfo entry = makeEntry(FBaseDir + name, name, info, attributesOf(info));
                if (info.isDir()) {
                    FDirectories.push_back(std::move(entry));
                } else {
                    entry->setSize(info.size());
                    FFiles.push_back(std::move(entry));
                }
            }
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("Error in ExecuteScanDir"), e);
    }
    kLog.debug(QStringLiteral("DONE scanning ") + FBaseDir + QStringLiteral(", sending notification..."));
    NotifyDone();
    kLog.debug(QStringLiteral("DONE Notification."));
}

void TScanDirectoryThread::ExecuteProcessList()
{
    kLog.debug(QStringLiteral("Execute process list for ") + QString::number(FSourceFiles->size())
               + QStringLiteral(" item(s)..."));
    try {
        for (const QString &name : *FSourceFiles) {
            if (Terminated())
                break;
            const QFileInfo info(name);
            if (isLinkedFolder(info) || isSpecialFile(info))
                continue;
            const int slash = name.lastIndexOf(QLatin1Char('/'));
            FBaseDir = name.left(slash + 1);
            const int attr = attributesOf(info);
            IFileInfo entry = makeEntry(name, name.mid(slash + 1), info, attr);
            // A missing name has the folder bit too; listing it later finds nothing.
            if (attr & TFileAttr::Directory) {
                FDirectories.push_back(std::move(entry));
            } else {
                entry->setSize(info.size());
                FFiles.push_back(std::move(entry));
            }
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kLog.name(), QStringLiteral("Error in ExecuteProcessList"), e);
    }
    NotifyDone();
}

void TScanDirectoryThread::NotifyDone()
{
    // Handed over even after a failure, so that whoever counts pending listings is told.
    RunOnUiThread([this] {
        if (FOnDone)
            FOnDone(this);
    });
}

TManagedThread *TScanDirectoryManager::CreateTaskThread(const IThreadInfo &job)
{
    if (!job->ParamList().isEmpty())
        return new TScanDirectoryThread(job->id(), job->ParamList(), EndNotification());
    return new TScanDirectoryThread(job->id(), job->Param(), EndNotification());
}

TMusicScanDirectoryManager::TMusicScanDirectoryManager(int maxThreads, TManagerEvent onQueueEmpty)
    : TScanDirectoryManager(maxThreads, std::move(onQueueEmpty))
{
    const QString dataFolder = GetAppDataFolder();
    QDir().mkpath(dataFolder + QStringLiteral("Silence"));
    FSilenceLogFile = dataFolder + QStringLiteral("Silence/")
                      + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))
                      + QStringLiteral(".txt");
    switch (TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AutoCalcSpectrum"), 0)) {
    case 1: FAutoCalcSpectrum = TAutoCalcSpectrum::acFake; break;
    case 2: FAutoCalcSpectrum = TAutoCalcSpectrum::acAll; break;
    default: FAutoCalcSpectrum = TAutoCalcSpectrum::acOff; break;
    }
    QDir().mkpath(dataFolder + QStringLiteral("Spec"));
}

void TMusicScanDirectoryManager::OnThreadTerminated(TManagedThread *sender)
{
    if (auto *listing = dynamic_cast<TScanDirectoryThread *>(sender); listing && FOnListingFiles) {
        try {
            FOnListingFiles(*listing);
        } catch (const std::exception &e) {
            TLogger::LogException(ManagerSource, QStringLiteral("TMusicScanDirectoryManager.OnThreadTerminated"), e,
                                  true);
        }
    }
    TScanDirectoryManager::OnThreadTerminated(sender);
}

void TMusicScanDirectoryManager::AppendSilenceLog(const QString &text)
{
    QFile file(FSilenceLogFile);
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EQvError(QStringLiteral("Could not open ") + FSilenceLogFile + QStringLiteral(": ") + file.errorString());
    const QString content = isNew ? SilenceHeader + text : text;
    QByteArray bytes;
    bytes.reserve(content.size() * 2);
    for (const QChar c : content) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    if (file.write(bytes) != bytes.size())
        throw EQvError(QStringLiteral("Could not write ") + FSilenceLogFile + QStringLiteral(": ")
                       + file.errorString());
}
