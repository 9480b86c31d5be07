/*
 * Classifies user command templates and fills them with the facts of one file. ExpandPlaceholders
 * does the filling: it walks the template once, finds names through PlaceholderAt in a shared
 * table, and adds each value raw or percent-encoded. CommandLineForFile splits with
 * SplitCommandTemplate before it expands, and that order keeps a value inside its own argument.
 * IsOpenableWebAddress is meant for the address after filling, not for the template.
 */
#include "operations/uUserCommands.h"

#include "core/uFormat.h"
#include "core/uVersionInfo.h"
#include "operations/uTagUtil.h"

#include <QUrl>

#include <functional>

namespace {

struct TPlaceholder {
    const char *name;
    std::function<QString(const TMusicFileInfo &)> value;
};

QString Number(int value)
{
    return QString::number(value);
}

// Built on the first call and not changed afterwards, so the pointers PlaceholderAt returns into
// it stay valid. A new placeholder needs just an entry here.
const std::vector<TPlaceholder> &Placeholders()
{
    static const std::vector<TPlaceholder> placeholders = {
        {"$artist", [](const TMusicFileInfo &r) { return r.artist(); }},
        {"$album", [](const TMusicFileInfo &r) { return r.Album(); }},
        {"$title", [](const TMusicFileInfo &r) { return r.title(); }},
        {"$song", [](const TMusicFileInfo &r) { return r.title(); }},
        {"$number", [](const TMusicFileInfo &r) { return r.number(); }},
        {"$year", [](const TMusicFileInfo &r) { return r.year(); }},
        {"$genre", [](const TMusicFileInfo &r) { return r.Genre(); }},
        {"$filename", [](const TMusicFileInfo &r) { return r.filename(); }},
        {"$version", [](const TMusicFileInfo &) { return AppVersion(); }},
        {"$bps", [](const TMusicFileInfo &r) { return Number(r.bps()); }},
        {"$bitrate", [](const TMusicFileInfo &r) { return Number(r.Bitrate()); }},
        {"$samplerate", [](const TMusicFileInfo &r) { return Number(r.SampleRate()); }},
        {"$realbitrate", [](const TMusicFileInfo &r) { return Number(r.EstimatedBitrate()); }},
        {"$frequency", [](const TMusicFileInfo &r) { return Number(r.maxfq()); }},
        {"$cutoff", [](const TMusicFileInfo &r) { return Number(r.maxfq()); }},
    };
    return placeholders;
}

// The longest placeholder that starts at the position, or none.
const TPlaceholder *PlaceholderAt(const QString &text, qsizetype position)
{
    const TPlaceholder *found = nullptr;
    qsizetype foundLength = 0;
    for (const TPlaceholder &placeholder : Placeholders()) {
        const QLatin1StringView name(placeholder.name);
        // The length test makes the result independent of table order: if "$bit" were added beside
        // "$bitrate", the longer name would still win. No word end is required after a name, so
        // "$titles" gives the title followed by "s".
        if (name.size() > foundLength && QStringView(text).mid(position).startsWith(name, Qt::CaseInsensitive)) {
            found = &placeholder;
            foundLength = name.size();
        }
    }
    return found;
}

// A value right after "file://" is the path of a file address: every character that is not
// plain in a path is percent-encoded, so that a "#", "%", "," or blank in a name stays part of it.
bool FollowsFileScheme(const QString &text)
{
    return text.endsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

QString FileUriPath(const QString &path)
{
    // The slash is exempt so that folders stay separate: "/m/a #1.mp3" becomes "/m/a%20%231.mp3".
    return QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")));
}

} // namespace

TUserCommandKind UserCommandKind(const QString &commandTemplate)
{
    // The colon is part of the prefix, so "http:" does not cover "https:" and both need their own
    // test.
    if (commandTemplate.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive)
        || commandTemplate.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive))
        return TUserCommandKind::Web;
    if (TTagUtil::isTagCommand(commandTemplate))
        return TUserCommandKind::Tag;
    return TUserCommandKind::Program;
}

QString EncodePlaceholderValue(const QString &value, bool urlEncode)
{
    return urlEncode ? QString::fromLatin1(URLEncode(EncodeUTF8(value))) : value;
}

QString ExpandPlaceholders(const QString &commandTemplate, const TMusicFileInfo &record, bool urlEncode)
{
    QString result;
    result.reserve(commandTemplate.size());
    qsizetype position = 0;
    while (position < commandTemplate.size()) {
        const TPlaceholder *placeholder =
            commandTemplate.at(position) == QLatin1Char('$') ? PlaceholderAt(commandTemplate, position) : nullptr;
        // A "$" that starts no known name is copied like any other character, so "$5" stays "$5".
        if (!placeholder) {
            result += commandTemplate.at(position++);
            continue;
        }
        // The value is copied as it is: a "$title" inside a value is text, not a placeholder.
        const QString value = placeholder->value(record);
        // The scheme test looks at the output built so far, not at the template. Path encoding
        // applies there even when urlEncode is false.
        result += FollowsFileScheme(result) ? FileUriPath(value) : EncodePlaceholderValue(value, urlEncode);
        // Advances by the length of the name in the template, never by that of the value, which is
        // why inserted text is not scanned again.
        position += qsizetype(qstrlen(placeholder->name));
    }
    return result;
}

QStringList SplitCommandTemplate(const QString &commandTemplate)
{
    QStringList words;
    QString word;
    // Kept apart from the word's text because a quoted empty string is a word too: player "a b"c
    // "" gives three words, player, a bc and an empty one.
    bool inWord = false;
    QChar quote;
    for (const QChar c : commandTemplate) {
        // Inside quotes blanks and the other quote character are ordinary text, and a backslash
        // has no special meaning anywhere. If the closing quote is absent, everything up to the
        // end belongs to the last word.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QString ExtractProgramName(const QString &commandLine)
{
    const QStringList words = SplitCommandTemplate(commandLine);
    // A command line that starts with an empty pair of quotes has an empty first word; it too
    // returns the whole text.
    return words.isEmpty() || words.first().isEmpty() ? commandLine : words.first();
}

QStringList CommandLineForFile(const QString &commandTemplate, const TMusicFileInfo &record)
{
    QStringList words = SplitCommandTemplate(commandTemplate);
    // Starting at 1 leaves the program word unfilled, and an empty template skips the loop. With
    // artist "A B" and title "T", player "$artist - $title" still gives two words, the second
    // being A B - T. URL encoding is off because the arguments are not part of a web address.
    for (qsizetype i = 1; i < words.size(); ++i)
        words[i] = ExpandPlaceholders(words[i], record, false);
    return words;
}

bool IsOpenableWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}
