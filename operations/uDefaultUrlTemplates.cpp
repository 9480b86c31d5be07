/*
 * Puts together the list of templates: the fixed commands first, then one https address for each
 * row of the table. The names starting with "$" are plain text here and are passed on unfilled.
 * The tag editor is looked up on each call, so that entry follows what is installed at the time.
 */
#include "operations/uDefaultUrlTemplates.h"

#include <QStandardPaths>

#include <array>

namespace {

// The two parts are joined without a separator, so pathAndQuery has to begin with "/".
struct TWebTemplate {
    const char *host;
    const char *pathAndQuery;
};

constexpr std::array<TWebTemplate, 25> kWebTemplates{{
    {"www.7digital.com", "/search?q=$artist+$title"},
    {"bandcamp.com", "/search?q=$artist+$title"},
    {"www.beatport.com", "/search?q=$artist+$title"},
    {"bleep.com", "/search/query?q=$artist+$title"},
    {"boomkat.com", "/products?q[keywords]=$title"},
    {"www.deezer.com", "/search/$artist+$title"},
    {"play.google.com", "/store/search?q=$artist+$title&c=music"},
    {"www.last.fm", "/search?q=$artist"},
    {"www.discogs.com", "/search?q=$artist+$title"},
    {"www.djshop.de", "/en/searchresults/1?term=$artist+$title"},
    {"www.dubseed.com", "/search?srch_term=$artist+$title"},
    {"www.emusic.com", "/search/$artist%20$title"},
    {"www.findhdmusic.com", "/album-search/?q=$artist+$album"},
    {"hardwax.com", "/?search=$artist+$title"},
    {"www.hdtracks.com", "/catalogsearch/result/?q=$artist+$title"},
    {"www.junodownload.com", "/search/?q%5Ball%5D%5B0%5D=$artist+$title&list_view=tracks"},
    {"www.napster.com", "/search/tracks?q=$artist+$title"},
    {"www.listenspotify.com", "/search-music?T=s&q=$artist+$title"},
    {"soundcloud.com", "/search?q=$artist+$title"},
    {"open.spotify.com", "/search/results/$artist%20$title"},
    {"listen.tidal.com", "/search?q=$artist%20$title"},
    {"www.qobuz.com", "/search/tracks?searchEntry=$artist%20$title"},
    {"www.trackitdown.net", "/search/keyword?q=$artist%20$title"},
    {"www.traxsource.com", "/search?term=$artist%20$title"},
    {"www.whatpeopleplay.com", "/search/all/$artist%20$title"},
}};

} // namespace

QString FindTagEditor()
{
    // The order is the preference: with easytag and picard both installed, easytag is taken.
    for (const char *name : {"kid3", "kid3-qt", "puddletag", "easytag", "picard"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    // A bare name keeps the template complete, and it works once kid3 is on the PATH.
    return QStringLiteral("kid3");
}

QStringList DefaultUrlTemplates()
{
    QStringList templates{
        QStringLiteral("tag:set comment FAKE:$realbitrate"),
        QStringLiteral("tag:prepend comment FAKE:$realbitrate*"),
        QStringLiteral("tag:append comment *FAKE:$realbitrate "),
        FindTagEditor() + QStringLiteral(" \"$filename\""),
        // The desktop's file manager opens the folder with the file selected.
        QStringLiteral("dbus-send --session --dest=org.freedesktop.FileManager1 --type=method_call "
                       "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems "
                       "\"array:string:file://$filename\" string:\"\""),
    };
    // Joined with + because arg() would take the "%20" in some of these addresses for a place
    // marker.
    for (const TWebTemplate &web : kWebTemplates)
        templates.append(QStringLiteral("https://") + QString::fromLatin1(web.host)
                         + QString::fromLatin1(web.pathAndQuery));
    return templates;
}
