/*
 * Turns typed search text into terms with field names and tests records against them.
 * ParseSearchText cuts the text at unquoted blanks, upper-cases each piece and lets
 * SplitSearchPrefix take off a field prefix; terms and fields are filled in parallel, one field
 * per term. TSearchMatcher then resolves them once into field bits and flags, and matches compares
 * these with a record's upper-case texts. That comparison is case-sensitive, so terms from
 * elsewhere must be upper case too.
 */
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
    {"band:", "artist"},      {"ba:", "artist"},         {"artist:", "artist"},   {"ar:", "artist"},
    {"interpret:", "artist"}, {"in:", "artist"},         {"album:", "album"},     {"al:", "album"},
    {"file:", "filename"},    {"filename:", "filename"}, {"fi:", "filename"},     {"fn:", "filename"},
    {"path:", "filepath"},    {"filepath:", "filepath"}, {"pa:", "filepath"},     {"title:", "title"},
    {"titel:", "title"},      {"ti:", "title"},          {"track:", "title"},     {"tr:", "title"},
    {"song:", "title"},       {"so:", "title"},          {"name:", "title"},      {"na:", "title"},
    {"genre:", "genre"},      {"ge:", "genre"},          {"comment:", "comment"}, {"com:", "comment"},
    {"cm:", "comment"},
};

// The fields a term can look in, as bits.
enum TSearchField : unsigned {
    sfFilename = 1,
    sfArtist = 2,
    sfTitle = 4,
    sfAlbum = 8,
    sfFilepath = 16,
    sfGenre = 32,
    sfComment = 64,
};
// Path, genre and comment are searched only when a prefix names them.
constexpr unsigned DefaultFields = sfFilename | sfArtist | sfTitle | sfAlbum;

// An unknown name gives 0, and a term with no field bits is found nowhere: it fails each record,
// or holds for each one if it excludes.
unsigned fieldBit(QStringView name)
{
    static const std::array<std::pair<QStringView, TSearchField>, 7> names = {{{u"filename", sfFilename},
                                                                               {u"artist", sfArtist},
                                                                               {u"title", sfTitle},
                                                                               {u"album", sfAlbum},
                                                                               {u"filepath", sfFilepath},
                                                                               {u"genre", sfGenre},
                                                                               {u"comment", sfComment}}};
    for (const auto &[text, bit] : names)
        if (name == text)
            return bit;
    return 0;
}

// The fields a term looks in: none given, the four default ones; a field, that one; a field
// with "-", the default ones but that one.
unsigned fieldsOf(QStringView field)
{
    if (field.isEmpty())
        return DefaultFields;
    // "-artist" gives 15 without 2, so 13: file name, title and album. "-genre" changes nothing,
    // as genre is not a default field.
    if (field.startsWith(QLatin1Char('-')))
        return DefaultFields & ~fieldBit(field.mid(1));
    return fieldBit(field);
}

bool foundIn(QStringView value, QStringView text, bool hasWildcards)
{
    // Plain text may stand anywhere in the value, but a mask has to cover the whole of it: "AB"
    // finds "XABC", "AB*" does not. An empty value is not tried against a mask, so "*" finds only
    // fields that hold something.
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
    // For "-ar:x" and the prefix "ar:" the rest is "x" and the field "-artist"; the extra 1 skips
    // the minus.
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
    // The prefixes differ and each ends in its only colon, so no term can fit two of them: "file:"
    // does not begin with "fi:".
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
        // Quotes are dropped and only switch the state, so they may open in the middle of a term,
        // and an unclosed one runs to the end of the text. ti:"a b" -c becomes the terms "A B" in
        // title and "-C" in the default fields.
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
    // The last term has no blank after it to end it.
    raw << current;
    for (const QString &term : raw) {
        // A stray blank would make an empty term, which every record fails.
        if (term.isEmpty())
            continue;
        QString rest;
        QString field;
        SplitSearchPrefix(LinguisticUpper(term), rest, field);
        // The colon may come back only after the prefix is split off: a quoted "ar:x" stays the
        // text "AR:X" in the default fields.
        rest.replace(QuotedColon, QLatin1Char(':'));
        // A bare prefix or a lone minus has no text yet, as while the user is still typing. Kept,
        // the minus would exclude the empty text, which is in every value, and so reject all
        // records.
        const bool onlyMinus = rest == QLatin1String("-");
        if (rest.isEmpty() || onlyMinus)
            continue;
        terms << rest;
        fields << field;
    }
}

bool MatchesSearch(const TMusicFileInfo &fi, const QStringList &terms, const QStringList &fields)
{
    return TSearchMatcher(terms, fields).matches(fi);
}

TSearchMatcher::TSearchMatcher(const QStringList &terms, const QStringList &fields)
{
    FTerms.reserve(size_t(terms.size()));
    for (qsizetype i = 0; i < terms.size(); ++i) {
        Term term;
        // This is the minus left after the prefix was removed. "ar:-x" excludes records with X in
        // the artist, while "-ar:x" looks for X in the other default fields.
        term.exclude = terms[i].startsWith(QLatin1Char('-'));
        term.text = term.exclude ? terms[i].mid(1) : terms[i];
        term.wildcards = term.text.contains(QLatin1Char('*')) || term.text.contains(QLatin1Char('?'));
        term.fields = fieldsOf(i < fields.size() ? QStringView(fields[i]) : QStringView());
        FTerms.push_back(std::move(term));
    }
}

void TSearchMatcher::forget() const
{
    // A null text with size -1 equals no real string, so the next record is compared afresh.
    for (const Term &term : FTerms)
        term.artist = term.album = Remembered();
}

bool TSearchMatcher::foundInFields(const TMusicFileInfo &fi, const Term &term) const
{
    // The answer is keyed on the buffer's address and length, not on its characters, which makes a
    // repeat cost two comparisons. It would go stale if a buffer were changed or reused, hence
    // forget(). Matching writes here although it is const, so one matcher must not serve two
    // threads at once.
    const auto shared = [&](const QString &value, Remembered &remembered) {
        if (remembered.text != value.constData() || remembered.size != value.size())
            remembered = {value.constData(), value.size(), foundIn(value, term.text, term.wildcards)};
        return remembered.found;
    };
    const unsigned f = term.fields;
    return ((f & sfFilename) && foundIn(fi.UpperFilenameOnlyView(), term.text, term.wildcards))
           || ((f & sfArtist) && shared(fi.UpperArtist(), term.artist))
           || ((f & sfTitle) && foundIn(fi.UpperTitle(), term.text, term.wildcards))
           || ((f & sfAlbum) && shared(fi.UpperAlbum(), term.album))
           || ((f & sfFilepath) && foundIn(fi.UpperfilenameWithPath(), term.text, term.wildcards))
           || ((f & sfGenre) && foundIn(fi.UpperGenre(), term.text, term.wildcards))
           || ((f & sfComment) && foundIn(fi.UpperComment(), term.text, term.wildcards));
}

bool TSearchMatcher::matches(const TMusicFileInfo &fi) const
{
    // One comparison covers both kinds: an excluding term fails when found, a plain one when not
    // found.
    for (const Term &term : FTerms)
        if (foundInFields(fi, term) == term.exclude)
            return false;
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
            // Matching "*AB" against "AAB", the B meets the second A; the star then takes the
            // first A and the mask resumes behind the star at the second, which succeeds.
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Stars left over stand for nothing, so "AB*" matches "AB".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}
