#pragma once
// The search language of the search box: terms separated by blanks (all must hold), a double
// quote keeping blanks and colons inside one term, field prefixes such as "artist:" or "ti:"
// (with "-" in front: every default field but that one), a leading "-" on the text to exclude,
// and "*" / "?" wildcards over a whole field value. Texts compare in upper case.

#include "core/uFileInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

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
// Whether the mask ("*" any run, "?" one character, everything else itself) matches the whole
// text. Time is bounded by the product of both lengths, never exponential.
bool WildcardMatch(QStringView mask, QStringView text);
