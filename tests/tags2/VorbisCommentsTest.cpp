/*
 * Checks the builders and readers of Vorbis comment lists and picture blocks against each other
 * and against mutagen, an independent parser. The comment tests build a list in memory, write it
 * to a scratch file for a Python script, and compare the printed lines with what our reader
 * returns. Others feed the reader a stream that grows only on request, or a list longer than the
 * field cap. The picture test also checks that a body can be matched to its fields and image.
 */
#include "tags/formats1/TagLimits.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/PictureBlock.h"
#include "tags/formats2/VorbisComments.h"
#include "tests/tags2/Tags2Support.h"

#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The comments as mutagen's own parser reads a bare list (no framing bit): vendor, then
// "name=value" lines.
QStringList mutagenList(const QByteArray &list)
{
    qvtest::ScratchDir dir;
    return mutagen(QStringLiteral("import sys\n"
                                  "from mutagen._vorbis import VComment\n"
                                  "c = VComment(open(sys.argv[1], 'rb').read(), framing=False)\n"
                                  "print(c.vendor)\n"
                                  "for k, v in c: print(k + '=' + v)\n"),
                   writeFile(dir.file("list"), list));
}

// Gives our parsed list the same shape as the script's output, vendor first, so both can be
// compared with similar literals. A value with a line break stays one entry here, while mutagen's
// printed output splits it in two.
QStringList itemTexts(const TVorbisCommentList &list)
{
    QStringList out{list.Vendor};
    for (const auto &item : list.Items)
        out.append(item.Name + u'=' + QString::fromUtf8(item.Value));
    return out;
}

} // namespace

TEST(VorbisComments, BuiltListsReadBackByMutagenAndOurParser)
{
    // The items cover multi-byte UTF-8, an empty value, a line break inside a value, and names in
    // mixed case, which shows whether upper-casing took place.
    const std::vector<TVorbisCommentItem> items = {
        {"artist", "Ünïcode ✓"}, {"Title", ""}, {"DESCRIPTION", "two\nlines"}};
    const QByteArray upper = BuildVorbisComments(QStringLiteral("vendor ä"), items, true);
    EXPECT_EQ(mutagenList(upper), QStringList({"vendor ä", "ARTIST=Ünïcode ✓", "TITLE=", "DESCRIPTION=two", "lines"}));

    const TVorbisCommentList read = ReadVorbisComments(upper);
    EXPECT_TRUE(read.Complete);
    EXPECT_EQ(read.DeclaredCount, 3u);
    EXPECT_EQ(itemTexts(read), QStringList({"vendor ä", "ARTIST=Ünïcode ✓", "TITLE=", "DESCRIPTION=two\nlines"}));

    // Names as given when not upper-cased; an empty vendor stays empty (each writer sets its default).
    const QByteArray asGiven = BuildVorbisComments(QString(), items, false);
    EXPECT_EQ(asGiven.left(8), le32(0) + le32(3));
    // The length counts UTF-8 bytes, not characters: 7 for "artist=" plus 13 for the value make
    // 20. Only the first 13 bytes of the text are compared, which are the name with its sign and 6
    // bytes of the value.
    EXPECT_EQ(asGiven.mid(8, 4 + 13), le32(20) + QByteArray("artist=") + QByteArray("Ünïcode ✓").left(6));
    EXPECT_EQ(BuildVorbisComments("v", {}, true), le32(1) + "v" + le32(0));
}

TEST(VorbisComments, StreamedListAsksForEachLengthBeforeReadingIt)
{
    // An Ogg packet grows page by page: the parser never reads bytes it has not asked for.
    const QByteArray whole = vorbisComments("vendor", {"A=1", "LONG=" + QByteArray(300, 'x')});
    TMemoryStream packet;
    std::vector<uint64_t> asked;
    const TVorbisCommentList list = ReadVorbisComments(packet, [&](uint64_t count) {
        asked.push_back(count);
        // Bytes still lacking for this request: with 4 bytes held, the position at 4 and 6 asked
        // for, 4 + 6 - 4 = 6 are appended.
        const int64_t missing = packet.Position() + int64_t(count) - packet.Size();
        if (missing > 0) {
            // Appending moves the stream's position to the end, so the reader's place is kept and
            // put back; otherwise it would read past the new bytes.
            const int64_t at = packet.Position();
            packet.SetPosition(packet.Size());
            packet.WriteBytes(whole.mid(packet.Size(), missing));
            packet.SetPosition(at);
        }
        return packet.Size() - packet.Position() >= int64_t(count);
    });
    EXPECT_TRUE(list.Complete);
    // Vendor length, vendor, item count, then a length and a text for each item; the last text is
    // 5 + 300 = 305 bytes.
    EXPECT_EQ(asked, std::vector<uint64_t>({4, 6, 4, 4, 3, 4, 305}));
    EXPECT_EQ(packet.Position(), whole.size());
    EXPECT_EQ(list.Items.size(), 2u);
}

TEST(VorbisComments, PictureBodyRoundTripAndMutagen)
{
    TPictureBlock fields;
    fields.PictureType = 3;
    fields.MIMEType = "image/png";
    fields.Description = QStringLiteral("Front ✓");
    fields.Width = 640;
    fields.Height = 480;
    fields.ColorDepth = 24;
    fields.NoOfColors = 0;
    // The explicit size keeps all 14 bytes: 8 of signature and 6 of "pixels".
    const QByteArray picture("\x89PNG\r\n\x1A\npixels", 14);
    const QByteArray body = BuildPictureBlock(fields, &picture);

    const TPictureBlock read = ReadPictureBlock(body);
    EXPECT_EQ(read.PictureType, 3u);
    EXPECT_EQ(read.MIMEType, QByteArray("image/png"));
    EXPECT_EQ(read.Description, fields.Description);
    EXPECT_EQ(read.Width, 640u);
    EXPECT_EQ(read.Height, 480u);
    EXPECT_EQ(read.ColorDepth, 24u);
    EXPECT_EQ(body.mid(read.DataOffset, read.DataSize), picture);
    EXPECT_EQ(read.DataOffset + read.DataSize, body.size());

    qvtest::ScratchDir dir;
    EXPECT_EQ(
        mutagen(QStringLiteral(
                    "import sys, hashlib\n"
                    "from mutagen.flac import Picture\n"
                    "p = Picture(open(sys.argv[1], 'rb').read())\n"
                    "print(p.type, p.mime, p.desc, p.width, p.height, p.depth, hashlib.md5(p.data).hexdigest())\n"),
                writeFile(dir.file("picture"), body)),
        QStringList({"3 image/png Front ✓ 640 480 24 " + md5(picture)}));

    // Without a picture the body ends after the number of colours; reading it then fails.
    const QByteArray bare = BuildPictureBlock(fields, nullptr);
    // Seven 32-bit numbers, 9 bytes of MIME type and 9 of description give 46; the picture's
    // length field is left out too.
    EXPECT_EQ(bare.size(), 7 * 4 + 9 + QStringLiteral("Front ✓").toUtf8().size());
    EXPECT_THROW(ReadPictureBlock(bare), ETagFormatError);

    // A body is told to be of its fields and picture without being built again.
    EXPECT_TRUE(IsPictureBlockOf(body, fields, &picture));
    EXPECT_TRUE(IsPictureBlockOf(bare, fields, nullptr));
    QByteArray otherPicture = picture;
    // Changes the last byte only, so the sizes still agree and just a comparison of the content
    // can tell the pictures apart.
    otherPicture[13] = 'Z';
    TPictureBlock otherFields = fields;
    otherFields.Height = 481;
    EXPECT_FALSE(IsPictureBlockOf(body, fields, &otherPicture));
    EXPECT_FALSE(IsPictureBlockOf(body, otherFields, &picture));
    EXPECT_FALSE(IsPictureBlockOf(body, fields, nullptr));
    EXPECT_FALSE(IsPictureBlockOf(bare, fields, &picture));
    // A prefix of the real picture: every byte it has matches, so the length must be compared as
    // well.
    const QByteArray shorter = picture.chopped(1);
    EXPECT_FALSE(IsPictureBlockOf(body, fields, &shorter));
}

// Countless tiny fields stop at the cap, and the list says it is not complete.
TEST(VorbisComments, FieldsStopAtTheCap)
{
    // A list of exactly the cap is still complete; five more fields yield the same number of items
    // but an incomplete list.
    for (const int count : {kMaxTagFields, kMaxTagFields + 5}) {
        QByteArray body;
        PutU32LE(body, 6);
        body += "vendor";
        PutU32LE(body, uint32_t(count));
        for (int i = 0; i < count; ++i) {
            PutU32LE(body, 3);
            body += "A=1";
        }
        const TVorbisCommentList list = ReadVorbisComments(body);
        EXPECT_EQ(list.Items.size(), size_t(kMaxTagFields)) << count;
        EXPECT_EQ(list.Complete, count == kMaxTagFields) << count;
    }
}
