/*
 * Loads fixture files, streams and memory blocks through TTags and checks what comes out: the
 * merged fields, the pictures, the objects of the single formats and the facts about the audio.
 * Loading fills a format object first (ID3v2Tag, FlacTag, MP4Tag, WAVTag and others) and the
 * common Tags and CoverArts lists from it, so many tests look at both sides. Switches such as
 * TagLoadPriority or ParseCoverArts act on the next load and are set before it. Expected values
 * are either written out for a fixture or taken at run time from ffprobe, mutagen or the file's
 * own bytes. Tests that save work on a copy in a scratch folder, so the fixtures stay as they are.
 */
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The fixture holds an ID3v2 and an ID3v1 tag that disagree: ARTIST is "A" in the first and "B" in
// the second, as the next test shows by turning the order round. With the default order ID3v2
// wins, and ID3v1 only fills what is missing, here the genre.
TEST(TagsLoading, ID3v2WinsOverID3v1AndSplitsNumberPairs)
{
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(fx("front_merge.mp3")), TAGS_LOAD_OK);
    EXPECT_TRUE(tags.Loaded);
    EXPECT_EQ(tags.FileName, fx("front_merge.mp3"));
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"A");
    // The losing ID3v1 artist must be dropped, not added as a second ARTIST; GetTag alone would
    // not show the difference.
    EXPECT_EQ(tags.TypeCount(QStringLiteral("ARTIST")), 1);
    EXPECT_EQ(tags.GetTag(QStringLiteral("GENRE")), u"Rock") << "only the ID3v1 tag has a genre";
    EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"Title B");
    // Number and total come out as two fields each, 3 of 12 for the track and 1 of 2 for the disc,
    // so callers need not take a pair apart.
    EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), u"3");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TOTALTRACKS")), u"12");
    EXPECT_EQ(tags.GetTag(QStringLiteral("DISCNUMBER")), u"1");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TOTALDISCS")), u"2");
    EXPECT_EQ(tags.GetTag(QStringLiteral("RATING")), u"196");
    EXPECT_EQ(tags.GetTag(QStringLiteral("PLAYCOUNT")), u"7");
    EXPECT_EQ(tags.Tag(QStringLiteral("ARTIST"))->Language, u"   ");
    const TTag *comment = tags.Tag(QStringLiteral("COMMENT"));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Value, u"Comment text");
    EXPECT_EQ(comment->Language, u"eng");
    EXPECT_EQ(comment->Description, u"note");
    // A user-defined text frame appears under a field name of its own, not as "TXXX"; ExtTagType
    // is what still tells which kind of frame it came from.
    const TTag *txxx = tags.Tag(QStringLiteral("moody"));
    ASSERT_NE(txxx, nullptr);
    EXPECT_EQ(txxx->ExtTagType, TExtTagType::ettTXXX);
    EXPECT_EQ(txxx->Value, u"Calm");

    // An assertion that stops the test, because the lines below index the list. The generated
    // names count from 1 while the list counts from 0.
    ASSERT_EQ(tags.CoverArtCount(), 2);
    EXPECT_EQ(tags.CoverArts[0]->Name, u"Cover art 1");
    EXPECT_EQ(tags.CoverArts[0]->CoverType, 3u);
    EXPECT_EQ(tags.CoverArts[0]->PictureFormat, TTagPictureFormat::tpfJPEG);
    EXPECT_EQ(tags.CoverArts[1]->Name, u"Cover art 2");
    EXPECT_EQ(tags.CoverArts[1]->MIMEType, u"image/png");
    // The picture must be the embedded file byte for byte, without any of the frame's header
    // fields in front.
    EXPECT_EQ(tags.CoverArts[1]->Stream.Bytes(), qvtest::readAll(fx("cover_big.png")));
}

TEST(TagsLoading, PriorityOrderDecidesAndMissingFormatsAreNotMerged)
{
    TTags tags;
    // An earlier entry wins over a later one, and ttNone leaves a slot unused. With ID3v1 in front
    // ARTIST turns into "B", but RATING still comes from ID3v2, since an ID3v1 tag has no place
    // for a rating.
    tags.TagLoadPriority = {TTagType::ttID3v1, TTagType::ttID3v2, TTagType::ttNone, TTagType::ttNone, TTagType::ttNone,
                            TTagType::ttNone,  TTagType::ttNone,  TTagType::ttNone, TTagType::ttNone};
    tags.LoadFromFile(fx("front_merge.mp3"));
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"B");
    EXPECT_EQ(tags.GetTag(QStringLiteral("RATING")), u"196") << "ID3v2-only fields survive";

    // A format that is not in the list is not merged at all, even where its fields have no rival.
    // The same object is loaded again on purpose: RATING was "196" a moment ago, so an empty
    // result also shows that a load starts from an empty list. ID3v1 cannot hold pictures, hence
    // the count of 0.
    tags.TagLoadPriority.fill(TTagType::ttNone);
    tags.TagLoadPriority[0] = TTagType::ttID3v1;
    tags.LoadFromFile(fx("front_merge.mp3"));
    EXPECT_EQ(tags.GetTag(QStringLiteral("RATING")), u"");
    EXPECT_EQ(tags.CoverArtCount(), 0);
}

TEST(TagsLoading, OnlyCoverArts)
{
    TTags tags;
    // Must be set before the load. The text fields are then left out of the common list
    // altogether, while both pictures still arrive.
    tags.OnlyParseCoverArts = true;
    tags.LoadFromFile(fx("front_merge.mp3"));
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_EQ(tags.CoverArtCount(), 2);
}

// The import reads without the pictures' bytes and still knows how many pictures a file has.
TEST(TagsLoading, PictureCountWithoutReadingThePictures)
{
    for (const char *name : {"front_merge.mp3", "tagfacts_cover.mp3", "tagged.m4a", "write_pictures.flac",
                             "coverart.ogg", "wma_picture.wma", "front_ape.mpc", "mp3_320.mp3"}) {
        // The full load of the same file is the yardstick, so no picture counts are written down
        // for the fixtures.
        TTags full;
        full.LoadFromFile(fx(name));
        TTags counted;
        counted.ParseCoverArts = false;
        counted.LoadFromFile(fx(name));
        // PictureCountOfFormats has to get its number from the format objects, as CoverArts stays
        // empty in this mode. The line below asks the same of the full load, so the answer does
        // not depend on the switch.
        EXPECT_EQ(counted.PictureCountOfFormats(), full.CoverArtCount()) << name;
        EXPECT_EQ(full.PictureCountOfFormats(), full.CoverArtCount()) << name;
        EXPECT_EQ(counted.CoverArtCount(), 0) << name;
        EXPECT_EQ(counted.Count(), full.Count()) << name;
        // The APIC frames themselves stay in the list, which keeps them countable; only their
        // payload is left unread. For a file without such frames the loop checks nothing.
        for (const auto &frame : counted.ID3v2Tag.Frames)
            if (FrameIDEqualsString(frame->ID, QStringLiteral("APIC"))) {
                EXPECT_TRUE(frame->Payload().isEmpty()) << name << ": the picture's bytes were read";
            }
    }
}

TEST(TagsLoading, MissingFileEmptyStreamAndUnknownContent)
{
    TTags tags;
    // A failed load leaves the object empty, and the name that was tried is not kept in FileName.
    EXPECT_EQ(tags.LoadFromFile(fx("no such file.mp3")), TAGS_LOAD_NOT_FOUND);
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_TRUE(tags.FileName.isEmpty());
    TMemoryStream empty;
    // A stream without a single byte counts as not found, while a null pointer gets a code of its
    // own even though a length of 10 is passed with it.
    EXPECT_EQ(tags.LoadFromStream(empty, true), TAGS_LOAD_NOT_FOUND);
    EXPECT_EQ(tags.LoadFromMemory(nullptr, 10), TAGS_LOAD_NO_MEMORY);

    // TAGS_LOAD_OK says that the content could be read, not that there was a tag in it. Callers
    // have to look at Loaded or Count for that. A play time of -1 stands for "not known".
    EXPECT_EQ(tags.LoadFromFile(fx("garbage.mp3")), TAGS_LOAD_OK);
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_EQ(tags.SourceAudioAttributes.PlayTime(), -1);

    // A name that exists but cannot be opened as a file: loaded as a file without tags.
    QTemporaryDir dir;
    // A folder with an audio file's name passes the test for existence but gives no data. Unlike
    // the missing file above it keeps its FileName, and no tag type is reported as unreadable.
    const QString folder = dir.filePath(QStringLiteral("folder.flac"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(tags.LoadFromFile(folder), TAGS_LOAD_OK);
    EXPECT_FALSE(tags.Loaded);
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_EQ(tags.UnreadableTagTypes, 0);
    EXPECT_EQ(tags.FileName, folder);
}

TEST(TagsLoading, MemoryLoadAndAssignGiveTheFileLoadsTags)
{
    TTags fromFile;
    fromFile.LoadFromFile(fx("front_merge.mp3"));
    // Gives one line per field in list order, so the comparisons below notice a changed order as
    // well as a changed value.
    const auto names = [](const TTags &t) {
        QStringList lines;
        for (const auto &tag : t.Tags)
            lines << tag->Name + u'=' + tag->Value;
        return lines;
    };

    const QByteArray bytes = qvtest::readAll(fx("front_merge.mp3"));
    TTags fromMemory;
    // The same bytes must give the same fields without a name to go by. FileName stays empty, as
    // there is no file to save back to.
    ASSERT_EQ(fromMemory.LoadFromMemory(bytes.constData(), bytes.size()), TAGS_LOAD_OK);
    EXPECT_TRUE(fromMemory.FileName.isEmpty());
    EXPECT_EQ(names(fromMemory), names(fromFile));

    TTags copy;
    EXPECT_TRUE(copy.Assign(fromFile));
    EXPECT_EQ(names(copy), names(fromFile));
    EXPECT_EQ(copy.CoverArtCount(), 2);
}

TEST(TagsLoading, AssignCopiesMP4ItemsAndTheirPictures)
{
    TTags source;
    ASSERT_EQ(source.LoadFromFile(fx("tagged.m4a")), TAGS_LOAD_OK);
    ASSERT_TRUE(source.MP4Tag.Loaded());
    // Every item with its children, byte for byte.
    const auto items = [](const TMP4Tag &t) {
        // Compares the atoms themselves: ID, the mean and name parts that freeform items carry,
        // and of each data part the type, the reserved number and the bytes. The values are
        // written in hex so that binary content such as a picture can be compared as text.
        QStringList lines;
        for (const auto &a : t.Atoms) {
            QString line = AtomNameToString(a->ID) + u'|' + QString::fromLatin1(a->mean.Data.Bytes().toHex()) + u'|'
                           + QString::fromLatin1(a->name.Data.Bytes().toHex());
            for (const auto &d : a->Datas)
                line += QStringLiteral("|%1/%2/").arg(d->DataType).arg(d->Reserved)
                        + QString::fromLatin1(d->Data.Bytes().toHex());
            lines << line;
        }
        return lines;
    };
    const auto common = [](const TTags &t) {
        // The other half of the copy: the common fields and pictures, which Assign has to carry
        // over in addition to the MP4 atoms.
        QStringList lines;
        for (const auto &tag : t.Tags)
            lines << tag->Name + u'=' + tag->Value;
        for (const auto &c : t.CoverArts)
            lines << QStringLiteral("picture %1 %2 ").arg(c->CoverType).arg(c->MIMEType)
                         + QString::fromLatin1(c->Stream.Bytes().toHex());
        return lines;
    };

    TTags copy;
    ASSERT_TRUE(copy.Assign(source));
    EXPECT_TRUE(copy.MP4Tag.Valid());
    EXPECT_TRUE(copy.MP4Tag.Loaded());
    EXPECT_EQ(copy.MP4Tag.Flags, source.MP4Tag.Flags);
    EXPECT_EQ(items(copy.MP4Tag), items(source.MP4Tag));
    // Read from the copied atoms, not from the common fields, so this shows that the copied binary
    // data can still be decoded: track 5 of 14.
    EXPECT_EQ(copy.MP4Tag.GetTrack(), 5);
    EXPECT_EQ(copy.MP4Tag.GetTotalTracks(), 14);
    EXPECT_EQ(copy.GetTag(QStringLiteral("ARTIST")), u"Encoder Artist");
    EXPECT_EQ(copy.GetTag(QStringLiteral("MOOD")), u"Calm");
    EXPECT_EQ(common(copy), common(source));
    ASSERT_EQ(copy.CoverArtCount(), 2);
    EXPECT_EQ(copy.CoverArts[0]->Stream.Bytes(), qvtest::readAll(fx("cover.jpg")));
}

TEST(TagsLoading, APEv2ItemsKeepTheirNamesAndCoverNamesGiveTypes)
{
    TTags tags;
    tags.LoadFromFile(fx("front_ape.mpc"));
    // The look-up ignores case, but the name keeps the spelling of the file, "Artist". Saving
    // under the name as found therefore does not respell the item.
    EXPECT_EQ(tags.Tag(QStringLiteral("ARTIST"))->Name, u"Artist");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), u"4");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TOTALTRACKS")), u"9");
    ASSERT_EQ(tags.CoverArtCount(), 1);
    const TCoverArt &picture = *tags.CoverArts[0];
    // An APEv2 picture item has no fields for a picture type or a MIME type; its value is a file
    // name, a zero byte and the picture. The type 4 (back cover) therefore follows from the item's
    // name, and the description is the stored file name.
    EXPECT_EQ(picture.Name, u"Cover Art (Back)");
    EXPECT_EQ(picture.CoverType, 4u);
    EXPECT_EQ(picture.Description, u"back.jpg");
    EXPECT_EQ(picture.MIMEType, u"image/jpeg");
    // Equal to the fixture only if the file name and its zero byte were cut off the front.
    EXPECT_EQ(picture.Stream.Bytes(), qvtest::readAll(fx("cover.jpg")));
}

TEST(TagsLoading, DeletedWAVTagDoesNotComeBack)
{
    qvtest::ScratchDir dir;
    // This test saves, so it works on a copy.
    const QString wav = dir.copyIn(fx("wav_info_bext.wav"));
    TTags tags;
    tags.LoadFromFile(wav);
    ASSERT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"Info Artist");
    EXPECT_EQ(tags.GetTag(QStringLiteral("BEXT Description")), u"Bext description");
    EXPECT_EQ(tags.GetTag(QStringLiteral("BEXT OriginatorReference")), u"") << "empty fields are still tags";
    // GetTag gives an empty text both for an empty field and for a missing one. Exists tells them
    // apart: it returns the index, or -1 when there is no such field.
    EXPECT_GE(tags.Exists(QStringLiteral("BEXT OriginatorReference")), 0);

    ASSERT_TRUE(tags.Delete(QStringLiteral("ARTIST")));
    // Written in lower case on purpose: Delete finds names without regard to case, like the
    // look-ups.
    ASSERT_TRUE(tags.Delete(QStringLiteral("bext description")));
    // Deleting the common field must take the INFO item out of WAVTag at once. The save below
    // writes WAVTag and knows nothing of the common list, so an item left there would be back
    // after the next load.
    EXPECT_EQ(tags.WAVTag.FrameExists(QStringLiteral("IART")), -1);
    // Returns 0 for success.
    ASSERT_EQ(tags.WAVTag.SaveToFile(wav), 0);

    TTags reloaded;
    reloaded.LoadFromFile(wav);
    EXPECT_EQ(reloaded.Exists(QStringLiteral("ARTIST")), -1);
    // Compared with the value from before the save, to show that the fields not deleted survive
    // the rewrite.
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), tags.GetTag(QStringLiteral("TITLE")));
    EXPECT_EQ(reloaded.GetTag(QStringLiteral("BEXT Description")), u"");
}

TEST(TagsLoading, DeleteReachesFlacOggAndMP4Fields)
{
    TTags flac;
    flac.LoadFromFile(fx("tagged.flac"));
    // Two COMPOSER fields are needed here: with one, deleting by value and deleting by name would
    // look the same.
    ASSERT_EQ(flac.TypeCount(QStringLiteral("COMPOSER")), 2);
    ASSERT_TRUE(flac.Delete(QStringLiteral("composer")));
    // Counted by hand in the FLAC object, because the question is what a later save would write,
    // not what the common list shows.
    int composers = 0;
    for (const auto &comment : flac.FlacTag.Tags)
        if (comment->Name.compare(QStringLiteral("COMPOSER"), Qt::CaseInsensitive) == 0) {
            ++composers;
            EXPECT_EQ(comment->GetAsText(), u"Composer B") << "only the value of the deleted tag goes";
        }
    EXPECT_EQ(composers, 1);

    TTags ogg;
    ogg.LoadFromFile(fx("tagged.ogg"));
    const int before = ogg.OggVorbisAndOpusTag.Count();
    ASSERT_TRUE(ogg.Delete(QStringLiteral("GENRE")));
    EXPECT_EQ(ogg.OggVorbisAndOpusTag.Count(), before - 1);

    TTags mp4;
    mp4.LoadFromFile(fx("tagged.m4a"));
    // Looked up before the deletion too, so that the null result afterwards cannot come from a
    // wrong atom name.
    ASSERT_NE(mp4.MP4Tag.FindAtom(QStringLiteral("\u00A9alb")), nullptr);
    ASSERT_TRUE(mp4.Delete(QStringLiteral("ALBUM")));
    EXPECT_EQ(mp4.MP4Tag.FindAtom(QStringLiteral("\u00A9alb")), nullptr);
    // Freeform MP4 items all share the ID "----"; only their name and mean parts tell them apart.
    // The deletion has to find the right one from the field name alone, and the look-up below has
    // to pass all three.
    ASSERT_TRUE(mp4.Delete(QStringLiteral("Mood")));
    EXPECT_EQ(mp4.MP4Tag.FindAtomCommon(AtomName(QStringLiteral("----")), QStringLiteral("MOOD"),
                                        QStringLiteral("com.apple.iTunes")),
              nullptr);
}

// Stream facts against ffprobe; the bit rates by the formula of the source that gives them.
TEST(TagsLoading, StreamFactsAgreeWithFFprobe)
{
    // Which formula gives the expected bit rate. The formats differ in what they count as audio
    // and in how they round, so one formula for all of them would be off by one or more for some.
    enum class Rate { Flac, VorbisNominal, Opus, MP4, WaveBytes, WavPack, Fixed };
    struct Case {
        const char *file;
        Rate rate;
        int fixedKbps = 0;
        // LAME's encoder delay and padding are outside the gapless play time ffprobe adds them to.
        double tolerance = 0.01;
        // Opus reports the rate of the encoder's input; ffprobe the decoder's 48 kHz.
        int sampleRate = 0;
    };
    // Rows that leave out the later members keep the defaults from the struct: a tolerance of 0.01
    // s, and a sample rate of 0, which means "take the one ffprobe gives".
    const Case cases[] = {
        {"flac_16.flac", Rate::Flac},
        {"flac_24.flac", Rate::Flac},
        {"six_channels.flac", Rate::Flac},
        {"oggflac.oga", Rate::Flac},
        {"tagged.ogg", Rate::VorbisNominal},
        {"vorbis.ogg", Rate::VorbisNominal},
        {"opus.opus", Rate::Opus, 0, 0.01, 44100},
        {"tagged.opus", Rate::Opus, 0, 0.01, 44100},
        {"aac.m4a", Rate::MP4},
        {"alac_192k.m4a", Rate::MP4},
        {"mp3_128.mp3", Rate::Fixed, 128, 0.05},
        {"mono.mp3", Rate::Fixed, 128, 0.05},
        {"wav_16.wav", Rate::WaveBytes},
        {"short_192k.wav", Rate::WaveBytes},
        {"rf64.wav", Rate::WaveBytes},
        {"mono.wav", Rate::WaveBytes},
        {"wavpack.wv", Rate::WavPack},
        {"wavpack_mono.wv", Rate::WavPack},
        {"wavpack_24_192k.wv", Rate::WavPack},
        {"wavpack_hybrid.wv", Rate::WavPack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = fx(c.file);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        const TSourceAudioAttributes &a = tags.SourceAudioAttributes;
        const TProbe probe = ffprobe(path);
        EXPECT_NEAR(a.PlayTime(), probe.duration, c.tolerance);
        EXPECT_EQ(int(a.SamplesPerSec()), c.sampleRate ? c.sampleRate : probe.sampleRate);
        EXPECT_EQ(int(a.Channels()), probe.channels);
        // The reader's own play time, not ffprobe's, goes into the formulas. The two may differ
        // within the tolerance, and that small difference could tip a rounded bit rate over to the
        // next number.
        const double seconds = a.PlayTime();
        const double fileSize = double(QFileInfo(path).size());
        int expected = 0;
        switch (c.rate) {
        case Rate::Flac:
            // Only the bytes behind the metadata count. With 3,008,192 bytes in the file and the
            // audio at 8,192, over 30 s: 3,000,000 / 1000 * 8 / 30 = 800 kbit/s. Large pictures or
            // padding therefore do not raise the rate.
            expected = int(std::nearbyint((fileSize - double(tags.FlacTag.AudioOffset)) / 1000 * 8 / seconds));
            break;
        case Rate::VorbisNominal: expected = int(probe.bitRate / 1000); break;
        case Rate::Opus:
            // Counts what follows the comment packets. One kbit/s is 125 bytes per second, so
            // 480,000 bytes in 30 s are 16,000 bytes per second and 128 kbit/s.
            expected = int(std::nearbyint((fileSize - tags.OggVorbisAndOpusTag.Info.TagEndPos) / seconds / 125));
            break;
        // Adding 0.5 and cutting rounds halves up, where nearbyint in the other cases takes them
        // to the even number: 128.5 gives 129 here and would give 128 there.
        case Rate::MP4: expected = int(double(tags.MP4Tag.mdatAtomSize()) / seconds / 125 + 0.5); break;
        // Whole bytes per second over 125.
        case Rate::WaveBytes: expected = int(probe.bitRate / 8 / 125); break;
        // The whole file is counted, tags included, unlike the FLAC and Opus cases.
        case Rate::WavPack: expected = int(std::nearbyint(fileSize * 8 / seconds / 1000)); break;
        case Rate::Fixed: expected = c.fixedKbps; break;
        }
        EXPECT_EQ(a.BitRate(), expected);
    }
}

// Containers whose facts come with their ID3v2 tag: AIFF play times are whole seconds with halves
// to even, DSDIFF ones whole seconds cut down; ffprobe gives DSD rates divided by 8.
TEST(TagsLoading, ContainerStreamFactsAgreeWithFFprobe)
{
    // How the play time follows from ffprobe's duration. HalfEven turns 2.5 s into 2 and 3.5 s
    // into 4, where plain rounding up of halves would give 3 for the first. Floor turns both 2.5
    // and 2.9 into 2. Exact takes a fixed value in place of ffprobe's.
    enum class Time { Exact, HalfEven, Floor };
    struct Case {
        const char *file;
        Time time;
        int bits;
        // 8 for the DSD files, whose samples are single bits: ffprobe's 352,800 becomes 2,822,400.
        // 1 leaves the PCM rates alone.
        int rateFactor;
        const char *title;
    };
    const Case cases[] = {
        {"aiff.aiff", Time::HalfEven, 16, 1, ""},     {"aiff_2_5.aiff", Time::HalfEven, 16, 1, ""},
        {"aiff_3_5.aiff", Time::HalfEven, 16, 1, ""}, {"aifc.aifc", Time::HalfEven, 16, 1, ""},
        {"dsd.dsf", Time::Exact, 1, 8, ""},           {"dsd_tagged.dsf", Time::Exact, 1, 8, "DSF Title"},
        {"dsd_2_5.dff", Time::Floor, 1, 8, ""},       {"dsd_id3_first.dff", Time::Floor, 1, 8, "DFF Title"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TTags tags;
        tags.LoadFromFile(fx(c.file));
        const TSourceAudioAttributes &a = tags.SourceAudioAttributes;
        const TProbe probe = ffprobe(fx(c.file));
        const double seconds = c.time == Time::HalfEven ? std::nearbyint(probe.duration)
                               : c.time == Time::Floor
                                   ? std::floor(probe.duration)
                                   : 0.5; // 1411200 samples at 2822400 Hz; ffprobe adds the padded last block
        // Cutting down to whole seconds can leave 0, and a play time of 0 is reported as not
        // known, that is -1.
        if (seconds > 0)
            EXPECT_DOUBLE_EQ(a.PlayTime(), seconds);
        else
            EXPECT_EQ(a.PlayTime(), -1) << "a DSDIFF stream under one second has no play time";
        EXPECT_EQ(int64_t(a.SamplesPerSec()), int64_t(probe.sampleRate) * c.rateFactor);
        EXPECT_EQ(a.Channels(), probe.channels);
        EXPECT_EQ(a.BitsPerSample(), c.bits);
        // Bytes of audio per second of play time, as the container gives them.
        const double bytesPerSecond = double(a.SampleCount()) * a.Channels() * c.bits / 8
                                      / (c.bits == 1 ? a.PlayTime() : double(a.SampleCount()) / a.SamplesPerSec());
        // PCM divides by the exact length and cuts twice: 44,100 Hz, stereo, 16 bit gives 176,400
        // bytes per second and 1411 kbit/s, not 1411.2. DSD divides by the reported play time and
        // rounds. A stereo DSDIFF stream of 2.5 s at 2,822,400 Hz holds 1,764,000 bytes; over the
        // 2 s reported that is 882,000 bytes per second and 7056 kbit/s, more than the true rate.
        EXPECT_EQ(a.BitRate(), c.bits == 1 ? int(std::nearbyint(bytesPerSecond / 125)) : int(bytesPerSecond) / 125);
        // For the rows with an empty title this checks that no title turns up, since a missing
        // field reads as an empty text.
        EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), QString::fromLatin1(c.title));
    }
}

TEST(TagsLoading, WAVInfoItemsWinOverTheID3v2Chunk)
{
    TTags tags;
    tags.LoadFromFile(fx("front_id3.wav"));
    // Without this the test would prove nothing: INFO items win trivially when the ID3v2 chunk was
    // not read.
    ASSERT_TRUE(tags.ID3v2Tag.Loaded);
    EXPECT_EQ(tags.ID3v2Tag.SourceFileType(), TSourceFileType::sftWAVE);
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"Info Artist");
    EXPECT_EQ(tags.TypeCount(QStringLiteral("ARTIST")), 1);
    // A field that only the ID3v2 chunk has still comes through, so the INFO list takes precedence
    // field by field and does not shut the other tag out.
    EXPECT_EQ(tags.GetTag(QStringLiteral("SUBTITLE")), u"ID3 Subtitle");
    EXPECT_EQ(DetectAudioFileType(fx("front_id3.wav")), AudioFileType::RIFFWave);
    // The exact same number, because the facts are taken from the WAV reader and not worked out a
    // second time.
    EXPECT_DOUBLE_EQ(tags.SourceAudioAttributes.PlayTime(), tags.WAVTag.PlayTime);
    EXPECT_EQ(tags.SourceAudioAttributes.SamplesPerSec(), 44100u);
}

TEST(TagsLoading, SourceAttributeRulesPerFormat)
{
    TTags mp3;
    mp3.LoadFromFile(fx("mono.mp3"));
    // Channels and sample width are separate facts: the first is known for this file, while the
    // width is given as 0 for "none".
    EXPECT_EQ(mp3.SourceAudioAttributes.Channels(), 1);
    EXPECT_EQ(mp3.SourceAudioAttributes.BitsPerSample(), 0) << "MPEG audio has no sample width";

    TTags wma;
    wma.LoadFromFile(fx("wma.wma"));
    ASSERT_TRUE(wma.WMATag.Loaded) << "content detection gives 0, so the ASF reader runs";
    EXPECT_NEAR(wma.SourceAudioAttributes.PlayTime(), ffprobe(fx("wma.wma")).duration, 0.1);
    EXPECT_EQ(wma.SourceAudioAttributes.BitRate(), 128);

    TTags flac;
    flac.LoadFromFile(fx("flac_24.flac"));
    EXPECT_EQ(flac.SourceAudioAttributes.BitsPerSample(), 24);
    EXPECT_EQ(flac.SourceAudioAttributes.SampleCount(), flac.FlacTag.SampleCount);
    // Clear has to reset the audio facts along with the tags. The "not known" values differ: -1
    // for the play time, 0 for the sample rate.
    flac.Clear();
    EXPECT_EQ(flac.SourceAudioAttributes.PlayTime(), -1);
    EXPECT_EQ(flac.SourceAudioAttributes.SamplesPerSec(), 0u);
}

TEST(TagsLoading, MusepackHeaderGetsTheTagSizesAroundTheAudio)
{
    TTags plain, tagged;
    plain.LoadFromFile(fx("musepack.mpc"));
    tagged.LoadFromFile(fx("front_ape.mpc"));
    // Shows that the Musepack reader ran; the figures below are the ones it supplies.
    ASSERT_NE(plain.SourceAudioAttributes.MusePackAttributes, nullptr);
    ASSERT_TRUE(tagged.APEv2Tag.Loaded);
    // ffprobe misjudges the length of these streams; the source is 30 s long.
    for (const TTags *t : {&plain, &tagged}) {
        const TSourceAudioAttributes &a = t->SourceAudioAttributes;
        EXPECT_DOUBLE_EQ(a.PlayTime(), 30.0);
        EXPECT_EQ(a.Channels(), 2);
        EXPECT_EQ(a.SamplesPerSec(), 44100u);
        EXPECT_EQ(a.BitsPerSample(), 0);
    }
    const double audioBytes = double(QFileInfo(fx("musepack.mpc")).size());
    // With the half added before nearbyint, any fraction goes up to the next whole number: 680,000
    // bytes over 30 s are 181.33 kbit/s, plus 0.5 is 181.83, which gives 182. The formula has to
    // stay the same as the reader's, or the result is off by one.
    EXPECT_EQ(plain.SourceAudioAttributes.BitRate(), int(std::nearbyint(audioBytes / (30.0 * 125) + 0.5)));
    EXPECT_EQ(tagged.SourceAudioAttributes.BitRate(), plain.SourceAudioAttributes.BitRate())
        << "the APEv2 tag is not counted as audio";
}

TEST(TagsLoading, StreamLoadsTryEveryHeaderReader)
{
    // Bytes from memory come without a file name, so an extension cannot say which audio reader
    // fits; the content has to.
    const QByteArray wavPack = qvtest::readAll(fx("wavpack.wv"));
    TTags tags;
    tags.LoadFromMemory(wavPack.constData(), wavPack.size());
    EXPECT_NE(tags.SourceAudioAttributes.WAVPackAttributes, nullptr);
    EXPECT_DOUBLE_EQ(tags.SourceAudioAttributes.PlayTime(), 30.0);

    const QByteArray mp3 = qvtest::readAll(fx("mp3_128.mp3"));
    // The same object takes a second load, this time of an MP3. The WavPack facts of the first
    // load must be gone, and none of the other header readers may take the MPEG data for its own
    // format.
    tags.LoadFromMemory(mp3.constData(), mp3.size());
    EXPECT_EQ(tags.SourceAudioAttributes.WAVPackAttributes, nullptr);
    EXPECT_EQ(tags.SourceAudioAttributes.MusePackAttributes, nullptr);
    EXPECT_EQ(tags.SourceAudioAttributes.MonkeyAttributes, nullptr);

    TTags byName;
    // With its reader switched off a WavPack file gets no facts at all: nothing else steps in, and
    // the play time stays at -1.
    byName.ParseWavPackAudioAttributes = false;
    byName.LoadFromFile(fx("wavpack.wv"));
    EXPECT_EQ(byName.SourceAudioAttributes.WAVPackAttributes, nullptr);
    EXPECT_EQ(byName.SourceAudioAttributes.PlayTime(), -1);
}

// qv-tags on every fixture: one TYPE line first, the five attribute lines last.
TEST(TagsLoading, QvTagsRunsOnEveryFixture)
{
    // The program is expected in the same folder as the test binary, so it has to be built before
    // this test runs.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-tags");
    const QStringList files = QDir(qvtest::fixture(QString())).entryList(QDir::Files);
    // Guards against a wrong fixture folder, for which the loop below would have little or nothing
    // to check.
    ASSERT_GT(files.size(), 40);
    QStringList paths;
    for (const QString &file : files)
        paths << qvtest::fixture(file);
    int code = -1;
    // All files go into one call, so a crash on any of them spoils the whole output; the exit code
    // is checked first.
    const QString out = QString::fromUtf8(qvtest::runProgram(program, paths, &code));
    EXPECT_EQ(code, 0);
    // An empty line separates the blocks, and they follow the order of the arguments, which is why
    // blocks[i] belongs to files[i]. An empty line printed inside a block would raise the count
    // and fail the check below.
    const QStringList blocks = out.split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), files.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QStringList lines = blocks[i].trimmed().split(u'\n');
        SCOPED_TRACE(files[i].toStdString());
        // Six is the least a file without any tag gives: the TYPE line and the five attribute
        // lines. It also keeps the cut of the last five lines in range.
        ASSERT_GE(lines.size(), 6);
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("TYPE=")));
        EXPECT_EQ(lines.first(), QStringLiteral("TYPE=%1").arg(DetectAudioFileType(paths[i])));
        const QStringList tail = lines.mid(lines.size() - 5);
        const char *keys[] = {"PLAYTIME=", "BITRATE=", "CHANNELS=", "SAMPLERATE=", "BITSPERSAMPLE="};
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(tail[k].startsWith(QString::fromLatin1(keys[k]))) << tail[k].toStdString();
    }
}

// The comments and pictures qv-tags prints are those mutagen reads.
TEST(TagsLoading, QvTagsAgreesWithMutagen)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-tags");
    for (const char *name : {"tagged.flac", "tagged.ogg", "tagged.opus"}) {
        SCOPED_TRACE(name);
        const QString path = fx(name);
        const QStringList lines =
            QString::fromUtf8(qvtest::runProgram(program, {path})).split(u'\n', Qt::SkipEmptyParts);
        // Sorts the output into pictures and comments. What is neither a picture nor one of the
        // six fact lines counts as a comment, so an unexpected extra line shows up as a difference
        // below.
        QStringList comments, pictures;
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("PICTURE=")))
                pictures << line.mid(8);
            else if (!QRegularExpression(QStringLiteral("^(TYPE|PLAYTIME|BITRATE|CHANNELS|SAMPLERATE|BITSPERSAMPLE)="))
                          .match(line)
                          .hasMatch())
                comments << line;
        }
        QStringList expected = mutagenComments(path);
        // Both sides show line breaks as backslash sequences, not as real breaks. qv-tags prints
        // \n where mutagen's list shows \r\n, so the expected lines are brought to the shorter
        // form.
        for (QString &line : expected)
            line.replace(QStringLiteral("\\r\\n"), QStringLiteral("\\n"));
        EXPECT_EQ(comments, expected);
        QStringList expectedPictures;
        for (const QString &p : mutagenPictures(path)) {
            // The two lists describe a picture with different numbers of parts. Three are
            // compared: the first, the second and the one that is last here but at index 3 in the
            // qv-tags line, which is cut down in the loop below.
            const QStringList f = p.split(u' ');
            expectedPictures << f.first() + u' ' + f[1] + u' ' + f.last();
        }
        for (QString &p : pictures) {
            const QStringList f = p.split(u' ');
            p = f[0] + u' ' + f[1] + u' ' + f[3];
        }
        EXPECT_EQ(pictures, expectedPictures);
    }
}

} // namespace

// Files as common taggers and encoders write them, read through the front completely.
TEST(TagsLoading, FilesOfCommonTaggers)
{
    // mutagen's WMA with a cover in the header, whose bytes hold an MPEG frame sync.
    const QString wma = fx("wma_picture.wma");
    // The frame sync inside the cover must not make the file pass for an MP3. Detection has no
    // type for ASF and answers Unknown, and that is the answer after which the load tries the ASF
    // reader.
    EXPECT_EQ(DetectAudioFileType(wma), AudioFileType::Unknown);
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(wma), TAGS_LOAD_OK);
    ASSERT_TRUE(tags.WMATag.Loaded);
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"WMA Artist");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), u"WMA Title");
    EXPECT_EQ(tags.GetTag(QStringLiteral("ALBUM")), u"WMA Album");
    EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), u"4");
    ASSERT_EQ(tags.CoverArtCount(), 1);
    // The value holds a type byte, the picture's length as a 32-bit little-endian number, two
    // texts of varying length and the picture at the end. Taking the last n bytes spares the
    // script from reading the texts.
    const QStringList picture = mutagen(QStringLiteral("import sys, struct, hashlib, mutagen.asf\n"
                                                       "v = mutagen.asf.ASF(sys.argv[1]).tags['WM/Picture'][0].value\n"
                                                       "n = struct.unpack('<I', v[1:5])[0]\n"
                                                       "print(hashlib.md5(v[-n:]).hexdigest())\n"),
                                        wma);
    EXPECT_EQ(QStringList{md5(tags.CoverArts[0]->Stream.Bytes())}, picture);
    // mutagen's length: its save leaves a file size behind that misleads ffprobe's.
    const QStringList sound = mutagen(QStringLiteral("import sys, mutagen.asf\n"
                                                     "i = mutagen.asf.ASF(sys.argv[1]).info\n"
                                                     "print('%.3f %d %d' % (i.length, i.channels, i.sample_rate))\n"),
                                      wma);
    const TSourceAudioAttributes &a = tags.SourceAudioAttributes;
    // Compared as one text with three decimals on both sides, so play times that differ by less
    // than about a millisecond count as equal.
    EXPECT_EQ(
        sound,
        QStringList{QStringLiteral("%1 %2 %3").arg(a.PlayTime(), 0, 'f', 3).arg(a.Channels()).arg(a.SamplesPerSec())});
    EXPECT_EQ(tags.SourceAudioAttributes.BitsPerSample(), 16);
    TTags plain;
    plain.LoadFromFile(fx("wma.wma"));
    EXPECT_EQ(plain.SourceAudioAttributes.Channels(), 2);
    EXPECT_EQ(plain.SourceAudioAttributes.SamplesPerSec(), 44100u);

    // ffmpeg's INFO list: an odd-length title, the track as "IPRT".
    TTags info;
    // RIFF puts a pad byte behind a chunk of odd size that the size does not count. "Title1" with
    // its closing zero is 7 bytes; a reader that did not skip the eighth would misread whatever
    // follows.
    info.LoadFromFile(fx("wav_info_odd.wav"));
    EXPECT_EQ(info.GetTag(QStringLiteral("TITLE")), u"Title1");
    EXPECT_EQ(info.GetTag(QStringLiteral("TRACKNUMBER")), u"7");

    // kid3-cli's ID3v2 tag in a WAV "ID3 " chunk.
    TTags kid3;
    // Chunk IDs are compared by case, and the lower-case "id3 " is in use as well, so this
    // spelling needs to be recognised in its own right.
    kid3.LoadFromFile(fx("wav_id3_upper.wav"));
    ASSERT_TRUE(kid3.ID3v2Tag.Loaded);
    EXPECT_EQ(kid3.GetTag(QStringLiteral("TITLE")), u"Kid Title");
    EXPECT_EQ(kid3.GetTag(QStringLiteral("ARTIST")), u"Kid Artist");

    // mutagen's APEv2 item of two values: one a line, as an ID3v2.4 frame's values.
    TTags ape;
    ape.LoadFromFile(fx("ape_two_values.mpc"));
    // APEv2 separates the values of an item with a zero byte. They stay one ARTIST field, joined
    // by a line break, and do not become two fields.
    EXPECT_EQ(ape.GetTag(QStringLiteral("ARTIST")), u"First Artist\r\nSecond Artist");
    EXPECT_EQ(ape.GetTag(QStringLiteral("TITLE")), u"Ape Title");
}

// "IPRT" stands for the track only when the name table's own track item is missing.
TEST(TagsLoading, IprtIsTheTrackWhenNoItrkIs)
{
    // Builds the smallest WAVE file needed: 16-bit mono PCM at 8000 Hz, an INFO list and four
    // bytes of silence. The LIST size includes the four letters "INFO", and the RIFF size
    // everything behind itself. One item of 10 bytes gives 14 for the list and 62 for the whole.
    auto wav = [](const QByteArray &items) {
        QByteArray fmt = le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
        QByteArray body = "WAVEfmt " + le32(16) + fmt + "LIST" + le32(uint32_t(items.size() + 4)) + "INFO" + items
                          + "data" + le32(4) + QByteArray(4, '\0');
        return "RIFF" + le32(uint32_t(body.size())) + body;
    };
    // The length is passed because the text ends in a zero byte that belongs to the item. Two
    // bytes is an even size, so no pad byte is needed.
    const QByteArray iprt = "IPRT" + le32(2) + QByteArray("7\0", 2);
    const QByteArray itrk = "ITRK" + le32(2) + QByteArray("3\0", 2);
    const struct {
        const char *what;
        QByteArray items;
        const char16_t *track;
    } cases[] = {{"IPRT alone", iprt, u"7"}, {"ITRK first", itrk + iprt, u"3"}, {"ITRK after", iprt + itrk, u"3"}};
    // Both orders are tried, since a reader that let the first or the last item win would pass one
    // of them. The count of 1 makes sure that the item passed over does not stay behind as a
    // second TRACKNUMBER.
    for (const auto &c : cases) {
        TMemoryStream m(wav(c.items));
        TTags tags;
        tags.LoadFromStream(m, false);
        EXPECT_EQ(tags.GetTag(QStringLiteral("TRACKNUMBER")), QStringView(c.track)) << c.what;
        EXPECT_EQ(tags.TypeCount(QStringLiteral("TRACKNUMBER")), 1) << c.what;
    }
}

// The audio library's name=value lists: nameless lines take the type's name, a
// METADATA_BLOCK_PICTURE line becomes a picture, RIFF INFO lines become the WAV object's items.
TEST(TagsLoading, AudioLibraryListsAndBlocks)
{
    TTags tags;
    // mutagen builds the picture block, so the test does not depend on this program's own writer.
    // The block is passed on as base64, the form in which Ogg comments carry pictures.
    const QString picture = mutagen(QStringLiteral("import sys, base64\n"
                                                   "from mutagen.flac import Picture\n"
                                                   "p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.desc = "
                                                   "'Front'; p.width = 64; p.height = 48; p.depth = 24\n"
                                                   "p.data = open(sys.argv[1], 'rb').read()\n"
                                                   "print(base64.b64encode(p.write()).decode())\n"),
                                    fx("cover.jpg"))
                                .value(0);
    // If the script fails its output is empty and value(0) gives an empty text, which would look
    // like a fault of the picture parser further down.
    ASSERT_FALSE(picture.isEmpty());
    // A line is split at its first "=", so the artist keeps the second one: "A = B". The line
    // without "=" and the one with nothing before it both go under "OGG TAG", which makes the two
    // counted below.
    tags.LoadNullTerminatedStrings(QStringLiteral("OGG TAG"), {QStringLiteral("ARTIST=A = B"),
                                                               QStringLiteral("no name"), QStringLiteral("=empty name"),
                                                               QStringLiteral("METADATA_BLOCK_PICTURE=") + picture});
    EXPECT_TRUE(tags.Loaded);
    EXPECT_EQ(tags.GetTag(QStringLiteral("ARTIST")), u"A = B");
    ASSERT_EQ(tags.TypeCount(QStringLiteral("OGG TAG")), 2);
    ASSERT_EQ(tags.CoverArtCount(), 1);
    EXPECT_EQ(tags.CoverArts[0]->Name, u"Cover art 1");
    EXPECT_EQ(tags.CoverArts[0]->CoverType, 3u);
    EXPECT_EQ(tags.CoverArts[0]->Width, 64u);
    EXPECT_EQ(tags.CoverArts[0]->Stream.Bytes(), qvtest::readAll(fx("cover.jpg")));

    // Here a line without a name is dropped, unlike in the list above: an INFO item needs an ID to
    // be stored under. Three lines therefore give two items.
    tags.LoadNullTerminatedWAVRIFFINFOStrings(
        {QStringLiteral("INAM=Info Title"), QStringLiteral("skipped"), QStringLiteral("IPRT=5")});
    EXPECT_TRUE(tags.WAVTag.Loaded);
    ASSERT_EQ(tags.WAVTag.Count(), 2);
    EXPECT_EQ(tags.WAVTag.ReadFrameByNameAsText("INAM"), u"Info Title");

    // LoadFromBASS over a channel that reports blocks and lists by tag type.
    QByteArray v1 = QByteArray("TAG") + QByteArray("V1 Title").leftJustified(30, '\0')
                    + QByteArray("V1 Artist").leftJustified(30, '\0') + QByteArray(30, '\0') + "1999"
                    + QByteArray(30, '\0') + char(0);
    // The fixed fields of a bext block take 602 bytes, and the coding history follows them. The
    // closing zero is added to show that it does not end up in CodingHistoryBytes.
    QByteArray bext = QByteArray("Bext description").leftJustified(602, '\0') + "A=PCM\r\n" + '\0';
    // Year as a 16-bit number, then month, day, hour and minute as a byte each, two more 16-bit
    // numbers and the text behind its length. The date is put together without leading zeros:
    // "2021-4-5 6:7".
    QByteArray comment = le16(2021) + QByteArray("\x04\x05\x06\x07", 4) + le16(0) + le16(0) + le32(5) + "Hello";
    // Lists hold a zero byte after each entry and one more at the end. Their lengths are given as
    // numbers because a plain literal would stop at the first zero: 15 + 1 + 15 + 2 = 33 bytes for
    // the first list.
    const std::map<uint32_t, QByteArray> channel = {
        {0, v1},
        {7, QByteArray("ALBUM=MP4 Album\0TRACKNUMBER=3/9\0\0", 33)},
        {0x100, QByteArray("ICOP=Caf\xE9\0\0", 11)},
        {0x101, bext},
        {0x13100, comment},
    };
    // Stands in for the audio library: a block when the channel has that type, nullopt when it
    // does not. It captures the map by reference, so the map has to outlive the load.
    const TChannelTags channelTags = [&](uint32_t type) -> std::optional<QByteArray> {
        const auto it = channel.find(type);
        return it == channel.end() ? std::nullopt : std::optional(it->second);
    };
    TTags bass;
    // An empty function means that there is no library to ask, and gets its own result code before
    // anything is loaded.
    EXPECT_EQ(bass.LoadFromBASS(nullptr), TAGS_LOAD_NO_AUDIO_LIBRARY);
    ASSERT_EQ(bass.LoadFromBASS(channelTags), TAGS_LOAD_OK);
    EXPECT_TRUE(bass.Loaded);
    EXPECT_EQ(bass.GetTag(QStringLiteral("TITLE")), u"V1 Title");
    // The ID3v1 block has an album field of zeros only. An empty field must not block the name
    // from the later list.
    EXPECT_EQ(bass.GetTag(QStringLiteral("ALBUM")), u"MP4 Album");
    // Stays as one text here, whereas the pairs of tags read from a file are split into number and
    // total.
    EXPECT_EQ(bass.GetTag(QStringLiteral("TRACKNUMBER")), u"3/9");
    EXPECT_EQ(bass.GetTag(QStringLiteral("COMMENT")), u"Hello");
    EXPECT_EQ(bass.GetTag(QStringLiteral("RECORDINGDATE")), u"2021-4-5 6:7");
    EXPECT_EQ(bass.WAVTag.ReadFrameByNameAsText("ICOP"), u"Caf\u00E9");
    EXPECT_EQ(bass.GetTag(QStringLiteral("COPYRIGHT")), u"Caf\u00E9");
    EXPECT_TRUE(bass.WAVTag.BEXT.Loaded);
    EXPECT_EQ(bass.WAVTag.BEXT.Description(), u"Bext description");
    EXPECT_EQ(bass.WAVTag.BEXT.CodingHistoryBytes, QByteArray("A=PCM\r\n"));
    // The channel has no such block, and asking for it in vain must not mark it as loaded.
    EXPECT_FALSE(bass.WAVTag.CART.Loaded);
}

namespace {

// The size of the loaded tags counts what each format holds: FLAC every metadata block but the
// stream facts (pictures with their headers, the padding's bytes), Ogg the comments with their
// framing (another program's padding behind them left out), MP4 the item list.
TEST(TagsLoading, SizeCountsWhatEachFormatHolds)
{
    // Works the sizes out from the raw bytes. For FLAC, block type 0 is left out, types 1
    // (padding) and 4 (comments) count without their 4-byte header and the others with it: 200
    // bytes of comments, 4096 of padding and a 5000-byte picture give 200 + 4096 + 5004 = 9300.
    // For MP4, the number in front of "ilst" is the atom's size, its own 8-byte header included.
    const QString script = QStringLiteral(R"(import sys
d = open(sys.argv[1], 'rb').read()
if d[:4] == b'fLaC':
    i, total = 4, 0
    while True:
        kind, n = d[i] & 0x7f, int.from_bytes(d[i + 1:i + 4], 'big')
        if kind != 0:
            total += n + (0 if kind in (1, 4) else 4)
        i += 4 + n
        if d[i - 4 - n] & 0x80:
            break
    print(total)
elif d[:4] == b'OggS':
    import io
    from mutagen.ogg import OggPage
    f, packets, cur = io.BytesIO(d), [], b''
    while len(packets) < 2:
        page = OggPage(f)
        for j, part in enumerate(page.packets):
            cur += part
            if j < len(page.packets) - 1 or page.complete:
                packets.append(cur)
                cur = b''
    p = packets[1]
    at = 8 if p.startswith(b'OpusTags') else 7
    at += 4 + int.from_bytes(p[at:at + 4], 'little')
    count = int.from_bytes(p[at:at + 4], 'little')
    at += 4
    for _ in range(count):
        at += 4 + int.from_bytes(p[at:at + 4], 'little')
    print(at + (0 if p.startswith(b'OpusTags') else 1))
else:
    i = d.index(b'ilst')
    print(int.from_bytes(d[i - 4:i], 'big'))
)");
    // For the Ogg files the script joins the second packet from its pages, as pictures can spread
    // it over several, and walks the comments to find where they end. A Vorbis packet with a
    // 20-byte vendor text and one 10-byte comment gives 7 + 24 + 4 + 14 and 1 for the framing
    // byte, 50 in all; Opus starts with 8 bytes and has no framing byte.
    for (const char *name :
         {"tagged.flac", "write_pictures.flac", "write_padded.flac", "tagged.ogg", "tagged.opus", "tagged.m4a"}) {
        SCOPED_TRACE(name);
        const QString path = qvtest::fixture(QString::fromLatin1(name));
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        const QStringList expected = mutagen(script, path);
        // The script prints a single number. No line at all means it failed, and expected[0] below
        // would then be out of range.
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(tags.Size(), expected[0].toLongLong());
    }
}

} // namespace
