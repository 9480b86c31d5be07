/*
 * Tests reading Ogg pages and the comment lists inside them, for Vorbis, Opus, Theora and FLAC in
 * Ogg. The helpers assemble pages with chosen lacing, granules and comment packets, so damaged or
 * oddly split streams can be made at will; fixtures cover real files, with mutagen and ffprobe as
 * outside judges. Page tests write packets and rebuild them from the lacing values, while comment
 * tests load a tag and compare result code and texts. The Base64 decoder is tested here too, since
 * cover art is stored as such text.
 */
#include "platform/files/FileStream.h"
#include "tags/formats2/Base64Stream.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// One Ogg page of data; a packet that does not end here must fill whole segments.
QByteArray oggPage(uint8_t flags, int64_t granule, uint32_t sequence, const QByteArray &data, bool packetEnds = true)
{
    // A packet is cut into segments of 255 bytes and ends with the first shorter one. 600 bytes
    // give 255, 255, 90, and 510 give 255, 255, 0: without that last 0 the packet would run on
    // into the next page.
    QByteArray lacing(int(data.size() / 255), char(255));
    if (packetEnds)
        lacing.append(char(data.size() % 255));
    // The segment count further down is a single byte, so a page has at most 255 segments and a
    // packet that ends here must stay below 65025 bytes.
    QByteArray page = "OggS" + QByteArray(1, '\0') + QByteArray(1, char(flags));
    for (int i = 0; i < 8; ++i)
        page.append(char(uint64_t(granule) >> (8 * i)));
    // The checksum field stays zero. Tags load from such pages all the same, so these files suit
    // tests of the content but not of checksums.
    page += le32(0x1234) + le32(sequence) + le32(0) + QByteArray(1, char(lacing.size())) + lacing + data;
    return page;
}

// Version 1, two channels, a pre-skip of 312 samples, 48000 Hz, no gain and mapping family 0, 19
// bytes in total.
QByteArray opusHead()
{
    return "OpusHead" + QByteArray(1, 1) + QByteArray(1, 2) + le16(312) + le32(48000) + le16(0) + QByteArray(1, 0);
}

// The count is handed on, so a caller can claim more comments than the list has, as the damaged
// cases do with 1000000.
QByteArray commentPacket(const QByteArray &id, const QByteArray &vendor, const QList<QByteArray> &comments,
                         uint32_t count = UINT32_MAX)
{
    return id + vorbisComments(vendor, comments, count);
}

// An Opus stream: head, the comment packet on one page, an audio page with the last granule.
QByteArray opusFile(const QByteArray &tags, int64_t lastGranule)
{
    return oggPage(kOggFlagFirst, 0, 0, opusHead()) + oggPage(0, 0, 1, tags)
           + oggPage(kOggFlagLast, lastGranule, 2, QByteArray(100, 'a'));
}

// A page taken apart for checking. The lacing values are kept beside the data because they alone
// tell where one packet stops and the next begins.
struct TPageInfo {
    uint32_t serial, number;
    bool checksumValid;
    std::vector<uint8_t> lacing;
    QByteArray data;
};

std::vector<TPageInfo> pagesOf(const QByteArray &bytes)
{
    std::vector<TPageInfo> out;
    TMemoryStream s(bytes);
    QByteArray page;
    while (ReadWholePage(s, page)) {
        TOggHeader h;
        h.Decode(reinterpret_cast<const uint8_t *>(page.constData()), int(page.size()));
        // The checksum is computed anew on a copy; if the copy still equals the page, the stored
        // checksum was right.
        QByteArray again = page;
        UpdatePageChecksum(again);
        // The lacing array is cut at h.Segments, so entries beyond those the page uses do not get
        // into the result.
        out.push_back({h.Serial, h.PageNumber, again == page,
                       std::vector<uint8_t>(h.LacingValues.begin(), h.LacingValues.begin() + h.Segments),
                       page.mid(h.HeaderSize())});
    }
    return out;
}

// Loads in its constructor, so a test has result and tag in one line. ParsePlayTime has to be set
// before the load, as the sample count is looked up while loading.
struct TLoaded {
    TOpusTag tag;
    int result;
    explicit TLoaded(const QByteArray &bytes, bool playTime = true)
    {
        TMemoryStream s(bytes);
        tag.ParsePlayTime = playTime;
        result = tag.LoadFromStream(s);
    }
    explicit TLoaded(const QString &path)
    {
        tag.ParsePlayTime = true;
        result = tag.LoadFromFile(path);
    }
    // Cover art is left out because its text form is a description and not the stored value. The
    // pictures are compared separately.
    QStringList texts()
    {
        QStringList out;
        for (const auto &f : tag.Frames)
            if (!f->IsCoverArt())
                out.append(f->Name + u'=' + escaped(f->GetAsText()));
        return out;
    }
};

} // namespace

// Pages carry up to 17 full segments, 4335 bytes, and are then 27 + 17 + 4335 = 4379 bytes long. A
// packet of exactly 4335 still fits one page, with an eighteenth segment of 0; one byte more opens
// a second page.
TEST(OggPages, PacketLacingAndWrappedSize)
{
    struct {
        int size, pages, firstSegments, lastSegments;
        uint32_t wrapped;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {510, 1, 3, 3, 540},
        {4335, 1, 18, 18, 4335 + 18 + 27},
        {4336, 2, 17, 1, 4379 + 1 + 1 + 27},
        {9000, 3, 17, 2, 4379 * 2 + 330 + 2 + 27},
    };
    // For 9000 bytes, two full pages take 8670 and leave 330, which is 255 + 75 and needs two
    // segments. The wrapped size is then 2 * 4379 + 330 + 2 + 27.
    for (const auto &c : cases) {
        QByteArray packet(c.size, '\0');
        for (int i = 0; i < c.size; ++i)
            packet[i] = char(i * 7);
        TMemoryStream source(packet), out;
        TOggPageStream writer(nullptr);
        // The writer has no source stream here, so the header it copies into its pages is filled
        // in by hand; the serial 77 must turn up in the pages.
        std::memcpy(writer.FirstOGGHeader.ID.data(), "OggS", 4);
        writer.FirstOGGHeader.Serial = 77;
        EXPECT_EQ(writer.CreateTagStream(source, out, 5), c.pages) << c.size;
        EXPECT_EQ(out.Size(), c.wrapped) << c.size;
        EXPECT_EQ(TOggPageStream::CalculateWrappedStreamSize(uint32_t(c.size)), c.wrapped) << c.size;

        // Read back: page numbers, flags, checksums and the packet itself.
        out.SetPosition(0);
        TOggPageStream reader(&out);
        TMemoryStream data;
        for (int page = 0; page < c.pages; ++page) {
            // Each page is read twice: whole, to look at the header, then from the same position
            // again for its data. GetNextPageData adds to what data already holds, so the packet
            // grows page by page.
            const int64_t at = out.Position();
            TMemoryStream whole;
            ASSERT_TRUE(reader.GetNextPage(whole));
            TOggHeader h;
            h.Decode(reinterpret_cast<const uint8_t *>(whole.Bytes().constData()), int(whole.Size()));
            EXPECT_EQ(h.PageNumber, uint32_t(5 + page));
            EXPECT_EQ(h.Serial, 77u);
            // Only the first page starts the packet; the pages after it must carry the continued
            // flag, or a reader would take them for new packets.
            EXPECT_EQ(h.TypeFlag, page == 0 ? 0 : kOggFlagContinued);
            if (page == 0) {
                EXPECT_EQ(h.Segments, c.firstSegments);
            }
            if (page == c.pages - 1) {
                EXPECT_EQ(h.Segments, c.lastSegments);
            }
            QByteArray check = whole.Bytes();
            UpdatePageChecksum(check);
            EXPECT_EQ(check, whole.Bytes());
            out.SetPosition(at);
            ASSERT_TRUE(reader.GetNextPageData(data));
        }
        EXPECT_FALSE(reader.GetNextPageData(data));
        EXPECT_EQ(data.Bytes(), packet);
    }
}

// In Vorbis the comment and setup packets share pages, so lacing must mark the end of the comment
// inside a page. The sizes cover an empty packet on either side and a setup larger than one page
// can hold.
TEST(OggPages, CommentAndSetupPacketsWrappedTogether)
{
    struct {
        uint32_t comment, setup;
        int pages;
    } cases[] = {{100, 600, 1}, {5000, 300, 2}, {0, 700, 1}, {300, 70000, 2}, {8670, 0, 2}};
    for (const auto &c : cases) {
        QByteArray bytes(int(c.comment + c.setup), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31);
        TMemoryStream source(bytes), out;
        ogg::TOGGStream writer(nullptr);
        std::memcpy(writer.FirstOGGHeader.ID.data(), "OggS", 4);
        // Numbering starts from this header field, whereas CreateTagStream above is given the
        // first number as an argument.
        writer.FirstOGGHeader.PageNumber = 3;
        // 70300 bytes in two pages show that pages are not held to 17 segments here. 8670 bytes
        // are 34 full segments, and the closing 0 must not cost a third page.
        EXPECT_EQ(writer.CreateTagStreamVorbis(c.comment, source, out), c.pages) << c.comment << "+" << c.setup;
        EXPECT_EQ(out.Size(), ogg::TOGGStream::CalculateWrappedStreamSizeVorbis(c.comment, c.comment + c.setup));

        // The lacing values give back the two packets, the data the bytes.
        const auto pages = pagesOf(out.Bytes());
        ASSERT_EQ(int(pages.size()), c.pages);
        QByteArray data;
        // Rebuilds packet sizes: values add up until one below 255 ends the packet, also across a
        // page end. 100, 255, 255, 90 gives 100 and 600.
        std::vector<int> packets{0};
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].number, 3 + i);
            EXPECT_TRUE(pages[i].checksumValid);
            data += pages[i].data;
            for (uint8_t v : pages[i].lacing) {
                packets.back() += v;
                if (v < 255)
                    packets.push_back(0);
            }
        }
        // The last closing value has opened one more packet of size 0, which is dropped. If the
        // lacing lacked its closing value, an unfinished packet would be lost here and the
        // comparison would fail.
        packets.pop_back();
        EXPECT_EQ(data, bytes);
        // An empty packet is expected to leave no segment at all, so it does not appear in the
        // list.
        std::vector<int> expected;
        if (c.comment)
            expected.push_back(int(c.comment));
        if (c.setup)
            expected.push_back(int(c.setup));
        EXPECT_EQ(packets, expected) << c.comment << "+" << c.setup;
    }

    uint32_t padding = 7;
    // The padding is passed in and may be changed: the 7 survives where one page suffices, and is
    // replaced by 4325 where 4330 + 10 bytes pass the 4335 of a page.
    EXPECT_EQ(ogg::TOGGStream::CalculateWrappedStreamSizeEx(100, 0, padding), 100u + 1 + 27);
    EXPECT_EQ(padding, 7u);
    EXPECT_EQ(ogg::TOGGStream::CalculateWrappedStreamSizeEx(4330, 10, padding), 2u * 4379);
    EXPECT_EQ(padding, 4325u);
    // A setup header larger than a page: no padding, never a size that wrapped below zero.
    ogg::TOGGStream::CalculateWrappedStreamSizeEx(100, 5000, padding);
    EXPECT_EQ(padding, 0u);
}

// Recomputes checksums that real encoders wrote, so the test does not depend on this library's own
// writer.
TEST(OggPages, ChecksumEqualsTheEncoders)
{
    for (const char *name : {"vorbis.ogg", "opus.opus", "tagged.ogg"}) {
        TFileStream file(qvtest::fixture(name), TFileMode::fmOpenRead);
        TOggPageStream pages(&file);
        for (int i = 0; i < 6; ++i) {
            TMemoryStream page;
            ASSERT_TRUE(pages.GetNextPage(page)) << name;
            QByteArray again = page.Bytes();
            // Spoils the checksum field first. The result must not depend on what stood there,
            // since the sum is defined over a page with this field zeroed.
            again[kOggChecksumOffset] = 0x55;
            UpdatePageChecksum(again);
            EXPECT_EQ(again, page.Bytes()) << name << " page " << i;
        }
        TMemoryStream second;
        // Pages are counted from 1 here, and page 2 is the one that begins with the comment
        // packet. Six pages have been read already, so the call has to find its own way back.
        ASSERT_TRUE(pages.GetPageData(2, second));
        EXPECT_EQ(pages.LastPageQueried, 2);
        EXPECT_TRUE(second.Bytes().startsWith("\x03vorbis") || second.Bytes().startsWith("OpusTags")) << name;
    }
}

TEST(OggPages, ID3v2SizeIsBoundedByTheStream)
{
    const QByteArray header = QByteArray("ID3\x04\x00\x00", 6) + QByteArray("\x00\x00\x01\x00", 4); // 128 + 10
    TMemoryStream fits(header + QByteArray(200, '\0'));
    // ID3v2 sizes use seven bits a byte, so 00 00 01 00 means 128, and the 10-byte header is
    // added. The second stream has just 30 bytes, and a size reaching past its end counts as 0.
    EXPECT_EQ(GetID3v2Size(fits), 138u);
    TMemoryStream beyond(header + QByteArray(20, '\0'));
    EXPECT_EQ(GetID3v2Size(beyond), 0u);
}

// The texts must match mutagen's in order and content. Pictures are compared by their details and
// data, which GetCoverArtFromFrame has to decode from the comment.
TEST(OggComments, EncoderAndMutagenFilesReadAsMutagenReadsThem)
{
    struct {
        const char *name;
        TOggFormat format;
        int pictures;
    } cases[] = {
        {"tagged.ogg", TOggFormat::ofVorbis, 1},
        {"tagged.opus", TOggFormat::ofOpus, 1},
        {"vorbis.ogg", TOggFormat::ofVorbis, 0},
        {"theora.ogv", TOggFormat::ofTheora, 0},
    };
    for (const auto &c : cases) {
        const QString path = qvtest::fixture(c.name);
        TLoaded f(path);
        ASSERT_EQ(f.result, OGG_RESULT_OK) << c.name;
        EXPECT_TRUE(f.tag.Loaded);
        EXPECT_EQ(f.tag.Format, c.format) << c.name;
        EXPECT_EQ(f.texts(), mutagenComments(path)) << c.name;

        QStringList pictures;
        for (int i = 0; i < f.tag.Count(); ++i) {
            if (!f.tag.Frames[size_t(i)]->IsCoverArt())
                continue;
            TMemoryStream picture;
            TOpusVorbisCoverArtInfo info;
            ASSERT_TRUE(f.tag.GetCoverArtFromFrame(i, picture, info));
            EXPECT_EQ(info.SizeOfPictureData, picture.Size());
            pictures.append(pictureLine(info, picture.Bytes()));
        }
        EXPECT_EQ(pictures.size(), c.pictures) << c.name;
        EXPECT_EQ(pictures, mutagenPictures(path)) << c.name;
    }
}

// The two formats get their bit rate differently: Vorbis states a nominal one in its header, while
// for Opus it follows from file size and play time.
TEST(OggComments, PlayTimeRateAndChannelsMatchFfprobe)
{
    for (const char *name : {"vorbis.ogg", "tagged.ogg", "opus.opus", "tagged.opus"}) {
        const QString path = qvtest::fixture(name);
        TLoaded f(path);
        ASSERT_EQ(f.result, OGG_RESULT_OK) << name;
        const TProbe probe = ffprobe(path);
        const ogg::TFileInfo &info = f.tag.Info;
        // Opus counts the pre-skip in its granule; ffprobe leaves it out (312 samples, 6.5 ms).
        EXPECT_NEAR(info.PlayTime, probe.duration, 0.01) << name;
        if (f.tag.Format == TOggFormat::ofVorbis) {
            EXPECT_EQ(int(info.VorbisParameters.SampleRate), probe.sampleRate) << name;
            EXPECT_EQ(info.VorbisParameters.ChannelMode, probe.channels) << name;
            EXPECT_EQ(info.BitRate, probe.bitRate / 1000) << name; // the nominal rate
        } else {
            EXPECT_EQ(info.OpusParameters.ChannelCount, probe.channels) << name;
            // Counts the bytes behind the tag only. Dividing bytes per second by 125 is the same
            // as multiplying by 8 and dividing by 1000, which gives kbit/s.
            const double expected =
                std::nearbyint((double(QFileInfo(path).size()) - info.TagEndPos) / info.PlayTime / 125);
            EXPECT_EQ(info.BitRate, int(expected)) << name;
        }
    }
}

TEST(OggComments, LegacyCoverArtCommentIsABareImage)
{
    TLoaded f(qvtest::fixture("coverart.ogg"));
    ASSERT_EQ(f.result, OGG_RESULT_OK);
    int index = -1;
    for (int i = 0; i < f.tag.Count(); ++i)
        if (f.tag.Frames[size_t(i)]->Name == QLatin1String("COVERART"))
            index = i;
    ASSERT_GE(index, 0);
    EXPECT_TRUE(f.tag.Frames[size_t(index)]->IsCoverArt());
    EXPECT_TRUE(f.tag.Frames[size_t(index)]->GetAsText().startsWith(QLatin1String("COVER ART BINARY ")));
    TMemoryStream picture;
    TOpusVorbisCoverArtInfo info;
    ASSERT_TRUE(f.tag.GetCoverArtFromFrame(index, picture, info));
    EXPECT_EQ(picture.Bytes(), qvtest::readAll(qvtest::fixture("cover.jpg")));
    EXPECT_EQ(info.MIMEType, QLatin1String("image/jpeg"));
    // A bare image has no picture block that could state a type, yet 3 is reported, the front
    // cover in the numbering of ID3 and FLAC.
    EXPECT_EQ(info.PictureType, 3u);
}

TEST(OggComments, PlayTimeFromTheLastGranule)
{
    const QByteArray tags = commentPacket("OpusTags", "v", {"TITLE=x"});
    // Opus granules count at 48000 a second, so 960000 make 20 seconds. The pre-skip of 312 in the
    // head is not taken off.
    TLoaded opus(opusFile(tags, 960000));
    ASSERT_EQ(opus.result, OGG_RESULT_OK);
    EXPECT_EQ(opus.tag.Info.SampleCount, 960000);
    EXPECT_DOUBLE_EQ(opus.tag.Info.PlayTime, 20.0);

    // Vorbis: 441000 samples at 44.1 kHz with a nominal 128 kbit/s.
    const QByteArray id = "\x01vorbis" + le32(0) + QByteArray(1, 2) + le32(44100) + le32(0) + le32(128000) + le32(0)
                          + QByteArray("\xB8\x01", 2);
    // The byte of 1 after the comments is the framing bit that closes a Vorbis list. What follows
    // it on the page must land in VorbisData, so that a save can write the setup header back.
    const QByteArray vorbis =
        oggPage(kOggFlagFirst, 0, 0, id)
        + oggPage(0, 0, 1, commentPacket("\x03vorbis", "v", {"A=b"}) + QByteArray(1, 1) + "\x05vorbis-setup")
        + oggPage(kOggFlagLast, 441000, 2, QByteArray(300, 'a'));
    TLoaded v(vorbis);
    ASSERT_EQ(v.result, OGG_RESULT_OK);
    EXPECT_DOUBLE_EQ(v.tag.Info.PlayTime, 10.0);
    EXPECT_EQ(v.tag.Info.BitRate, 128);
    EXPECT_EQ(v.tag.VorbisData.Bytes(), QByteArray("\x05vorbis-setup"));

    // A last page further than the search reaches from the end gives no sample count.
    TLoaded far(vorbis + QByteArray(41000, '\0'));
    EXPECT_EQ(far.tag.Info.SampleCount, 0);
}

// The fields before it take 8 + 4 + 237 + 4 = 253 bytes, so two bytes of the length lie on one
// page and two on the next. A reader that took four bytes from a single page would get a wrong
// length.
TEST(OggComments, CommentLengthAcrossPagesIsReadWhole)
{
    // The first comment's length field starts at byte 253 of the packet, across the page end.
    const QByteArray packet =
        commentPacket("OpusTags", QByteArray(237, 'v'), {"ARTIST=Across", "TITLE=" + QByteArray(600, 't')});
    const QByteArray file = oggPage(kOggFlagFirst, 0, 0, opusHead()) + oggPage(0, 0, 1, packet.left(255), false)
                            + oggPage(kOggFlagContinued, 0, 2, packet.mid(255, 510), false)
                            + oggPage(kOggFlagContinued, 0, 3, packet.mid(765)) + oggPage(kOggFlagLast, 48000, 4, "x");
    TLoaded f(file);
    ASSERT_EQ(f.result, OGG_RESULT_OK);
    EXPECT_EQ(f.texts(), QStringList({"ARTIST=Across", "TITLE=" + QString(600, u't')}));
    // The head page and the three pages the comment packet is spread over; the audio page does not
    // count.
    EXPECT_EQ(f.tag.Info.HeaderOggPageCount, 4);
}

// Lengths in the list are checked against what is there before they are used. Comments read before
// the broken one are kept, and the result code reports the damage.
TEST(OggComments, DamagedCommentListsFailWithoutTrustingLengths)
{
    struct {
        const char *what;
        QByteArray tags;
        int result;
        QStringList texts;
    } cases[] = {
        {"vendor length beyond the file", "OpusTags" + le32(0x7FFFFFF0) + "v", OGG_RESULT_BROKEN_COMMENTS, {}},
        {"comment length beyond the file",
         "OpusTags" + le32(1) + "v" + le32(2) + le32(3) + "A=b" + le32(5000),
         OGG_RESULT_BROKEN_COMMENTS,
         {"A=b"}},
        {"negative comment length", "OpusTags" + le32(0) + le32(1) + le32(0x80000000), OGG_RESULT_BROKEN_COMMENTS, {}},
        {"more comments counted than present",
         commentPacket("OpusTags", "v", {"A=b"}, 1000000),
         OGG_RESULT_BROKEN_COMMENTS,
         {"A=b"}},
        {"comment without '=' is dropped",
         commentPacket("OpusTags", "v", {"novalue", "=empty name", "artist=X"}),
         OGG_RESULT_OK,
         {"=empty name", "ARTIST=X"}},
    };
    for (const auto &c : cases) {
        TLoaded f(opusFile(c.tags, 48000));
        EXPECT_EQ(f.result, c.result) << c.what;
        EXPECT_EQ(f.texts(), c.texts) << c.what;
        EXPECT_EQ(f.tag.Format, TOggFormat::ofOpus) << c.what;
        // A save's check of what it wrote tells the same, without keeping any comment.
        TOpusTag checked;
        // This mode has to be chosen before the load. It walks through the same list and must
        // reach the same result code, but leaves Count() at 0.
        checked.CheckCommentsOnly();
        TMemoryStream s(opusFile(c.tags, 48000));
        EXPECT_EQ(checked.LoadFromStream(s), c.result) << c.what;
        EXPECT_EQ(checked.Count(), 0) << c.what;
    }
    TLoaded dropped(opusFile(commentPacket("OpusTags", "v", {"novalue", "A=b"}), 48000));
    // Fields counts the items of the list, including the one dropped for its missing "=", so it
    // can be larger than the number of frames.
    EXPECT_EQ(dropped.tag.Info.Tag.Fields, 2u);

    // The last input has proper pages and an identification packet that begins like Theora, but no
    // comment header follows, so it is refused like the others.
    for (const QByteArray &notOgg : {QByteArray(), QByteArray("RIFF....WAVE"),
                                     QByteArray(oggPage(2, 0, 0, "\x80theora") + oggPage(0, 0, 1, "nothing"))}) {
        TLoaded f(notOgg);
        EXPECT_EQ(f.result, OGG_RESULT_NOT_OGG);
        EXPECT_FALSE(f.tag.Loaded);
    }
}

TEST(OggComments, NotOggPageHeaderLeavesThePosition)
{
    TMemoryStream s(QByteArray(40, 'x'));
    s.SetPosition(3);
    ogg::TOGGStream pages(&s);
    TOggHeader header;
    EXPECT_FALSE(pages.GetNextPageHeader(header));
    // A failed read puts the position back, so the caller can go on from where it stood, here byte
    // 3.
    EXPECT_EQ(s.Position(), 3);
}

// Decoding is lenient and skips what does not belong, so the decoder also tells whether a text was
// the exact encoding. Both sides are tested, first on short texts and then on long ones.
TEST(OggComments, Base64AndSizeTexts)
{
    TMemoryStream text(QByteArray("SGVs\nbG8g*d29y bGQ=trailing-ignored?"));
    TMemoryStream bytes;
    DecodeBase64Stream(text, bytes);
    // Only the start is compared, because decoding goes on after the "=" and the letters that
    // follow add more bytes.
    EXPECT_TRUE(bytes.Bytes().startsWith("Hello world"));
    // Padding and strangers inside the text: "=" ends a group of two or three, a lone sextet
    // stays in its group, strangers are skipped wherever they stand.
    const std::pair<const char *, QByteArray> texts[] = {
        {"QQ==QUJD", "AABC"}, {"QU\nJD", "ABC"},     {"Q=QUJDRA", "\x41\x05\x09\x0D\x10"},
        {"QUJ", "AB"},        {"*QUJDRA==", "ABCD"}, {"QUJDR", "ABC"},
    };
    // In "Q=QUJDRA" the "=" comes after a single sextet and is skipped. Q, Q, U, J are 16, 16, 20,
    // 9 and give 41 05 09; D, R, A are 3, 17, 0 and give 0D 10.
    for (const auto &[input, output] : texts)
        EXPECT_EQ(DecodeBase64(input), output) << input;

    // Whether a text is exactly the encoding of what it decodes to.
    const std::pair<const char *, bool> exactness[] = {
        {"", true},          {"QUJD", true},     {"QUI=", true},       {"QQ==", true},    {"QUJDRA==", true},
        {"QUJ=", false},     {"QR==", false},    {"QUJ", false},       {"QU\nJD", false}, {"QUJD\n", false},
        {"QQ==QUJD", false}, {"QUJDRA=", false}, {"QUJDRA===", false}, {"Q===", false},
    };
    for (const auto &[input, expected] : exactness) {
        // Starts with the opposite value, so a call that left it unset would fail. "QUJ=" decodes
        // to "AB" but is not exact: J has bits set below the last whole byte, and the encoder
        // writes "QUI=".
        bool exact = !expected;
        DecodeBase64(input, &exact);
        EXPECT_EQ(exact, expected) << input;
    }

    // Every remainder of three, and sources longer than the encoder's steps of 48 KiB.
    for (const int size : {0, 1, 2, 3, 2000, 3 * 16 * 1024, 3 * 16 * 1024 * 2 + 1, 3 * 16 * 1024 * 3 + 2}) {
        QByteArray all(size, '\0');
        // Adding i / 256 keeps the pattern from repeating every 256 bytes, so blocks that were
        // swapped or written twice would be noticed.
        for (int i = 0; i < all.size(); ++i)
            all[i] = char(i * 13 + i / 256);
        TMemoryStream source(all), encoded, decoded;
        EncodeBase64Stream(source, encoded);
        EXPECT_EQ(encoded.Bytes(), all.toBase64()) << size;
        // Encoding leaves the position at the end of the text, and decoding reads from the current
        // position.
        encoded.SetPosition(0);
        DecodeBase64Stream(encoded, decoded);
        EXPECT_EQ(decoded.Bytes(), all) << size;
    }

    // Long texts decode many characters a step: a stranger anywhere in them, each byte outside
    // the alphabet (its neighbours and bytes from 0x80 among them), is skipped as in a short one.
    QByteArray source(97, '\0');
    for (int i = 0; i < source.size(); ++i)
        source[i] = char(i * 37 + 11);
    // 97 bytes become 132 characters: 130 of data and "==". Position 129 below thus puts the
    // stranger between the last two characters of data.
    const QByteArray encoded = source.toBase64();
    for (int ch = 0; ch < 256; ++ch) {
        // The alphabet is left out because its letters would change the data, and "=" because it
        // may end a group.
        if (QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=").contains(char(ch)))
            continue;
        for (const int at : {0, 5, 15, 16, 31, 47, 70, 100, 129}) {
            QByteArray withStranger = encoded;
            withStranger.insert(at, char(ch));
            bool exact = true;
            EXPECT_EQ(DecodeBase64(withStranger, &exact), source) << ch << " at " << at;
            EXPECT_FALSE(exact) << ch << " at " << at;
        }
    }
    bool exact = false;
    EXPECT_EQ(DecodeBase64(encoded, &exact), source);
    EXPECT_TRUE(exact);

    EXPECT_EQ(FormatByteSize(1000), QLatin1String("1000 Byte"));
    // The decimal sign follows the system's locale, so the text with a point is checked only where
    // a point is used. 1536 / 1024 gives the 1.50.
    if (QLocale::system().decimalPoint() == u'.') {
        EXPECT_EQ(FormatByteSize(1536), QLatin1String("1.50 KB"));
    }
}

// The FLAC and the Ogg reader share one comment parser: the same list gives the same comments,
// damaged or not; only the result code tells the Ogg caller about a broken list.
TEST(OggComments, FlacAndOggReadOneCommentListAlike)
{
    // The field broken affects the Ogg result alone; the FLAC load is expected to return
    // FLAC_RESULT_OK for the same damaged list.
    struct {
        const char *what;
        QByteArray list;
        QStringList texts;
        bool broken;
    } cases[] = {
        {"plain", vorbisComments("v", {"artist=X", "Title=T"}), {"ARTIST=X", "TITLE=T"}, false},
        {"no '=' dropped, empty name and value kept",
         vorbisComments("v", {"novalue", "=e", "A="}),
         {"=e", "A="},
         false},
        {"an empty item is skipped", vorbisComments("v", {"A=1", "", "B=2"}), {"A=1", "B=2"}, false},
        {"a negative length ends the list",
         le32(1) + "v" + le32(3) + le32(3) + "A=1" + le32(0x80000000) + le32(3) + "B=2",
         {"A=1"},
         true},
        {"a length past the end", le32(1) + "v" + le32(2) + le32(3) + "A=1" + le32(500) + "B=2", {"A=1"}, true},
        {"more items counted than present", vorbisComments("v", {"A=1"}, 7), {"A=1"}, true},
        {"vendor past the end", le32(100000) + "v", {}, true},
    };
    for (const auto &c : cases) {
        TLoadedTag<TFlacTag> flac(nativeFlac(block(4, c.list, true)));
        EXPECT_EQ(flac.result, FLAC_RESULT_OK) << c.what;
        QStringList flacTexts;
        for (const auto &comment : flac.tag.Tags)
            flacTexts.append(comment->Name + u'=' + comment->GetAsText());
        EXPECT_EQ(flacTexts, c.texts) << c.what;

        // The list gets the Opus signature in front and is otherwise the same bytes as in the FLAC
        // block, so a difference in the texts can only come from the readers.
        TLoaded ogg(opusFile("OpusTags" + c.list, 48000));
        EXPECT_EQ(ogg.result, c.broken ? OGG_RESULT_BROKEN_COMMENTS : OGG_RESULT_OK) << c.what;
        EXPECT_EQ(ogg.texts(), c.texts) << c.what;
        EXPECT_EQ(ogg.tag.VendorString, flac.tag.VendorString) << c.what;
    }
}

// Ogg FLAC whose last metadata page also carries other data (against the mapping) is not
// rewritten: those bytes would be lost.
TEST(OggComments, OggFlacWithDataInTheLastHeaderPageIsNotSaved)
{
    // The mapping header: 7F "FLAC", version 1.0, a count of one further header packet, then the
    // native signature and the stream info. "FLAC" is a literal of its own because "F" would
    // extend the \x7F escape.
    const QByteArray first = "\x7F"
                             "FLAC"
                             + QByteArray("\x01\x00\x00\x01", 4) + "fLaC" + block(0, streamInfo(44100, 2, 16, 4096));
    const QByteArray file = oggPage(kOggFlagFirst, 0, 0, first)
                            + oggPage(0, 0, 1, block(4, vorbisComments("v", {"A=1"}), true) + "first audio packet")
                            + oggPage(kOggFlagLast, 4096, 2, "more audio");
    qvtest::ScratchDir dir;
    const QString path = writeFile(dir.file("shared.oga"), file);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), FLAC_RESULT_OK);
    EXPECT_EQ(tag.ReadFrameByNameAsText("A"), QStringLiteral("1"));
    tag.SetTextFrameText("A", "2");
    // Reading works and the edit is accepted in memory; the save is where it stops, with an error
    // code and the file unchanged.
    EXPECT_EQ(tag.SaveToFile(path), FLAC_RESULT_EXCEPTION);
    EXPECT_EQ(qvtest::readAll(path), file);
}

// A Theora stream beside another whose first packet looks like a Theora comment header: the
// comments were read from whichever such packet came first, while the writer wrote the Theora
// stream's own, so a save dropped the fields nobody had read. Both now take the first stream's.
TEST(OggComments, ATheoraStreamReadsAndWritesItsOwnCommentsBesideAnotherStream)
{
    const QByteArray theora = qvtest::readAll(fx("theora.ogv"));
    TMemoryStream pages(theora);
    QByteArray firstPage;
    ASSERT_TRUE(ReadWholePage(pages, firstPage));
    const QByteArray foreign =
        oggPage(kOggFlagFirst, 0, 0, commentPacket("\x81theora", "other", {"TITLE=Other stream"}));
    qvtest::ScratchDir dir;
    // The foreign page goes behind the Theora stream's first page, because an Ogg file has the
    // opening pages of its streams together at the start. It therefore comes before Theora's own
    // comment packet.
    const QString path =
        writeFile(dir.file("theora_beside_a_look_alike.ogv"), firstPage + foreign + theora.mid(firstPage.size()));

    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), OGG_RESULT_OK);
    EXPECT_EQ(tag.ReadFrameByNameAsText("TITLE"), QStringLiteral("Theora Title"));
    tag.SetTextFrameText("ARTIST", "New");
    ASSERT_EQ(tag.SaveToFile(path), OGG_RESULT_OK);
    // Both old fields must still be there beside the new ARTIST. Had the tag been read from the
    // other stream, ENCODER would be missing from the list.
    EXPECT_EQ(mutagen(QStringLiteral("import sys, mutagen.oggtheora\n"
                                     "for k, v in mutagen.oggtheora.OggTheora(sys.argv[1]).tags:\n"
                                     "    print(k.upper() + '=' + v)\n"),
                      path),
              QStringList({"ENCODER=Lavc59.37.100 libtheora", "TITLE=Theora Title", "ARTIST=New"}));
    // The other stream's page has to pass through the save byte for byte, its zero checksum
    // included.
    EXPECT_TRUE(qvtest::readAll(path).contains(foreign));
}
