/*
 * Checks what TBassAccess tells about files without playing them: error texts, stream facts, tags,
 * pictures and replay gains. GetTagInfoOld returns what the audio layer reads and also fills the
 * caller's channel info, while GetTagInfo puts the values of a second tag reader, the front, over
 * that record. The results are compared with fixed values and, where a second opinion helps, with
 * ffprobe or mutagen run as separate programs, so both must be installed. Only static functions
 * are called, so no engine object is created. A file that cannot be read yields an empty record,
 * not an exception.
 */
#include "engine/BassAccess.h"
#include "tests/platform/FloatWav.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(BassErrorMessage, KnownAndUnknownCodes)
{
    // Code 10 lies between known codes and -2 below them, and both get the general text, while -1
    // has a text of its own. The number is appended in each case, so an unknown code can still be
    // told from another.
    const std::pair<int, const char *> cases[] = {
        {41, "Unsupported file format (Code: 41)"},
        {10, "Unknown error (Code: 10)"},
        {2, "Can't open the file (Code: 2)"},
        {45, "The channel/file has ended (Code: 45)"},
        {-1, "Some other mystery error (Code: -1)"},
        {46, "The device is busy (eg. in \"exclusive\" use by another process) (Code: 46)"},
        {-2, "Unknown error (Code: -2)"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(TBassAccess::BassErrorMessage(code).toStdString(), text);
}

namespace {

constexpr double SecondsPerDay = 86400.0;

// The audio packets' bytes over the duration, as an independent reader (ffprobe) sees them.
double payloadKbps(const QString &file)
{
    // Selecting a:0 leaves out an embedded cover, which ffprobe lists as a video stream. The
    // output format prints bare values: one packet size per line, then the duration as the last
    // line.
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
         QStringLiteral("-show_entries"), QStringLiteral("packet=size:format=duration"), QStringLiteral("-of"),
         QStringLiteral("default=nw=1:nk=1"), file});
    const QList<QByteArray> lines = out.trimmed().split('\n');
    double bytes = 0;
    // Stops before the last line, because that is the duration and not a packet size.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        bytes += lines[i].toDouble();
    const double seconds = lines.isEmpty() ? 0 : lines.last().toDouble();
    // Bytes to kbit/s: 480000 bytes over 30 s are 3840000 bits, or 128 kbit/s. Without usable
    // output the result is 0, which the caller rejects before comparing.
    return seconds > 0 ? bytes * 8 / seconds / 1000 : 0;
}

} // namespace

TEST(GetTagInfoOld, StreamFactsOfRealFiles)
{
    struct Case {
        const char *file;
        int bitrate;
        int rate;
        int bps;
        // Only 0 and 3 occur here. A file such as mp3_128.mp3 gives 0 from this function but 1
        // from GetTagInfo.
        int channelmode;
        double seconds;
    };
    const Case cases[] = {
        {"mp3_128.mp3", 128, 44100, 16, 0, 30.04},
        {"mono.mp3", 128, 44100, 16, 3, 30.04},
        // The format's rate counts the 1.35 MB cover (488 kbit/s); the claim is the audio's.
        {"tagfacts_cover.mp3", 128, 44100, 16, 0, 30.04},
        {"mp3_v0.mp3", 242, 44100, 16, 0, 30.04},
        {"flac_24.flac", 1033, 44100, 24, 0, 30.0},
        {"flac_16.flac", 1027, 44100, 16, 0, 30.0},
        {"wav_16.wav", 1411, 44100, 16, 0, 30.0},
        {"opus.opus", 42, 48000, 16, 0, 30.0},
        {"dsd.dsf", 5644, 88200, 16, 0, 0.51},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        qvbass::BassChannelInfo info;
        const IMusicFileInfo fi = TBassAccess::GetTagInfoOld(qvtest::fixture(c.file), info);
        // For the plain WAV file the rate follows from the format: 44100 × 16 bits × 2 channels =
        // 1411200 bit/s, stated as 1411.
        EXPECT_EQ(fi->Bitrate(), c.bitrate);
        EXPECT_EQ(fi->SampleRate(), c.rate);
        EXPECT_EQ(fi->bps(), c.bps);
        EXPECT_EQ(fi->Channelmode(), c.channelmode);
        EXPECT_NEAR(fi->Duration() * SecondsPerDay, c.seconds, 0.02);
    }
}

TEST(GetTagInfoOld, MeasuredRatesLeaveTagsAndPicturesOut)
{
    // Files without a header rate (FLAC, Opus) and Vorbis, whose header states only the
    // encoder's nominal target: the average of the audio itself, pictures in the headers not
    // counted. vorbis_sine.ogg is nominally 160 kbit/s but averages far less.
    for (const char *file : {"tagged.flac", "tagged.ogg", "tagged.opus", "vorbis_sine.ogg", "vorbis.ogg"}) {
        SCOPED_TRACE(file);
        qvbass::BassChannelInfo info;
        const QString path = qvtest::fixture(file);
        const double expected = payloadKbps(path);
        // Stops the test when ffprobe gave nothing; comparing with 0 would say nothing about the
        // function under test.
        ASSERT_GT(expected, 0);
        // Ogg page headers add up to about 1 % to the packets' bytes.
        EXPECT_NEAR(TBassAccess::GetTagInfoOld(path, info)->Bitrate(), expected, expected * 0.015 + 1);
    }
    qvbass::BassChannelInfo info;
    // 80 is half the nominal 160 kbit/s, so a rate taken from the header cannot pass.
    EXPECT_LT(TBassAccess::GetTagInfoOld(qvtest::fixture("vorbis_sine.ogg"), info)->Bitrate(), 80);
}

TEST(GetTagInfoOld, FloatSourceHasResolution32AndMonoIsMode3)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("float.wav");
    ASSERT_TRUE(qvtest::writeFloatWav(path, 48000, 1, qvtest::sine(48000, 1000, 0.5, 4800)));
    qvbass::BassChannelInfo info;
    const IMusicFileInfo fi = TBassAccess::GetTagInfoOld(path, info);
    // Float samples count with their storage size of 32 bits.
    EXPECT_EQ(fi->bps(), 32);
    EXPECT_EQ(fi->Channelmode(), 3);
    // 48000 samples × 32 bits × 1 channel = 1536000 bit/s.
    EXPECT_EQ(fi->Bitrate(), 1536);
    EXPECT_EQ(info.chans, 1);
}

TEST(GetTagInfoOld, TagFieldsFromContainerAndOggStream)
{
    qvbass::BassChannelInfo info;
    const IMusicFileInfo mp3 = TBassAccess::GetTagInfoOld(qvtest::fixture("tagfacts_cover.mp3"), info);
    EXPECT_EQ(mp3->title(), QStringLiteral("Cover Title"));
    EXPECT_EQ(mp3->artist(), QStringLiteral("Cover Artist"));
    EXPECT_EQ(mp3->Album(), QStringLiteral("Cover Album"));
    EXPECT_EQ(mp3->year(), QStringLiteral("2003-05-01"));
    // The layer hands the number on with its total. GetTagInfo gives only "03" for the same file.
    EXPECT_EQ(mp3->number(), QStringLiteral("03/12"));
    EXPECT_EQ(info.ctype, qvbass::BASS_CTYPE_STREAM_MP3);

    // Vorbis comments sit on the stream, not the container.
    const IMusicFileInfo ogg = TBassAccess::GetTagInfoOld(qvtest::fixture("tagged.ogg"), info);
    EXPECT_EQ(ogg->title(), QStringLiteral("Encoder Title"));
    // Accented and Japanese letters check that the tag is read as UTF-8.
    EXPECT_EQ(ogg->Album(), QString::fromUtf8("Album \u00e9\u00e8 \u65e5\u672c"));
    EXPECT_EQ(ogg->AlbumArtist(), QStringLiteral("Album Artist"));
    EXPECT_EQ(ogg->year(), QStringLiteral("2021-04-05"));
    EXPECT_EQ(ogg->number(), QStringLiteral("3"));
    EXPECT_EQ(ogg->Genre(), QStringLiteral("Rock"));
    // The lines of the comment are separated by CR LF, not by a single line feed.
    EXPECT_EQ(ogg->comment(), QStringLiteral("Line one\r\nLine two"));
    // Unlike the MP3 above, the Ogg file gets no type code, so ctype cannot be used to recognise
    // it.
    EXPECT_EQ(info.ctype, 0u);
}

TEST(GetTagInfoOld, FileTheLayerCannotOpenGivesEmptyRecord)
{
    qvtest::ScratchDir dir;
    // A missing file and one with unusable content must end in the same record.
    for (const QString &path : {dir.file("missing.mp3"), qvtest::fixture("garbage.mp3")}) {
        SCOPED_TRACE(path.toStdString());
        qvbass::BassChannelInfo info;
        const IMusicFileInfo fi = TBassAccess::GetTagInfoOld(path, info);
        EXPECT_TRUE(fi->title().isEmpty());
        // Unknown values are not uniform: sample rate and resolution are -1, whereas the bitrate
        // and the channel count are 0.
        EXPECT_EQ(fi->SampleRate(), -1);
        EXPECT_EQ(fi->bps(), -1);
        EXPECT_EQ(fi->Bitrate(), 0);
        EXPECT_EQ(info.chans, 0);
        // The record itself does not say why it is empty; the error code has to be asked for
        // separately.
        EXPECT_NE(TBassAccess::LastInfoError(), 0);
    }
}

TEST(ParseReplayGain, Texts)
{
    // -100 means "no gain", so a real gain of 0 dB stays distinct from an unreadable text. A
    // decimal comma, a plus sign and surrounding blanks are accepted. A text that is only partly a
    // number, such as "1.2.3 dB", is rejected whole and not read as 1.2.
    const std::pair<const char *, double> cases[] = {
        {"-7.03 dB", -7.03}, {"+3,2 dB", 3.2}, {"-6.54 dB", -6.54}, {"n/a", -100},    {"", -100},
        {"dB", -100},        {"0.00 dB", 0},   {"1.2.3 dB", -100},  {"--1 dB", -100}, {" 12 dB ", 12},
    };
    for (const auto &[text, gain] : cases) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(TBassAccess::ParseReplayGain(QString::fromUtf8(text)), gain);
    }
}

namespace {

// Channel mode (0 stereo .. 3 mono) and encoder vendor text as mutagen reads them.
struct IndependentFacts {
    // Stays -1 when mutagen gave no answer. No expected channel mode has that value, so the
    // comparison fails instead of passing unnoticed.
    int mode = -1;
    QString vendor;
};

IndependentFacts mutagenFacts(const QString &file)
{
    // The fallbacks in getattr cover formats without a mode and files without tags. The script
    // writes no line feed at the end, because that would split into a third line.
    const QString script = QStringLiteral("import sys, mutagen\n"
                                          "f = mutagen.File(sys.argv[1])\n"
                                          "mode = getattr(f.info, 'mode', -1)\n"
                                          "vendor = getattr(f.tags, 'vendor', '') if f.tags is not None else ''\n"
                                          "sys.stdout.write('%d\\n%s' % (mode, vendor))\n");
    const QList<QByteArray> lines =
        qvtest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file}).split('\n');
    IndependentFacts facts;
    // Exactly two lines are a valid answer. If the script fails, the defaults stay in place.
    if (lines.size() == 2) {
        facts.mode = lines[0].toInt();
        facts.vendor = QString::fromUtf8(lines[1]);
    }
    return facts;
}

} // namespace

TEST(GetTagInfo, MPEGFactsWithAndWithoutATag)
{
    struct Case {
        const char *file;
        // These are the MPEG header's own mode numbers: 1 is joint stereo and 3 is mono.
        int channelmode;
        bool vbr;
    };
    // None but the cover file carries an ID3v2 tag: the MPEG header counts all the same.
    const Case cases[] = {
        {"mp3_128.mp3", 1, false},
        {"mono.mp3", 3, false},
        {"mp3_v0.mp3", 1, true},
        {"tagfacts_cover.mp3", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = qvtest::fixture(c.file);
        const IMusicFileInfo fi = TBassAccess::GetTagInfo(path);
        EXPECT_EQ(fi->Channelmode(), c.channelmode);
        // Checked against mutagen as well, so a wrong number in the table above would show up too.
        EXPECT_EQ(fi->Channelmode(), mutagenFacts(path).mode);
        EXPECT_EQ(fi->isVBR(), c.vbr);
        // The encoder text is compared with a fixed prefix, since mutagen offers no vendor for ID3
        // tags. Only the start has to match; the text may go on.
        EXPECT_TRUE(fi->vendor().startsWith(QStringLiteral("LAME3.100"))) << fi->vendor().toStdString();
        EXPECT_EQ(fi->bps(), 16);
    }
}

TEST(GetTagInfo, FrontTagsGainsAndPicturesOfACoverMP3)
{
    const IMusicFileInfo fi = TBassAccess::GetTagInfo(qvtest::fixture("tagfacts_cover.mp3"));
    EXPECT_EQ(fi->title(), QStringLiteral("Cover Title"));
    // The front splits "03/12" into the number and the total.
    EXPECT_EQ(fi->number(), QStringLiteral("03"));
    // ID3v2.4 keeps the year in its recording date.
    EXPECT_EQ(fi->year(), QStringLiteral("2003-05-01"));
    EXPECT_EQ(fi->PictureCount(), 1);
    EXPECT_DOUBLE_EQ(fi->trackgain(), -7.03);
    EXPECT_DOUBLE_EQ(fi->albumgain(), 3.2);
    // The cover does not raise the rate here either.
    EXPECT_EQ(fi->Bitrate(), 128);
    // The tolerance of 0.1 s admits both 30.0 s and the 30.04 s that the layer states for this
    // file.
    EXPECT_NEAR(fi->Duration() * SecondsPerDay, 30.0, 0.1);
}

TEST(GetTagInfo, VendorsAndVBRFromTheFormatObjects)
{
    struct Case {
        const char *file;
        int bps;
        // Off for the M4A and WMA files, whose tags have no vendor field in mutagen.
        bool checkVendorWithMutagen;
    };
    const Case cases[] = {
        {"vorbis.ogg", 16, true},  {"tagged.ogg", 16, true},         {"tagged.opus", 16, true},
        {"tagged.flac", 16, true}, {"tagfacts_tags.flac", 24, true}, {"tagged.m4a", 16, false},
        {"wma.wma", 16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = qvtest::fixture(c.file);
        const IMusicFileInfo fi = TBassAccess::GetTagInfo(path);
        // Holds for each format in the table, the lossless FLAC files included.
        EXPECT_TRUE(fi->isVBR());
        EXPECT_EQ(fi->bps(), c.bps);
        if (c.checkVendorWithMutagen) {
            EXPECT_EQ(fi->vendor(), mutagenFacts(path).vendor);
        }
    }
    // There is no independent value for WMA, so the test asks only that some encoder text was
    // found.
    EXPECT_FALSE(TBassAccess::GetTagInfo(qvtest::fixture("wma.wma"))->vendor().isEmpty());
    EXPECT_EQ(TBassAccess::GetTagInfo(qvtest::fixture("tagged.flac"))->PictureCount(), 2);
}

TEST(GetTagInfo, FrontValuesReplaceTheLayersEvenWhenEmpty)
{
    // FFmpeg reads the Matroska tags, the front reads none: every tag field ends empty, while
    // the layer's duration stands where the front knows no play time.
    const QString path = qvtest::fixture("tagfacts.mka");
    qvbass::BassChannelInfo info;
    // The premise of the test: the layer does find a title. Without it, an empty title further
    // down would not show that the front's value replaced anything.
    ASSERT_EQ(TBassAccess::GetTagInfoOld(path, info)->title(), QStringLiteral("MKA Title"));
    const IMusicFileInfo fi = TBassAccess::GetTagInfo(path);
    EXPECT_TRUE(fi->title().isEmpty());
    EXPECT_TRUE(fi->artist().isEmpty());
    EXPECT_NEAR(fi->Duration() * SecondsPerDay, 3.0, 0.02);
    EXPECT_EQ(fi->SampleRate(), 44100);
    // A file without gain tags gives -100, not 0, which would be a valid gain.
    EXPECT_DOUBLE_EQ(fi->trackgain(), -100);

    const IMusicFileInfo flac = TBassAccess::GetTagInfo(qvtest::fixture("tagfacts_tags.flac"));
    // The year is handed on as text, so an entry that is not a plain number arrives unchanged.
    EXPECT_EQ(flac->year(), QStringLiteral("1999/2000"));
    EXPECT_DOUBLE_EQ(flac->trackgain(), -7.03);
    // This file has a track gain only. The two gains are independent, so the missing one is not
    // filled from the other.
    EXPECT_DOUBLE_EQ(flac->albumgain(), -100);
}

TEST(GetTagInfo, MissingFileGivesTheEmptyRecord)
{
    qvtest::ScratchDir dir;
    // Neither the layer nor the front has anything to read here, and the call still returns a
    // record that can be queried.
    const IMusicFileInfo fi = TBassAccess::GetTagInfo(dir.file("missing.ogg"));
    EXPECT_TRUE(fi->title().isEmpty());
    EXPECT_EQ(fi->SampleRate(), -1);
    EXPECT_EQ(fi->PictureCount(), 0);
    // An unknown duration is 0, whereas an unknown sample rate is -1.
    EXPECT_EQ(fi->Duration(), 0);
}
