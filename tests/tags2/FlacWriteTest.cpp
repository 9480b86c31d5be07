/*
 * Checks that saving a TFlacTag changes the metadata and leaves the audio alone. Most tests copy a
 * fixture into a scratch folder, let edit() load, change and save it, and then judge the file by
 * reloading it and by running metaflac, mutagen and flac on it. A save either works in place, with
 * the padding taking up the difference, or writes the file anew with fresh padding, and both ways
 * are tested for native and Ogg FLAC. The failure tests set up a fault around edit() and must undo
 * it afterwards, because some faults outlive the tag.
 */
#include "platform/files/FileStream.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/OggPageStream.h"
#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags2/Tags2Support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tags2test;

namespace {

// Metadata blocks as metaflac lists them: "TYPE length" each, in file order.
QStringList metaflacBlocks(const QString &path)
{
    // Each block is listed as a "METADATA block #" line followed by its type and length lines. For
    // "type: 6 (PICTURE)" and "length: 2022" the entry becomes "PICTURE 2022".
    const QString out =
        QString::fromUtf8(qvtest::runProgram(QStringLiteral("metaflac"), {QStringLiteral("--list"), path}));
    QStringList blocks;
    // Only the first type line after a block heading counts. A picture block prints a second one
    // for its picture type, which would otherwise add a block that does not exist.
    bool typeSeen = true;
    for (const QString &line : out.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("METADATA block #"))) {
            typeSeen = false;
        } else if (!typeSeen && trimmed.startsWith(QLatin1String("type:"))) {
            // Takes the text after the first opening bracket, then cuts it at the closing one.
            blocks.append(trimmed.section(u'(', 1).section(u')', 0, 0));
            // An entry gains a space together with its length, so the test for a space below keeps
            // later length lines from being appended too.
            typeSeen = true;
        } else if (trimmed.startsWith(QLatin1String("length:")) && !blocks.isEmpty() && !blocks.last().contains(u' ')) {
            blocks.last() += u' ' + trimmed.section(u' ', 1);
        }
    }
    return blocks;
}

// metaflac turns text it cannot show in the caller's locale into '?', and a minimal system starts
// with no locale at all: ask for the stored bytes as they are.
QStringList metaflacTags(const QString &path)
{
    const QString out = QString::fromUtf8(qvtest::runProgram(
        QStringLiteral("metaflac"), {QStringLiteral("--no-utf8-convert"), QStringLiteral("--export-tags-to=-"), path}));
    // One entry per output line, not per comment: a text with a line break in it spreads over
    // several entries. Callers that have such texts should look only at the entries before them.
    return out.split(u'\n', Qt::SkipEmptyParts);
}

QString metaflacVendor(const QString &path)
{
    // The output ends with a line break, which has to go before the text can equal VendorString.
    return QString::fromUtf8(
               qvtest::runProgram(QStringLiteral("metaflac"), {QStringLiteral("--show-vendor-tag"), path}))
        .trimmed();
}

// The decoded samples (native or Ogg FLAC, a leading ID3v2 tag skipped), as an MD5.
QString decodedAudio(const QString &path)
{
    // Raw output has no header, so the hash depends on the samples alone and stays equal when
    // tags, padding or block order change. Without a header the byte order and sign have to be
    // given, which also keeps the hash the same on different machines.
    return md5(qvtest::runProgram(QStringLiteral("flac"),
                                  {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("-s"),
                                   QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                                   QStringLiteral("--sign=signed"), path}));
}

bool flacTestPasses(const QString &path)
{
    // Starts as a failure, so the check does not pass if no exit code is stored.
    int code = -1;
    qvtest::runProgram(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path}, &code);
    return code == 0;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system files are included so that a temporary file with a leading dot is also
    // noticed as a leftover.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Loads a file, lets change prepare the tag, saves it; the save's result.
int edit(const QString &path, const std::function<void(TFlacTag &)> &change)
{
    // A file with nothing but STREAMINFO is accepted too, since comments can be added to it. A
    // failed load comes back negated, to keep it apart from the result of a save.
    TFlacTag tag;
    const int loaded = tag.LoadFromFile(path);
    if (loaded != FLAC_RESULT_OK && loaded != FLAC_RESULT_ONLY_STREAMINFO)
        return -loaded;
    // Set before change runs, so that change can still choose another size. Rewrites therefore end
    // in "PADDING 4096" in the expected block lists.
    tag.PaddingSizeToWrite = 4096;
    change(tag);
    return tag.SaveToFile(path);
}

void setText(TFlacTag &tag, const QString &name, const QString &text)
{
    tag.SetTextFrameText(name, text);
}

int addPicture(TFlacTag &tag, uint32_t type, const QString &description, const QByteArray &data)
{
    // First adds an empty picture block, then fills it through the index it got. Width, height and
    // colour depth are fixed values and are not taken from data, so the bytes need not be a real
    // image.
    const int index = tag.AddMetaDataCoverArt(nullptr, 0);
    TFlacTagCoverArtInfo info;
    info.PictureType = type;
    info.MIMEType = QStringLiteral("image/jpeg");
    info.Description = description;
    info.Width = 64;
    info.Height = 48;
    info.ColorDepth = 24;
    TMemoryStream picture(data);
    tag.SetCoverArt(index, &picture, info);
    return index;
}

// Root may write anything: without the override, permissions hold for the test as for a user.
class WithoutFileAccessOverride {
public:
    // Takes the overrides out of the effective set for the lifetime of the object. The permitted
    // set is left as it was, and that is what allows the destructor to put them back. For an
    // ordinary user the bits are already clear and nothing changes.
    WithoutFileAccessOverride()
    {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        // The three capabilities have numbers below 32, so they sit in the first of the two
        // structures; version 3 splits its 64 bits over both.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER);
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileAccessOverride() { syscall(SYS_capset, &header_, saved_); }
    // A copy would restore the saved state a second time, possibly while the first object is still
    // meant to hold it back.
    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;

private:
    // Process id 0 means the calling thread, so file access from other threads is not affected.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// The pages of an Ogg file: every page's number in order and whether all checksums hold.
struct TOggPages {
    std::vector<uint32_t> numbers;
    bool checksumsValid = true;
};

TOggPages oggPagesOf(const QByteArray &bytes)
{
    TOggPages pages;
    TMemoryStream s(bytes);
    QByteArray page;
    while (ReadWholePage(s, page)) {
        TOggHeader h;
        h.Decode(reinterpret_cast<const uint8_t *>(page.constData()), int(page.size()));
        pages.numbers.push_back(h.PageNumber);
        // The checksum is recomputed on a copy. If the stored one was right, the copy stays equal
        // to the page; one wrong page makes the flag false for good.
        QByteArray again = page;
        UpdatePageChecksum(again);
        pages.checksumsValid = pages.checksumsValid && again == page;
    }
    return pages;
}

// 3004 bytes: a JPEG start and filler. In a picture block with the type image/jpeg and the
// description "Leaflet" it gives 4 + 4 + 10 + 4 + 7 + 16 + 4 + 3004 = 3053 bytes, the length
// expected in the rewrite test.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'j');

} // namespace

TEST(FlacWrite, ChangeThatFitsThePaddingIsWrittenInPlace)
{
    for (const char *fixture : {"write_padded.flac", "write_id3.flac"}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(fixture));
        const QString audio = decodedAudio(path);
        const QByteArray original = qvtest::readAll(path);
        // Keeps the offsets of the untouched file. They are used below to cut both the old and the
        // new bytes, which works only because an in-place save moves nothing.
        TFlacTag before;
        ASSERT_EQ(before.LoadFromFile(path), FLAC_RESULT_OK);
        // An old time stamp, kept when asked.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            // The inner scope closes the file before the save, so this handle cannot touch the
            // time stamp later. A whole number of seconds avoids differences in how finely a file
            // system stores times.
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(old, QFileDevice::FileModificationTime);
        }

        ASSERT_EQ(edit(path,
                       [](TFlacTag &tag) {
                           tag.PreserveFileDateTime = true;
                           // Lengths in the file count UTF-8 bytes, not characters: this text has
                           // 8 characters but takes 11 bytes, as Ä needs two and the tick three.
                           setText(tag, "artist", QStringLiteral("Ärtist ✓"));
                           setText(tag, "Title", QStringLiteral("Line one\r\nline two"));
                       }),
                  FLAC_RESULT_OK)
            << fixture;

        const QByteArray saved = qvtest::readAll(path);
        EXPECT_EQ(saved.size(), original.size()) << fixture;
        EXPECT_EQ(saved.mid(int(before.AudioOffset)), original.mid(int(before.AudioOffset))) << fixture;
        // VCOffset - 4 is where the header of the comment block starts. What lies before it,
        // including a leading ID3v2 tag, must not change.
        EXPECT_EQ(saved.left(int(before.VCOffset - 4)), original.left(int(before.VCOffset - 4))) << fixture;
        EXPECT_EQ(QFileInfo(path).lastModified(), old) << fixture;
        TFlacTag after;
        ASSERT_EQ(after.LoadFromFile(path), FLAC_RESULT_OK);
        EXPECT_EQ(after.AudioOffset, before.AudioOffset);
        // The padding gave exactly the bytes the comment block grew by.
        EXPECT_EQ(int64_t(after.FPadding) + after.FTagSize, int64_t(before.FPadding) + before.FTagSize) << fixture;
        EXPECT_EQ(mutagenComments(path), QStringList({"ARTIST=Ärtist ✓", "TITLE=Line one\\r\\nline two"})) << fixture;
        EXPECT_EQ(metaflacTags(path).value(0), QStringLiteral("ARTIST=Ärtist ✓")) << fixture;
        EXPECT_EQ(metaflacVendor(path), before.VendorString) << fixture;
        EXPECT_TRUE(flacTestPasses(path)) << fixture;
        EXPECT_EQ(decodedAudio(path), audio) << fixture;
    }
}

TEST(FlacWrite, RewritesPutTheBlocksInOrderWithNewPadding)
{
    const QByteArray bigText(9000, 'b'); // more than the encoder's 8192 bytes of padding
    struct {
        const char *fixture;
        std::function<void(TFlacTag &)> change;
        // The expected order after a rewrite: STREAMINFO, pictures with the new one last, other
        // blocks, comments, and one padding block at the end.
        QStringList blocks;
        QStringList comments;
        int pictures;
    } cases[] = {
        {"write_nopad.flac",
         [](TFlacTag &t) { setText(t, "ALBUM", "New"); },
         {"STREAMINFO 34", "SEEKTABLE 18", "VORBIS_COMMENT", "PADDING 4096"},
         {"ARTIST=No Padding", "ALBUM=New"},
         0},
        {"write_streaminfo.flac",
         [](TFlacTag &t) { setText(t, "TITLE", "Tagged at last"); },
         {"STREAMINFO 34", "VORBIS_COMMENT", "PADDING 4096"},
         {"TITLE=Tagged at last"},
         0},
        {"write_pictures.flac",
         [](TFlacTag &t) { addPicture(t, 5, "Leaflet", kJpeg); },
         {"STREAMINFO 34", "PICTURE 2022", "PICTURE 2026", "PICTURE 3053", "SEEKTABLE 18", "VORBIS_COMMENT",
          "PADDING 4096"},
         {"ARTIST=Pictures"},
         3},
        {"write_id3.flac",
         [&](TFlacTag &t) { setText(t, "COMMENT", bigText); },
         {"STREAMINFO 34", "SEEKTABLE 18", "VORBIS_COMMENT", "PADDING 4096"},
         {"ARTIST=Behind ID3", "COMMENT=" + bigText},
         0},
        {"write_padded.flac",
         [](TFlacTag &t) { t.ForceReWrite = t.PreserveFileDateTime = true; },
         {"STREAMINFO 34", "SEEKTABLE 18", "VORBIS_COMMENT", "PADDING 4096"},
         {"ARTIST=Padded"},
         0},
    };
    for (const auto &c : cases) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(c.fixture));
        const QByteArray original = qvtest::readAll(path);
        const QString audio = decodedAudio(path);
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(old, QFileDevice::FileModificationTime);
        }
        QStringList picturesBefore = mutagenPictures(path);
        if (picturesBefore == QStringList{"mutagen failed"}) // no comment block to read
            picturesBefore.clear();

        ASSERT_EQ(edit(path, c.change), FLAC_RESULT_OK) << c.fixture;
        QStringList blocks = metaflacBlocks(path);
        // The length of the comment block depends on the vendor text and the comments, so it is
        // cut off before comparing. The other lengths are compared as they are.
        for (QString &b : blocks)
            if (b.startsWith(QLatin1String("VORBIS_COMMENT")))
                b = QStringLiteral("VORBIS_COMMENT");
        EXPECT_EQ(blocks, c.blocks) << c.fixture;
        EXPECT_EQ(mutagenComments(path), c.comments) << c.fixture;
        const QStringList pictures = mutagenPictures(path);
        EXPECT_EQ(pictures.size(), c.pictures) << c.fixture;
        // The pictures that were there must come first and unchanged; a new one may only follow
        // them.
        EXPECT_EQ(pictures.mid(0, picturesBefore.size()), picturesBefore) << c.fixture;
        EXPECT_TRUE(flacTestPasses(path)) << c.fixture;
        EXPECT_EQ(decodedAudio(path), audio) << c.fixture;
        EXPECT_EQ(filesIn(dir.path()), QStringList({QString::fromLatin1(c.fixture)})) << c.fixture;
        // The time stamp is kept only when asked.
        TFlacTag options;
        // The change is applied to an empty tag merely to learn whether it sets
        // PreserveFileDateTime. Where it does not, the save must have replaced the old time stamp.
        c.change(options);
        EXPECT_EQ(QFileInfo(path).lastModified() == old, options.PreserveFileDateTime) << c.fixture;
        // A leading ID3v2 tag stays as it was.
        const QByteArray saved = qvtest::readAll(path);
        // In a file without an ID3v2 tag "fLaC" is at 0, so both sides are empty and equal.
        EXPECT_EQ(saved.left(saved.indexOf("fLaC")), original.left(original.indexOf("fLaC"))) << c.fixture;
    }
}

TEST(FlacWrite, OggFlacInPlaceWhenThePagesFitElseRenumberedRewrite)
{
    for (const char *fixture : {"oggflac.oga", "write_oggflac_big.oga"}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(fixture));
        const QString audio = decodedAudio(path);
        const int64_t size = QFileInfo(path).size();
        TFlacTag before;
        ASSERT_EQ(before.LoadFromFile(path), FLAC_RESULT_OK);
        const int pictures = before.CoverArtCount();
        // Blocks other than comments, pictures and the first padding. They have to survive the
        // rewrite and are counted again in the header packet below.
        const int otherPackets = int(before.aMetaBlockOther.size());

        // A change larger than the padding: written anew, audio pages renumbered after the header.
        const QByteArray big(20000, 'x');
        ASSERT_EQ(edit(path, [&](TFlacTag &t) { setText(t, "COMMENT", big); }), FLAC_RESULT_OK) << fixture;
        EXPECT_GT(QFileInfo(path).size(), size) << fixture;
        EXPECT_EQ(mutagenComments(path).last(), "COMMENT=" + big) << fixture;
        const TOggPages pages = oggPagesOf(qvtest::readAll(path));
        EXPECT_TRUE(pages.checksumsValid) << fixture;
        // Page numbers must run from 0 without a gap. A larger header can take more pages, which
        // shifts the number of each audio page behind it, and a changed number calls for a new
        // checksum.
        for (size_t i = 0; i < pages.numbers.size(); ++i)
            ASSERT_EQ(pages.numbers[i], i) << fixture;
        EXPECT_TRUE(flacTestPasses(path)) << fixture;
        EXPECT_EQ(decodedAudio(path), audio) << fixture;
        TFlacTag rewritten;
        ASSERT_EQ(rewritten.LoadFromFile(path), FLAC_RESULT_OK) << fixture;
        EXPECT_EQ(rewritten.CoverArtCount(), pictures) << fixture;
        // Comments, pictures and the padding packet are counted in the first packet.
        EXPECT_EQ(rewritten.FOggFlacHeader.NumberOfHeaderPackets, 2 + pictures + otherPackets) << fixture;
        EXPECT_EQ(rewritten.FPadding, 4096u) << fixture;

        // A small change: the padding packet takes up the difference, nothing moves.
        const QByteArray rewrittenBytes = qvtest::readAll(path);
        ASSERT_EQ(edit(path, [](TFlacTag &t) { setText(t, "TITLE", "Small"); }), FLAC_RESULT_OK) << fixture;
        const QByteArray inPlace = qvtest::readAll(path);
        EXPECT_EQ(inPlace.size(), rewrittenBytes.size()) << fixture;
        // The offset comes from the load before this edit and still fits, because the pages keep
        // their places.
        EXPECT_EQ(inPlace.mid(int(rewritten.AudioOffset)), rewrittenBytes.mid(int(rewritten.AudioOffset))) << fixture;
        EXPECT_EQ(mutagenComments(path).last(), QStringLiteral("TITLE=Small")) << fixture;
        EXPECT_TRUE(oggPagesOf(inPlace).checksumsValid) << fixture;
        EXPECT_TRUE(flacTestPasses(path)) << fixture;

        // The smallest padding packet (a block header and one byte) that fills the space exactly.
        auto tightPadding = [](bool force) {
            return [force](TFlacTag &t) {
                t.PaddingSizeToWrite = 1;
                t.ForceReWrite = force;
            };
        };
        TFlacTag tight;
        tight.LoadFromFile(path);
        tightPadding(true)(tight);
        ASSERT_EQ(tight.SaveToFile(path), FLAC_RESULT_OK) << fixture;
        const QByteArray tightBytes = qvtest::readAll(path);
        // Loads the layout just written, so that the second save starts from the one-byte padding.
        // Nothing else has changed, so the new header needs exactly the space that is there and
        // the file must come out byte for byte the same.
        tight.LoadFromFile(path);
        tightPadding(false)(tight);
        ASSERT_EQ(tight.SaveToFile(path), FLAC_RESULT_OK) << fixture;
        EXPECT_EQ(qvtest::readAll(path), tightBytes) << fixture;
        TFlacTag reread;
        ASSERT_EQ(reread.LoadFromFile(path), FLAC_RESULT_OK) << fixture;
        EXPECT_EQ(reread.FPadding, 1u) << fixture;
        EXPECT_EQ(reread.FOggFlacHeader.NumberOfHeaderPackets, 2 + pictures + otherPackets) << fixture;
        EXPECT_TRUE(flacTestPasses(path)) << fixture;
        EXPECT_EQ(filesIn(dir.path()).size(), 1) << fixture;
    }
}

TEST(FlacWrite, CraftedLayouts)
{
    const QByteArray comments = block(4, vorbisComments("", {"ARTIST=A"}));
    struct {
        const char *what;
        QByteArray file;
        // True where the padding can take the growth. In the first case dropping the second block
        // frees its 50 bytes and its 4-byte header, so 200 + 54 = 254 bytes are there for the
        // longer comments and the remaining padding. Without padding the file has to grow.
        bool sameSize;
        QStringList blocks; // by type number
    } cases[] = {
        // The second padding is dropped; its bytes join the one padding block, written last.
        {"two padding blocks",
         nativeFlac(comments + block(1, QByteArray(200, '\0')) + block(2, "APPLdata")
                    + block(1, QByteArray(50, '\0'), true)),
         true,
         {"0", "2", "4", "1"}},
        {"padding before the comments",
         nativeFlac(block(1, QByteArray(300, '\0')) + comments + block(3, QByteArray(18, 's'), true)),
         true,
         {"0", "3", "4", "1"}},
        {"unknown total sample count and no padding",
         nativeFlac(block(4, vorbisComments("", {}), true), 0),
         false,
         {"0", "4", "1"}},
    };
    for (const auto &c : cases) {
        qvtest::ScratchDir dir;
        const QString path = writeFile(dir.file("crafted.flac"), c.file);
        ASSERT_EQ(edit(path, [](TFlacTag &t) { setText(t, "TITLE", "T"); }), FLAC_RESULT_OK) << c.what;
        const QByteArray saved = qvtest::readAll(path);
        EXPECT_EQ(saved.size() == c.file.size(), c.sameSize) << c.what;
        EXPECT_TRUE(saved.endsWith(kAudio)) << c.what;
        TFlacTag again;
        TMemoryStream in(saved);
        ASSERT_EQ(again.LoadFromStream(in), FLAC_RESULT_OK) << c.what;
        EXPECT_EQ(again.ReadFrameByNameAsText("title"), QStringLiteral("T")) << c.what;
        // An empty vendor text is written as the default one.
        EXPECT_EQ(again.VendorString, QLatin1String(kFlacDefaultVendor)) << c.what;
        QStringList blocks{"0"};
        // Walks the block headers from behind STREAMINFO, which is why the list starts with "0".
        // The top bit of the first byte marks the last block, the other seven are the type, and
        // three bytes give the length with the highest first. The bytes 84 00 00 28 mean a last
        // comment block of 40 bytes, so the position moves on by 44.
        for (qsizetype at = 42; at < saved.size() - kAudio.size();) {
            const uint8_t head = uint8_t(saved[at]);
            blocks.append(QString::number(head & 0x7F));
            at += 4 + (uint8_t(saved[at + 1]) << 16 | uint8_t(saved[at + 2]) << 8 | uint8_t(saved[at + 3]));
            if (head & 0x80) {
                // The block marked as last must end exactly where the audio begins; otherwise a
                // decoder would look for the first frame in the wrong place.
                EXPECT_EQ(at, saved.size() - kAudio.size()) << c.what;
                break;
            }
        }
        EXPECT_EQ(blocks, c.blocks) << c.what;
    }

    // A block type the reader does not know hides where the metadata ends: nothing is written.
    qvtest::ScratchDir dir;
    const QByteArray unknown = nativeFlac(comments + block(9, "????") + block(1, QByteArray(100, '\0'), true));
    const QString path = writeFile(dir.file("unknown.flac"), unknown);
    TFlacTag tag;
    // This tag was never loaded from the file, so the refusal rests on what SaveToFile finds in
    // the target itself.
    tag.AddTag("TITLE")->SetAsText("T");
    EXPECT_EQ(tag.SaveToFile(path), FLAC_RESULT_EXCEPTION);
    EXPECT_EQ(qvtest::readAll(path), unknown);
    // Saving puts tags into an existing FLAC file. A missing target is reported as an error, and a
    // file of another format is refused.
    EXPECT_EQ(tag.SaveToFile(dir.file("missing.flac")), FLAC_RESULT_OPEN);
    const QString wave =
        writeFile(dir.file("a.wav"), QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16) + QByteArray(40, '\0'));
    EXPECT_EQ(tag.SaveToFile(wave), FLAC_RESULT_NOT_FLAC);
}

TEST(FlacWrite, SaveToStreamGivesWhatSaveToFileWrites)
{
    for (const char *fixture : {"write_padded.flac", "write_nopad.flac", "oggflac.oga"}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(fixture));
        // Takes the bytes before edit() changes the file, so both ways of saving start from the
        // same content.
        TMemoryStream stream(qvtest::readAll(path));
        auto change = [](TFlacTag &t) { setText(t, "GENRE", "Stream"); };
        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromStream(stream), FLAC_RESULT_OK);
        change(tag);
        // The same padding as edit() uses. With another size a rewrite would give different bytes,
        // and the comparison at the end would fail.
        tag.PaddingSizeToWrite = 4096;
        ASSERT_EQ(tag.SaveToStream(stream), FLAC_RESULT_OK) << fixture;
        EXPECT_EQ(stream.Position(), 0);
        ASSERT_EQ(edit(path, change), FLAC_RESULT_OK) << fixture;
        EXPECT_EQ(stream.Bytes(), qvtest::readAll(path)) << fixture;
    }
}

TEST(FlacWrite, FailedSavesLeaveTheFileByteIdenticalAndNothingBeside)
{
    const QByteArray big(9000, 'b');
    auto grow = [&](TFlacTag &t) { setText(t, "COMMENT", big); };     // a rewrite
    auto small = [](TFlacTag &t) { setText(t, "COMMENT", "small"); }; // in place
    struct {
        const char *what;
        std::function<void(TFlacTag &)> change;
        // Runs the edit under a fault and takes the fault away again before returning, because the
        // checks after it and the next cases need normal file access.
        std::function<int(const QString &path, const std::function<void(TFlacTag &)> &)> save;
        int result;
    } cases[] = {
        {"a full disk during a rewrite", grow,
         [](const QString &path, const auto &change) {
             // Lives until the lambda returns, so the limit covers the whole edit and is gone when
             // the file is read back.
             tagtest::FileSizeLimit limit(20000);
             return edit(path, change);
         },
         FLAC_RESULT_EXCEPTION},
        {"a failing write during a rewrite", grow,
         [](const QString &path, const auto &change) {
             TFileStream::InjectWriteFailure(2);
             const int result = edit(path, change);
             // The injected failure belongs to TFileStream as a whole and not to one stream. If it
             // were left set, it could hit writes of a later case.
             TFileStream::InjectWriteFailure(0);
             return result;
         },
         FLAC_RESULT_EXCEPTION},
        {"a failing write in place", small,
         [](const QString &path, const auto &change) {
             // Here the save writes into the file itself, so leaving it byte-identical takes more
             // than throwing away a temporary file.
             TFileStream::InjectWriteFailure(1);
             const int result = edit(path, change);
             TFileStream::InjectWriteFailure(0);
             return result;
         },
         FLAC_RESULT_EXCEPTION},
        {"a read-only folder for a rewrite", grow,
         [](const QString &path, const auto &change) {
             const QString folder = QFileInfo(path).path();
             ::chmod(folder.toLocal8Bit().constData(), 0555);
             // Declared after the folder is locked, so the edit meets the permissions as an
             // ordinary user would. The folder is opened again while this object is still alive,
             // which works because an owner may change the mode without an override. The scratch
             // folder could not be emptied otherwise.
             WithoutFileAccessOverride user;
             const int result = edit(path, change);
             ::chmod(folder.toLocal8Bit().constData(), 0755);
             return result;
         },
         FLAC_RESULT_REPLACE},
        {"a read-only file", small,
         [](const QString &path, const auto &change) {
             ::chmod(path.toLocal8Bit().constData(), 0444);
             WithoutFileAccessOverride user;
             return edit(path, change);
         },
         FLAC_RESULT_OPEN},
        {"a comment over 16 MiB", [](TFlacTag &t) { setText(t, "COMMENT", QString(16 * 1024 * 1024, u'c')); },
         [](const QString &path, const auto &change) { return edit(path, change); }, FLAC_RESULT_EXCEPTION},
        {"a picture over 16 MiB",
         [](TFlacTag &t) {
             // The length field of a block has 24 bits and ends at 16777215. These 16777216 bytes
             // are one too many, and it is the save that has to refuse them.
             TMemoryStream body(QByteArray(16 * 1024 * 1024, 'p'));
             t.AddMetaDataCoverArt(&body, body.Size());
         },
         [](const QString &path, const auto &change) { return edit(path, change); }, FLAC_RESULT_EXCEPTION},
    };
    for (const auto &c : cases) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture("write_id3.flac"));
        const QByteArray original = qvtest::readAll(path);
        // Gives the group read access so that the last check means something: a replacement file
        // created with private permissions would lose it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        EXPECT_EQ(c.save(path, c.change), c.result) << c.what;
        EXPECT_EQ(qvtest::readAll(path), original) << c.what;
        EXPECT_EQ(filesIn(dir.path()), QStringList({"write_id3.flac"})) << c.what;
        EXPECT_NE(QFileInfo(path).permissions() & QFile::ReadGroup, 0) << c.what;
    }

    // A stream that fails while its audio is copied keeps what it held.
    struct TFailingStream : TMemoryStream {
        using TMemoryStream::TMemoryStream;
        // Zero switches the failure off, so the load can read freely. Once set, a read that would
        // go past this position throws before it delivers anything: with 6000, reading 1000 bytes
        // at 5000 works and reading 1001 does not.
        int64_t failFrom = 0;
        int64_t Read(void *buffer, int64_t count) override
        {
            if (failFrom > 0 && Position() + count > failFrom)
                throw EReadError(QStringLiteral("device gone"));
            return TMemoryStream::Read(buffer, count);
        }
    };
    const QByteArray original = qvtest::readAll(qvtest::fixture("write_nopad.flac"));
    TFailingStream stream(original);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromStream(stream), FLAC_RESULT_OK);
    // Set only after loading, since AudioOffset is not known before. The metadata stays readable
    // and the error comes 1000 bytes into the audio. The fixture has no padding, so the new
    // comment forces a rewrite that must copy that audio.
    stream.failFrom = tag.AudioOffset + 1000;
    setText(tag, "ALBUM", "Never written");
    EXPECT_EQ(tag.SaveToStream(stream), FLAC_RESULT_EXCEPTION);
    EXPECT_EQ(stream.Bytes(), original);
}

TEST(FlacTag, CommentAndPictureOperations)
{
    TFlacTag tag;
    // Returns the index of the new comment, or -1 when the text is empty and nothing is added.
    // Equal names are allowed, so this adds a second value next to the first.
    EXPECT_EQ(tag.AddTextTag("Artist", "A1"), 0);
    EXPECT_EQ(tag.AddTextTag("ARTIST", "A2"), 1);
    EXPECT_EQ(tag.AddTextTag("TITLE", ""), -1);
    EXPECT_EQ(tag.Count(), 2);
    EXPECT_EQ(tag.FrameExists("ARTIST"), 1); // exact name only
    EXPECT_EQ(tag.FrameExists("artist"), -1);
    EXPECT_EQ(tag.ReadFrameByNameAsText("artist"), QStringLiteral("A1"));
    QStringList values;
    EXPECT_TRUE(tag.GetMultipleValues("aRTIST", values));
    EXPECT_EQ(values, QStringList({"A1", "A2"}));
    // Replaces the values stored under either spelling: three values remain, not five.
    tag.SetMultipleValues("artist", {"X", "Y", "Z"});
    EXPECT_TRUE(tag.GetMultipleValues("ARTIST", values));
    EXPECT_EQ(values, QStringList({"X", "Y", "Z"}));

    tag.SetTextFrameText("title", "T");
    tag.SetTextFrameText("TITLE", "T2");
    EXPECT_EQ(tag.ReadFrameByNameAsText("Title"), QStringLiteral("T2"));
    tag.SetTextFrameText("TITLE", "");
    EXPECT_EQ(tag.ReadFrameByNameAsText("TITLE"), QString());
    tag.SetListFrameText("INVOLVEDPEOPLE", {"Guitar=Ann", "Drums=Bo"});
    QStringList list;
    EXPECT_TRUE(tag.ReadFrameByNameAsList("involvedpeople", list));
    EXPECT_EQ(list, QStringList({"Guitar=Ann", "Drums=Bo"}));
    // Removes only the first match. X goes, and Y becomes the first value.
    EXPECT_TRUE(tag.DeleteFrameByName("Artist"));
    EXPECT_EQ(tag.ReadFrameByNameAsText("ARTIST"), QStringLiteral("Y"));
    EXPECT_FALSE(tag.DeleteFrameByName("NONE"));
    tag.Tags[0]->GetAsText();
    tag.ReSetAlreadyParsedState();
    EXPECT_FALSE(tag.Tags[0]->AlreadyParsed);

    // Pictures: the body as laid out, read back; out-of-range indexes change nothing.
    const int index = addPicture(tag, 3, QStringLiteral("Front ü"), kJpeg);
    TFlacTagCoverArtInfo info;
    QByteArray bytes;
    ASSERT_TRUE(tag.GetCoverArtInfo(index, info, &bytes));
    EXPECT_EQ(bytes, kJpeg);
    EXPECT_EQ(info.Description, QStringLiteral("Front ü"));
    EXPECT_EQ(info.MIMEType, QStringLiteral("image/jpeg"));
    // Refers to a block held by the tag, so it must not be used after DeleteCoverArt removes the
    // picture further down.
    const TMetaData &block = *tag.MetaBlocksCoverArts[size_t(index)];
    const uint32_t length = uint32_t(block.Data.Bytes().size());
    // Type 6 and the body length in three bytes, highest first. The description takes 8 bytes in
    // UTF-8, so the body has 3054 bytes, or 0x000BEE, and the header is 06 00 0B EE. The bit for
    // the last block is not set here.
    EXPECT_EQ(block.MetaDataBlockHeader,
              (std::array<uint8_t, 4>{6, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)}));
    EXPECT_TRUE(block.CoverArtValid);
    EXPECT_FALSE(tag.SetCoverArt(5, nullptr, info));
    EXPECT_FALSE(tag.DeleteCoverArt(-1));
    // The 4 is the block header, which counts towards the size: 3054 + 4 = 3058.
    EXPECT_EQ(tag.CalculateMetaBlocksSize(false), length + 4);
    EXPECT_EQ(tag.CalculateTagSize(false), tag.BuildVorbisCommentBlock().size() + length + 4);
    EXPECT_TRUE(tag.DeleteCoverArt(index));
    EXPECT_EQ(tag.CoverArtCount(), 0);
    TMemoryStream huge(QByteArray(16 * 1024 * 1024, 'h'));
    // The list is empty again after the deletion, so the new block has index 0. The image alone
    // exceeds what a block can hold, and SetCoverArt refuses it at once.
    tag.AddMetaDataCoverArt(nullptr, 0);
    EXPECT_FALSE(tag.SetCoverArt(0, &huge, info));
}

// A load that only counts the pictures (the import's) holds none of them: saving it would lose
// them, so the save is refused and the file stays as it was.
TEST(FlacWrite, TagLoadedWithoutItsPicturesIsNotSaved)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("write_pictures.flac"));
    const QByteArray original = qvtest::readAll(path);
    TFlacTag tag;
    // Has to be set before loading, as it decides what the load keeps.
    tag.ParseCoverArts = false;
    ASSERT_EQ(tag.LoadFromFile(path), FLAC_RESULT_OK);
    // The two counts differ on purpose: PictureCount tells what the file has, CoverArtCount what
    // the tag holds in memory. A save could write only the latter.
    ASSERT_GT(tag.PictureCount(), 0);
    EXPECT_EQ(tag.CoverArtCount(), 0);
    setText(tag, "artist", QStringLiteral("Other"));
    EXPECT_NE(tag.SaveToFile(path), FLAC_RESULT_OK);
    EXPECT_EQ(qvtest::readAll(path), original);
}
