// Saves of damaged files found by fuzzing the tag front by file name: a save that reports
// failure leaves the file byte for byte as it was; one that reports success reads back what
// was set.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

struct TDamagedFile {
    const char *label;
    const char *extension;
    int titleLength;
    const char *base64;
};

const TDamagedFile kDamagedFiles[] = {
    // A cut-off WAVE header with a chunk named "id3;" behind the audio, named as Ogg FLAC.
    {"damaged WAVE named .oga", "oga", 11,
     "SUZGKAAAAFdBVkVEU0QgEAAAAAEAAQBAHwAAgD4AAAIAEABkYXRhBAAAAAAAAABpZDM7IAAAAIBJRDMDAAAAAAAeVElUMgAAAAQAAABP"},
    // A cut-off DSDIFF header whose ID3 chunk claims a size far past the end, named as WAVE.
    {"damaged DSDIFF named .wav", "wav", 9,
     "Uk04AAAAAAAAAEhEU0QgRlZFUgAAAAAAAAAEAQUAAElEMyD/////////2ElEMwMAAAAAAB5USVQyAAAABAAAAE9sZAAAAAAAAAAAAAAAAAAAAAA="},
    // A RIFF WAVE without a format chunk: the tags are written and must read back.
    {"WAVE without a format chunk", "wav", 11,
     "UklGRigAAABXQVZFRFNEIBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQQAAAAAAAAAaWQzOyAAAACASUQzAwAAAAAAHlRJVDIAAAAEAAAATw=="},
};

TEST(TagsSaveDamagedFiles, AFailedSaveLeavesTheFileAndASavedOneReadsBack)
{
    qvtest::ScratchDir dir;
    for (const TDamagedFile &damaged : kDamagedFiles) {
        SCOPED_TRACE(damaged.label);
        const QString path = dir.path() + QStringLiteral("/damaged.") + QString::fromLatin1(damaged.extension);
        const QByteArray original = QByteArray::fromBase64(damaged.base64);
        writeAll(path, original);
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("fuzz artist"));
        const QString title(damaged.titleLength, u't');
        tags.SetTag(QStringLiteral("TITLE"), title);
        if (tags.SaveToFile(path, TTagType::ttAutomatic) != TAGS_SAVE_OK) {
            EXPECT_TRUE(qvtest::readAll(path) == original) << "reported as failed, yet the file changed";
            continue;
        }
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"fuzz artist");
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), title);
    }
}

} // namespace
