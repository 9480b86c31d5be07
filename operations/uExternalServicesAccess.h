#pragma once
// The two online searches for the current row: the web shop's search page (opened in the
// browser) and the iTunes search (asked through TWSAccess on a worker thread, best match
// opened on the UI thread when the answer comes).

#include "core/uFileInfo.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct TWebHosts;

class TExternalServicesAccess {
public:
    static TExternalServicesAccess &getInstance();

    // The shop's associate tag and the iTunes partner token sent with every search.
    static inline const QString kAssociateTag = QStringLiteral("kqrv-47");
    static inline const QString kPartnerToken = QStringLiteral("7352qXaN");
    static constexpr int kItunesResultLimit = 50;

    void searchAmazon(const IMusicFileInfo &record);
    // Starts the iTunes search for the record and returns at once; false when none started
    // (no record, or too short a query, which the user is told). The best match is opened, or
    // "not found" said, by the event loop of the UI thread; onFinished runs after that, also
    // for a search that was cancelled. A new search cancels the one before.
    bool searchItunes(const IMusicFileInfo &record, std::function<void()> onFinished = {});
    // The running search's answer is dropped and its request abandoned within a second.
    void cancelItunesSearch();
    // Whether a search thread has not handed back its answer yet (shutdown waits for that).
    bool itunesSearchRunning() const;

    // On any thread: the best match's address for the query, empty when there is none, the
    // request failed or cancelled was set.
    QString GetItunesTrackUrl(const TWebHosts &hosts, const QString &query, const QString &artist, const QString &album,
                              const QString &title, const std::atomic_bool *cancelled = nullptr);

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

    struct TItunesSearch {
        std::atomic_bool cancelled{false};
    };

    TUrlOpener FOpenUrl;
    std::shared_ptr<TItunesSearch> FSearch; // the search whose answer is awaited
    std::atomic_int FSearchesRunning{0};
};
