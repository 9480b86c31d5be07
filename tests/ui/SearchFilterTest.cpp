/*
 * Sends search text through the parser and the matcher over a small fixed library, tests the
 * wildcard matcher on its own, and then runs six records through the visibility switches.
 * ParseSearchText fills two parallel lists, terms and fields, and MatchesSearch takes both for
 * each record. The parsing cases look at the lists themselves, so a fault that shows only in the
 * selection cases lies in the matching. The visibility test joins both halves at its end by
 * passing parsed terms along with the switches.
 */
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uSearchFilter.h"
#include "ui/uVisibilityFilter.h"

#include <gtest/gtest.h>

namespace {

IMusicFileInfo song(const QString &file, const QString &artist, const QString &title, const QString &album,
                    const QString &genre = {}, const QString &comment = {})
{
    IMusicFileInfo fi = qvtest::makeRecord(file);
    fi->setArtist(artist);
    fi->setTitle(title);
    fi->setAlbum(album);
    fi->setGenre(genre);
    fi->setComment(comment);
    return fi;
}

// The records overlap on purpose: "artist" occurs only in a file name, "Pop" only as a genre, and
// "so" both in "So What" and in "Goats Head Soup".
TMusicFileList library()
{
    return {
        song("/music/Beatles/Help.mp3", "The Beatles", "Help!", "Help", "Pop", "remaster"),
        song("/music/Stones/Angie.mp3", "Rolling Stones", "Angie", "Goats Head Soup", "Rock"),
        song("/music/Misc/yesterday live.flac", "Various", "Yesterday", "Live: at the BBC", "Pop", "bootleg"),
        song("/music/Misc/artist interview.mp3", "Nobody", "Talk", "Words", "Spoken"),
        song("/music/Jazz/So What.flac", "Miles Davis", "So What", "Kind of Blue", "Jazz"),
    };
}

// Returns the names in library order, and the lists are compared in order, so expected names must
// be written in that order too.
QStringList matching(const QString &search)
{
    QStringList terms;
    QStringList fields;
    ParseSearchText(search, terms, fields);
    QStringList names;
    for (const IMusicFileInfo &fi : library())
        if (MatchesSearch(*fi, terms, fields))
            names << fi->filenameOnly();
    return names;
}

} // namespace

TEST(SearchFilter, ParsingSplitsQuotesPrefixesAndSkipsEmptyTerms)
{
    struct Case {
        QString text;
        QStringList terms;
        QStringList fields;
    };
    // Terms come out in upper case; the field at the same index is the full lower-case name, or
    // empty without a prefix. A minus before the prefix goes to the field ("-ar:beat" gives
    // "-artist"), one after it stays with the term ("-BEAT"). A lone minus or a prefix without a
    // term adds to neither list, which keeps them parallel.
    const std::vector<Case> cases = {
        {"help", {"HELP"}, {""}},
        {"artist:beat", {"BEAT"}, {"artist"}},
        {"ARTIST:beat", {"BEAT"}, {"artist"}},
        {"-ar:beat", {"BEAT"}, {"-artist"}},
        {"ar:-beat", {"-BEAT"}, {"artist"}},
        {"\"kind of blue\"", {"KIND OF BLUE"}, {""}},
        {"\"live: at\"", {"LIVE: AT"}, {""}},
        {"ti:\"so what\" ge:jazz", {"SO WHAT", "JAZZ"}, {"title", "genre"}},
        {"  two   blanks ", {"TWO", "BLANKS"}, {"", ""}},
        {"artist", {"ARTIST"}, {""}},
        {"com:remaster fn:*.flac pa:misc", {"REMASTER", "*.FLAC", "MISC"}, {"comment", "filename", "filepath"}},
        {"- ar:", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList terms;
        QStringList fields;
        ParseSearchText(c.text, terms, fields);
        EXPECT_EQ(terms, c.terms);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(SearchFilter, TermsPrefixesNegationAndWildcardsSelectTheRightFiles)
{
    struct Case {
        QString search;
        QStringList expected;
    };
    // Several terms must hold together: "so" alone would also hit "Goats Head Soup", but only "So
    // What" has "what" as well. A negated term drops the records that contain it, while a negated
    // field searches the other default fields, so "-ar:help" finds the title "Help!".
    const std::vector<Case> cases = {
        {"", {"Help.mp3", "Angie.mp3", "yesterday live.flac", "artist interview.mp3", "So What.flac"}},
        {"help", {"Help.mp3"}},
        {"ar:stones", {"Angie.mp3"}},
        {"AR:STONES", {"Angie.mp3"}},
        {"artist", {"artist interview.mp3"}}, // a bare word, not a prefix
        {"-help", {"Angie.mp3", "yesterday live.flac", "artist interview.mp3", "So What.flac"}},
        {"ar:-the", {"Angie.mp3", "yesterday live.flac", "artist interview.mp3", "So What.flac"}},
        {"-ar:beatles", {}}, // only file name, title and album: none has it
        {"-ar:help", {"Help.mp3"}},
        {"\"kind of\"", {"So What.flac"}},
        {"\"live: at\"", {"yesterday live.flac"}},
        {"ti:*what", {"So What.flac"}},
        {"ti:h?lp!", {"Help.mp3"}},
        {"fn:*.flac", {"yesterday live.flac", "So What.flac"}},
        {"pa:/music/misc/", {"yesterday live.flac", "artist interview.mp3"}},
        {"pa:misc/yes", {"yesterday live.flac"}}, // across the folder and the name
        {"ge:pop com:boot", {"yesterday live.flac"}},
        {"-ge:pop", {}},                // negated genre looks in the four default fields
        {"pop  ", {}},                  // genre is no default field
        {"so  what", {"So What.flac"}}, // two blanks: no empty term
        {"[", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(matching(c.search), c.expected);
    }
}

TEST(SearchFilter, WildcardsMatchWholeValuesWithoutBacktrackingBlowUp)
{
    // The pattern must cover the whole value: "A*C" fails on "ABBBCD" because the D is left over.
    // A star may take nothing, a question mark needs one character.
    EXPECT_TRUE(WildcardMatch(u"*", u""));
    EXPECT_TRUE(WildcardMatch(u"A*C", u"ABBBC"));
    EXPECT_FALSE(WildcardMatch(u"A*C", u"ABBBCD"));
    EXPECT_TRUE(WildcardMatch(u"?B*", u"AB"));
    EXPECT_FALSE(WildcardMatch(u"?", u""));
    EXPECT_TRUE(WildcardMatch(u"*A*A*B", u"XAYAZB"));
    EXPECT_TRUE(WildcardMatch(u"[AB]*", u"[AB]C")); // brackets stand for themselves

    // A pattern that a backtracking matcher takes exponential time for.
    const QString longText(20000, QLatin1Char('A'));
    // The text has no B, so the mismatch shows only at the pattern's last character.
    EXPECT_FALSE(WildcardMatch(u"*A*A*A*A*A*A*A*A*B", longText));
    EXPECT_TRUE(WildcardMatch(u"*A*A*A*A*A*A*A*A*", longText));
}

TEST(VisibilityFilter, EverySwitchCombinationShowsItsClasses)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    // The global points at a local object, so it is cleared again at the end. The checks in
    // between are EXPECT ones, which do not return early and skip that.
    Settings = &settings;
    IMusicFileInfo ok = qvtest::makeRecord(QStringLiteral("/m/ok.mp3"));
    IMusicFileInfo fake = qvtest::makeRecord(QStringLiteral("/m/fake.mp3"), 320, 128);
    IMusicFileInfo corrupted = qvtest::makeRecord(QStringLiteral("/m/corrupted.mp3"));
    // Durations are fractions of a day, so this is 100 seconds; the deviation alone makes the
    // record count as corrupted.
    corrupted->setActualDuration(100 / qvtest::SecondsPerDay);
    IMusicFileInfo unanalysed = qvtest::makeRecord(QStringLiteral("/m/unanalysed.mp3"), 320, -1);
    IMusicFileInfo unprocessed = qvtest::makeRecord(QStringLiteral("/m/unprocessed.mp3"), 320, 0);
    IMusicFileInfo marked = qvtest::makeRecord(QStringLiteral("/m/marked.mp3"), 320, 128);
    // Same numbers as the fake record; only the flag moves it to the good ones.
    marked->setUserflag(1);
    const TMusicFileList all = {ok, fake, corrupted, unanalysed, unprocessed, marked};

    // Each bit is one switch, so 5 turns on the first and the third. The same records pass through
    // all sixteen rounds, so a record hidden in one round must be shown again in a later one.
    for (int bits = 0; bits < 16; ++bits) {
        const TFilterSwitches switches{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        SCOPED_TRACE(bits);
        const int visible = ApplyVisibilityFilter(all, switches);
        EXPECT_EQ(fake->isVisible(), switches.showFake);
        EXPECT_EQ(corrupted->isVisible(), switches.showCorrupted);
        EXPECT_EQ(unanalysed->isVisible(), switches.showUnanalyzed);
        EXPECT_EQ(unprocessed->isVisible(), switches.showUnanalyzed);
        EXPECT_EQ(ok->isVisible(), switches.showOK);
        EXPECT_EQ(marked->isVisible(), switches.showOK); // a false positive counts as good
        EXPECT_EQ(visible, int(std::count_if(all.begin(), all.end(), [](auto &f) { return f->isVisible(); })));
    }
    // A search narrows what the switches let through.
    QStringList terms;
    QStringList fields;
    ParseSearchText(QStringLiteral("fn:un*"), terms, fields);
    // Both "unanalysed" and "unprocessed" start with "un", hence 2.
    EXPECT_EQ(ApplyVisibilityFilter(all, TFilterSwitches{}, true, terms, fields), 2);
    EXPECT_TRUE(unanalysed->isVisible());
    EXPECT_FALSE(ok->isVisible());
    Settings = nullptr;
}
