#include "core/uRescueReport.h"

#include "core/ResStrings.h"

#include <QDir>
#include <QStringList>

#include <iterator>
#include <vector>

namespace {

// Folders of lost rows named in the report; the rest are counted.
constexpr qsizetype kFoldersNamed = 8;

QString text(const char *key)
{
    return TResourceManager::LoadString(QLatin1String(key));
}

QString count(int n)
{
    return FormatText(QStringLiteral("%1.0n"), {double(n)});
}

QString keptAs(const QString &keptFile)
{
    return FormatText(text("MSG_CATALOGUE_KEPT_AS"), {QDir::toNativeSeparators(keptFile)});
}

// The folders one a line, as many as a message box can show.
QString folderList(const QStringList &folders)
{
    QStringList lines;
    for (const QString &folder : folders.mid(0, kFoldersNamed))
        lines << QDir::toNativeSeparators(folder);
    if (folders.size() > kFoldersNamed)
        lines << FormatText(text("MSG_CATALOGUE_MORE_FOLDERS"), {count(int(folders.size() - kFoldersNamed))});
    return lines.join(QStringLiteral("\r\n"));
}

// The settings of the keys in the user's words, one group for each part of the program that
// keeps them ("Section:Name" keys), in a fixed order; every group when all may be lost.
QStringList settingGroups(const QStringList &keys, bool all = false)
{
    static const char *const groups[] = {"MSG_SETTINGS_OPTIONS",        "MSG_SETTINGS_GRID_COLUMNS",
                                         "MSG_SETTINGS_USER_BUTTONS",   "MSG_SETTINGS_WINDOW_PLACES",
                                         "MSG_SETTINGS_RECENT_FOLDERS", "MSG_SETTINGS_DIALOG_CHOICES"};
    std::vector<bool> named(std::size(groups), all);
    QStringList others;
    for (const QString &key : keys) {
        const QString section = key.section(QLatin1Char(':'), 0, 0);
        std::size_t group = 0;
        if (section.isEmpty() || section == QLatin1String("Settings"))
            group = 0;
        else if (section == QLatin1String("Settings\\ListView"))
            group = 1;
        else if (section == QLatin1String("Settings\\UserDefinedUrl"))
            group = 2;
        else if (section.startsWith(QLatin1String("FormPos\\")))
            group = 3;
        else if (section.startsWith(QLatin1String("Settings\\MRU")))
            group = 4;
        else if (section.startsWith(QLatin1String("Settings\\")))
            group = 5;
        else {
            if (!others.contains(section))
                others << section;
            continue;
        }
        named[group] = true;
    }
    QStringList names;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (named[i])
            names << text(groups[i]);
    return names + others;
}

} // namespace

TRescueReport RescueReport(const TCatalogueRescue &rescue, const QString &keptFile)
{
    QStringList parts{keptAs(keptFile)};
    const TRescuedTable &rows = rescue.rows;
    if (rows.complete)
        parts << FormatText(text("MSG_CATALOGUE_ROWS_ALL"), {count(rows.taken)});
    else if (rows.taken == 0)
        parts << text("MSG_CATALOGUE_ROWS_NONE");
    else if (rows.knownLost > 0)
        parts << FormatText(text("MSG_CATALOGUE_ROWS_PART"),
                            {count(rows.taken), count(rows.knownLost), folderList(rescue.lostFolders)});
    else
        parts << FormatText(text("MSG_CATALOGUE_ROWS_PART_UNKNOWN"), {count(rows.taken)});
    // Where the index is no true account of what was lost, any part of the program may start
    // again from its defaults: each is named, so that the user knows where to look.
    if (rescue.settings.complete)
        parts << text("MSG_CATALOGUE_SETTINGS_ALL");
    else if (rescue.lostSettingKeysKnown && !rescue.lostSettingKeys.isEmpty())
        parts << FormatText(text("MSG_CATALOGUE_SETTINGS_PART"),
                            {settingGroups(rescue.lostSettingKeys).join(QStringLiteral(", "))});
    else
        parts << FormatText(text("MSG_CATALOGUE_SETTINGS_PART_UNKNOWN"),
                            {settingGroups(rescue.lostSettingKeys, true).join(QStringLiteral(", "))});
    return {parts.join(QStringLiteral("\r\n\r\n")),
            rows.complete && rescue.settings.complete ? mtInformation : mtWarning};
}

TRescueReport RescueFailureReport(const QString &keptFile, const QString &reason)
{
    return {keptAs(keptFile) + QStringLiteral("\r\n\r\n") + FormatText(text("MSG_CATALOGUE_ROWS_FAILED"), {reason}),
            mtWarning};
}
