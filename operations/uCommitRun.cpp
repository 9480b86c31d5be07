#include "operations/uCommitRun.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "operations/uCommitHost.h"
#include "platform/files/CodePages.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileReplace.h"

#include <QCoreApplication>
#include <cerrno>

namespace {

const QString kLogSource = QStringLiteral("TCommitForm");
constexpr qint64 kEventIntervalMs = 100;
constexpr int kMinimumProgressMax = 10;
const QString kPlacedByThisRun = QStringLiteral("Another file of this run already went there under this name");

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

TExistingTarget existingTargetRule(bool overwrite)
{
    return overwrite ? TExistingTarget::Replace : TExistingTarget::Keep;
}

} // namespace

QString CommitErrorFileName()
{
    return GetAppDataFolder() + QStringLiteral("error.txt");
}

TCommitLists TCommitRun::ClassifyFiles(const TMusicFileList &files)
{
    TCommitLists lists;
    for (const IMusicFileInfo &record : files) {
        if (!record || !record->isProcessed())
            continue;
        if (record->isFake())
            lists.fakes.push_back(record);
        else if (record->isCorrupted())
            lists.corrupted.push_back(record);
        else if (!record->isAnalyzed())
            lists.unanalyzed.push_back(record);
    }
    return lists;
}

TCommitRun::TCommitRun(ICommitHost &host, TdmSqlite &db, const TMarkerTool &markers, const TCommitOptions &options)
    : FHost(host), FDb(db), FMarkerTool(markers), FOptions(options)
{
}

int TCommitRun::FileCount(const TCommitLists &scope) const
{
    int count = 0;
    if (FOptions.fakes.process)
        count += int(scope.fakes.size());
    if (FOptions.corrupted.process)
        count += int(scope.corrupted.size());
    if (FOptions.unanalyzed.process)
        count += int(scope.unanalyzed.size());
    return count;
}

void TCommitRun::Run(const TCommitLists &scope)
{
    FErrors.clear();
    FPlacedTargets.clear();
    FCancelled = false;
    FProgress = 0;
    FProgressMax = FileCount(scope);
    FHost.SetCancelled(false);
    FHost.ShowProgressPanel();
    FSinceEvents.start();
    Step();

    ProcessCategory(FOptions.fakes, scope.fakes);
    ProcessCategory(FOptions.corrupted, scope.corrupted);
    ProcessCategory(FOptions.unanalyzed, scope.unanalyzed);

    FProgressMax = std::max(FProgressMax, kMinimumProgressMax);
    FProgress = FProgressMax;
    Step();
    FHost.HideProgressPanel();
}

void TCommitRun::Step()
{
    FHost.SetProgress(FProgress, FProgressMax);
    if (FObserver)
        FObserver(FProgress, FProgressMax);
}

// Thousands of files must neither freeze the window nor be beyond cancelling: pending events
// (the cancel button among them) run every 0.1 s between two files.
bool TCommitRun::CancelRequested()
{
    if (FSinceEvents.elapsed() >= kEventIntervalMs) {
        QCoreApplication::processEvents();
        FSinceEvents.restart();
    }
    if (FHost.IsCancelled())
        FCancelled = true;
    return FCancelled;
}

QString TCommitRun::RenamedName(const TCommitCategoryOptions &category, const IMusicFileInfo &record) const
{
    QString value;
    if (category.marker == mtFake)
        value = QString::number(record->Bitrate());
    else if (category.marker == mtReal)
        value = QString::number(record->EstimatedBitrate());
    return FMarkerTool.AddSuffix(category.marker, FMarkerTool.removeOldMarkers(record->filename()),
                                 FOptions.markerAtEnd, value);
}

void TCommitRun::ProcessCategory(const TCommitCategoryOptions &category, const TMusicFileList &files)
{
    if (!category.process || FCancelled)
        return;
    QStringList playlist;
    QString targetFolder;
    if (category.move && !category.moveFolder.isEmpty())
        targetFolder = withTrailingSlash(category.moveFolder);
    if (category.copy && !category.copyFolder.isEmpty())
        targetFolder = withTrailingSlash(category.copyFolder);

    for (const IMusicFileInfo &record : files) {
        if (CancelRequested())
            break;
        ++FProgress;
        Step();

        const QString old = record->filename();
        QString name = old;
        FHost.StopIfPlaying(old);
        if (category.rename) {
            const QString renamed = RenamedName(category, record);
            if (renamed != old)
                name = RenameWithRow(record, renamed);
        }
        if (category.copy && !targetFolder.isEmpty())
            CopyFileTo(name, targetFolder + fileNameOf(name));
        if (category.move && !targetFolder.isEmpty()) {
            const QString target = targetFolder + fileNameOf(name);
            if (MoveFileTo(name, target)) {
                if (category.savePlaylist)
                    playlist << target;
                FDb.deleteByFilename(name);
                continue;
            }
        }
        if (category.savePlaylist)
            playlist << name;
    }
    // A cancelled run's list is partial: written, it would replace a complete playlist.
    if (category.savePlaylist && !FCancelled)
        WritePlaylist(category, playlist);
}

QString TCommitRun::RenameWithRow(const IMusicFileInfo &record, const QString &target)
{
    const QString old = record->filename();
    if (!RenameFileTo(old, target))
        return old;
    // Any difference counts: a row that keeps the old letter case names a missing file.
    try {
        FDb.renamefile(old, target);
    } catch (const std::exception &e) {
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), old, target, QString::fromUtf8(e.what()));
        // The row keeps the old name, so the file goes back to it: row and file still agree.
        if (RenameFileTo(target, old))
            return old;
    }
    record->setFilename(target);
    return target;
}

void TCommitRun::WritePlaylist(const TCommitCategoryOptions &category, const QStringList &entries)
{
    QStringList written;
    const bool ansi = Settings != nullptr && Settings->PlaylistFormat == pfANSI;
    for (const QString &entry : entries) {
        // A name the code page cannot hold would be written as another, missing file.
        if (ansi && !IsWindows1252Lossless(entry))
            AddFailure(QStringLiteral("MSG_PLAYLIST_FAILED"), entry, category.playlistFile,
                       QStringLiteral("The playlist's encoding (Windows-1252) cannot hold this name"));
        else
            written << entry;
    }
    try {
        SaveStringsInPlaylistEncoding(written, category.playlistFile);
    } catch (const std::exception &e) {
        AddFailure(QStringLiteral("MSG_PLAYLIST_FAILED"), QString(), category.playlistFile, QString::fromUtf8(e.what()));
    }
}

bool TCommitRun::RenameFileTo(const QString &source, const QString &target)
{
    // "[FAKE 128].mp3" without its marker would become ".mp3", a hidden file.
    if (TMarkerTool::HasEmptyBaseName(target)) {
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), source, target, QStringLiteral("The new name is empty"));
        return false;
    }
    const TFileOpResult result = SafeRenameFile(source, target);
    if (!result.ok)
        AddFailure(QStringLiteral("MSG_RENAME_FAILED"), source, target, result);
    return result.ok;
}

bool TCommitRun::CopyFileTo(const QString &source, const QString &target)
{
    return PlaceFile(QStringLiteral("MSG_COPY_FAILED"), source, target, SafeCopyFile);
}

bool TCommitRun::MoveFileTo(const QString &source, const QString &target)
{
    return PlaceFile(QStringLiteral("MSG_MOVE_FAILED"), source, target, SafeMoveFile);
}

bool TCommitRun::PlaceFile(const QString &failureKey, const QString &source, const QString &target,
                           TFileOpResult (*operation)(const QString &, const QString &, TExistingTarget))
{
    // Two files of one name in one run: the second would replace the first, which is then lost.
    if (FPlacedTargets.contains(target)) {
        AddFailure(failureKey, source, target, TFileOpResult::Failure(EEXIST, kPlacedByThisRun));
        return false;
    }
    const TFileOpResult result = operation(source, target, existingTargetRule(FOptions.overwriteFiles));
    if (!result.ok) {
        AddFailure(failureKey, source, target, result);
        return false;
    }
    FPlacedTargets.insert(target);
    return true;
}

void TCommitRun::AddFailure(const QString &textKey, const QString &source, const QString &target,
                            const TFileOpResult &result)
{
    const QString line = QStringList{TResourceManager::LoadString(textKey), source, QStringLiteral("-->"), target,
                                     QStringLiteral(":"), QString::number(result.errorCode), result.errorText}
                             .join(u'\t');
    FErrors << line;
    TLogger::writelogfile(kLogSource, TLogLevel::ERROR, line);
}

void TCommitRun::AddFailure(const QString &textKey, const QString &source, const QString &target,
                            const QString &message)
{
    const QString line = QStringList{TResourceManager::LoadString(textKey), source, QStringLiteral("-->"), target,
                                     QStringLiteral(":"), message}
                             .join(u'\t');
    FErrors << line;
    TLogger::writelogfile(kLogSource, TLogLevel::ERROR, line);
}

void TCommitRun::ReportResult(const QString &errorFile) const
{
    if (FErrors.isEmpty()) {
        if (FCancelled)
            ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_COMMIT_CANCELLED")));
        else
            ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_SUCCESS")), mtInformation, mbOK);
        return;
    }
    try {
        // UTF-8, so that no file name loses a character.
        const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + (FErrors.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
        ReplaceFileWith(errorFile, [&bytes](TFileStream &file) { file.WriteBytes(bytes); });
    } catch (const std::exception &e) {
        TLogger::LogException(kLogSource, QStringLiteral("Failed to write ") + errorFile, e);
    }
    const qsizetype count = FErrors.size();
    const QString text = TResourceManager::LoadString(QStringLiteral("MSG_FAILURE")) + QStringLiteral("\r\n\r\n") +
                         FormatPlural(count, QStringLiteral("MSG_FAILURE_INFO_1"), QStringLiteral("MSG_FAILURE_INFO_N"),
                                      {FormatCount(count)}) +
                         QStringLiteral("\r\n") + TResourceManager::LoadString(QStringLiteral("MSG_FAILURE_MORE"));
    if (ShowMessageDialog(text, mtError, TMsgDlgButtons{mbOK, mbHelp}) == mrHelp)
        ShellOpen(errorFile);
}
