#pragma once
// Folder listings of the import: a worker lists one folder (or turns an explicit list of names
// into entries) and hands the entries to its completion on the UI thread, waiting until it has
// run. Dot-files count as hidden and are not listed, nor are sockets, devices and dangling
// links; a symbolic link to a folder is never followed, so a listing cannot loop or leave the
// tree it was given. A name that is not valid UTF-8 (a Latin-1 name of an old rip) cannot be
// kept by the catalogue, whose names are texts: it is not listed but named, its bytes escaped,
// in unreadableNames() and the log, so that the import can report it.

#include "core/uFileInfo.h"
#include "core/uManagedThread.h"
#include "core/uThreadManager.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The attribute bits of a listed entry.
namespace TFileAttr {
constexpr int ReadOnly = 0x01;
constexpr int Directory = 0x10;
constexpr int Normal = 0x80;
// What a name that does not exist reads as; it has the folder bit.
constexpr int Invalid = -1;
} // namespace TFileAttr

class TScanDirectoryThread : public TManagedThread {
public:
    // A listing of one folder; an empty folder name lists nothing (never the root).
    TScanDirectoryThread(const QString &id, const QString &basedir, TThreadEndEvent onDone);
    // Entries for an explicit list of names.
    TScanDirectoryThread(const QString &id, const QStringList &files, TThreadEndEvent onDone);

    // The folder listed, with a trailing "/"; for a list, the folder of its last name.
    const QString &basedir() const { return FBaseDir; }
    std::vector<IFileInfo> &directories() { return FDirectories; }
    std::vector<IFileInfo> &files() { return FFiles; }
    // The full names that were left out because they are not valid UTF-8, each invalid byte as
    // "\xHH" and a backslash as "\\"; a folder's ends with "/".
    const QStringList &unreadableNames() const { return FUnreadableNames; }
    // UI thread only: the completion is read there, so a cleared one is never called.
    void setOnDone(TThreadEndEvent value) { FOnDone = std::move(value); }

protected:
    void Execute() override;

private:
    void ExecuteScanDir();
    void ExecuteProcessList();
    void NotifyDone();
    // Names the entries of FBaseDir whose names are not valid UTF-8.
    void CollectUnreadableNames();
    void AddUnreadableName(const QString &name);

    QString FBaseDir;
    std::unique_ptr<QStringList> FSourceFiles;
    std::vector<IFileInfo> FDirectories;
    std::vector<IFileInfo> FFiles;
    QStringList FUnreadableNames;
    TThreadEndEvent FOnDone;
};

// Runs folder listings; a job with a list (IThreadInfo::ParamList) lists those names, any
// other lists the folder in Param. The listing's completion is the pool's own.
class TScanDirectoryManager : public TThreadManager {
public:
    using TThreadManager::TThreadManager;

protected:
    TManagedThread *CreateTaskThread(const IThreadInfo &job) override;
};

// A file name's bytes as text: valid UTF-8 as it is, every other byte as "\xHH", a backslash
// as "\\", so that the text tells the bytes exactly.
QString EscapedFileName(const QByteArray &bytes);

// Which analysed files of an import get a spectrogram image.
enum class TAutoCalcSpectrum { acOff = 0, acFake = 1, acAll = 2 };

// The folder-listing manager of one import run: it names the run's silence report and reads
// which analysed files get an image. The chaining of rows, tags and analyses builds on it.
class TMusicScanDirectoryManager : public TScanDirectoryManager {
public:
    TMusicScanDirectoryManager(int maxThreads, TManagerEvent onQueueEmpty);

    TAutoCalcSpectrum AutoCalcSpectrum() const { return FAutoCalcSpectrum; }
    // The run's silence report; created only when the first silence arrives.
    const QString &SilenceLogFile() const { return FSilenceLogFile; }
    // Appends one analysis's silence lines (each ended by CR LF) as UTF-16LE without a
    // byte-order mark; a new report starts with its header line.
    void AppendSilenceLog(const QString &text);
    // What a finished listing's files become (the catalogue's rows). Runs for every listing
    // that ends, also after a cancel: the files it had found are still imported, although the
    // job's own completion is no longer called then.
    void setOnListingFiles(std::function<void(TScanDirectoryThread &)> value) { FOnListingFiles = std::move(value); }

protected:
    void OnThreadTerminated(TManagedThread *sender) override;

private:
    std::function<void(TScanDirectoryThread &)> FOnListingFiles;
    TAutoCalcSpectrum FAutoCalcSpectrum = TAutoCalcSpectrum::acOff;
    QString FSilenceLogFile;
};
