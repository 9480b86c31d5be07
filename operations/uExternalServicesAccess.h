#pragma once
// The two online searches for the current row: the web shop's search page (opened in the
// browser) and the iTunes search (asked through TWSAccess, best match opened).

#include "core/uFileInfo.h"

#include <QString>

#include <functional>

class TExternalServicesAccess {
public:
    static TExternalServicesAccess &getInstance();

    // The shop's associate tag and the iTunes partner token sent with every search.
    static inline const QString kAssociateTag = QStringLiteral("kqrv-47");
    static inline const QString kPartnerToken = QStringLiteral("7352qXaN");
    static constexpr int kItunesResultLimit = 50;

    void searchAmazon(const IMusicFileInfo &record);
    void searchItunes(const IMusicFileInfo &record);

    QString GetItunesTrackUrl(const QString &query, const QString &artist, const QString &album,
                              const QString &title);

    static bool HasBracket(const QString &text);
    static QString CutAtBracket(const QString &text);
    static double MatchScore(const QString &own, const QString &found);
    // The shop's search page for a query.
    static QString ShopSearchUrl(const QString &shopHost, const QString &query);
    // The iTunes request for a query.
    static QString ItunesRequestUrl(const QString &searchAddress, const QString &query);

    // Opens an address for the user; the desktop's browser by default. Tests put their own.
    using TUrlOpener = std::function<bool(const QString &url)>;
    void setUrlOpener(TUrlOpener opener) { FOpenUrl = std::move(opener); }

private:
    TExternalServicesAccess();
    // Only http and https addresses reach the browser ("MSG_RESTRICTED_URL" for the rest):
    // the track address comes from the network.
    void openWebAddress(const QString &url);

    TUrlOpener FOpenUrl;
};
