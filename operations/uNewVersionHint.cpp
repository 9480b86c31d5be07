/*
 * Weighs today's day number against the stored one before asking the user about the download.
 */
#include "operations/uNewVersionHint.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uRegistry.h"
#include "core/uSqlite.h"
#include "operations/uWebHosts.h"

#include <QDateTime>

#include <cmath>

bool NewVersionHintDue(int lastNotificationDay, int today)
{
    // After a hint on day 100, day 101 is too early and day 102 is due.
    return today - lastNotificationDay >= kDaysBetweenNewVersionHints;
}

void OnNewVersion()
{
    const QString section = QStringLiteral("Settings");
    const QString name = QStringLiteral("LastVersionNotification");
    const int today = static_cast<int>(std::lround(DateTimeToDays(QDateTime::currentDateTime())));
    if (!NewVersionHintDue(TRegistryEx::ReadIntegerDefault(section, name, 0), today))
        return;
    // Stored before the dialog opens, so Cancel counts as a shown hint too, and a call arriving
    // while it is open finds none due.
    TRegistryEx::WriteInteger(section, name, today);
    const int answer = ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_NEW_VERSION_DOWNLOAD_HINT")),
                                         mtInformation, TMsgDlgButtons(mbOK) | mbCancel);
    if (answer == mrOk)
        OpenDownloadPage();
}
