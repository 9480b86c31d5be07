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
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Where the replacement's copy of dropped is written: a hidden name beside newName that keeps
// the extension, so that the tag front knows the copy's format.
QString CopyNameFor(const QString &newName, const QString &dropped)
{
    return TemporaryNameBeside(newName, ExtensionOf(dropped));
}

// The replacement through a copy under copyName; copyComplete runs once the copy holds the
// carried-over tags, before it takes newName, and an error text it returns stops the
// replacement with nothing replaced.
TReplaceOutcome ReplaceThroughCopy(const QString &oldFile, const QString &dropped, const QString &newName,
                                   const TCarriedTags &carried, bool moveSource, const QString &copyName,
                                   const std::function<QString()> &copyComplete)
{
    TReplaceOutcome outcome;
    const TFileOpResult copied = SafeCopyFile(dropped, copyName, TExistingTarget::Keep);
    if (!copied.ok) {
        outcome.error = copied.errorText;
        return outcome;
    }
    const auto dropCopy = [&](const QString &error) {
        ::unlink(QFile::encodeName(copyName).constData());
        outcome.error = error;
        return outcome;
    };
    if (const QString tagError = FillMissingTags(copyName, carried); !tagError.isEmpty())
        return dropCopy(tagError);
    if (copyComplete)
        if (const QString error = copyComplete(); !error.isEmpty())
            return dropCopy(error);
    const bool inPlace = NameTaken(oldFile) && SameFileOrName(newName, oldFile);
    const TFileOpResult placed =
        inPlace ? SafeMoveFile(copyName, newName, TExistingTarget::Replace) : SafeRenameFile(copyName, newName);
    if (!placed.ok)
        return dropCopy(placed.errorText);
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
    return ReplaceThroughCopy(oldFile, dropped, newName, carried, moveSource, CopyNameFor(newName, dropped), {});
}

TReplaceOutcome ReplaceCataloguedFileKeepingTags(TdmSqlite &db, const QString &oldFile, const QString &dropped,
                                                 const QString &newName, const TCarriedTags &carried, bool moveSource)
{
    // The copy is in the plan before it has a name, so that the next start removes it when a
    // kill leaves it behind; the plan is written again once the copy is complete, with the
    // copy's identity, so that the next start knows it in the old file's place.
    const QString copyName = CopyNameFor(newName, dropped);
    const QList<TPlannedFileOp> plan{{TPlannedFileOp::RowLeaves, oldFile, {}},
                                     {TPlannedFileOp::TemporaryCopy, copyName, newName}};
    TFileOpJournal journal(db.DatabasePath());
    try {
        journal.replayLeftOver(db);
        journal.plan(plan);
    } catch (const std::exception &e) {
        TReplaceOutcome refused;
        refused.error = QString::fromUtf8(e.what());
        return refused;
    }
    const auto planWithTheCopy = [&journal, &plan] {
        try {
            journal.plan(plan);
            return QString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    TReplaceOutcome outcome =
        ReplaceThroughCopy(oldFile, dropped, newName, carried, moveSource, copyName, planWithTheCopy);
    try {
        db.StartTransaction();
        try {
            if (outcome.oldRemoved)
                db.deleteRow(oldFile);
            journal.markApplied(db);
        } catch (...) {
            db.Rollback();
            throw;
        }
        db.Commit();
        journal.clear();
    } catch (const std::exception &e) {
        if (!outcome.error.isEmpty())
            outcome.error += QStringLiteral("\r\n");
        outcome.error += QString::fromUtf8(e.what());
        TFileOpJournal::RecoverAfterBatch(db); // keeps the journal for the next start when it fails too
    }
    return outcome;
}
