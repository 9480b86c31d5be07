/*
 * Turns one folder, or an explicit list of names, into entries on a worker thread, sorted into
 * folders and files, with names that are no valid UTF-8 set aside. The constructor fixes the mode:
 * only the list constructor fills FSourceFiles, which Execute tests. Both modes end in NotifyDone,
 * which runs the completion on the UI thread, whatever was found by then. The import's manager
 * gives an ended listing to its own callback before the base class's handling, and also appends
 * the run's silence lines to a file whose name it fixes when built.
 */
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

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

const TLogSource kLog(QStringLiteral("TScanDirectoryThread"));
const QString ManagerSource = QStringLiteral("TMusicScanDirectoryManager");
const QString SilenceHeader = QStringLiteral("Filename\tPosition(s)\tDuration(s)\r\n");

QString withDelimiter(const QString &dir)
{
    // An empty name stays empty instead of becoming "/", so that ExecuteScanDir can still tell
    // that there is no folder to list.
    return dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

int attributesOf(const QFileInfo &info)
{
    if (!info.exists())
        return TFileAttr::Invalid;
    int attr = info.isDir() ? TFileAttr::Directory : 0;
    if (!info.isWritable())
        attr |= TFileAttr::ReadOnly;
    // Normal stands only alone: a writable file has no other bit and gives 0x80, while a read-only
    // file gives 0x01, a writable folder 0x10 and a read-only folder 0x11.
    return attr == 0 ? TFileAttr::Normal : attr;
}

IFileInfo makeEntry(const QString &filename, const QString &name, const QFileInfo &info, int attr)
{
    auto entry = std::make_shared<TFileInfo>();
    entry->setFilename(filename);
    entry->setName(name);
    entry->setAttr(attr);
    entry->setExistingStatus(1);
    // A name that does not exist has no modification time, so its date is left unset.
    if (attr != TFileAttr::Invalid)
        entry->setDate(DateTimeToDays(info.lastModified()));
    return entry;
}

// A link to a folder is never followed: it could loop or lead out of the listed tree.
bool isLinkedFolder(const QFileInfo &info)
{
    // isSymLink looks at the link itself and isDir at its target, so both hold only for a link to
    // a folder. A link to a plain file stays in the listing.
    return info.isSymLink() && info.isDir();
}

// Pipes, devices and sockets (or links to them) are no music files: reading one would block
// or never end.
bool isSpecialFile(const QFileInfo &info)
{
    // A missing name or dangling link fails exists() and is not special; in list mode it goes on
    // and becomes an entry with the attribute Invalid.
    return info.exists() && !info.isDir() && !info.isFile();
}

// A name the file system cannot have given as it reads: its bytes were no valid UTF-8, and
// the text made of them names no file.
bool isUndecodableName(const QString &fullName)
{
    // Only names holding U+FFFD cost a file system call. That character is valid in itself, so a
    // file really named with it is found by lstat below and kept.
    if (!fullName.contains(QChar::ReplacementCharacter))
        return false;
    struct stat st {};
    // lstat does not follow links, so a dangling link of this name still counts as existing.
    return ::lstat(QFile::encodeName(fullName).constData(), &st) != 0;
}

// The length of the valid UTF-8 sequence at bytes[i], 0 when none starts there.
int utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    // Needs i within bytes. Example: for C3 A9 the lead gives length 2 and code 3, the second byte
    // adds its six low bits, (3 << 6) | 0x29 = 0xE9, which is not below the minimum 0x80, so the
    // result is 2.
    const uchar lead = uchar(bytes[i]);
    int length = 0;
    uint minimum = 0;
    uint code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or a lead from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end counts as invalid, and the loop below never reads past the
    // bytes.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = uchar(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The minimum refuses overlong forms: C0 AF would decode to 0x2F, a "/" that has a one-byte
    // form. Surrogates and codes above 0x10FFFF are no characters of their own either.
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

} // namespace

QString EscapedFileName(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray escaped;
    // The bytes 61 E9 5C become the text a\xE9\\. After an invalid byte the scan moves on by that
    // one byte only, so a valid sequence right behind it is still kept as it is.
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            const uchar b = uchar(bytes[i]);
            escaped += "\\x";
            escaped += hex[b >> 4];
            escaped += hex[b & 15];
            ++i;
        } else if (bytes[i] == '\\') {
            escaped += "\\\\";
            ++i;
        } else {
            escaped += bytes.mid(i, length);
            i += length;
        }
    }
    // Only ASCII and whole valid sequences are left here, so the decoder finds nothing to replace.
    return QString::fromUtf8(escaped);
}

TScanDirectoryThread::TScanDirectoryThread(const QString &id, const QString &basedir, TThreadEndEvent onDone)
    : TManagedThread(id, {}), FBaseDir(withDelimiter(basedir)), FOnDone(std::move(onDone))
{
}

// The pointer is set even for an empty list, so such a thread still runs in list mode and just
// notifies.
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
        // Catches what gets past the handlers of the two modes, such as an exception from their
        // notification.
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
            // Asked for each entry, so a cancel ends the listing early but keeps the entries found
            // so far.
            while (it.hasNext() && !Terminated()) {
                const QFileInfo info = it.nextFileInfo();
                const QString name = info.fileName();
                if (isUndecodableName(FBaseDir + name))
                    continue; // named below
                if (isLinkedFolder(info) || isSpecialFile(info))
                    continue;
                IFileInfo entry = makeEntry(FBaseDir + name, name, info, attributesOf(info));
                if (info.isDir()) {
                    FDirectories.push_back(std::move(entry));
                } else {
                    entry->setSize(info.size());
                    FFiles.push_back(std::move(entry));
                }
            }
            // The iterator passes over such names without a word: they are looked for apart.
            if (!Terminated())
                CollectUnreadableNames();
        }
    } catch (const std::exception &e) {
        // A failure is only logged: the entries collected before it stay, and the notification
        // below still goes out.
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
            // A dropped name was made text before it came here: its bytes are gone.
            if (isUndecodableName(name)) {
                AddUnreadableName(name);
                continue;
            }
            const QFileInfo info(name);
            if (isLinkedFolder(info) || isSpecialFile(info))
                continue;
            // "/m/a.mp3" has its last slash at 2, giving the folder "/m/" and the name "a.mp3".
            // Without a slash the index is -1, so the folder is empty and the whole text is the
            // name.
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

void TScanDirectoryThread::CollectUnreadableNames()
{
    const QByteArray folder = QFile::encodeName(FBaseDir);
    // closedir runs on every way out of the function; unique_ptr does not call it for a null
    // pointer, so a failed opendir needs no care of its own.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        // Copied because the next readdir may overwrite the entry. The round trip below finds
        // invalid names: a lone byte E9 decodes to U+FFFD, which encodes to EF BF BD and so
        // differs from the bytes read.
        const QByteArray name(entry->d_name);
        // Dot-files are hidden and not listed anyway.
        if (name.startsWith('.') || QFile::encodeName(QFile::decodeName(name)) == name)
            continue;
        struct stat st {};
        // Works on the raw bytes, as the decoded text would not find the entry. lstat reports a
        // link to a folder as a link, so it gets no trailing slash, and neither does an entry that
        // cannot be queried.
        const bool isFolder = ::lstat((folder + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        AddUnreadableName(EscapedFileName(folder + name) + (isFolder ? QStringLiteral("/") : QString()));
    }
}

void TScanDirectoryThread::AddUnreadableName(const QString &name)
{
    // From a folder scan the name comes with its bytes escaped; from a list it is the text as
    // given, with its replacement characters.
    FUnreadableNames << name;
    TLogger::writelogfile(kLog.name(), TLogLevel::WARN,
                          QStringLiteral("Not imported, the name is not valid UTF-8: ") + name);
}

// The lambda only borrows this thread object, which therefore has to live until the UI thread has
// run it.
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
    // An empty list cannot be told from no list, so such a job is taken as a folder listing of
    // Param.
    if (!job->ParamList().isEmpty())
        return new TScanDirectoryThread(job->id(), job->ParamList(), EndNotification());
    return new TScanDirectoryThread(job->id(), job->Param(), EndNotification());
}

TMusicScanDirectoryManager::TMusicScanDirectoryManager(int maxThreads, TManagerEvent onQueueEmpty)
    : TScanDirectoryManager(maxThreads, std::move(onQueueEmpty))
{
    const QString dataFolder = GetAppDataFolder();
    QDir().mkpath(dataFolder + QStringLiteral("Silence"));
    // The time is taken once, here, so all the silences of a run go into one file however long the
    // run lasts.
    FSilenceLogFile = dataFolder + QStringLiteral("Silence/")
                      + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))
                      + QStringLiteral(".txt");
    // A missing setting reads as 0, and any value other than 1 or 2 also means off.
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
        // An exception from the callback is logged here, so that the base class still learns of
        // the ended thread.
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
    // Must be asked before the opening, because append mode creates a missing file and the header
    // would then never be written.
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EQvError(QStringLiteral("Could not open ") + FSilenceLogFile + QStringLiteral(": ") + file.errorString());
    const QString content = isNew ? SilenceHeader + text : text;
    QByteArray bytes;
    bytes.reserve(content.size() * 2);
    // Each UTF-16 unit goes out low byte first: U+20AC becomes AC 20, and a tab becomes 09 00.
    for (const QChar c : content) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    // A partial write counts as a failure, just like the -1 of an error.
    if (file.write(bytes) != bytes.size())
        throw EQvError(QStringLiteral("Could not write ") + FSilenceLogFile + QStringLiteral(": ")
                       + file.errorString());
}
