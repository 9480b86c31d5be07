/*
 * Checks how an audio format is recognised from content and which tag types a file name's
 * extension selects. Fixtures go through detection by path, while id3v2Header and detectBytes
 * build small streams in memory, where a signature or frame sync can sit at an exact offset behind
 * a leading tag. The extension table needs no files, as it works on names alone. The two answers
 * are independent: the WMA fixture is Unknown by content, yet its extension gives the WMA tag.
 */
#include "tags/formats2/AudioFileType.h"
#include "tests/tags2/Tags2Support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The size is stored in four bytes of 7 bits each, highest first, and leaves out the 10 header
// bytes. A body of 200 gives 00 00 01 48, as 1 * 128 + 72 = 200.
QByteArray id3v2Header(uint32_t bodySize)
{
    QByteArray h("ID3\x03\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        h.append(char((bodySize >> shift) & 0x7F));
    return h;
}

int detectBytes(const QByteArray &bytes)
{
    TMemoryStream stream(bytes);
    // Starting at the end proves that detection goes to the start by itself.
    stream.SetPosition(stream.Size());
    return DetectAudioFileTypeFromStream(stream);
}

TEST(AudioFileType, OneFixturePerType)
{
    const std::pair<const char *, int> cases[] = {
        {"flac_16.flac", AudioFileType::Flac},
        {"oggflac.oga", AudioFileType::OggFlac},
        {"mp3_128.mp3", AudioFileType::MPEG},
        {"front_merge.mp3", AudioFileType::MPEG},
        {"aac.m4a", AudioFileType::MP4},
        {"alac.m4a", AudioFileType::MP4},
        {"opus.opus", AudioFileType::OggOpus},
        {"vorbis.ogg", AudioFileType::OggVorbis},
        {"theora.ogv", AudioFileType::OggTheora},
        {"wav_16.wav", AudioFileType::RIFFWave},
        {"rf64.wav", AudioFileType::RF64},
        {"aiff.aiff", AudioFileType::AIFF},
        {"aifc.aifc", AudioFileType::AIFC},
        {"dsd.dff", AudioFileType::DSDIFF},
        {"dsd_id3_first.dff", AudioFileType::DSDIFF},
        {"dsd.dsf", AudioFileType::DSF},
        {"musepack.mpc", AudioFileType::Musepack},
        {"wavpack.wv", AudioFileType::WavPack},
        {"wavpack_hybrid.wv", AudioFileType::WavPack},
        {"wma.wma", AudioFileType::Unknown},
        {"garbage.mp3", AudioFileType::Unknown},
        {"theora_only.ogv", AudioFileType::OggTheora}, // its comments on the second page
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(DetectAudioFileType(qvtest::fixture(QString::fromLatin1(name))), code) << name;
    EXPECT_EQ(DetectAudioFileType(qvtest::fixture(QStringLiteral("no such file.mp3"))), 0);
}

TEST(AudioFileType, SignaturesBehindALeadingID3v2Tag)
{
    const QByteArray tag = id3v2Header(20) + QByteArray(20, '\0');
    EXPECT_EQ(detectBytes(tag + "fLaC" + QByteArray(40, '\0')), AudioFileType::Flac);
    EXPECT_EQ(detectBytes(tag + "MAC " + QByteArray(40, '\0')), AudioFileType::MonkeysAudio);
    EXPECT_EQ(detectBytes(tag + "MP+\x07" + QByteArray(40, '\0')), AudioFileType::Musepack);
    EXPECT_EQ(detectBytes(tag + "OFR " + QByteArray(40, '\0')), AudioFileType::OptimFROG);
    // These two have no leading tag. FRM8 alone does not decide: the four letters at offset 12
    // must be "DSD ".
    EXPECT_EQ(detectBytes("FRM8" + QByteArray(8, '\0') + "DSD " + QByteArray(40, '\0')), AudioFileType::DSDIFF);
    EXPECT_EQ(detectBytes("FRM8" + QByteArray(8, '\0') + "XYZ " + QByteArray(40, '\0')), AudioFileType::Unknown);
    EXPECT_EQ(detectBytes("OggS" + QByteArray(25, '\0') + "FLAC" + QByteArray(40, '\0')), AudioFileType::OggFlac);
    EXPECT_EQ(detectBytes(QByteArray()), AudioFileType::Unknown);
}

TEST(AudioFileType, FrameSyncSearchIsBounded)
{
    const QByteArray tag = id3v2Header(10) + QByteArray(10, '\0');
    const QByteArray sync("\xFF\xFB\x90\x00", 4);
    // A 0xFF followed by a byte that is no sync takes one step for both bytes.
    const QByteArray falseStart("\xFF\x00", 2);
    // The tag is skipped first, then the search may take 1024 steps before it must meet the sync.
    // The limit counts steps and not bytes: 1024 false starts cover 2048 bytes and still pass.
    EXPECT_EQ(detectBytes(tag + QByteArray(1024, 'x') + sync), AudioFileType::MPEG);
    EXPECT_EQ(detectBytes(tag + QByteArray(1025, 'x') + sync), AudioFileType::Unknown);
    EXPECT_EQ(detectBytes(tag + falseStart.repeated(1024) + sync), AudioFileType::MPEG);
    EXPECT_EQ(detectBytes(tag + falseStart.repeated(1025) + sync), AudioFileType::Unknown);

    TMemoryStream stream(tag + "abc" + sync);
    ASSERT_EQ(DetectAudioFileTypeFromStream(stream), AudioFileType::MPEG);
    // The tag has 20 bytes, so the position must be 23.
    EXPECT_EQ(stream.Position(), tag.size() + 3) << "left on the frame sync";
}

TEST(AudioFileType, TagTypesByExtension)
{
    const auto bit = TagTypeBit;
    const std::pair<const char *, TTagTypes> cases[] = {
        {"/m/a.mp3", bit(TTagType::ttID3v2)},
        {"/m/a.Mp3", bit(TTagType::ttID3v2)},
        {"/m/a.oga", bit(TTagType::ttFlac)},
        {"/m/a.opus", bit(TTagType::ttOpusVorbis)},
        {"/m/a.wav", TTagTypes(bit(TTagType::ttID3v2) | bit(TTagType::ttWAV))},
        {"/m/a.m4b", bit(TTagType::ttMP4)},
        {"/m/a.wv", bit(TTagType::ttAPEv2)},
        {"/m/a.WMA", bit(TTagType::ttWMA)},
        {"/m/a.dff", bit(TTagType::ttID3v2)},
        {"/m/noextension", bit(TTagType::ttAPEv2)},
        {"/m.mp3/noextension", bit(TTagType::ttAPEv2)},
        {"/m/a.xyz", bit(TTagType::ttAPEv2)},
    };
    // Letter case does not matter, a dot in a folder name is no extension, and unknown or missing
    // extensions fall back to APEv2.
    for (const auto &[name, types] : cases)
        EXPECT_EQ(TagTypesByExtension(QString::fromLatin1(name)), types) << name;
    // Pins the number itself, so that a reordered enum shows up here.
    EXPECT_EQ(bit(TTagType::ttWAV), 256);
}

} // namespace
