// Pictures written into real files of several formats through the tag front, read back by
// mutagen, with the decoded audio compared before and after.

#include "core/ResStrings.h"
#include "operations/uCoverArtFiles.h"
#include "operations/uTagUtil.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFile.h"
#include "tests/support/UnwritableFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Reads image files into picture records, then writes, replaces and removes those records in
// copies of audio fixtures. The helpers supply the loaded pictures and the expected MD5 digests,
// and each test that writes works on a copy in a scratch folder, so the fixtures stay unchanged.
// Results are judged by what mutagen lists in the file rather than by the code that wrote it.
// Where the sound is compared, its decoded digest is taken before the first write.
QString md5Of(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(qvtest::readAll(path), QCryptographicHash::Md5).toHex());
}

QString jpeg()
{
    return qvtest::fixture(QStringLiteral("cover.jpg"));
}

QString png()
{
    return qvtest::fixture(QStringLiteral("cover_big.png"));
}

// A read error only marks the test as failed here and the list is still returned, so a caller that
// indexes into it relies on both fixtures having loaded.
TCoverArtList readPictures(const QStringList &files)
{
    QString error;
    TCoverArtList pictures = ReadPictureFiles(files, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return pictures;
}

const char *const Formats[] = {"mp3_128.mp3", "tagged.flac", "vorbis.ogg", "tagged.m4a"};

} // namespace

// The first picture is expected as the front cover and the second as "other", each described by
// its file name without the extension: cover_big.png gives "cover_big".
TEST(CoverArtFiles, PictureFilesBecomeAFrontCoverAndOthersNamedAfterTheirFiles)
{
    const TCoverArtList pictures = readPictures({jpeg(), png()});
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0]->Description, QStringLiteral("cover"));
    EXPECT_EQ(pictures[0]->Name, QStringLiteral("cover"));
    EXPECT_EQ(pictures[0]->CoverType, FrontCoverType);
    EXPECT_EQ(pictures[0]->MIMEType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(pictures[1]->Description, QStringLiteral("cover_big"));
    EXPECT_EQ(pictures[1]->CoverType, OtherPictureType);
    EXPECT_EQ(pictures[1]->MIMEType, QStringLiteral("image/png"));
    // The digest is the hex MD5 of the untouched image bytes, which is what lets it be compared
    // with files and with mutagen's listing.
    EXPECT_EQ(PictureDigest(*pictures[1]), md5Of(png()));

    QString error;
    // One unreadable path empties the whole result, although the JPEG before it can be read, and
    // the error names that path.
    EXPECT_TRUE(ReadPictureFiles({jpeg(), QStringLiteral("/nonexistent/x.jpg")}, error).empty());
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/x.jpg")));
}

TEST(CoverArtFiles, PictureTypeTextsFallBackToOther)
{
    const auto text = [](const char *key) { return TResourceManager::LoadString(QString::fromLatin1(key)); };
    // Type 20 is the highest with a text of its own; 21 and -1 lie one step outside either end and
    // must not fail the lookup.
    EXPECT_EQ(PictureTypeToText(3), text("MSG_PICTURE_COVER_FRONT"));
    EXPECT_EQ(PictureTypeToText(20), text("MSG_PICTURE_PUBLISHER_STUDIO_LOGOTYPE"));
    EXPECT_EQ(PictureTypeToText(21), text("MSG_PICTURE_OTHER"));
    EXPECT_EQ(PictureTypeToText(-1), text("MSG_PICTURE_OTHER"));
}

TEST(CoverArtFiles, AddedPicturesReadBackByteIdenticalAndTheAudioStaysTheSame)
{
    qvtest::ScratchDir dir;
    const TCoverArtList pictures = readPictures({jpeg(), png()});
    for (const char *format : Formats) {
        SCOPED_TRACE(format);
        const QString file = dir.copyIn(qvtest::fixture(QString::fromLatin1(format)));
        const QStringList before = qvtest::mutagenPictures(file);
        const QString audio = qvtest::decodedAudioDigest(file);
        // Two failed decodes would give equal empty digests, so an empty one must stop the test
        // before the comparisons below.
        ASSERT_FALSE(audio.isEmpty());

        const TPictureWrite added = AddCoverArts(file, pictures);
        ASSERT_TRUE(added.written) << added.error.toStdString();
        // The count covers the whole file, not just the additions: a file that held one picture
        // must report three.
        EXPECT_EQ(added.pictureCount, before.size() + 2);
        const QStringList after = qvtest::mutagenPictures(file);
        ASSERT_EQ(after.size(), before.size() + 2);
        // New pictures follow the old ones, so the first added one sits at index before.size().
        // The tab-separated fields are type, MIME type, description and MD5.
        const QStringList jpegLine = after[before.size()].split(QLatin1Char('\t'));
        const QStringList pngLine = after[before.size() + 1].split(QLatin1Char('\t'));
        EXPECT_EQ(jpegLine[3], md5Of(jpeg()));
        EXPECT_EQ(pngLine[3], md5Of(png()));
        // A dash in the first field means there is no type, MIME type or description to compare,
        // which leaves the digest as the only check.
        if (jpegLine[0] != QStringLiteral("-")) {
            EXPECT_EQ(jpegLine.mid(0, 3), (QStringList{"3", "image/jpeg", "cover"}));
            EXPECT_EQ(pngLine.mid(0, 3), (QStringList{"0", "image/png", "cover_big"}));
        }
        EXPECT_EQ(qvtest::decodedAudioDigest(file), audio);

        // The whole list written back in another order replaces the file's pictures.
        TCoverArtList reordered;
        // Copies go into the new list, so the loaded pictures remain usable for the next format in
        // the loop.
        reordered.push_back(CopyCoverArt(*pictures[1]));
        reordered.push_back(CopyCoverArt(*pictures[0]));
        ASSERT_TRUE(WriteCoverArts(file, reordered).written);
        const QStringList rewritten = qvtest::mutagenPictures(file);
        ASSERT_EQ(rewritten.size(), 2);
        EXPECT_TRUE(rewritten[0].endsWith(md5Of(png())));
        EXPECT_TRUE(rewritten[1].endsWith(md5Of(jpeg())));
        EXPECT_EQ(qvtest::decodedAudioDigest(file), audio);
    }
}

TEST(CoverArtFiles, RemovingByDigestTakesEveryIdenticalPictureAndLeavesOtherFilesAlone)
{
    qvtest::ScratchDir dir;
    const TCoverArtList pictures = readPictures({jpeg(), png()});
    // The two identical pictures are kept apart by the PNG, so removal has to go on past its first
    // match: 3 pictures minus 2 leaves 1.
    TCoverArtList twiceJpeg;
    twiceJpeg.push_back(CopyCoverArt(*pictures[0]));
    twiceJpeg.push_back(CopyCoverArt(*pictures[1]));
    twiceJpeg.push_back(CopyCoverArt(*pictures[0]));
    const QString both = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("both.mp3"));
    // An ID3v2 tag with nothing left in it cannot be written: the artist keeps it alive.
    ASSERT_TRUE(
        TTagUtil::WriteTags(both, [](TTags &t) { t.SetTag(QStringLiteral("ARTIST"), QStringLiteral("A")); }).isEmpty());
    ASSERT_TRUE(WriteCoverArts(both, twiceJpeg).written);
    const QString pngOnly = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("png.mp3"));
    TCoverArtList onlyPng;
    onlyPng.push_back(CopyCoverArt(*pictures[1]));
    ASSERT_TRUE(WriteCoverArts(pngOnly, onlyPng).written);
    // The bytes are kept to show later that a removal without a match does not rewrite the file at
    // all.
    const QByteArray pngOnlyBytes = qvtest::readAll(pngOnly);

    const QString digest = PictureDigest(*pictures[0]);
    const TPictureWrite removed = RemoveCoverArtsByDigest(both, digest);
    EXPECT_TRUE(removed.written);
    EXPECT_EQ(removed.pictureCount, 1);
    const QStringList left = qvtest::mutagenPictures(both);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].endsWith(md5Of(png())));

    // The last picture goes as well.
    const TPictureWrite last = RemoveCoverArtsByDigest(both, PictureDigest(*pictures[1]));
    EXPECT_TRUE(last.written) << last.error.toStdString();
    EXPECT_EQ(last.pictureCount, 0);
    EXPECT_TRUE(qvtest::mutagenPictures(both).isEmpty());

    // No match is not an error: nothing is written, the error stays empty and the count still
    // tells how many pictures the file holds.
    const TPictureWrite untouched = RemoveCoverArtsByDigest(pngOnly, digest);
    EXPECT_FALSE(untouched.written);
    EXPECT_TRUE(untouched.error.isEmpty());
    EXPECT_EQ(untouched.pictureCount, 1);
    EXPECT_EQ(qvtest::readAll(pngOnly), pngOnlyBytes);
}

TEST(CoverArtFiles, AFileThatCannotBeWrittenStaysAsItWasAndSaysWhy)
{
    qvtest::ScratchDir dir;
    const QString file = dir.copyIn(qvtest::fixture(QStringLiteral("tagged.flac")));
    const QByteArray bytes = qvtest::readAll(file);
    {
        // The folder is locked along with the file, because a writable folder would still let a
        // writer put a new file in the old one's place. Both guards end with this block, before
        // the file is read again.
        qvtest::UnwritableFile locked(file);
        qvtest::UnwritableFolder lockedFolder(dir.path());
        if (!locked.active() || !lockedFolder.active())
            GTEST_SKIP() << "no way to make a file unwritable here";
        const TPictureWrite result = WriteCoverArts(file, readPictures({png()}));
        EXPECT_FALSE(result.written);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(qvtest::readAll(file), bytes);
    // A missing target has to be reported through the error text as well, even when the list of
    // pictures is empty.
    EXPECT_FALSE(WriteCoverArts(dir.file(QStringLiteral("missing.mp3")), {}).error.isEmpty());
}
