/*
 * Checks how quality markers such as "[FAKE 128]" are taken off file names and put on again.
 * Removal works with patterns made from the marker texts of the loaded language, and adding
 * inserts the marker text at one end of the base name, leaving folder and extension alone. Tests
 * that need other marker texts load a small language file first and create the tool afterwards,
 * because a tool keeps the patterns it was created with.
 */
#include "core/ResStrings.h"
#include "operations/uMarkerTools.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

struct TNameCase {
    const char *before;
    const char *after;
};

// Loads a language whose marker texts are given, for the lifetime of the object.
class MarkerLanguage {
public:
    // The file is closed before loading so that its buffered lines have reached the disk.
    explicit MarkerLanguage(const QByteArray &lines)
    {
        const QString file = dir_.file("xx.txt");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(lines);
        f.close();
        QString error;
        loaded_ = TResourceManager::LoadTranslation(file, &error);
    }
    // Languages are global to the program, so they are reset here to keep later tests on the
    // built-in marker texts.
    ~MarkerLanguage() { TResourceManager::ResetLanguages(); }
    bool loaded() const { return loaded_; }

private:
    qvtest::ScratchDir dir_;
    bool loaded_ = false;
};

} // namespace

TEST(MarkerTool, RemovesMarkersFromBothEndsOfTheBaseNameOnly)
{
    // A marker needs exactly one whitespace character and then at most five digits, possibly none:
    // "[FAKE ]" goes, while "[FAKE128]" and "[FAKE 123456]" stay. Case is ignored, and removal
    // repeats until neither end carries a marker. A dot in a folder name does not start an
    // extension.
    const TNameCase cases[] = {
        {"/music/Song [FAKE 128].mp3", "/music/Song.mp3"},
        {"/music/[ECHT 256] Song.mp3", "/music/Song.mp3"},
        {"song [fake 128].mp3", "song.mp3"},
        {"Song [Echt 320].MP3", "Song.MP3"},
        {"A [FAKE 128] B.mp3", "A [FAKE 128] B.mp3"},
        {"Song [FAKE 123456].mp3", "Song [FAKE 123456].mp3"},
        {"Song [FAKE  128].mp3", "Song [FAKE  128].mp3"},
        {"Song [FAKE128].mp3", "Song [FAKE128].mp3"},
        {"Song [FAKE ].mp3", "Song.mp3"},
        {"Song [FAKE\t128].mp3", "Song.mp3"},
        {"[KORRUPT] Song [DEFEKT].flac", "Song.flac"},
        {"Song [FAKE 128] [ECHT 320].mp3", "Song.mp3"},
        {"[ECHT 1] [FAKE 2] [KORRUPT] Song [DEFEKT] [FAKE 3].mp3", "Song.mp3"},
        {"[FAKE 128].mp3", ".mp3"},
        {"Live.At.Home [FAKE 192].mp3", "Live.At.Home.mp3"},
        {"/music/Album [FAKE 1].2020/Song.mp3", "/music/Album [FAKE 1].2020/Song.mp3"},
        {"/music/My.Folder/Song [FAKE 64]", "/music/My.Folder/Song"},
        {"/mus:ic\\x/Song [FAKE 64].ogg", "/mus:ic\\x/Song.ogg"},
        {"Song.mp3", "Song.mp3"},
        {"", ""},
    };
    const TMarkerTool tool;
    for (const TNameCase &c : cases)
        EXPECT_EQ(tool.removeOldMarkers(QString::fromUtf8(c.before)), QString::fromUtf8(c.after)) << c.before;
}

TEST(MarkerTool, AddsOneMarkerAtEitherEnd)
{
    const TMarkerTool tool;
    // The blanks around the base name are trimmed before the marker is joined to it with a single
    // blank.
    EXPECT_EQ(tool.AddSuffix(mtFake, "/x/ Song .mp3", true, "128"), "/x/Song [FAKE 128].mp3");
    EXPECT_EQ(tool.AddSuffix(mtFake, "/x/ Song .mp3", false, "128"), "/x/[FAKE 128] Song.mp3");
    EXPECT_EQ(tool.AddSuffix(mtCorrupted, "Song.mp3", true, ""), "Song [KORRUPT].mp3");
    EXPECT_EQ(tool.AddSuffix(mtReal, "/m/Song", true, "96"), "/m/Song [ECHT 96]");
    // An empty base name gets no blank; one made of blanks still does.
    EXPECT_EQ(tool.AddSuffix(mtFake, ".mp3", true, "128"), "[FAKE 128].mp3");
    // The two blanks are trimmed to nothing but the joining blank is still added, hence the one
    // leading space.
    EXPECT_EQ(tool.AddSuffix(mtFake, "  .mp3", true, "128"), " [FAKE 128].mp3");

    // The commit's rename of a fake: old markers off, the real bitrate on.
    const QString renamed = tool.AddSuffix(mtReal, tool.removeOldMarkers("/m/Song [FAKE 320].mp3"), true, "128");
    EXPECT_EQ(renamed, "/m/Song [ECHT 128].mp3");
    EXPECT_EQ(tool.removeOldMarkers(renamed), "/m/Song.mp3");
}

TEST(MarkerTool, TellsANameWithNothingBeforeItsExtension)
{
    // Only what follows the last slash counts, so "/m/" has an empty base name, and the dot in
    // "/m.d/Song" belongs to the folder.
    EXPECT_TRUE(TMarkerTool::HasEmptyBaseName("/m/.mp3"));
    EXPECT_TRUE(TMarkerTool::HasEmptyBaseName("/m/"));
    EXPECT_FALSE(TMarkerTool::HasEmptyBaseName("/m/a.mp3"));
    EXPECT_FALSE(TMarkerTool::HasEmptyBaseName("/m.d/Song"));
}

TEST(MarkerTool, PatternCharactersInTranslatedMarkersStandForThemselves)
{
    // The blank becomes \s, %s becomes \d{0,5}, and brackets and dots are escaped. The anchor ties
    // the pattern to one end of the name.
    EXPECT_EQ(TMarkerTool::MakeEndPattern("[FAKE %s]"), "\\[FAKE\\s\\d{0,5}\\]$");
    EXPECT_EQ(TMarkerTool::MakeStartPattern("(K.O.)"), "^\\(K\\.O\\.\\)");

    // These texts are full of characters with a meaning in regular expressions; unescaped, "[BAD"
    // would not even compile and "|" would split its marker into alternatives.
    MarkerLanguage language("MSG_MARKER_FAKE=<F.KE+ %s>\r\nMSG_MARKER_REAL=(ok?) %s*\r\n"
                            "MSG_MARKER_CORRUPTED=[BAD\r\nMSG_MARKER_DEFECTIVE=$x|y^\r\n");
    ASSERT_TRUE(language.loaded());
    const TMarkerTool tool;
    const TNameCase cases[] = {
        {"Song <F.KE+ 128>.mp3", "Song.mp3"},
        {"Song <FxKE+ 128>.mp3", "Song <FxKE+ 128>.mp3"},   // "." is no wildcard
        {"Song <F.KEEE 128>.mp3", "Song <F.KEEE 128>.mp3"}, // "+" is no repetition
        {"(OK?) 320* Song.mp3", "Song.mp3"},
        {"(ok) 320* Song.mp3", "(ok) 320* Song.mp3"},
        {"Song [BAD.mp3", "Song.mp3"}, // an unmatched bracket neither raises nor matches more
        {"Song [BADX.mp3", "Song [BADX.mp3"},
        {"$x|y^ Song.mp3", "Song.mp3"},
        {"x Song.mp3", "x Song.mp3"},
    };
    for (const TNameCase &c : cases)
        EXPECT_EQ(tool.removeOldMarkers(QString::fromUtf8(c.before)), QString::fromUtf8(c.after)) << c.before;
    // The added marker is the plain translated text with the number filled in, without the escapes
    // used in the patterns.
    EXPECT_EQ(tool.AddSuffix(mtFake, "Song.mp3", true, "128"), "Song <F.KE+ 128>.mp3");
}

TEST(MarkerTool, KeepsThePatternsOfTheLanguageItWasMadeIn)
{
    // The order matters: this tool is created before the language is loaded and the other one
    // after it. Each must remove only its own marker, although both are used while the new
    // language is active.
    const TMarkerTool german;
    MarkerLanguage language("MSG_MARKER_FAKE=[FALSCH %s]\r\n");
    ASSERT_TRUE(language.loaded());
    const TMarkerTool other;
    EXPECT_EQ(german.removeOldMarkers("Song [FAKE 1].mp3"), "Song.mp3");
    EXPECT_EQ(german.removeOldMarkers("Song [FALSCH 1].mp3"), "Song [FALSCH 1].mp3");
    EXPECT_EQ(other.removeOldMarkers("Song [FALSCH 1].mp3"), "Song.mp3");
    EXPECT_EQ(other.removeOldMarkers("Song [FAKE 1].mp3"), "Song [FAKE 1].mp3");
}
