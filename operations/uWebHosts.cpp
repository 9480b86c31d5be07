/*
 * Reads the configured addresses from the settings store, derives request options from them and
 * opens the download page in the browser. Load builds a new TWebHosts at each call, and
 * OpenDownloadPage calls it itself, so no object has to be set up or passed around beforehand.
 */
#include "operations/uWebHosts.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "operations/uUserCommands.h"

namespace {

const QString kSection = QStringLiteral("Settings");

// A value that is blank after trimming counts as missing, so clearing a setting brings back its
// default.
QString read(const QString &name, const QString &defaultValue)
{
    const QString value = TRegistryEx::ReadStringDefault(kSection, name, defaultValue).trimmed();
    return value.isEmpty() ? defaultValue : value;
}

} // namespace

TWebHosts TWebHosts::Load()
{
    TWebHosts hosts;
    hosts.versionServer = read(QStringLiteral("VersionServer"), QStringLiteral("https://www.quarvelstone.com"));
    hosts.itunesSearch = read(QStringLiteral("ItunesSearchUrl"), QStringLiteral("https://itunes.apple.com/search"));
    hosts.shopHost = read(QStringLiteral("ShopHost"), QStringLiteral("https://www.amazon.com"));
    hosts.downloadPage = read(QStringLiteral("DownloadPage"), QStringLiteral("https://www.quarvelstone.com/download"));
    // Does not go through read, because an empty value has a meaning of its own here.
    hosts.caBundle = TRegistryEx::ReadStringDefault(kSection, QStringLiteral("CABundle"), QString()).trimmed();
    return hosts;
}

THttpOptions TWebHosts::optionsFor(const QString &configuredAddress) const
{
    THttpOptions options;
    options.caBundle = caBundle;
    options.allowPlainHttp = configuredAddress.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    return options;
}

bool OpenDownloadPage()
{
    const QString page = TWebHosts::Load().downloadPage;
    // The setting can hold any text, so it is tested before it reaches ShellOpen.
    if (!IsOpenableWebAddress(page)) {
        TLogger::writelogfile(QStringLiteral("TWebHosts"), TLogLevel::WARN, QStringLiteral("Refused to open ") + page);
        ShowErrorMessage(TResourceManager::LoadString(QStringLiteral("MSG_RESTRICTED_URL")));
        return false;
    }
    return ShellOpen(page);
}
