#include "operations/uReplaceKeepingTags.h"

#include "core/dm.h"
#include "core/uFileOpJournal.h"
#include "operations/uMarkerTools.h"
#include "operations/uTagUtil.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileReplace.h"
#include "tags/formats2/TagsLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int TemporaryNameAttempts = 16;

// Whether anything, even a dangling link, has the name.
bool NameTaken(const QString &name)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(name).constData(), &info) == 0;
}

bool SameFileOrName(const QString &first, const QString &second)
{
    return first == second || IsSameFile(first, second);
}

// The extension with its dot, empty when the file name has none.
QString ExtensionOf(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

QString WithoutExtension(const QString &fullName)
{
    const QString extension = ExtensionOf(fullName);
    return fullName.left(fullName.size() - extension.size());
}

// Copies the dropped file under a fresh hidden name beside target, keeping the extension so the
// tag front knows the copy's format.
TFileOpResult CopyBeside(const QString &dropped, const QString &target, QString &tempName)
{
    TFileOpResult copied = TFileOpResult::FromErrno(EEXIST);
    for (int attempt = 0; attempt < TemporaryNameAttempts && !copied.ok && copied.errorCode == EEXIST; ++attempt) {
        tempName = TemporaryNameBeside(target, ExtensionOf(dropped));
        copied = SafeCopyFile(dropped, tempName, TExistingTarget::Keep);
    }
    return copied;
}

// Fills every carried-over tag that the file lacks; empty on success.
QString FillMissingTags(const QString &fileName, const TCarriedTags &carried)
{
    const QStringList &names = CarriedOverTagNames();
    const TCarriedTags own = ReadCarriedOverTags(fileName);
    bool needed = false;
    for (size_t i = 0; i < carried.values.size() && i < own.values.size(); ++i)
        needed = needed || (own.values[i].trimmed().isEmpty() && !carried.values[i].isEmpty());
    if (!needed)
        return {};
    return TTagUtil::WriteTags(fileName, [&](TTags &tags) {
        for (qsizetype i = 0; i < names.size() && size_t(i) < carried.values.size(); ++i)
            if (tags.GetTag(names[i]).trimmed().isEmpty() && !carried.values[size_t(i)].isEmpty())
                tags.SetTag(names[i], carried.values[size_t(i)]);
    });
}

QString DeleteFailureText(const QString &fileName, int code)
{
    return QStringLiteral("Failed to delete file ") + fileName + QStringLiteral(": ")
           + TFileOpResult::FromErrno(code).errorText;
}

} // namespace

const QStringList &CarriedOverTagNames()
{
    static const QStringList names{QStringLiteral("ARTIST"),     QStringLiteral("ALBUM"),   QStringLiteral("TITLE"),
                                   QStringLiteral("GENRE"),      QStringLiteral("COMMENT"), QStringLiteral("YEAR"),
                                   QStringLiteral("TRACKNUMBER")};
    return names;
}

TCarriedTags ReadCarriedOverTags(const QString &fileName)
{
    TCarriedTags carried;
    carried.values.resize(size_t(CarriedOverTagNames().size()));
    try {
        TTags tags;
        tags.ParseCoverArts = false;
        if (tags.LoadFromFile(fileName) != TAGS_LOAD_OK)
            return carried;
        for (qsizetype i = 0; i < CarriedOverTagNames().size(); ++i)
            carried.values[size_t(i)] = tags.GetTag(CarriedOverTagNames()[i]);
    } catch (const std::exception &) {
        // an unreadable file has nothing to carry over
    }
    return carried;
}

QString ReplacementFileName(const QString &oldFile, const QString &dropped)
{
    QString stripped = TMarkerTool().removeOldMarkers(oldFile);
    if (TMarkerTool::HasEmptyBaseName(QFileInfo(stripped).fileName()))
        stripped = oldFile; // a name that was nothing but markers keeps them
    return WithoutExtension(stripped) + ExtensionOf(dropped);
}

QString ReplacementRefusal(const QString &oldFile, const QString &dropped, const QString &newName)
{
    if (!QFileInfo(dropped).isFile())
        return QStringLiteral("Only a file can replace another file.");
    if (SameFileOrName(dropped, oldFile))
        return QStringLiteral("The dropped file is the file to replace.");
    if (SameFileOrName(newName, dropped))
        return QStringLiteral("The new name is the dropped file's own name.");
    if (NameTaken(newName) && !SameFileOrName(newName, oldFile))
        return QStringLiteral("Another file already has the new name.");
    return {};
}

TReplaceOutcome ReplaceFileKeepingTags(const QString &oldFile, const QString &dropped, const QString &newName,
                                       const TCarriedTags &carried, bool moveSource)
{
    TReplaceOutcome outcome;
    QString tempName;
    const TFileOpResult copied = CopyBeside(dropped, newName, tempName);
    if (!copied.ok) {
        outcome.error = copied.errorText;
        return outcome;
    }
    const auto dropTemporary = [&] { ::unlink(QFile::encodeName(tempName).constData()); };
    const QString tagError = FillMissingTags(tempName, carried);
    if (!tagError.isEmpty()) {
        dropTemporary();
        outcome.error = tagError;
        return outcome;
    }
    const bool inPlace = NameTaken(oldFile) && SameFileOrName(newName, oldFile);
    const TFileOpResult placed =
        inPlace ? SafeMoveFile(tempName, newName, TExistingTarget::Replace) : SafeRenameFile(tempName, newName);
    if (!placed.ok) {
        dropTemporary();
        outcome.error = placed.errorText;
        return outcome;
    }
    outcome.replaced = true;
    outcome.oldRemoved = inPlace || !NameTaken(oldFile);
    if (!outcome.oldRemoved) {
        const int failure = ::unlink(QFile::encodeName(oldFile).constData()) == 0 ? 0 : errno;
        outcome.oldRemoved = failure == 0;
        if (failure)
            outcome.error = DeleteFailureText(oldFile, failure);
    }
    if (moveSource && ::unlink(QFile::encodeName(dropped).constData()) != 0) {
        const int failure = errno;
        if (!outcome.error.isEmpty())
            outcome.error += QStringLiteral("\r\n");
        outcome.error += DeleteFailureText(dropped, failure);
    }
    return outcome;
}

TReplaceOutcome ReplaceCataloguedFileKeepingTags(TdmSqlite &db, const QString &oldFile, const QString &dropped,
                                                 const QString &newName, const TCarriedTags &carried, bool moveSource)
{
    TFileOpJournal journal(db.DatabasePath());
    try {
        journal.plan({{TPlannedFileOp::RowLeaves, oldFile, {}}});
    } catch (const std::exception &e) {
        TReplaceOutcome refused;
        refused.error = QString::fromUtf8(e.what());
        return refused;
    }
    TReplaceOutcome outcome = ReplaceFileKeepingTags(oldFile, dropped, newName, carried, moveSource);
    try {
        if (outcome.oldRemoved)
            db.deleteRow(oldFile);
        journal.clear();
    } catch (const std::exception &e) {
        if (!outcome.error.isEmpty())
            outcome.error += QStringLiteral("\r\n");
        outcome.error += QString::fromUtf8(e.what());
        TFileOpJournal::RecoverAfterBatch(db); // keeps the journal for the next start when it fails too
    }
    return outcome;
}
