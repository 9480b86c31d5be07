#include "ui/uSearchFilter.h"

#include <array>

namespace {

// Stands for a ":" inside quotes, so that it cannot form a field prefix.
constexpr QChar QuotedColon(0xE000);

struct TPrefix {
    const char *prefix;
    const char *field;
};

// In the order they are tried.
constexpr TPrefix Prefixes[] = {
    {"band:", "artist"},    {"ba:", "artist"},         {"artist:", "artist"},  {"ar:", "artist"},
    {"interpret:", "artist"}, {"in:", "artist"},       {"album:", "album"},    {"al:", "album"},
    {"file:", "filename"},  {"filename:", "filename"}, {"fi:", "filename"},    {"fn:", "filename"},
    {"path:", "filepath"},  {"filepath:", "filepath"}, {"pa:", "filepath"},    {"title:", "title"},
    {"titel:", "title"},    {"ti:", "title"},          {"track:", "title"},    {"tr:", "title"},
    {"song:", "title"},     {"so:", "title"},          {"name:", "title"},     {"na:", "title"},
    {"genre:", "genre"},    {"ge:", "genre"},          {"comment:", "comment"}, {"com:", "comment"},
    {"cm:", "comment"},
};

// The upper case of a field; the full path is assembled into scratch.
QStringView fieldValue(const TMusicFileInfo &fi, QStringView field, QString &scratch)
{
    if (field == u"artist")
        return fi.UpperArtist();
    if (field == u"album")
        return fi.UpperAlbum();
    if (field == u"filename")
        return fi.UpperFilenameOnlyView();
    if (field == u"filepath") {
        scratch = fi.UpperfilenameWithPath();
        return scratch;
    }
    if (field == u"title")
        return fi.UpperTitle();
    if (field == u"genre")
        return fi.UpperGenre();
    if (field == u"comment")
        return fi.UpperComment();
    return {};
}

bool foundIn(QStringView value, QStringView text, bool hasWildcards)
{
    if (value.contains(text))
        return true;
    return hasWildcards && !value.isEmpty() && WildcardMatch(text, value);
}

} // namespace

bool MatchFieldPrefix(const QString &term, const QString &prefix, const QString &fieldName, QString &rest,
                      QString &field)
{
    if (term.startsWith(prefix, Qt::CaseInsensitive)) {
        rest = term.mid(prefix.size());
        field = fieldName;
        return true;
    }
    if (term.startsWith(QLatin1Char('-')) && QStringView(term).mid(1).startsWith(prefix, Qt::CaseInsensitive)) {
        rest = term.mid(prefix.size() + 1);
        field = QLatin1Char('-') + fieldName;
        return true;
    }
    rest = term;
    field.clear();
    return false;
}

void SplitSearchPrefix(const QString &term, QString &rest, QString &field)
{
    for (const TPrefix &p : Prefixes) {
        if (MatchFieldPrefix(term, QString::fromLatin1(p.prefix), QString::fromLatin1(p.field), rest, field))
            return;
    }
    rest = term;
    field.clear();
}

void ParseSearchText(const QString &text, QStringList &terms, QStringList &fields)
{
    terms.clear();
    fields.clear();
    QStringList raw;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            raw << current;
            current.clear();
        } else if (c == QLatin1Char(':') && quoted) {
            current += QuotedColon;
        } else {
            current += c;
        }
    }
    raw << current;
    for (const QString &term : raw) {
        // A stray blank would make an empty term, which every record fails.
        if (term.isEmpty())
            continue;
        QString rest;
        QString field;
        SplitSearchPrefix(LinguisticUpper(term), rest, field);
        rest.replace(QuotedColon, QLatin1Char(':'));
        const bool onlyMinus = rest == QLatin1String("-");
        if (rest.isEmpty() || onlyMinus)
            continue;
        terms << rest;
        fields << field;
    }
}

bool MatchesSearch(const TMusicFileInfo &fi, const QStringList &terms, const QStringList &fields)
{
    static const std::array<QStringView, 4> defaultFields = {u"filename", u"artist", u"title", u"album"};
    QString scratch;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        QStringView text = terms[i];
        const QStringView field = i < fields.size() ? QStringView(fields[i]) : QStringView();
        const bool exclude = text.startsWith(QLatin1Char('-'));
        if (exclude)
            text = text.mid(1);
        const bool hasWildcards = text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
        bool found = false;
        if (!field.isEmpty() && !field.startsWith(QLatin1Char('-'))) {
            found = foundIn(fieldValue(fi, field, scratch), text, hasWildcards);
        } else {
            const QStringView skipped = field.isEmpty() ? QStringView() : field.mid(1);
            for (QStringView name : defaultFields)
                if (name != skipped && foundIn(fieldValue(fi, name, scratch), text, hasWildcards)) {
                    found = true;
                    break;
                }
        }
        if (found == exclude)
            return false;
    }
    return true;
}

bool WildcardMatch(QStringView mask, QStringView text)
{
    // Greedy matching that remembers only the last "*": on a mismatch the star takes one more
    // character. Each position pair is visited at most once per star.
    qsizetype m = 0;
    qsizetype t = 0;
    qsizetype starMask = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == text[t])) {
            ++m;
            ++t;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starText = t;
        } else if (starMask >= 0) {
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}
