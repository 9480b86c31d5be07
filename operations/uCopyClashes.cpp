/*
 * Finds the existing files that copies into a folder would meet and settles them with one
 * question. FindCopyClash and CopyRefusal treat the same target from two sides: one of the chosen
 * files yields no clash, so the user is not asked about it, and is refused with a reason instead.
 * Nothing here changes the disk, so each finding holds only until a file appears or goes.
 */
#include "operations/uCopyClashes.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "platform/files/FileOperations.h"

#include <QFile>
#include <algorithm>
#include <sys/stat.h>

namespace {

// Enough pairs to recognise them; the rest is counted.
constexpr size_t kListedClashes = 6;
const QString kCrLf = QStringLiteral("\r\n");

bool nameTaken(const QString &path)
{
    // lstat sees the link itself, so a dangling symbolic link also takes the name.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString CopyTarget(const QString &source, const QString &targetFolder)
{
    // "/music/a.mp3" into "/out/" gives "/out/a.mp3"; a source without "/" is appended whole,
    // since -1 + 1 starts at 0.
    return targetFolder + source.mid(source.lastIndexOf(u'/') + 1);
}

std::optional<TCopyClash> FindCopyClash(const QString &source, const QString &targetFolder, const QSet<QString> &chosen)
{
    const QString target = CopyTarget(source, targetFolder);
    if (!chosen.contains(target) && nameTaken(target) && !IsSameFile(source, target))
        return TCopyClash{source, target};
    return std::nullopt;
}

TClashAnswer AskAboutClashes(const std::vector<TCopyClash> &clashes)
{
    // No clash means no dialog, and the copying goes ahead.
    if (clashes.empty())
        return TClashAnswer::Replace;
    QString question = clashes.size() == 1
                           ? TResourceManager::LoadString(QStringLiteral("MSG_QUERY_OVERWRITE_FILE"))
                           : FormatText(TResourceManager::LoadString(QStringLiteral("MSG_QUERY_OVERWRITE_FILES")),
                                        {FormatText(QStringLiteral("%1.0n"), {double(clashes.size())})});
    // A blank line between the pairs, so that each existing file stands with its replacement.
    const size_t listed = std::min(clashes.size(), kListedClashes);
    const QString inCatalogue = TResourceManager::LoadString(QStringLiteral("MSG_IN_CATALOGUE"));
    for (size_t i = 0; i < listed; ++i) {
        question += kCrLf + kCrLf + clashes[i].target;
        if (clashes[i].catalogued)
            question += QLatin1Char(' ') + inCatalogue;
        question += kCrLf + QStringLiteral("<-- ") + clashes[i].source;
    }
    // With 8 clashes, 6 pairs are listed and this line counts the other 2.
    if (listed < clashes.size())
        question += kCrLf + kCrLf
                    + FormatText(TResourceManager::LoadString(QStringLiteral("MSG_FAILED_TO_DELETE_MORE")),
                                 {double(clashes.size() - listed)});
    switch (ShowMessageDialog(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo, mbCancel})) {
    case mrYes: return TClashAnswer::Replace;
    case mrNo: return TClashAnswer::Skip;
    default: return TClashAnswer::Cancel;
    }
}

QString CopyRefusal(const QString &source, const QString &target, const QSet<QString> &chosen)
{
    // Tested first, because a source copied onto itself can also be in chosen and would then get
    // the wrong reason.
    if (IsSameFile(source, target))
        return QStringLiteral("The file cannot be copied or moved onto itself");
    if (chosen.contains(target))
        return QStringLiteral("The file of this name is one of the chosen files and is not replaced");
    return {};
}
