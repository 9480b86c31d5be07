// A title saved through the front into every RIFF WAVE, RF64 and AIFF fixture gives exactly the
// bytes it gave when this table was recorded: however the save is carried out (in place, one
// pass, several writers), its result must not move by a byte. Each result is also read by
// independent readers.

#include "tags/formats2/OverlayStream.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// Fits the padding the files have or get: the tags are rewritten in place where they can be.
const QString kShortTitle = QStringLiteral("Short title");
// Larger than any padding: every tag chunk grows and the audio moves.
const QString kLongTitle = QStringLiteral("Long ") + QString(6000, u'l');

struct TSavedOutput {
    const char *fixture;
    const char *shortTitleMD5;
    const char *longTitleMD5;
};

const TSavedOutput kOutputs[] = {
    {"front_id3.wav", "bdd1237b1764c5cdf66c24df110d78c8", "b841daeb0f9dcc121aa18748e712805a"},
    {"wav_info_bext.wav", "238dfdf839a454ec5c7cbd5e69c1461a", "504ba697bea3ad15a9f46e82b8e95968"},
    {"wav_info_odd.wav", "25005430164137b857dbbf90052ef407", "01cbea4ef9132c8734ac0c41103330b5"},
    {"wav_id3_upper.wav", "adbe36de9cdc2714199a5270afb3b5b6", "67ac1bd8c06bf9893041f63d3a728705"},
    {"rf64.wav", "252cdf183d7ff2b50f186db2ff4d9319", "477a40960293518620bd7c6e8da28280"},
    {"clip_first_sample.wav", "ffedbbd725cb539e49da914ce891e282", "9a9d6dc9446a769ed69415da38dff449"},
    {"mono.wav", "04e0a1884594dfb595808de4df6ba79f", "00232eeaf7519e006ae3d8ee2d38488d"},
    {"short_192k.wav", "dfc3a6e4e54166f4d699e5f9a4e5869b", "cba8879ed1042da31f066fef356ad3ba"},
    {"silence_gap_16k.wav", "cf25bb2b820c5eab6467410df75d0660", "989ccb0e0c39e887dc4f4430af21b2d1"},
    {"aiff.aiff", "aa87498c856bb3f3bba252bd16b51f98", "e9883aab1316f2b1e9f7f872cf39be24"},
    {"aiff_2_5.aiff", "d99d52955c5e899e98d3adfcb09be01f", "08a3a2858d78af51d507b8972bed3e1f"},
    {"aifc.aifc", "a9d0312a3b3c79a047f1e0c0e6cfc72d", "7bae60b0a21f8dc4fc54897d39677896"},
};

QString ffprobeTitle(const QString &path)
{
    return QString::fromUtf8(qvtest::runProgram(QStringLiteral("ffprobe"),
                                                {QStringLiteral("-v"), QStringLiteral("error"),
                                                 QStringLiteral("-show_entries"), QStringLiteral("format_tags=title"),
                                                 QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path}))
        .trimmed();
}

// The title of the ID3v2 tag in the file's chunk, as mutagen reads it.
QStringList mutagenChunkTitle(const QString &path)
{
    return mutagen(QStringLiteral("import sys, mutagen\nprint(mutagen.File(sys.argv[1]).tags['TIT2'])\n"), path);
}

std::string savedMD5(const QString &path, const QString &title)
{
    TTags tags;
    EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), title);
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    return QCryptographicHash::hash(qvtest::readAll(path), QCryptographicHash::Md5).toHex().toStdString();
}

} // namespace

TEST(ChunkedSaveOutput, ATitleSaveGivesTheRecordedBytesAndReadsBackElsewhere)
{
    for (const TSavedOutput &row : kOutputs) {
        SCOPED_TRACE(row.fixture);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(fx(row.fixture));
        const double duration = ffprobe(path).duration;
        // The long title first, then the short one into the room it left.
        for (const auto &[title, expected] :
             {std::pair{kLongTitle, row.longTitleMD5}, {kShortTitle, row.shortTitleMD5}}) {
            EXPECT_EQ(savedMD5(path, title), expected) << title.left(10).toStdString();
            EXPECT_EQ(ffprobeTitle(path), title);
            EXPECT_NEAR(ffprobe(path).duration, duration, 0.001);
            TTags saved;
            saved.LoadFromFile(path);
            if (saved.ID3v2Tag.Loaded) {
                EXPECT_EQ(mutagenChunkTitle(path), QStringList{title});
            }
        }
    }
}

TEST(ChunkedSaveOutput, ASaveIntoAnEditedCopyReadsTheTagsAndNotTheAudio)
{
    // The front saves a WAVE file's two tags into a copy that keeps its changes in memory: a tag
    // that grows moves the audio behind it without one byte of the audio read, and the copy
    // holds what a save into a plain copy of the whole file gives.
    TMemoryStream cover(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(150000, 'p'));
    for (const char *fixture : {"front_id3.wav", "aiff.aiff"}) {
        SCOPED_TRACE(fixture);
        TTags tags;
        ASSERT_EQ(tags.LoadFromFile(fx(fixture)), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("TITLE"), kLongTitle);
        tags.AddCoverArt(QStringLiteral("Cover"), cover, QStringLiteral("image/jpeg"));
        const QByteArray original = qvtest::readAll(fx(fixture));

        TCountingStream file(original);
        TOverlayStream edited(file);
        ASSERT_EQ(tags.SaveToStream(edited, true, TTagType::ttAutomatic), TAGS_SAVE_OK);
        EXPECT_LT(file.bytesRead, 32768) << "of " << original.size();

        TMemoryStream whole(original);
        ASSERT_EQ(tags.SaveToStream(whole, true, TTagType::ttAutomatic), TAGS_SAVE_OK);
        TMemoryStream written;
        edited.WriteTo(written);
        EXPECT_EQ(written.Bytes(), whole.Bytes());
    }
}
