/*
 * Opens a shop's search page for a record, or asks the iTunes search for the track and opens the
 * best match. Both ways end in openWebAddress, which passes only http and https addresses to
 * FOpenUrl. The iTunes request runs on a detached thread with copies of the record's texts and the
 * host settings, and its answer is queued back to the application's thread. FSearch is the search
 * whose answer still counts; FSearchesRunning also includes cancelled ones until their queued call
 * has run.
 */
#include "operations/uExternalServicesAccess.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "operations/uWSAccess.h"
#include "operations/uWebHosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QUrl>

#include <stdexcept>
#include <thread>

namespace {

const QString kSource = QStringLiteral("TExternalServicesAccess");
// Measured on artist, space and title together: "AB" and "C" make "AB C", which is just long
// enough, while two empty texts make 1.
constexpr int kShortestQuery = 4;

QString encodeForQuery(const QString &text)
{
    return QString::fromLatin1(URLEncode(EncodeUTF8(text)));
}

bool equalIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Only characters below 128 are folded, so "ABBA" equals "abba" but "É" and "é" stay
    // different.
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = x.toUpper();
        if (y.unicode() < 128)
            y = y.toUpper();
        if (x != y)
            return false;
    }
    return true;
}

QString withPartnerToken(const QString &url)
{
    const QString separator = url.contains(QLatin1Char('?')) ? QStringLiteral("&at=") : QStringLiteral("?at=");
    return url + separator + TExternalServicesAccess::kPartnerToken;
}

} // namespace

TExternalServicesAccess::TExternalServicesAccess() : FOpenUrl([](const QString &url) { return ShellOpen(url); })
{
}

TExternalServicesAccess &TExternalServicesAccess::getInstance()
{
    // Built on the first call and kept until the program ends, which the search thread relies on:
    // it holds a plain this pointer.
    static TExternalServicesAccess instance;
    return instance;
}

bool TExternalServicesAccess::HasBracket(const QString &text)
{
    return text.contains(QLatin1Char('(')) || text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('['));
}

QString TExternalServicesAccess::CutAtBracket(const QString &text)
{
    // The text before the bracket is not trimmed: "Song (Live)" gives "Song " with its space.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            return text.left(i);
    }
    return text;
}

double TExternalServicesAccess::MatchScore(const QString &own, const QString &found)
{
    return equalIgnoringAsciiCase(own, found) ? 100.0 : GetSimilarity(found, own);
}

QString TExternalServicesAccess::ShopSearchUrl(const QString &shopHost, const QString &query)
{
    return shopHost + QStringLiteral("/gp/search?ie=UTF8&tag=") + kAssociateTag
           + QStringLiteral("&index=mp3-downloads&keywords=") + encodeForQuery(query);
}

QString TExternalServicesAccess::ItunesRequestUrl(const QString &searchAddress, const QString &query)
{
    // "entitiy" is what the service has always been sent.
    return searchAddress + QStringLiteral("?term=") + encodeForQuery(query)
           + QStringLiteral("&entitiy=music&media=music&limit=") + QString::number(kItunesResultLimit);
}

void TExternalServicesAccess::openWebAddress(const QString &url)
{
    // The track address comes out of a web reply, so it is checked here before the desktop gets
    // it. An address without a scheme is refused too.
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        TLogger::writelogfile(kSource, TLogLevel::WARN, QStringLiteral("Refused to open ") + url);
        ShowErrorMessage(TResourceManager::LoadString(QStringLiteral("MSG_RESTRICTED_URL")));
        return;
    }
    FOpenUrl(url);
}

void TExternalServicesAccess::searchAmazon(const IMusicFileInfo &record)
{
    if (!record)
        return;
    const QString query = record->artist() + QLatin1Char(' ') + record->title();
    if (query.size() < kShortestQuery) {
        ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_NOT_FOUND")));
        return;
    }
    openWebAddress(ShopSearchUrl(TWebHosts::Load().shopHost, query));
}

QString TExternalServicesAccess::GetItunesTrackUrl(const TWebHosts &hosts, const QString &query, const QString &artist,
                                                   const QString &album, const QString &title,
                                                   const std::atomic_bool *cancelled)
{
    try {
        THttpOptions options = hosts.optionsFor(hosts.itunesSearch);
        // The flag is only pointed to, so it must live as long as the request; the search thread
        // ensures that by holding the search object.
        options.cancelled = cancelled;
        const QString text = TWSAccess::getInstance().fireRequest(ItunesRequestUrl(hosts.itunesSearch, query), options);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // A reply that is not JSON, an empty one included, counts as nothing found without a log
        // entry; JSON of the wrong shape throws and is logged below.
        if (parseError.error != QJsonParseError::NoError)
            return QString();
        if (!document.isObject())
            throw std::runtime_error("The reply is not a JSON object");
        const QJsonObject reply = document.object();
        const QJsonValue countValue = reply.value(QStringLiteral("resultCount"));
        if (!countValue.isDouble())
            throw std::runtime_error("The reply has no result count");
        // A count above the array's real length is harmless: at() then gives an undefined value,
        // which becomes an entry with empty texts.
        const int count = std::min(countValue.toInt(), kItunesResultLimit);
        const QJsonArray results = reply.value(QStringLiteral("results")).toArray();
        // Below zero, so that an entry scoring 0 can still be chosen.
        double bestScore = -1;
        QJsonObject best;
        for (int i = 0; i < count; ++i) {
            const QJsonObject entry = results.at(i).toObject();
            // Artist weighs 3, title 2 and album 1: full matches of artist and title with an album
            // score of 40 give (300 + 40 + 200) / 6 = 90.
            const double score = (3 * MatchScore(artist, entry.value(QStringLiteral("artistName")).toString())
                                  + MatchScore(album, entry.value(QStringLiteral("collectionName")).toString())
                                  + 2 * MatchScore(title, entry.value(QStringLiteral("trackName")).toString()))
                                 / 6.0;
            // Strictly greater, so the earlier of two equal entries stays.
            if (score > bestScore) {
                bestScore = score;
                best = entry;
            }
        }
        const QString url = best.value(QStringLiteral("trackViewUrl")).toString();
        return url.isEmpty() ? url : withPartnerToken(url);
    } catch (const std::exception &e) {
        // This also runs on the search thread, where an exception that got out would end the
        // program.
        TLogger::LogException(kSource, QStringLiteral("Failed to get iTunes URL"), e, true);
        return QString();
    }
}

// Returns whether a search was started; onFinished is called only in that case, and for a
// cancelled search too.
bool TExternalServicesAccess::searchItunes(const IMusicFileInfo &record, std::function<void()> onFinished)
{
    if (!record)
        return false;
    const QString artist = record->artist();
    const QString title = record->title();
    const QString album = record->Album();
    const QString query = artist + QLatin1Char(' ') + title;
    if (query.size() < kShortestQuery) {
        ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_NOT_FOUND")));
        return false;
    }
    // A new search replaces the one before, whose answer is then dropped.
    cancelItunesSearch();
    // The settings are read here, on the UI thread that owns the database connection.
    const TWebHosts hosts = TWebHosts::Load();
    auto search = std::make_shared<TItunesSearch>();
    FSearch = search;
    // Raised before the thread starts, so itunesSearchRunning is already true when this method
    // returns.
    FSearchesRunning.fetch_add(1);
    std::thread([this, search, hosts, query, artist, album, title, onFinished = std::move(onFinished)] {
        QString url = GetItunesTrackUrl(hosts, query, artist, album, title, &search->cancelled);
        // A bracket such as "(Live)" can keep the service from finding the track, so a second
        // request goes without it. The results are still scored against the full texts.
        if (url.isEmpty() && !search->cancelled && (HasBracket(artist) || HasBracket(title))) {
            const QString shorter = CutAtBracket(artist) + QLatin1Char(' ') + CutAtBracket(title);
            if (shorter.size() >= kShortestQuery)
                url = GetItunesTrackUrl(hosts, shorter, artist, album, title, &search->cancelled);
        }
        // The answer is shown on the UI thread, unless the user cancelled meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, search, url, onFinished] {
                // Checked again here, since the user may cancel while this call waits in the
                // queue.
                if (!search->cancelled) {
                    if (FSearch == search)
                        FSearch.reset();
                    if (url.isEmpty())
                        ShowInfoMessage(TResourceManager::LoadString(QStringLiteral("MSG_NOT_FOUND")));
                    else
                        openWebAddress(url);
                }
                // Lowered for cancelled searches as well, and before onFinished, so the callback
                // no longer sees this search as running.
                FSearchesRunning.fetch_sub(1);
                if (onFinished)
                    onFinished();
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

void TExternalServicesAccess::cancelItunesSearch()
{
    // Only sets the flag and does not wait for the thread. The thread shares ownership of the
    // search, so the flag stays valid after the reset.
    if (FSearch) {
        FSearch->cancelled = true;
        FSearch.reset();
    }
}

bool TExternalServicesAccess::itunesSearchRunning() const
{
    return FSearchesRunning.load() > 0;
}
