/*
 * Checks how one TTags container gathers tags and cover pictures from several formats, on objects
 * filled in memory and on fixture files. Generic tags and pictures live in the container next to
 * per-format objects such as ID3v2Tag or APEv2Tag. LoadTags merges the format objects into the
 * generic lists, while Delete works the other way and also takes the matching fields out of them.
 * The checks run from defaults through lookup, lists, deletion and pictures to the merge, and each
 * test builds its own container, so their order does not matter.
 */
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// Goes through Add, which appends even when the name is already present. The tests need that to
// build duplicates, because SetTag would overwrite the first tag of the name instead.
TTag *addTag(TTags &tags, const QString &name, const QString &value)
{
    TTag *tag = tags.Add(name);
    tag->Value = value;
    return tag;
}

TEST(TagsContainer, NewContainerDefaults)
{
    TTags tags;
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_EQ(tags.CoverArtCount(), 0);
    EXPECT_FALSE(tags.Loaded);
    // The comparison covers order as well as content, so moving a format within the default list
    // fails here too. ttNone comes last.
    const TTagPriority expected{TTagType::ttFlac,  TTagType::ttOpusVorbis, TTagType::ttMP4,
                                TTagType::ttWAV,   TTagType::ttID3v2,      TTagType::ttAPEv2,
                                TTagType::ttID3v1, TTagType::ttWMA,        TTagType::ttNone};
    EXPECT_EQ(tags.TagLoadPriority, expected);
    EXPECT_EQ(tags.FlacTag.PaddingSizeToWrite, 4096u);
    EXPECT_EQ(tags.ID3v2Tag.PaddingToWrite, 4096u);
    EXPECT_EQ(tags.MP4Tag.PaddingToWrite, 4096u);
    EXPECT_EQ(tags.OggVorbisAndOpusTag.PaddingSizeToWrite, 4096u);
    EXPECT_TRUE(tags.OggVorbisAndOpusTag.ParsePlayTime);
    EXPECT_TRUE(tags.ParseCoverArts && tags.ParseAudioAttributes && tags.UpperCaseFieldNamesToWrite);
    EXPECT_FALSE(tags.OnlyParseCoverArts || tags.PreserveFileDateTime || tags.ID3v2WriteUTF8Text);
    // An unread play time is -1 while an unread bit rate is 0, so code that looks for a missing
    // duration must not compare it with 0.
    EXPECT_EQ(tags.SourceAudioAttributes.PlayTime(), -1);
    EXPECT_EQ(tags.SourceAudioAttributes.BitRate(), 0);
}

TEST(TagsContainer, LookupsByNameIgnoreAsciiCaseAndTakeTheFirst)
{
    TTags tags;
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("first"));
    addTag(tags, QStringLiteral("Artist"), QStringLiteral("second"));
    addTag(tags, QStringLiteral("\u00c4RA"), QStringLiteral("umlaut"));
    EXPECT_EQ(tags.GetTag(QStringLiteral("artist")), u"first");
    EXPECT_EQ(tags.TypeCount(QStringLiteral("aRtIsT")), 2);
    EXPECT_EQ(tags.GetTag(QStringLiteral("\u00e4ra")), u"") << "non-ASCII letters compare by code";
    // A missing name gives an empty string here but a null pointer from Tag, so only Tag can tell
    // an absent tag from one with an empty value.
    EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"");
    EXPECT_EQ(tags.Tag(QStringLiteral("TITLE")), nullptr);

    // SetTag returns the index it wrote to: 0 for the first ARTIST. TITLE does not exist yet, so
    // it is appended after the three tags and comes back as index 3.
    EXPECT_EQ(tags.SetTag(QStringLiteral("artist"), QStringLiteral("changed")), 0);
    EXPECT_EQ(tags.Tags[1]->Value, u"second") << "only the first tag of the name changes";
    const int appended = tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("t"));
    EXPECT_EQ(appended, tags.Count() - 1);

    // Values that differ only in case count as duplicates, and the first spelling is kept: x, X, y
    // gives x, y.
    TTags values;
    for (const char *v : {"x", "X", "y"})
        addTag(values, QStringLiteral("GENRE"), QString::fromLatin1(v));
    QStringList list;
    EXPECT_TRUE(values.GetMultipleList(QStringLiteral("genre"), list));
    EXPECT_EQ(list, QStringList({QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_FALSE(values.GetMultipleList(QStringLiteral("MOOD"), list));
}

TEST(TagsContainer, ListValuesRoundTrip)
{
    TTags tags;
    // An entry is split at its first equals sign only, so drums=Bob=Jr becomes the line drums
    // followed by the line Bob=Jr and survives the way back. Names and values alternate, and the
    // last line is terminated as well.
    const QStringList entries{QStringLiteral("guitar=Ann"), QStringLiteral("drums=Bob=Jr")};
    tags.SetList(QStringLiteral("TMCL"), entries);
    EXPECT_EQ(tags.GetTag(QStringLiteral("TMCL")), u"guitar\r\nAnn\r\ndrums\r\nBob=Jr\r\n");
    QStringList back;
    tags.Tag(QStringLiteral("TMCL"))->GetAsList(back);
    EXPECT_EQ(back, entries);
    // This tag names the container as its parent but is not added to it. The list passed in still
    // holds the two entries from above, so the result also shows that GetAsList replaces earlier
    // content instead of appending.
    TTag odd(&tags);
    odd.Value = QStringLiteral("a\r\nb\r\nc");
    odd.GetAsList(back);
    EXPECT_EQ(back, QStringList{QStringLiteral("a=b")}) << "an unpaired last line is dropped";
}

TEST(TagsContainer, DeleteRemovesMatchingFormatFieldsRemoveDoesNot)
{
    TTags tags;
    // The lower-case foo is deliberate: it must go when the tag with the value Foo is deleted,
    // which shows that values are matched without regard to case.
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("foo"));
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Title"), QStringLiteral("Foo"));
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("Other"));
    tags.ID3v1Tag.Artist = QStringLiteral("Foo");
    tags.ID3v1Tag.Track = 4;
    tags.ID3v2Tag.SetUnicodeText(QStringLiteral("TPE1"), QStringLiteral("Foo"));
    tags.ID3v2Tag.SetUnicodeText(QStringLiteral("TIT2"), QStringLiteral("Foo"));
    tags.WMATag.SetTextFrameText(QStringLiteral("Author"), QStringLiteral("Foo"));
    tags.WMATag.SetTextFrameText(QStringLiteral("WM/TrackNumber"), QStringLiteral("4"));
    tags.WMATag.SetTextFrameText(QStringLiteral("WM/Track"), QStringLiteral("3"));

    // While another tag of the name remains, only the items of the deleted value go; the last
    // one of the name takes every item of the name with it, whatever its value.
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("Foo"));
    addTag(tags, QStringLiteral("ARTIST"), QStringLiteral("Other"));
    EXPECT_TRUE(tags.Delete(QStringLiteral("artist")));
    ASSERT_EQ(tags.APEv2Tag.Count(), 2);
    EXPECT_EQ(tags.APEv2Tag.Frames[0]->Name, u"Title") << "another name keeps its item";
    EXPECT_EQ(tags.APEv2Tag.Frames[1]->GetAsText(), u"Other") << "another value of a remaining tag keeps its item";
    // No generic tag holds the value Third. The next Delete removes the last ARTIST tag, so both
    // Other and Third must go and only Title stays.
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("Third"));
    EXPECT_TRUE(tags.Delete(QStringLiteral("artist")));
    EXPECT_EQ(tags.Count(), 0);
    ASSERT_EQ(tags.APEv2Tag.Count(), 1);
    EXPECT_EQ(tags.APEv2Tag.Frames[0]->Name, u"Title");
    EXPECT_EQ(tags.ID3v1Tag.Artist, u"");
    EXPECT_EQ(tags.ID3v2Tag.FrameExists(QStringLiteral("TPE1")), -1);
    EXPECT_GE(tags.ID3v2Tag.FrameExists(QStringLiteral("TIT2")), 0);
    EXPECT_EQ(tags.WMATag.FrameExists(QStringLiteral("Author")), -1);

    // One generic value maps to differently counted fields: track 4 is 4 in ID3v1 and in
    // WM/TrackNumber, but 3 in the zero-based WM/Track. Delete has to clear the three of them.
    addTag(tags, QStringLiteral("TRACK"), QStringLiteral("4"));
    EXPECT_TRUE(tags.Delete(0));
    EXPECT_EQ(tags.ID3v1Tag.Track, 0);
    EXPECT_EQ(tags.WMATag.FrameExists(QStringLiteral("WM/TrackNumber")), -1);
    EXPECT_EQ(tags.WMATag.FrameExists(QStringLiteral("WM/Track")), -1) << "it would give the number back";

    // Remove drops only the generic tag; the format fields with the same value stay. The container
    // is empty afterwards, which is why index 0 is out of range in the checks below.
    addTag(tags, QStringLiteral("TITLE"), QStringLiteral("Foo"));
    EXPECT_TRUE(tags.Remove(0));
    EXPECT_EQ(tags.APEv2Tag.Count(), 1);
    EXPECT_GE(tags.ID3v2Tag.FrameExists(QStringLiteral("TIT2")), 0);

    EXPECT_FALSE(tags.Delete(0));
    EXPECT_FALSE(tags.Delete(-1));
    EXPECT_FALSE(tags.Remove(5));
    EXPECT_FALSE(tags.Delete(QStringLiteral("MISSING")));
}

// ExtTagType tells Delete which kind of user-defined frame a tag belongs to, and the tag's name is
// matched against the frame's description without regard to case (mood and MOOD, SHOP and Shop).
TEST(TagsContainer, DeleteUserDefinedID3v2FramesByDescriptionAndValue)
{
    TTags tags;
    tags.ID3v2Tag.SetUnicodeTXXXByDescription(QStringLiteral("MOOD"), QStringLiteral("Calm"));
    tags.ID3v2Tag.SetUnicodeUserDefinedURLLinkByDescription(QStringLiteral("Shop"), QStringLiteral("http://x"));
    TTag *mood = addTag(tags, QStringLiteral("mood"), QStringLiteral("CALM"));
    mood->ExtTagType = TExtTagType::ettTXXX;
    TTag *shop = addTag(tags, QStringLiteral("SHOP"), QStringLiteral("http://y"));
    shop->ExtTagType = TExtTagType::ettWXXX;
    TTag *otherShop = addTag(tags, QStringLiteral("SHOP"), QStringLiteral("http://z"));
    otherShop->ExtTagType = TExtTagType::ettWXXX;
    EXPECT_TRUE(tags.Delete(1));
    EXPECT_GE(tags.ID3v2Tag.FrameExists(QStringLiteral("WXXX")), 0) << "another URL of a remaining tag stays";
    EXPECT_TRUE(tags.Delete(1));
    EXPECT_EQ(tags.ID3v2Tag.FrameExists(QStringLiteral("WXXX")), -1) << "the last tag of the name takes every URL";
    EXPECT_TRUE(tags.Delete(0));
    EXPECT_EQ(tags.ID3v2Tag.FrameExists(QStringLiteral("TXXX")), -1);
}

TEST(TagsContainer, ClearByNameAndEmptyTags)
{
    TTags tags;
    addTag(tags, QStringLiteral("A"), QStringLiteral("1"));
    addTag(tags, QStringLiteral("B"), QString());
    addTag(tags, QStringLiteral("a"), QStringLiteral("2"));
    // Clear matches A and a and returns the number of tags it hit. B has an empty value and is
    // left for RemoveEmptyTags.
    EXPECT_EQ(tags.Clear(QStringLiteral("A")), 2);
    tags.RemoveEmptyTags();
    EXPECT_EQ(tags.Count(), 0);
}

TEST(TagsContainer, PicturesFromFiles)
{
    qvtest::ScratchDir dir;
    // The QFile is closed when the lambda returns, so the bytes are on disk before AddCoverArt
    // opens the path.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.file(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    TTags tags;
    TCoverArt *png = tags.AddCoverArt(QStringLiteral("p"), qvtest::fixture(QStringLiteral("cover_big.png")));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->MIMEType, u"image/png");
    EXPECT_EQ(png->PictureFormat, TTagPictureFormat::tpfPNG);
    EXPECT_EQ(png->Description, u"cover_big.png");
    EXPECT_EQ(png->CoverType, 0u);
    EXPECT_EQ(png->Stream.Bytes(), qvtest::readAll(qvtest::fixture(QStringLiteral("cover_big.png"))));
    EXPECT_EQ(png->Parent, &tags);

    // The header contains zero bytes, so its length is given explicitly; otherwise the array would
    // end after MM. TIFF is recognised by its content and gets a MIME type, yet PictureFormat
    // stays tpfUnknown, so the two fields must not be assumed to agree.
    TCoverArt *tiff = tags.AddCoverArt(QStringLiteral("t"), write("x.tif", QByteArray("MM\x00\x2A\x00\x08", 6)));
    EXPECT_EQ(tiff->MIMEType, u"image/tiff");
    EXPECT_EQ(tiff->PictureFormat, TTagPictureFormat::tpfUnknown);
    EXPECT_EQ(TTags::PictureStreamType(&tiff->Stream), TTagPictureFormat::tpfTIFF);
    // Unrecognised content is still added, with an empty MIME type. Only the file that cannot be
    // opened gives a null pointer, and it adds no entry, hence the count of 3.
    TCoverArt *text = tags.AddCoverArt(QStringLiteral("x"), write("x.txt", "hello"));
    EXPECT_EQ(text->MIMEType, u"");
    EXPECT_EQ(tags.AddCoverArt(QStringLiteral("m"), dir.file(QStringLiteral("missing.jpg"))), nullptr);
    EXPECT_EQ(tags.CoverArtCount(), 3);
    EXPECT_EQ(tags.CoverArt(QStringLiteral("x")), text);
    EXPECT_EQ(text->Index(), 2);

    TCoverArt copy;
    // Assign copies the picture but not its membership: Parent stays null. Assigning a null
    // pointer counts as success and resets the object.
    copy.Assign(png);
    EXPECT_EQ(copy.Stream.Bytes(), png->Stream.Bytes());
    EXPECT_EQ(copy.Parent, nullptr);
    EXPECT_TRUE(copy.Assign(nullptr));
    EXPECT_EQ(copy.Stream.Size(), 0);
    EXPECT_EQ(copy.Name, u"");

    EXPECT_TRUE(tiff->Delete());
    EXPECT_EQ(tags.CoverArtCount(), 2);
    EXPECT_FALSE(tags.DeleteCoverArt(2));
}

TEST(TagsContainer, PictureSniffingAndMimeTypes)
{
    // The signatures need different lengths: JPEG needs three bytes, three bytes are too few for
    // TIFF, and GI alone is enough for GIF. A null pointer is tolerated even with a nonzero
    // length.
    EXPECT_EQ(PicturePointerType("\xFF\xD8\xFF", 3), TTagPictureFormat::tpfJPEG);
    EXPECT_EQ(PicturePointerType("\xFF\xD8", 2), TTagPictureFormat::tpfUnknown);
    EXPECT_EQ(PicturePointerType("II\x2A", 3), TTagPictureFormat::tpfUnknown);
    EXPECT_EQ(PicturePointerType(nullptr, 10), TTagPictureFormat::tpfUnknown);
    TMemoryStream gif(QByteArray("GI"));
    EXPECT_EQ(PictureStreamType(&gif), TTagPictureFormat::tpfGIF);
    EXPECT_EQ(gif.Position(), 0);
    TMemoryStream empty;
    EXPECT_EQ(PictureStreamType(&empty), TTagPictureFormat::tpfUnknown);
    EXPECT_EQ(MIMETypeToPictureFormat(QStringLiteral("IMAGE/JPG")), TTagPictureFormat::tpfJPEG);
    EXPECT_EQ(MIMETypeToPictureFormat(QStringLiteral("image/tiff")), TTagPictureFormat::tpfUnknown);
    // Names follow the ID3v2 picture type list, ignoring case. The APEv2 item name Cover Art
    // (Front) is not in that list, so it falls back to 0.
    EXPECT_EQ(StringToID3v2PictureType(QStringLiteral("cOVER (FRONT)")), 3);
    EXPECT_EQ(StringToID3v2PictureType(QStringLiteral("Cover Art (Front)")), 0);
}

TEST(TagsContainer, MetaDataBlockPictureDecoding)
{
    const QByteArray data("\x89PNGdata", 8);
    // The fields are big-endian 32-bit numbers: type, MIME length and text, description length and
    // text, width, height, depth, colour count, data length, then the data. That makes 51 bytes;
    // cutting 3 below leaves 5 data bytes where the length still says 8.
    const QByteArray block = be32(4) + be32(9) + "image/png" + be32(2) + "ab" + be32(20) + be32(10) + be32(24) + be32(0)
                             + be32(uint32_t(data.size())) + data;
    TMemoryStream picture;
    TMetaDataBlockPictureInfo info;
    ASSERT_TRUE(DecodeMetaDataBlockPicture(QString::fromLatin1(block.toBase64()), picture, info));
    EXPECT_EQ(info.PictureType, 4u);
    EXPECT_EQ(info.MIMEType, u"image/png");
    EXPECT_EQ(info.Description, u"ab");
    EXPECT_EQ(info.Width, 20u);
    EXPECT_EQ(picture.Bytes(), data);
    EXPECT_EQ(picture.Position(), 0);

    TMemoryStream none;
    // The data length claims more than the block holds.
    EXPECT_FALSE(DecodeMetaDataBlockPicture(QString::fromLatin1(block.left(block.size() - 3).toBase64()), none, info));
    EXPECT_EQ(none.Size(), 0);
}

} // namespace

namespace {

// Format objects filled in memory, then merged as a load would.
TEST(TagsContainer, MergeStepsOnFormatObjects)
{
    // No file is read here, so the Loaded flags are set by hand before LoadTags merges the
    // objects.
    TTags tags;
    TMemoryStream jpeg(QByteArray("\xFF\xD8\xFF\xE0jpegdata", 12));
    tags.APEv2Tag.AddCoverArtFrame(QStringLiteral("Cover Art (Front)"), &jpeg, QStringLiteral("ape"));
    tags.APEv2Tag.AddTextFrame(QStringLiteral("Comment"), QStringLiteral("from APEv2"));
    tags.APEv2Tag.Loaded = true;
    for (const char *description : {"one", "two"}) {
        const int index = tags.ID3v2Tag.AddFrame(QStringLiteral("APIC"));
        tags.ID3v2Tag.SetUnicodeCoverPictureFromStream(index, QString::fromLatin1(description), jpeg,
                                                       QStringLiteral("image/jpeg"), 3);
    }
    tags.ID3v2Tag.SetUnicodeTextMultiple(QStringLiteral("TPE1"), {QStringLiteral("Rock"), QStringLiteral("Pop")});
    tags.ID3v2Tag.SetUnicodeUserDefinedTextInformation(tags.ID3v2Tag.AddFrame(QStringLiteral("TXXX")), QString(),
                                                       QStringLiteral("no description"));
    tags.ID3v2Tag.Loaded = true;
    tags.WMATag.SetTextFrameText(QStringLiteral("WM/Track"), QStringLiteral("4"));
    tags.WMATag.Loaded = true;
    tags.LoadTags();

    ASSERT_EQ(tags.CoverArtCount(), 2) << "the ID3v2 pictures replace the APEv2 one";
    // Numbering starts at 1 for the pictures that remain; the replaced APEv2 picture uses up no
    // number.
    EXPECT_EQ(tags.CoverArts[0]->Name, u"Cover art 1");
    EXPECT_EQ(tags.CoverArts[1]->Name, u"Cover art 2");
    EXPECT_EQ(tags.CoverArts[1]->Description, u"two");
    // Two values in one TPE1 frame become a single tag with the values on separate lines, not two
    // ARTIST tags.
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"Rock\r\nPop");
    EXPECT_EQ(tags.GetTag(QStringLiteral("Comment")), u"from APEv2");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), u"5") << "WM/Track counts from 0";
    for (const auto &tag : tags.Tags)
        EXPECT_NE(tag->Value, u"no description") << "a TXXX frame without a description gives nothing";

    // Without ID3v2 pictures the APEv2 one is kept. Its type comes from the item name, although
    // StringToID3v2PictureType gives 0 for that same text, so the merge must recognise the name by
    // other means.
    TTags apeOnly;
    apeOnly.APEv2Tag.AddCoverArtFrame(QStringLiteral("Cover Art (Front)"), &jpeg, QStringLiteral("ape"));
    apeOnly.APEv2Tag.Loaded = true;
    apeOnly.LoadTags();
    ASSERT_EQ(apeOnly.CoverArtCount(), 1);
    EXPECT_EQ(apeOnly.CoverArts[0]->CoverType, 3u) << "the writer's own name reads back as the front cover";
    EXPECT_EQ(apeOnly.CoverArts[0]->PictureFormat, TTagPictureFormat::tpfJPEG);
}

// MP4 cover atoms store no picture type, so the merge has to supply one: even the second picture
// is given type 3, the front cover.
TEST(TagsContainer, MP4CoverAtomsGiveFrontCovers)
{
    TTags tags;
    tags.LoadFromFile(qvtest::fixture(QStringLiteral("tagged.m4a")));
    ASSERT_EQ(tags.CoverArtCount(), 2);
    EXPECT_EQ(tags.CoverArts[1]->Name, u"Cover art 2");
    EXPECT_EQ(tags.CoverArts[1]->MIMEType, u"image/png");
    EXPECT_EQ(tags.CoverArts[1]->PictureFormat, TTagPictureFormat::tpfPNG);
    EXPECT_EQ(tags.CoverArts[1]->CoverType, 3u);
}

} // namespace
