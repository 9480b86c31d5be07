/*
 * Checks how a user command turns into something to run or open. A template is first sorted into
 * web address, tag command or program. Web templates get their placeholders filled with encoded
 * values, while program lines are split into arguments first and filled afterwards. The tests
 * share one record and change single fields where a value should be awkward, such as a title that
 * looks like a placeholder or like shell text.
 */
#include "core/uVersionInfo.h"
#include "operations/uDefaultUrlTemplates.h"
#include "operations/uUserCommands.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The numbers all differ, so a placeholder that reads the wrong field shows up. The bits per
// sample are left unset for the -1 case.
TMusicFileInfo record()
{
    TMusicFileInfo r;
    r.setFilename(QStringLiteral("/music/AC DC/back.mp3"));
    r.setArtist(QStringLiteral("AC/DC"));
    r.setTitle(QStringLiteral("Back in Black"));
    r.setAlbum(QStringLiteral("Back in Black"));
    r.setYear(QStringLiteral("1980"));
    r.setNumber(QStringLiteral("6"));
    r.setGenre(QStringLiteral("Hard Rock"));
    r.setBitrate(320);
    r.setEstimatedBitrate(128);
    r.setSampleRate(44100);
    r.setMaxfq(16000);
    return r;
}

} // namespace

TEST(UserCommands, WebTemplatesEncodeEachValueAndKeepTheirOwnText)
{
    const TMusicFileInfo r = record();
    // Only the values are encoded: the slash in "AC/DC" becomes %2F, while the "?", "=" and "+" of
    // the template stay.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("https://example.org/search?q=$artist+$title"), r, true),
              QStringLiteral("https://example.org/search?q=AC%2FDC+Back%20in%20Black"));
    // Capitals are the same placeholder; unmeasured numbers read -1.
    EXPECT_EQ(
        ExpandPlaceholders(QStringLiteral("$ARTIST|$Song|$bps|$realbitrate|$CUTOFF|$frequency|$samplerate"), r, false),
        QStringLiteral("AC/DC|Back in Black|-1|128|16000|16000|44100"));
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("$number/$year/$genre/$bitrate/$album/$filename/$version"), r, false),
              QStringLiteral("6/1980/Hard Rock/320/Back in Black//music/AC DC/back.mp3/") + AppVersion());
    EXPECT_EQ(EncodePlaceholderValue(QStringLiteral("é &?#=%"), true), QStringLiteral("%C3%A9%20%26%3F%23%3D%25"));
    EXPECT_EQ(EncodePlaceholderValue(QStringLiteral("é &"), false), QStringLiteral("é &"));
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("$unknown $"), r, false), QStringLiteral("$unknown $"));
}

TEST(UserCommands, ValuesAreFilledOnceAndNeverExpandedAgain)
{
    TMusicFileInfo r = record();
    r.setTitle(QStringLiteral("$filename and $ARTIST"));
    // A "$" coming from a value is not encoded even for the web, and the text behind it is not
    // looked up again.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("https://x.org/?t=$title"), r, true),
              QStringLiteral("https://x.org/?t=$filename%20and%20$ARTIST"));
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("$title"), r, false), QStringLiteral("$filename and $ARTIST"));
}

TEST(UserCommands, CommandLinesAreSplitBeforeTheyAreFilled)
{
    // Quotes group words and are then dropped: "" gives an empty argument, and c"d e" joins into
    // one.
    EXPECT_EQ(SplitCommandTemplate(QStringLiteral("  \"/opt/my player/run\" --x 'a b' \"\" c\"d e\"  ")),
              QStringList({"/opt/my player/run", "--x", "a b", "", "cd e"}));
    EXPECT_EQ(ExtractProgramName(QStringLiteral("\"/opt/my player/run\" $filename")),
              QStringLiteral("/opt/my player/run"));
    EXPECT_EQ(ExtractProgramName(QStringLiteral("/usr/bin/tool -v")), QStringLiteral("/usr/bin/tool"));
    EXPECT_EQ(ExtractProgramName(QStringLiteral("   ")), QStringLiteral("   "));

    TMusicFileInfo r = record();
    r.setTitle(QStringLiteral("\"; touch x; \""));
    r.setArtist(QStringLiteral("$(id) `id` a b"));
    // The quotes and the semicolon in the title cannot split an argument, because splitting is
    // already done. The first word is the program and is not filled, so "$title" stays there as it
    // is.
    EXPECT_EQ(CommandLineForFile(QStringLiteral("$title --file \"$filename\" $artist-$title"), r),
              QStringList({"$title", "--file", "/music/AC DC/back.mp3", "$(id) `id` a b-\"; touch x; \""}));
}

TEST(UserCommands, AFileAddressCarriesThePathPercentEncoded)
{
    TMusicFileInfo r = record();
    r.setFilename(QStringLiteral("/music/a,b #1 100%/\u00e9.mp3"));
    // The default "show in file manager" command: a "," would split dbus-send's array.
    const QStringList line = CommandLineForFile(DefaultUrlTemplates()[4], r);
    EXPECT_TRUE(line.contains(QStringLiteral("array:string:file:///music/a%2Cb%20%231%20100%25/%C3%A9.mp3")))
        << line.join(u'|').toStdString();
    // Decoding the address must lead back to the exact file name, including the "#" and "%" that
    // mean something in a URL.
    EXPECT_EQ(QUrl(QStringLiteral("file:///music/a%2Cb%20%231%20100%25/%C3%A9.mp3")).toLocalFile(), r.filename());
}

TEST(UserCommands, KindsAndOpenableAddresses)
{
    EXPECT_EQ(UserCommandKind(QStringLiteral("HTTPS://x.org/$artist")), TUserCommandKind::Web);
    // The kind goes by the prefix alone, so "http:x" counts as web here and is refused only by
    // IsOpenableWebAddress below.
    EXPECT_EQ(UserCommandKind(QStringLiteral("http:x")), TUserCommandKind::Web);
    EXPECT_EQ(UserCommandKind(QStringLiteral("Tag:set comment x")), TUserCommandKind::Tag);
    EXPECT_EQ(UserCommandKind(QStringLiteral("file:///etc/passwd")), TUserCommandKind::Program);
    EXPECT_TRUE(IsOpenableWebAddress(QStringLiteral("https://example.org/?q=AC%2FDC+Back%20in%20Black")));
    EXPECT_TRUE(IsOpenableWebAddress(QStringLiteral("HTTP://example.org")));
    EXPECT_FALSE(IsOpenableWebAddress(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(IsOpenableWebAddress(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(IsOpenableWebAddress(QStringLiteral("http:x")));
}
