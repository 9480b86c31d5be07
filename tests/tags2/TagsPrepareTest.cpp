// Common tags to format fields: what each preparation puts into its format object.

#include "tags/formats2/TagNameTables.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The length is passed because these are raw bytes, not C strings. It must follow any edit of the
// literal: here 4 signature bytes plus 11 of text give 15.
const QByteArray kJPEG("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
const QByteArray kPNG("\x89PNG\r\n\x1A\n png bytes", 18);
const QByteArray kBMP("BM bitmap bytes", 15);

// Fills one entry of the list and returns it for further changes. Adding a name a second time has
// to give a second entry, since the tests below build their several values that way.
TTag *addTag(TTags &tags, const QString &name, const QString &value, const QString &description = {},
             const QString &language = {})
{
    TTag *tag = tags.Add(name);
    tag->Value = value;
    tag->Description = description;
    tag->Language = language;
    return tag;
}

// Adds a picture through a stream that ends with this call, while later checks still read the
// picture's own Stream. The type is set afterwards on the returned object, so it can be a number
// outside the usual range.
TCoverArt *addPicture(TTags &tags, const QByteArray &bytes, const QString &mime, uint32_t type)
{
    TMemoryStream stream(bytes);
    TCoverArt *picture = tags.AddCoverArt(QStringLiteral("p"), stream, mime);
    picture->CoverType = type;
    return picture;
}

// Each row is prepared for ID3v1 and for WMA from the same list. For "3/12" with TRACK "7", ID3v1
// takes 3 from the first usable name, while WMA ends with the 7 of the last one.
TEST(TagsPrepare, TrackNumbersTakeTheLeadingNumberWhereAFormatStoresANumber)
{
    struct Case {
        const char *trackNumber;
        // With nullptr no TRACK entry is added at all, which differs from an entry with an empty
        // value.
        const char *track;
        // Track is a single byte here, so 300 is expected as 300 & 0xFF = 44. A value without a
        // leading number counts as 0, unless the other name supplies one.
        int id3v1Track;
        // WM/Track counts from zero, so it is one below the leading number: "5/10" gives 4.
        // Without a number it stays at 0 and does not become -1.
        const char *wmTrack;
        // WM/TrackNumber keeps the text as given, including a total ("5/10") or something that is
        // no number ("x").
        const char *wmTrackNumber;
    };
    const Case cases[] = {
        {"5", nullptr, 5, "4", "5"},
        {"5/10", nullptr, 5, "4", "5/10"},
        // Both names set the WMA numbers: the last one wins.
        {"3/12", "7", 3, "6", "7"},
        {"x", "7", 7, "6", "7"},
        {"x", nullptr, 0, "0", "x"},
        {"", nullptr, 0, "0", ""},
        {"300", nullptr, 300 & 0xFF, "299", "300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trackNumber);
        TTags tags;
        addTag(tags, QStringLiteral("TRACKNUMBER"), QString::fromLatin1(c.trackNumber));
        // TRACK has to be added after TRACKNUMBER: the rows with both names expect the later entry
        // to decide the WMA numbers.
        if (c.track)
            addTag(tags, QStringLiteral("TRACK"), QString::fromLatin1(c.track));
        tags.PrepareID3v1Tag();
        EXPECT_EQ(tags.ID3v1Tag.Track, c.id3v1Track);
        // The flag is expected in every row, even in those where the track number is 0.
        EXPECT_TRUE(tags.ID3v1Tag.Revision1);
        tags.PrepareWMATag();
        EXPECT_EQ(tags.WMATag.ReadFrameByNameAsText(QStringLiteral("WM/Track")), QString::fromLatin1(c.wmTrack));
        EXPECT_EQ(tags.WMATag.ReadFrameByNameAsText(QStringLiteral("WM/TrackNumber")),
                  QString::fromLatin1(c.wmTrackNumber));
    }
}

// Prepares twice on one object: first with a recording date only, then with a release date as
// well. The second result shows both that the release date decides the year and that a field
// already filled is overwritten.
TEST(TagsPrepare, ID3v1FieldsAndYearFallbacks)
{
    TTags tags;
    addTag(tags, QStringLiteral("TITLE"), QStringLiteral("T"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("A"));
    addTag(tags, QStringLiteral("ALBUM"), QStringLiteral("L"));
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("C"));
    addTag(tags, QStringLiteral("GENRE"), QStringLiteral("Jazz"));
    addTag(tags, QStringLiteral("RECORDINGDATE"), QStringLiteral("1999"));
    tags.PrepareID3v1Tag();
    EXPECT_EQ(tags.ID3v1Tag.Year, u"1999");
    addTag(tags, QStringLiteral("RELEASEDATE"), QStringLiteral("2001"));
    tags.PrepareID3v1Tag();
    EXPECT_EQ(tags.ID3v1Tag.Year, u"2001");
    // Each field holds a different single letter, so one comparison of the joined text finds a
    // missing field as well as two that were exchanged.
    EXPECT_EQ(tags.ID3v1Tag.Title + tags.ID3v1Tag.Artist + tags.ID3v1Tag.Album + tags.ID3v1Tag.Comment, u"TALC");
    EXPECT_EQ(tags.ID3v1Tag.Genre, u"Jazz");
}

// ID3v2: track totals, several values, user texts, play count, comments keyed by their
// language and description.
TEST(TagsPrepare, ID3v2FramesOfCommonTags)
{
    TTags tags;
    addTag(tags, QStringLiteral("TRACKNUMBER"), QStringLiteral("3"));
    addTag(tags, QStringLiteral("TOTALTRACKS"), QStringLiteral("12"));
    addTag(tags, QStringLiteral("DISCNUMBER"), QStringLiteral("1/2"));
    // This total contradicts the "1/2" above on purpose. A total inside the number wins, so the 9
    // must not show up in TPOS.
    addTag(tags, QStringLiteral("TOTALDISCS"), QStringLiteral("9"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("A"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("B"));
    addTag(tags, QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.5 dB"));
    addTag(tags, QStringLiteral("RATING"), QStringLiteral("4"));
    addTag(tags, QStringLiteral("PLAYCOUNT"), QStringLiteral("17"));
    // An empty language is stored as "eng", which makes the key of this comment eng/one.
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("first"), QStringLiteral("one"), QString());
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("second"), QStringLiteral("two"), QStringLiteral("deu"));
    // A language that is not three letters long also becomes "eng". The key is then eng/one again,
    // so "third" takes the place of "first" instead of standing beside it.
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("third"), QStringLiteral("one"), QStringLiteral("toolong"));
    // A comment of the file that the list does not name stays.
    tags.ID3v2Tag.SetUnicodeComment(tags.ID3v2Tag.AddFrame(QStringLiteral("COMM")), QStringLiteral("kept"),
                                    {'f', 'r', 'a'}, QStringLiteral("other"));
    // The French comment had to be in the tag before this call, because the test is about what
    // preparation does with frames that are already there.
    tags.PrepareID3v2Tag();

    TID3v2Tag &id3 = tags.ID3v2Tag;
    EXPECT_EQ(id3.GetUnicodeText(QStringLiteral("TRCK")), u"3/12");
    EXPECT_EQ(id3.GetUnicodeText(QStringLiteral("TPOS")), u"1/2") << "a value with its total stays as it is";
    EXPECT_EQ(id3.FrameTypeCount(QStringLiteral("TRCK")), 1);
    QStringList artists;
    id3.GetUnicodeTextMultiple(QStringLiteral("TPE1"), artists);
    EXPECT_EQ(artists, (QStringList{u"A"_qs, u"B"_qs}));
    // Both artists share one TPE1 frame. The list read above would not by itself show whether a
    // second frame was left over.
    EXPECT_EQ(id3.FrameTypeCount(QStringLiteral("TPE1")), 1);
    QString text;
    // The search returns an index, negative when there is no such frame, so 0 is a valid hit. The
    // text found comes back through the second argument.
    EXPECT_GE(id3.FindTXXXByDescription(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), text), 0);
    EXPECT_EQ(text, u"-6.5 dB");
    EXPECT_GE(id3.FindTXXXByDescription(QStringLiteral("RATING"), text), 0);
    EXPECT_LT(id3.FindTXXXByDescription(QStringLiteral("TOTALTRACKS"), text), 0) << "the total is in TRCK";
    EXPECT_EQ(id3.GetPlayCount(QStringLiteral("PCNT")), 17u);

    QStringList comments;
    // Comments are told apart by language and description together, so both are read with the
    // content and put into one line such as "deu/two=second".
    for (int i = 0; i < id3.FrameCount(); ++i)
        if (FrameIDEqualsString(id3.Frames[size_t(i)]->ID, QStringLiteral("COMM"))) {
            TLanguageID language{};
            QString description;
            const QString content = id3.GetUnicodeContent(i, language, description);
            comments << LanguageIDToString(language) + u'/' + description + u'=' + content;
        }
    // Sorting keeps the order of the frames out of this check. Three comments from the list and
    // one from the file leave three frames, as two of them share the key eng/one.
    comments.sort();
    EXPECT_EQ(comments, (QStringList{u"deu/two=second"_qs, u"eng/one=third"_qs, u"fra/other=kept"_qs}));

    // Preparing twice gives the same frames: nothing is appended again.
    const int frames = id3.FrameCount();
    tags.PrepareID3v2Tag();
    EXPECT_EQ(id3.FrameCount(), frames);
}

// User texts of the file are replaced whatever their letter case, a name given twice is one
// frame with both values, and user texts the list does not name stay; preparing again changes
// nothing.
TEST(TagsPrepare, UserTextsReplaceTheFilesOwnWhateverTheirCase)
{
    TTags tags;
    TID3v2Tag &id3 = tags.ID3v2Tag;
    // "mood" and "Mood" are two frames that one name in the list must replace together. "KEPT" is
    // not in the list and stands between them, so it has to survive the removal on both sides.
    for (const char *description : {"mood", "KEPT", "Mood", "TEMPO NOTE"})
        id3.SetUnicodeUserDefinedTextInformation(id3.AddFrame(QStringLiteral("TXXX")), QString::fromLatin1(description),
                                                 u"old"_qs);
    addTag(tags, QStringLiteral("MOOD"), QStringLiteral("first"));
    addTag(tags, QStringLiteral("TEMPO NOTE"), QStringLiteral("slow"));
    // The second MOOD comes after TEMPO NOTE on purpose: it shows which of its two places the
    // joined frame takes.
    addTag(tags, QStringLiteral("MOOD"), QStringLiteral("last"));
    // The second round starts from the frames the first one wrote. Appending instead of replacing,
    // or joining old values with new ones, would change the list here.
    for (int round = 0; round < 2; ++round) {
        tags.PrepareID3v2Tag();
        QStringList userTexts;
        for (int i = 0; i < id3.FrameCount(); ++i)
            if (FrameIDEqualsString(id3.Frames[size_t(i)]->ID, QStringLiteral("TXXX"))) {
                QString description;
                const QString text = id3.GetUnicodeUserDefinedTextInformation(i, description);
                userTexts << description + u'=' + text;
            }
        // Order matters in this comparison. The surviving frame comes first, then the new ones,
        // and MOOD stands at the place of its last value, after TEMPO NOTE, with both values
        // joined by a line break.
        EXPECT_EQ(userTexts, (QStringList{u"KEPT=old"_qs, u"TEMPO NOTE=slow"_qs, u"MOOD=first\r\nlast"_qs})) << round;
    }
}

// The result of both functions tells whether something was removed, so the same call returns true
// first and false when repeated. They work on a plain ID3v2 tag, without a tag list around it.
TEST(TagsPrepare, ClearAllID3v2FramesByIDAndTXXXByDescription)
{
    TID3v2Tag id3;
    for (int i = 0; i < 3; ++i)
        id3.SetUnicodeText(id3.AddFrame(QStringLiteral("TPE1")), QStringLiteral("x"));
    id3.SetUnicodeUserDefinedTextInformation(id3.AddFrame(QStringLiteral("TXXX")), QStringLiteral("MyKey"), u"1"_qs);
    id3.SetUnicodeUserDefinedTextInformation(id3.AddFrame(QStringLiteral("TXXX")), QStringLiteral("MYKEY"), u"2"_qs);
    id3.SetUnicodeUserDefinedTextInformation(id3.AddFrame(QStringLiteral("TXXX")), QStringLiteral("other"), u"3"_qs);
    // Only the first four characters count as the frame ID, so the rest of this text does not stop
    // the TPE1 frames from being found.
    EXPECT_TRUE(TTags::ClearAllID3v2FramesByID(id3, QStringLiteral("TPE1 and more")));
    EXPECT_EQ(id3.FrameTypeCount(QStringLiteral("TPE1")), 0);
    EXPECT_FALSE(TTags::ClearAllID3v2FramesByID(id3, QStringLiteral("TPE1")));
    // The description is compared without regard to case: "MyKey" and "MYKEY" both go in one call,
    // and only "other" is left.
    EXPECT_TRUE(TTags::ClearAllID3v2FramesTXXXByDescription(id3, QStringLiteral("mykey")));
    EXPECT_EQ(id3.FrameTypeCount(QStringLiteral("TXXX")), 1);
    EXPECT_FALSE(TTags::ClearAllID3v2FramesTXXXByDescription(id3, QStringLiteral("mykey")));
}

// Many frames between those that stay go in one pass: deleting them one at a time shifted the
// rest of the list each time, minutes for a tag of this size, which then runs into the test's
// time limit (its speed is no assertion here: a sanitizer or a busy machine slows it down).
TEST(TagsPrepare, ClearingManyTXXXFramesTakesOnePass)
{
    // Large enough to make the cost visible: removing 200000 of 400000 alternating frames one by
    // one from the front would move about 40 billion list entries.
    constexpr int kFramesOfEachKind = 200000;
    TID3v2Tag id3;
    for (int i = 0; i < kFramesOfEachKind; ++i) {
        // The two kinds alternate, so every frame to be removed has a frame behind it that stays.
        // Blocks of equal frames would be an easier case.
        id3.SetUnicodeUserDefinedTextInformation(id3.AddFrame(QStringLiteral("TXXX")), QStringLiteral("GONE"), u"1"_qs);
        id3.SetUnicodeText(id3.AddFrame(QStringLiteral("TPE1")), QStringLiteral("kept"));
    }
    EXPECT_TRUE(TTags::ClearAllID3v2FramesTXXXByDescription(id3, QStringLiteral("gone")));
    // Half of the 400000 frames remain. The count by ID below then shows that they are the right
    // half.
    EXPECT_EQ(id3.FrameCount(), kFramesOfEachKind);
    EXPECT_EQ(id3.FrameTypeCount(QStringLiteral("TPE1")), kFramesOfEachKind);
}

// APEv2, FLAC and Ogg name their items with the common names, ignoring case: a name the
// user sets replaces the item whatever its case.
TEST(TagsPrepare, NamedItemsAreReplacedWhateverTheirCase)
{
    TTags tags;
    // In each of the three formats the artist is spelled differently from the "ARTIST" of the
    // list, and the genre is not in the list at all. One item must go and the other must stay.
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("old"));
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Genre"), QStringLiteral("Jazz"));
    tags.FlacTag.AddTextTag(QStringLiteral("Artist"), QStringLiteral("old"));
    tags.FlacTag.AddTextTag(QStringLiteral("Genre"), QStringLiteral("Jazz"));
    tags.OggVorbisAndOpusTag.AddTextFrame(QStringLiteral("artist"), QStringLiteral("old"));
    tags.OggVorbisAndOpusTag.AddTextFrame(QStringLiteral("Genre"), QStringLiteral("Jazz"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("new"));
    tags.PrepareAPEv2Tag();
    tags.PrepareFlacTag();
    tags.PrepareOggVorbisAndOpusTag();

    // Generic, because the three formats keep their items in containers of different types. It
    // only needs items with a Name and a GetAsText.
    const auto names = [](const auto &items) {
        QStringList list;
        for (const auto &item : items)
            list << item->Name + u'=' + item->GetAsText();
        return list;
    };
    // The old item is removed and the new one is added at the end, so the genre moves to the front
    // and the name takes the spelling of the list.
    EXPECT_EQ(names(tags.APEv2Tag.Frames), (QStringList{u"Genre=Jazz"_qs, u"ARTIST=new"_qs}));
    EXPECT_EQ(names(tags.FlacTag.Tags), (QStringList{u"Genre=Jazz"_qs, u"ARTIST=new"_qs}));
    EXPECT_EQ(names(tags.OggVorbisAndOpusTag.Frames), (QStringList{u"Genre=Jazz"_qs, u"ARTIST=new"_qs}));
}

// APEv2: binary items are told by their type; a text beginning with "BINARY" is an ordinary text.
TEST(TagsPrepare, APEv2TextsBeginningWithBinaryAreWrittenAndBinaryItemsKeptOrReplaced)
{
    TTags tags;
    TMemoryStream blob(QByteArray("\x01\x02\x03", 3));
    tags.APEv2Tag.AddBinaryFrame(QStringLiteral("Blob"), blob, 3);
    // This binary item shares its name with a text in the list and is replaced by it, while "Blob"
    // is not named there and stays binary.
    tags.APEv2Tag.AddBinaryFrame(QStringLiteral("Other Blob"), blob, 3);
    addTag(tags, QStringLiteral("NOTE"), QStringLiteral("BINARY is how this note starts"));
    addTag(tags, QStringLiteral("Other Blob"), QStringLiteral("now a text"));
    tags.PrepareAPEv2Tag();
    // Blob, NOTE and the new Other Blob make three. This has to stop the test when it fails,
    // because the lines below index up to the third item.
    ASSERT_EQ(tags.APEv2Tag.Count(), 3);
    EXPECT_EQ(tags.APEv2Tag.Frames[0]->Name, u"Blob");
    EXPECT_EQ(tags.APEv2Tag.Frames[0]->Format, TAPEv2FrameFormat::ffBinary);
    EXPECT_EQ(tags.APEv2Tag.ReadFrameByNameAsText(QStringLiteral("NOTE")), u"BINARY is how this note starts");
    EXPECT_EQ(tags.APEv2Tag.Frames[2]->Format, TAPEv2FrameFormat::ffText);
    EXPECT_EQ(tags.APEv2Tag.Frames[2]->GetAsText(), u"now a text");
}

// APEv2 keys are unique: several tags of a name become one item of several values, as do the
// lines the loader made of one.
TEST(TagsPrepare, APEv2NamesOccurOnceWithEveryValue)
{
    TTags tags;
    addTag(tags, QStringLiteral("Comment"), QStringLiteral("theirs"));
    // A line break inside a value separates two values, so this single entry must be stored like
    // two entries of the same name.
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("A\r\nB"));
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("mine"));
    tags.PrepareAPEv2Tag();
    ASSERT_EQ(tags.APEv2Tag.Count(), 2);
    // Values within an item are separated by a zero byte: 6 + 1 + 4 gives the 11 bytes passed
    // here. Without the explicit length the expected array would end at that zero. The joined
    // comment stands where its name came first.
    EXPECT_EQ(tags.APEv2Tag.Frames[0]->Stream.Bytes(), QByteArray("theirs\0mine", 11));
    EXPECT_EQ(tags.APEv2Tag.Frames[1]->Stream.Bytes(), QByteArray("A\0B", 3));
}

// The same four pictures go through every format, including two of equal bytes and one with a type
// no format has a name for. Their order in the list is kept, which the checks by index rely on.
TEST(TagsPrepare, PicturesKeepTheirTypeInEveryFormat)
{
    TTags tags;
    addPicture(tags, kJPEG, QStringLiteral("image/jpeg"), 3);
    addPicture(tags, kPNG, QStringLiteral("image/png"), 4);
    addPicture(tags, kBMP, QStringLiteral("image/bmp"), 18);
    // 99 is no known picture type. It must not lose the picture: all formats below still count
    // four.
    addPicture(tags, kJPEG, QStringLiteral("image/jpeg"), 99);

    tags.PrepareAPEv2Tag();
    QStringList names;
    for (const auto &item : tags.APEv2Tag.Frames)
        names << item->Name;
    // The unknown type falls back to the front cover name. That name then occurs twice, so
    // pictures are not merged by name the way texts are.
    EXPECT_EQ(names, (QStringList{u"Cover Art (Front)"_qs, u"Cover Art (Back)"_qs, u"Cover Art (Illustration)"_qs,
                                  u"Cover Art (Front)"_qs}));

    tags.PrepareMP4Tag();
    const TMP4Atom *covr = tags.MP4Tag.FindAtom("covr");
    ASSERT_NE(covr, nullptr);
    ASSERT_EQ(covr->Count(), 4);
    // The type code follows the image format, not the picture type: 13 for both JPEG pictures, 14
    // for PNG and 27 for BMP.
    const uint32_t expected[] = {13, 14, 27, 13};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(covr->Datas[size_t(i)]->DataType, expected[i]) << i;
        // All pictures are data children of one covr atom, in the order of the list, so index i
        // means the same picture on both sides.
        EXPECT_EQ(covr->Datas[size_t(i)]->Data.Size(), tags.CoverArts[size_t(i)]->Stream.Size());
    }

    tags.PrepareFlacTag();
    tags.PrepareOggVorbisAndOpusTag();
    tags.PrepareID3v2Tag();
    tags.PrepareWMATag();
    ASSERT_EQ(tags.FlacTag.CoverArtCount(), 4);
    ASSERT_EQ(tags.OggVorbisAndOpusTag.CoverArtCount(), 4);
    ASSERT_EQ(tags.ID3v2Tag.CoverArtCount(), 4);
    ASSERT_EQ(tags.WMATag.CoverArtCount(), 4);
    TFlacTagCoverArtInfo flac;
    // Index 1 is the PNG added as type 4. It differs from its neighbours in type and MIME type, so
    // a picture at the wrong place would be noticed.
    tags.FlacTag.GetCoverArtInfo(1, flac);
    TOpusVorbisCoverArtInfo ogg;
    tags.OggVorbisAndOpusTag.GetCoverArtInfo(1, ogg);
    EXPECT_EQ(flac.PictureType, 4u);
    EXPECT_EQ(ogg.PictureType, 4u);
    EXPECT_EQ(flac.MIMEType, u"image/png");

    // Preparing again replaces the pictures as a whole.
    tags.DeleteCoverArt(0);
    tags.PrepareMP4Tag();
    tags.PrepareAPEv2Tag();
    // Three pictures remain in the list. Adding them to the four from before would give 7 here.
    EXPECT_EQ(tags.MP4Tag.FindAtom("covr")->Count(), 3);
    EXPECT_EQ(tags.APEv2Tag.CoverArtCount(), 3);
}

// A total can come from the number itself, from TOTALTRACKS or from TRACKTOTAL, in that order of
// preference. "3/12" with TOTALTRACKS "5" keeps 12, and "7" with both names takes the 8 of
// TOTALTRACKS. A slash with nothing behind it gives the total 0.
TEST(TagsPrepare, MP4NumbersFlagsAndFreeformItems)
{
    struct Case {
        const char *value;
        const char *totalTracks;
        const char *trackTotal;
        int track;
        int total;
    };
    const Case cases[] = {
        {"7/", nullptr, nullptr, 7, 0},
        {"7", nullptr, "9", 7, 9},
        {"7", "8", "9", 7, 8},
        {"3/12", "5", nullptr, 3, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TTags tags;
        addTag(tags, QStringLiteral("TRACKNUMBER"), QString::fromLatin1(c.value));
        if (c.totalTracks)
            addTag(tags, QStringLiteral("TOTALTRACKS"), QString::fromLatin1(c.totalTracks));
        if (c.trackTotal)
            addTag(tags, QStringLiteral("TRACKTOTAL"), QString::fromLatin1(c.trackTotal));
        tags.PrepareMP4Tag();
        EXPECT_EQ(tags.MP4Tag.GetTrack(), c.track);
        EXPECT_EQ(tags.MP4Tag.GetTotalTracks(), c.total);
    }

    TTags tags;
    // Must stay the first entry, because the end of this test changes it through index 0.
    addTag(tags, QStringLiteral("PARTOFCOMPILATION"), QStringLiteral("yes"));
    addTag(tags, QStringLiteral("BPM"), QStringLiteral("120"));
    addTag(tags, QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.5 dB"));
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("first"));
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("second"));
    tags.PrepareMP4Tag();
    EXPECT_TRUE(tags.MP4Tag.GetBool("cpil"));
    EXPECT_EQ(tags.MP4Tag.GetInteger16("tmpo"), 120);
    // A name without an atom of its own is stored as a freeform item, which is found by its name
    // and its domain together, not by the atom name alone.
    const TMP4Atom *gain = tags.MP4Tag.FindAtomCommon(
        AtomName(QStringLiteral("----")), QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("com.apple.iTunes"));
    ASSERT_NE(gain, nullptr);
    // Several values stay in one atom, one data child each, as taggers write them.
    const TMP4Atom *comment = tags.MP4Tag.FindAtom(AtomName(TagNameToMP4Atom(QStringLiteral("COMMENT"))));
    ASSERT_NE(comment, nullptr);
    QStringList comments;
    for (const auto &data : comment->Datas)
        comments << data->GetAsText();
    EXPECT_EQ(comments, (QStringList{u"first"_qs, u"second"_qs}));
    // Only the value changes, the entry stays. The flag must therefore be written again as false,
    // not left as the "yes" of the first preparation set it.
    tags.Tags[0]->Value = QStringLiteral("0");
    tags.PrepareMP4Tag();
    EXPECT_FALSE(tags.MP4Tag.GetBool("cpil"));
}

// Names beginning with "BEXT" or "CART" go to the fields of those chunks, other known names to
// INFO items. Each row prepares a single entry and reads back just the field it should have
// reached.
TEST(TagsPrepare, WAVBroadcastFieldsAndInfoItems)
{
    struct Case {
        const char *name;
        const char *value;
        // Every row brings its own reader, since the fields have different types. All of them turn
        // the value into text, so one comparison serves the whole table.
        std::function<QString(const TWAVTag &)> read;
        const char *expected;
    };
    // The first value is the last sample of a day, 24 * 3600 * 48000 - 1 = 4147199999. It still
    // fits into an unsigned 32-bit number, but a conversion through a signed one would fail. Text
    // that is no number gives 0.
    const Case cases[] = {
        // Samples since midnight at 48 kHz: beyond the signed 32-bit range.
        {"BEXT TimeReference", "4147199999", [](const TWAVTag &w) { return QString::number(w.BEXT.TimeReference()); },
         "4147199999"},
        {"BEXT TimeReference", "x", [](const TWAVTag &w) { return QString::number(w.BEXT.TimeReference()); }, "0"},
        {"BEXT Version", "2", [](const TWAVTag &w) { return QString::number(w.BEXT.Version()); }, "2"},
        {"BEXT LoudnessValue", "-2300",
         [](const TWAVTag &w) { return QString::number(int16_t(w.BEXT.LoudnessValue())); }, "-2300"},
        {"BEXT Description", "desc", [](const TWAVTag &w) { return w.BEXT.Description(); }, "desc"},
        {"CART Title", "cart title", [](const TWAVTag &w) { return w.CART.Title(); }, "cart title"},
        {"CART LevelReference", "-5",
         [](const TWAVTag &w) { return QString::number(int32_t(w.CART.LevelReference())); }, "-5"},
        {"CART PostTimer2", "SEG1 48000",
         [](const TWAVTag &w) {
             // A timer is written as usage, space, value: "SEG1 48000" is split into "SEG1" and
             // 48000. The bar in the result shows where the split was made.
             TCART_TIMER t;
             w.CART.GetPostTimer(2, t);
             return t.Usage + u'|' + QString::number(t.Value);
         },
         "SEG1|48000"},
        {"CART PostTimer0", "123",
         [](const TWAVTag &w) {
             // Without a space the whole text is the value and the usage stays empty, so "123"
             // reads back as "|123".
             TCART_TIMER t;
             w.CART.GetPostTimer(0, t);
             return t.Usage + u'|' + QString::number(t.Value);
         },
         "|123"},
        {"ARTIST", "info artist",
         [](const TWAVTag &w) { return w.ReadFrameByNameAsText(TagNameToRIFFINFOID(u"ARTIST"_qs)); }, "info artist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTags tags;
        addTag(tags, QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        tags.PrepareWAVTag();
        EXPECT_EQ(c.read(tags.WAVTag), QString::fromLatin1(c.expected));
    }

    TTags tags;
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("first"));
    addTag(tags, QStringLiteral("COMMENT"), QStringLiteral("second"));
    // A people list alternates role and name, one per line, with a line break after the last one
    // too. That final break must not produce an empty third pair.
    addTag(tags, QStringLiteral("TIPL"), QStringLiteral("producer\r\nP\r\nmix\r\nM\r\n"));
    addTag(tags, QStringLiteral("UNMAPPED NAME"), QStringLiteral("dropped"));
    tags.PrepareWAVTag();
    // The second call is intended: the checks below would show a comment joined twice or a second
    // TIPL item.
    tags.PrepareWAVTag();
    EXPECT_EQ(tags.WAVTag.ReadFrameByNameAsText(TagNameToRIFFINFOID(u"COMMENT"_qs)), u"first, second");
    EXPECT_EQ(tags.WAVTag.FrameTypeCount(QStringLiteral("TIPL")), 1) << "a loaded list is replaced, not appended";
    QStringList list;
    tags.WAVTag.ReadFrameByNameAsList(QStringLiteral("TIPL"), list);
    EXPECT_EQ(list, (QStringList{u"producer=P"_qs, u"mix=M"_qs}));
    // Only the joined comment and TIPL are left, so the name without an INFO item has left nothing
    // behind.
    EXPECT_EQ(tags.WAVTag.Count(), 2);

    // A track number keeps its total, which INFO has no item for.
    TTags track;
    addTag(track, QStringLiteral("TRACKNUMBER"), QStringLiteral("3"));
    addTag(track, QStringLiteral("TOTALTRACKS"), QStringLiteral("12"));
    track.PrepareWAVTag();
    EXPECT_EQ(track.WAVTag.ReadFrameByNameAsText(QStringLiteral("ITRK")), u"3/12");
}

// Starts with two attributes already in the tag, one the list replaces and one it does not
// mention, so that replacing and keeping are checked in one preparation.
TEST(TagsPrepare, WMAAttributesReplaceTheirNamesAndAddTheRest)
{
    TTags tags;
    tags.WMATag.AddFrame(QStringLiteral("WM/Genre"))->SetAsText(QStringLiteral("old"));
    tags.WMATag.AddFrame(QStringLiteral("Author"))->SetAsText(QStringLiteral("old"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("new"));
    addTag(tags, QStringLiteral("DISCNUMBER"), QStringLiteral("1"));
    addTag(tags, QStringLiteral("TOTALDISCS"), QStringLiteral("2"));
    addTag(tags, QStringLiteral("TIPL"), QStringLiteral("producer\r\nP\r\n"));
    tags.PrepareWMATag();
    EXPECT_EQ(tags.WMATag.ReadFrameByNameAsText(QStringLiteral("WM/Genre")), u"old");
    EXPECT_EQ(tags.WMATag.ReadFrameByNameAsText(TagNameToWMAAttribute(u"ARTIST"_qs)), u"new");
    EXPECT_EQ(tags.WMATag.ReadFrameByNameAsText(QStringLiteral("WM/PartOfSet")), u"1/2");
    // The total has gone into WM/PartOfSet as "1/2", so it must not appear again under its own
    // name. A negative result means that no such attribute exists.
    EXPECT_LT(tags.WMATag.FrameExists(QStringLiteral("TOTALDISCS")), 0);
    QStringList list;
    EXPECT_TRUE(tags.WMATag.ReadFrameByNameAsList(QStringLiteral("WM/TIPL"), list));
    EXPECT_EQ(list, QStringList{u"producer=P"_qs});
    // Reading by name returns one value and would not reveal an old attribute left beside the new
    // one, so the occurrences are counted.
    int authors = 0;
    for (const auto &attribute : tags.WMATag.Frames)
        authors += attribute->Name == TagNameToWMAAttribute(u"ARTIST"_qs);
    EXPECT_EQ(authors, 1);
}

} // namespace
