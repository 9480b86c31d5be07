#include "operations/uDefaultUrlTemplates.h"

#include <QStandardPaths>

#include <array>

namespace {

struct TWebTemplate {
    bool secure;
    const char *host;
    const char *pathAndQuery;
};

constexpr std::array<TWebTemplate, 25> kWebTemplates{{
    {true, "www.7digital.com", "/search?q=$artist+$title"},
    {true, "bandcamp.com", "/search?q=$artist+$title"},
    {true, "www.beatport.com", "/search?q=$artist+$title"},
    {true, "bleep.com", "/search/query?q=$artist+$title"},
    {true, "boomkat.com", "/products?q[keywords]=$title"},
    {true, "www.deezer.com", "/search/$artist+$title"},
    {true, "play.google.com", "/store/search?q=$artist+$title&c=music"},
    {true, "www.last.fm", "/search?q=$artist"},
    {true, "www.discogs.com", "/search?q=$artist+$title"},
    {true, "www.djshop.de", "/en/searchresults/1?term=$artist+$title"},
    {true, "www.dubseed.com", "/search?srch_term=$artist+$title"},
    {true, "www.emusic.com", "/search/$artist%20$title"},
    {false, "www.findhdmusic.com", "/album-search/?q=$artist+$album"},
    {true, "hardwax.com", "/?search=$artist+$title"},
    {false, "www.hdtracks.com", "/catalogsearch/result/?q=$artist+$title"},
    {false, "www.junodownload.com", "/search/?q%5Ball%5D%5B0%5D=$artist+$title&list_view=tracks"},
    {true, "www.napster.com", "/search/tracks?q=$artist+$title"},
    {false, "www.listenspotify.com", "/search-music?T=s&q=$artist+$title"},
    {true, "soundcloud.com", "/search?q=$artist+$title"},
    {true, "open.spotify.com", "/search/results/$artist%20$title"},
    {true, "listen.tidal.com", "/search?q=$artist%20$title"},
    {true, "www.qobuz.com", "/search/tracks?searchEntry=$artist%20$title"},
    {true, "www.trackitdown.net", "/search/keyword?q=$artist%20$title"},
    {true, "www.traxsource.com", "/search?term=$artist%20$title"},
    {true, "www.whatpeopleplay.com", "/search/all/$artist%20$title"},
}};

} // namespace

QString FindTagEditor()
{
    for (const char *name : {"kid3", "kid3-qt", "puddletag", "easytag", "picard"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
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
    for (const TWebTemplate &web : kWebTemplates)
        templates.append(QString::fromLatin1(web.secure ? "https://" : "http://") + QString::fromLatin1(web.host) +
                         QString::fromLatin1(web.pathAndQuery));
    return templates;
}
