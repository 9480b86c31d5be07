#pragma once
// The search language of the search box: terms separated by blanks (all must hold), a double
// quote keeping blanks and colons inside one term, field prefixes such as "artist:" or "ti:"
// (with "-" in front: every default field but that one), a leading "-" on the text to exclude,
// and "*" / "?" wildcards over a whole field value. Texts compare in upper case.

#include "core/uFileInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Splits and upper-cases the search text into terms and their field names ("artist", "album",
// "filename", "filepath", "title", "genre", "comment", each possibly with a leading "-", or
// empty). Empty terms (stray blanks) are left out.
void ParseSearchText(const QString &text, QStringList &terms, QStringList &fields);
// The field prefix at the start of a term: the term without it and the field name; without
// one the term itself and an empty field.
void SplitSearchPrefix(const QString &term, QString &rest, QString &field);
// Whether the term begins with the prefix (or "-" + prefix), ignoring case.
bool MatchFieldPrefix(const QString &term, const QString &prefix, const QString &fieldName, QString &rest,
                      QString &field);
// Whether every term holds for the record; true without terms.
bool MatchesSearch(const TMusicFileInfo &fi, const QStringList &terms, const QStringList &fields);

// A search made ready once for a pass over many records: each term knows the fields it looks
// in, whether it excludes and whether it has wildcards, so that matching a record reads only
// the record's texts. The answer for an artist or album text is remembered while the next
// records share that text (the tracks of one album), until forget().
class TSearchMatcher {
public:
    TSearchMatcher(const QStringList &terms, const QStringList &fields);
    // Whether every term holds for the record, as MatchesSearch.
    bool matches(const TMusicFileInfo &fi) const;
    // Texts may have changed since the last match: nothing remembered is used again.
    void forget() const;

private:
    struct Remembered {
        const QChar *text = nullptr;
        qsizetype size = -1;
        bool found = false;
    };
    struct Term {
        QString text;
        bool exclude = false;
        bool wildcards = false;
        unsigned fields = 0;
        mutable Remembered artist;
        mutable Remembered album;
    };
    bool foundInFields(const TMusicFileInfo &fi, const Term &term) const;

    std::vector<Term> FTerms;
};
// Whether the mask ("*" any run, "?" one character, everything else itself) matches the whole
// text. Time is bounded by the product of both lengths, never exponential.
bool WildcardMatch(QStringView mask, QStringView text);
