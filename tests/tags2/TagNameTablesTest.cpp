/*
 * Checks the translation between the field names shared by the tag formats and each format's own
 * identifiers, in both directions, along with the ASCII-only case folding that name matching
 * relies on. The two directions are not inverses: IALB reads as ALBUM, but ALBUM is written as
 * IPRD. The tests are plain function calls that share no state, so they can run in any order.
 */
#include "tags/formats2/TagNameTables.h"
#include "tests/tags2/Tags2Support.h"

#include <gtest/gtest.h>

namespace {

// Reads exactly four characters, so the text must hold at least that many.
TFrameID frameID(const char *text)
{
    return {uint8_t(text[0]), uint8_t(text[1]), uint8_t(text[2]), uint8_t(text[3])};
}

TEST(TagNameTables, IdentifiersToCommonNames)
{
    EXPECT_EQ(ID3v2FrameIDToTagName(frameID("TPE1")), u"ARTIST");
    EXPECT_EQ(ID3v2FrameIDToTagName(frameID("tpe1")), u"") << "frame IDs compare exactly";
    EXPECT_EQ(ID3v2FrameIDToTagName(frameID("TRSO")), u"RADIOSTATIONOWNER") << "the last row";
    // TXXX is ID3v2's user-defined text frame: the field name sits in the frame's own description,
    // so the identifier alone gives none.
    EXPECT_EQ(ID3v2FrameIDToTagName(frameID("TXXX")), u"");
    EXPECT_EQ(MP4AtomToTagName(AtomName(QStringLiteral("\u00A9day"))), u"RELEASEDATE");
    // The trailing space belongs to the name, since MP4 atom names are four characters long.
    EXPECT_EQ(MP4AtomToTagName(AtomName(QStringLiteral("xid "))), u"XID");
    EXPECT_EQ(MP4AtomToTagName(AtomName(QStringLiteral("trkn"))), u"");
    EXPECT_EQ(RIFFINFOIDToTagName(QStringLiteral("IALB")), u"ALBUM");
    // INFO identifiers match in either case, unlike the ID3v2 frame IDs above.
    EXPECT_EQ(RIFFINFOIDToTagName(QStringLiteral("itrk")), u"TRACKNUMBER");
    EXPECT_EQ(RIFFINFOIDToTagName(QStringLiteral("IARL")), u"ARCHIVAL LOCATION");
    // An empty result has to be deliberate here, because an unknown WMA attribute comes back under
    // its own name, as MyTool/Private does below.
    EXPECT_EQ(WMAAttributeToTagName(QStringLiteral("Duration")), u"");
    EXPECT_EQ(WMAAttributeToTagName(QStringLiteral("WM/Picture")), u"");
    EXPECT_EQ(WMAAttributeToTagName(QStringLiteral("WM/Track")), u"TRACK");
    EXPECT_EQ(WMAAttributeToTagName(QStringLiteral("WM/Playcount")), u"PLAYCOUNT");
    EXPECT_EQ(WMAAttributeToTagName(QStringLiteral("MyTool/Private")), u"MyTool/Private");
}

TEST(TagNameTables, CommonNamesToIdentifiers)
{
    struct Case {
        QString (*lookup)(const QString &);
        const char16_t *name;
        const char16_t *expected;
    };
    // An empty expected value means the format has no identifier for that name; WMA instead takes
    // an unknown name as it stands. Several names may share one identifier, as TRACK and
    // TRACKNUMBER share ITRK.
    const Case cases[] = {
        {TagNameToID3v2FrameID, u"artist", u"TPE1"},
        {TagNameToID3v2FrameID, u"Track", u"TRCK"},
        {TagNameToID3v2FrameID, u"DISC", u"TPOS"},
        {TagNameToID3v2FrameID, u"TOTALTRACKS", u""},
        {TagNameToMP4Atom, u"yEaR", u"\u00A9day"},
        {TagNameToMP4Atom, u"ALBUM ARTIST", u"aART"},
        {TagNameToMP4Atom, u"part of compilation", u"cpil"},
        {TagNameToMP4Atom, u"RATING", u""},
        {TagNameToMP4Atom, u"PUBLISHER", u""},
        {TagNameToMP4Atom, u"PLAYCOUNT", u""},
        {TagNameToRIFFINFOID, u"ALBUM", u"IPRD"},
        {TagNameToRIFFINFOID, u"copyright", u"ICOP"},
        {TagNameToRIFFINFOID, u"TRACK", u"ITRK"},
        {TagNameToRIFFINFOID, u"TRACKNUMBER", u"ITRK"},
        {TagNameToRIFFINFOID, u"SUBTITLE", u""},
        {TagNameToWMAAttribute, u"TRACK", u"WM/TrackNumber"},
        {TagNameToWMAAttribute, u"tracknumber", u"WM/TrackNumber"},
        {TagNameToWMAAttribute, u"DISCNUMBER", u"WM/PartOfSet"},
        {TagNameToWMAAttribute, u"YEAR", u"WM/Year"},
        {TagNameToWMAAttribute, u"RecordingDate", u"WM/Year"},
        {TagNameToWMAAttribute, u"My Own Field", u"My Own Field"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.lookup(QString::fromUtf16(c.name)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.name).toStdString();
}

TEST(TagNameTables, NamesCompareIgnoringAsciiCaseOnly)
{
    EXPECT_TRUE(SameTextAscii(QStringLiteral("Artist"), QStringLiteral("aRTIST")));
    EXPECT_FALSE(SameTextAscii(QStringLiteral("\u00e4"), QStringLiteral("\u00c4"))) << "only a-z fold";
    // A matching start is not enough: the lengths must agree too.
    EXPECT_FALSE(SameTextAscii(QStringLiteral("ARTIST"), QStringLiteral("ARTISTS")));
    EXPECT_EQ(AsciiUpperCase(QStringLiteral("m\u00fcller 1a")), QStringLiteral("M\u00fcLLER 1A"));
    // A dotless i would turn into a plain I under Unicode rules.
    EXPECT_EQ(TagNameToID3v2FrameID(QStringLiteral("ART\u0131ST")), u"");
}

// The numbers are ID3v2 picture types, such as 3 for the front cover. A name that is not matched
// whole gives 0, which is also ID3v2's type for "other".
TEST(TagNameTables, APEv2CoverNamesGivePictureTypes)
{
    EXPECT_EQ(APEv2CoverArtNameToPictureType(QStringLiteral("Cover Art (Front)")), 3);
    EXPECT_EQ(APEv2CoverArtNameToPictureType(QStringLiteral("cover art (back)")), 4);
    EXPECT_EQ(APEv2CoverArtNameToPictureType(QStringLiteral("Cover Art (Publisher Logotype)")), 20);
    EXPECT_EQ(APEv2CoverArtNameToPictureType(QStringLiteral("Cover")), 0);
}

} // namespace
