// The tag front's LoadFromBASS over the audio layer: the tag types FFmpeg's metadata answers,
// on files tagged by encoders, mutagen and kid3-cli.
#include "platform/bass/BassStream.h"
#include "platform/bass/BassTags.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Opens one tagged file per container and loads TTags through a callback that passes each
// requested tag type on to BASS_ChannelGetTags. The table states which type must answer and the
// artist and title to expect. The callback holds the stream by reference, so the stream has to
// stay open during the load. The last part reads the raw ID3v1 block of an MP3.
TEST(TagsFromAudioLayer, EachContainerAnswersWithItsTagType)
{
    const struct {
        const char *file;
        const char16_t *artist;
        const char16_t *title;
        uint32_t answeredType;
    } cases[] = {
        {"tagged.ogg", u"Encoder Artist", u"Encoder Title", qvbass::BASS_TAG_OGG},
        {"tagged.flac", u"Encoder Artist", u"Encoder Title", qvbass::BASS_TAG_OGG},
        {"tagged.m4a", u"Encoder Artist", u"Encoder Title", qvbass::BASS_TAG_MP4},
        {"wma_picture.wma", u"WMA Artist", u"WMA Title", qvbass::BASS_TAG_WMA},
        {"ape_two_values.mpc", u"First Artist", u"Ape Title", qvbass::BASS_TAG_APE},
        {"wav_info_odd.wav", u"Odd Artist", u"Title1", qvbass::BASS_TAG_RIFF_INFO},
        {"front_merge.mp3", u"A", u"Title B", qvbass::BASS_TAG_ID3V2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto stream = qvbass::BassStream::createFile(qvtest::fixture(QString::fromLatin1(c.file)));
        ASSERT_TRUE(stream);
        // Asked directly before the load, so a type the audio layer doesn't answer can be told
        // from a tag that was read wrongly.
        EXPECT_TRUE(qvbass::BASS_ChannelGetTags(*stream, c.answeredType));
        TTags tags;
        ASSERT_EQ(tags.LoadFromBASS([&](uint32_t type) { return qvbass::BASS_ChannelGetTags(*stream, type); }), 0);
        EXPECT_TRUE(tags.Loaded);
        // Only the beginning is compared, so further artists behind the first don't matter; the
        // title must match in full.
        EXPECT_TRUE(tags.GetTag(QStringLiteral("ARTIST")).startsWith(QStringView(c.artist)))
            << tags.GetTag(QStringLiteral("ARTIST")).toStdString();
        EXPECT_EQ(tags.GetTag(QStringLiteral("TITLE")), QStringView(c.title));
    }
    // The MP3 with both ID3 blocks: ID3v1 as it lies at the end of the file.
    const auto mp3 = qvbass::BassStream::createFile(qvtest::fixture(QStringLiteral("front_merge.mp3")));
    ASSERT_TRUE(mp3);
    const auto v1 = qvbass::BASS_ChannelGetTags(*mp3, qvbass::BASS_TAG_ID3);
    ASSERT_TRUE(v1);
    // An ID3v1 tag has a fixed size of 128 bytes.
    EXPECT_EQ(v1->size(), 128);
    EXPECT_FALSE(qvbass::BASS_ChannelGetTags(*mp3, qvbass::BASS_TAG_OGG));
}
