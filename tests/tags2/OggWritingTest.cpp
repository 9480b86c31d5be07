/*
 * Saves edited comment headers into Ogg files and checks the result from outside and from inside.
 * Input is either a fixture copied to a scratch folder or a stream laid out page by page with
 * TPageBuilder; it is loaded into TOpusTag or the TTags front, changed and saved over itself.
 * Tests take hashes, layouts and bytes before the save, since the save overwrites its source.
 * Afterwards layoutOf finds where the headers end, checkedPageCount verifies page numbers and
 * checksums, and ffmpeg, ogginfo and mutagen give a second opinion. Two routes recur: writing in
 * place when the header fills the old pages exactly, and rebuilding with later pages renumbered.
 * Refused or failed saves must leave the bytes and the folder as they were.
 */
#include "platform/files/FileStream.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/OggStreamLayout.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/tags2/Tags2Support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tags2test;

namespace {

// ffmpeg's decoding of the file's audio samples and video frames (not its cover pictures),
// as one hash.
QString decodedMd5(const QString &path)
{
    int code = -1;
    // The question marks make each map optional, so a file with only audio or only video still
    // decodes instead of failing for the missing kind.
    const QByteArray out =
        qvtest::runProgram(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                            QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-map"),
                            QStringLiteral("0:V?"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")},
                           &code);
    return code == 0 ? QString::fromLatin1(out).trimmed() : QStringLiteral("ffmpeg failed");
}

// ogginfo's complaints; empty for a clean file.
QString ogginfoProblems(const QString &path)
{
    int code = -1;
    const QString out = QString::fromUtf8(qvtest::runProgram(QStringLiteral("ogginfo"), {path}, &code));
    QStringList problems;
    for (const QString &line : out.split(u'\n'))
        if (line.contains(QLatin1String("WARNING")) || line.contains(QLatin1String("ERROR")))
            problems.append(line);
    // A nonzero exit counts as a problem of its own, so a run that dies without printing WARNING
    // or ERROR is not taken for a clean file.
    if (code != 0)
        problems.append(QStringLiteral("exit code %1").arg(code));
    return problems.join(u'\n');
}

// What another tool lists as the file's comments.
QString externalComments(const QString &path)
{
    // The tool is picked by file extension; names ending in neither .opus nor .ogv go to
    // vorbiscomment.
    if (path.endsWith(QLatin1String(".opus")))
        return QString::fromUtf8(qvtest::runProgram(QStringLiteral("opusinfo"), {path}));
    if (path.endsWith(QLatin1String(".ogv")))
        return QString::fromUtf8(qvtest::runProgram(QStringLiteral("ogginfo"), {path}));
    return QString::fromUtf8(qvtest::runProgram(QStringLiteral("vorbiscomment"), {QStringLiteral("-l"), path}));
}

// Every page of the file whole, each with a valid checksum and the page number one above the
// one before; the number of pages, or -1.
int checkedPageCount(const QByteArray &bytes)
{
    // Serial numbers are not compared, so this fits the pages of a single logical stream; pages of
    // a second stream would break the count. The bytes must begin at a page, so callers cut off a
    // leading ID3v2 tag first. Empty input gives 0.
    TMemoryStream s(bytes);
    QByteArray page;
    int count = 0;
    // Wider than the 32-bit page number, so that -1 can mean "no page yet". The first page may
    // therefore carry any number; only the steps after it are checked.
    int64_t previous = -1;
    while (s.Position() < s.Size()) {
        if (!ReadWholePage(s, page) || !page.startsWith("OggS"))
            return -1;
        TOggHeader h;
        h.Decode(reinterpret_cast<const uint8_t *>(page.constData()), int(page.size()));
        // The checksum is recomputed on a copy. If the stored one was right the copy stays
        // identical, so one comparison of whole pages is enough.
        QByteArray again = page;
        UpdatePageChecksum(again);
        if (again != page || page.size() != h.HeaderSize() + h.DataSize())
            return -1;
        if (previous >= 0 && h.PageNumber != previous + 1)
            return -1;
        previous = h.PageNumber;
        ++count;
    }
    return count;
}

// headerPackets counts the packets after the identification header: 1 for Opus (comments), 2 for
// Vorbis (comments and setup). Packets.front() is then the comment packet, and Packets.back() is
// the setup header for Vorbis but the comment packet again for Opus. oggStart is where the first
// page begins when something stands before it.
TOggStreamLayout layoutOf(const QByteArray &bytes, int headerPackets, int64_t oggStart = 0)
{
    TMemoryStream s(bytes);
    TOggStreamLayout layout;
    QString reason;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the caller goes on with whatever the layout holds.
    EXPECT_TRUE(ReadOggHeaderLayout(s, oggStart, headerPackets, layout, reason)) << reason.toStdString();
    return layout;
}

// Comments as the tag class itself reads them back, in file order and with duplicates kept.
// Pictures are left out so that the list can be compared with mutagen's text comments.
QStringList ourComments(const QString &path)
{
    TOpusTag tag;
    EXPECT_EQ(tag.LoadFromFile(path), 0) << path.toStdString();
    QStringList out;
    for (const auto &f : tag.Frames)
        if (!f->IsCoverArt())
            out.append(f->Name + u'=' + escaped(f->GetAsText()));
    return out;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are included so that a temporary file left behind by a save is
    // counted even when its name begins with a dot.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The pages of one logical stream, numbered on from call to call. Each call lays its packets
// one after the other, at most 255 lacing values a page, and ends its last page where its
// last packet ends, as encoders end header pages.
struct TPageBuilder {
    uint32_t Serial;
    // Number of the next page, raised once per page. A fresh builder with the same serial starts
    // at 0 again, and a test can raise it by hand to leave a gap in the numbering.
    uint32_t Next = 0;

    // The end flag and the granule go only to the last page of the call; pages before it get
    // granule -1. The list needs at least one packet, because closing a page reads its last lacing
    // value. An empty packet is allowed and becomes the single lacing value 0.
    QByteArray add(const QList<QByteArray> &packets, uint8_t flags = 0, int64_t granule = 0)
    {
        QByteArray out, lacing, data;
        bool continued = false;
        auto flush = [&](bool last) {
            uint8_t pageFlags = continued ? kOggFlagContinued : 0;
            // The flag for the beginning of a stream follows from the page number alone, so
            // exactly the page numbered 0 carries it.
            if (Next == 0)
                pageFlags |= kOggFlagFirst;
            if (last)
                pageFlags |= flags & kOggFlagLast;
            // The fixed part of the page is 4 + 1 + 1 + 8 + 4 + 4 + 4 + 1 = 27 bytes: capture
            // pattern, version, flags, granule, serial, page number, checksum and the count of
            // lacing values. The serial therefore sits at offset 14 and the first lacing value at
            // offset 27.
            QByteArray page = "OggS" + QByteArray(1, '\0') + QByteArray(1, char(pageFlags));
            for (int i = 0; i < 8; ++i)
                page.append(char(uint64_t(last ? granule : -1) >> (8 * i)));
            // The checksum field is zero until UpdatePageChecksum fills it in, which has to come
            // after all other bytes of the page are in place.
            page += le32(Serial) + le32(Next++) + le32(0) + QByteArray(1, char(lacing.size())) + lacing + data;
            UpdatePageChecksum(page);
            out += page;
            // A closing lacing value of 255 means the packet runs on, so the next page must say
            // that it continues one. This has to be read before lacing is cleared.
            continued = uint8_t(lacing.back()) == 255;
            lacing.clear();
            data.clear();
        };
        for (const QByteArray &packet : packets) {
            for (qsizetype at = 0;;) {
                // The page is closed only when one more lacing value is needed, not as soon as it
                // is full. The final flush therefore has at least one value to write, even when a
                // packet ends exactly on the 255th.
                if (lacing.size() == 255)
                    flush(false);
                // A packet ends with a lacing value below 255, so a multiple of 255 needs a
                // closing 0. A packet of 510 bytes gives 255, 255, 0; one of 300 gives 255, 45.
                const int n = int(std::min<qsizetype>(255, packet.size() - at));
                lacing.append(char(n));
                data.append(packet.mid(at, n));
                at += n;
                if (n < 255)
                    break;
            }
        }
        flush(true);
        return out;
    }
};

// A complete 30-byte identification header for stereo at 44100 Hz. It takes one lacing value and
// gets a page of its own, which lets the synthetic streams load without any real encoder.
QByteArray vorbisIdentification()
{
    return "\x01vorbis" + le32(0) + QByteArray(1, 2) + le32(44100) + le32(0) + le32(128000) + le32(0)
           + QByteArray(1, char(0xB8)) + QByteArray(1, 1);
}

// The 19-byte Opus counterpart: stereo with a pre-skip of 312 samples. The multi-byte fields are
// little-endian.
QByteArray opusIdentification()
{
    return "OpusHead" + QByteArray(1, 1) + QByteArray(1, 2) + le16(312) + le32(48000) + le16(0) + QByteArray(1, 0);
}

// Repeatable bytes in which a shift, a swap or a lost byte shows. The step 31 is odd, so all 256
// values occur before the pattern repeats, and different seeds give packets that cannot be
// mistaken for each other.
QByteArray patterned(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 31 + seed);
    return b;
}

// Carries the stream's bytes along with the result code, also after a refused save, so that a test
// can check that nothing was changed.
struct TSaved {
    int result;
    QByteArray bytes;
};

// Loads the bytes, lets change edit the tag, saves into a stream.
template <typename F>
TSaved saveToStream(const QByteArray &bytes, F change)
{
    TMemoryStream s(bytes);
    TOpusTag tag;
    tag.LoadFromStream(s);
    change(tag);
    // The tag is saved into the very stream it was loaded from. That stream supplies the old
    // headers to replace and the later pages to carry over, so its bytes are taken only after the
    // save.
    const int result = tag.SaveToStream(s);
    return {result, s.Bytes()};
}

} // namespace

TEST(OggWriting, RoundTripsReadByOtherTools)
{
    const QByteArray jpeg = qvtest::readAll(qvtest::fixture("cover.jpg"));
    for (const char *name : {"vorbis.ogg", "opus.opus", "tagged.ogg", "tagged.opus", "ff_vorbis.ogg", "ff_opus.opus",
                             "theora_only.ogv", "coverart.ogg"}) {
        SCOPED_TRACE(name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(name));
        // Taken before the tag is opened, because the save replaces the file the hash is compared
        // with.
        const QString decoded = decodedMd5(path);
        TOpusVorbisCoverArtInfo info;
        info.PictureType = 3;
        // Given in mixed case on purpose: further down the picture is looked for with its MIME
        // type in lower case.
        info.MIMEType = QStringLiteral("image/JPEG");
        info.Description = QStringLiteral("Vorne \u00fc");
        info.Width = 64;
        info.Height = 48;
        info.ColorDepth = 24;
        QStringList expected;
        {
            TOpusTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), 0);
            tag.SetTextFrameText(QStringLiteral("TITLE"), QStringLiteral("Neuer Titel \u00fc \u65e5\u672c"));
            tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("Zweite Stimme"));
            // The value holds a line break and an equals sign. Only the first equals sign of a
            // comment separates name from value, so both must come back as part of the text.
            tag.AddTextFrame(QStringLiteral("COMMENT"), QStringLiteral("Line one\r\nLine two = three"));
            TMemoryStream picture(jpeg);
            ASSERT_GE(tag.AddCoverArtFrame(&picture, info), 0);
            ASSERT_EQ(tag.SaveToFile(path), 0);
            // The expectation comes from the edited tag, including the comments the fixture
            // already had. Names are raised to capitals because the file holds them that way: the
            // frame added as Artist is read back as ARTIST.
            for (const auto &f : tag.Frames)
                if (!f->IsCoverArt())
                    expected.append(f->Name.toUpper() + u'=' + escaped(f->GetAsText()));
        }
        // Whole lists are compared, so order, duplicates and untouched comments count as well as
        // the three edited ones.
        EXPECT_EQ(mutagenComments(path), expected);
        info.MIMEType = QStringLiteral("image/jpeg");
        EXPECT_TRUE(mutagenPictures(path).contains(pictureLine(info, jpeg)))
            << mutagenPictures(path).join(u'\n').toStdString();
        EXPECT_TRUE(externalComments(path).contains(QLatin1String("ARTIST=Zweite Stimme")));
        EXPECT_EQ(ourComments(path), expected);
        const QByteArray written = qvtest::readAll(path);
        EXPECT_GT(checkedPageCount(written), 2);
        EXPECT_EQ(ogginfoProblems(path), QString());
        EXPECT_EQ(decodedMd5(path), decoded);
    }
}

TEST(OggWriting, UnchangedSaveKeepsTheSetupHeaderAndTheAudio)
{
    // Encoder padding is not kept (the writer adds its own only when asked), so the files
    // whose comment packets carry some are rewritten; the others are written in place.
    struct {
        const char *name;
        // Whether the rebuilt comment packet still fills the old pages exactly. If so, the file
        // must keep its size; if not, it must get smaller, since the padding is dropped.
        bool inPlace;
    } cases[] = {{"vorbis.ogg", true}, {"ff_vorbis.ogg", true}, {"tagged.ogg", false}, {"opus.opus", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(c.name));
        const QByteArray before = qvtest::readAll(path);
        const bool opus = QString::fromLatin1(c.name).endsWith(QLatin1String(".opus"));
        const TOggStreamLayout old = layoutOf(before, opus ? 1 : 2);
        const QString decoded = decodedMd5(path);
        const QStringList comments = ourComments(path);
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        ASSERT_EQ(tag.SaveToFile(path), 0);

        const QByteArray after = qvtest::readAll(path);
        const TOggStreamLayout now = layoutOf(after, opus ? 1 : 2);
        // Only Vorbis has a setup header behind the comments. For Opus the last header packet is
        // the comment packet, which may differ by its dropped padding.
        if (!opus) {
            EXPECT_EQ(now.Packets.back(), old.Packets.back()); // the setup header, whole
        }
        EXPECT_EQ(ourComments(path), comments);
        EXPECT_EQ(decodedMd5(path), decoded);
        // Only the header may change its number of pages. The identification page and the pages
        // after the headers cancel out, and a -1 from a broken page or number would upset the sum.
        EXPECT_EQ(checkedPageCount(after), checkedPageCount(before) + now.HeaderPageCount - old.HeaderPageCount);
        EXPECT_EQ(ogginfoProblems(path), QString());
        if (c.inPlace) {
            EXPECT_EQ(after.size(), before.size());
            // Outside the header pages an in-place save may not touch a single byte, so both sides
            // of that range are compared directly rather than by decoding.
            EXPECT_EQ(after.mid(old.HeaderEnd), before.mid(old.HeaderEnd));
            EXPECT_EQ(after.left(old.HeaderStart), before.left(old.HeaderStart));
        } else {
            EXPECT_LT(after.size(), before.size());
        }
    }
}

TEST(OggWriting, HeaderGrowingAndShrinkingAcrossPagesRenumbersTheRest)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("vorbis.ogg"));
    const QByteArray original = qvtest::readAll(path);
    const TOggStreamLayout old = layoutOf(original, 2);
    const int pages = checkedPageCount(original);
    const QString decoded = decodedMd5(path);

    // 20000 bytes would fit on one page, which can hold 255 * 255 = 65025 bytes of data. The check
    // for more than three extra pages thus also shows that the writer cuts its header pages much
    // smaller than the format allows.
    const QString longText(20000, u'x');
    {
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        tag.AddTextFrame(QStringLiteral("LYRICS"), longText);
        ASSERT_EQ(tag.SaveToFile(path), 0);
    }
    const QByteArray grown = qvtest::readAll(path);
    const TOggStreamLayout wide = layoutOf(grown, 2);
    EXPECT_GT(wide.HeaderPageCount, old.HeaderPageCount + 3);
    EXPECT_EQ(wide.Packets.back(), old.Packets.back());
    EXPECT_EQ(checkedPageCount(grown), pages + wide.HeaderPageCount - old.HeaderPageCount);
    EXPECT_EQ(decodedMd5(path), decoded);
    EXPECT_EQ(ogginfoProblems(path), QString());
    EXPECT_TRUE(mutagenComments(path).contains(QStringLiteral("LYRICS=") + longText));

    {
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        // The name was added in capitals and is deleted in small letters: frame names are matched
        // without regard to case.
        ASSERT_TRUE(tag.DeleteFrameByName(QStringLiteral("lyrics")));
        ASSERT_EQ(tag.SaveToFile(path), 0);
    }
    const QByteArray shrunk = qvtest::readAll(path);
    EXPECT_EQ(checkedPageCount(shrunk), pages);
    // After growing and shrinking, the later pages equal the original byte for byte. Both
    // renumberings must therefore cancel exactly, page numbers and checksums included.
    EXPECT_EQ(shrunk.mid(layoutOf(shrunk, 2).HeaderEnd), original.mid(old.HeaderEnd));
    EXPECT_EQ(decodedMd5(path), decoded);
}

TEST(OggWriting, StreamsItCannotRewriteSafelyAreRefusedUntouched)
{
    struct {
        const char *name;
        int result;
    } cases[] = {
        {"oggflac.oga", OGG_RESULT_UNSUPPORTED_STREAM}, // Ogg, but FLAC
        {"mp3_128.mp3", OGG_RESULT_UNSUPPORTED_STREAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(c.name));
        const QByteArray before = qvtest::readAll(path);
        // Nothing is loaded here; the tag is filled by hand and saved straight onto the target.
        // The refusal must therefore come from looking at the target itself and not from an
        // earlier failed load.
        TOpusTag tag;
        tag.AddTextFrame(QStringLiteral("TITLE"), QStringLiteral("x"));
        EXPECT_EQ(tag.SaveToFile(path), c.result);
        EXPECT_EQ(qvtest::readAll(path), before);
        // A single file in the folder means that no temporary file was left by the refused save.
        EXPECT_EQ(filesIn(dir.path()).size(), 1);
        TMemoryStream stream(before);
        EXPECT_EQ(tag.SaveToStream(stream), c.result);
        EXPECT_EQ(stream.Bytes(), before);
    }
    TOpusTag tag;
    // Saving needs an existing Ogg file to write into, so a missing path is an error of opening
    // and not a request to create a file. An empty stream, just below, is refused as holding no
    // supported stream.
    EXPECT_EQ(tag.SaveToFile(qvtest::scratchRoot() + QStringLiteral("/missing.ogg")), OGG_RESULT_OPEN);
    TMemoryStream empty;
    EXPECT_EQ(tag.SaveToStream(empty), OGG_RESULT_UNSUPPORTED_STREAM);
}

// Files of several logical streams: the comment header of the first stream is written, every
// page of the other streams is copied unchanged, and each stream's pages stay in sequence with
// sound checksums, as ogginfo checks them; every stream decodes as before.
TEST(OggWriting, FilesOfSeveralStreamsAreWritten)
{
    const auto streamDigests = [](const QString &path) {
        // streamhash gives a separate hash for every stream, so damage or a mix-up in one of them
        // shows, where one hash over everything would not tell which stream had changed.
        return QString::fromUtf8(
            qvtest::runProgram(QStringLiteral("ffmpeg"), {u"-v"_qs, u"error"_qs, u"-i"_qs, path, u"-map"_qs, u"0"_qs,
                                                          u"-f"_qs, u"streamhash"_qs, u"-"_qs}));
    };
    const auto ogginfoClean = [](const QString &path) {
        int code = -1;
        const QString out = QString::fromUtf8(qvtest::runProgram(QStringLiteral("ogginfo"), {path}, &code));
        // On trouble the tool's whole output is returned instead of a flag, so that a failed
        // comparison with the empty string prints what was wrong.
        return code == 0 && !out.contains(u"WARNING") && !out.contains(u"ERROR") ? QString() : out;
    };
    for (const char *name : {"theora.ogv", "chained.ogg"}) {
        SCOPED_TRACE(name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(QString::fromLatin1(name)));
        const QString audio = streamDigests(path);
        // Without this, a failing ffmpeg that printed nothing before and after the save would pass
        // as equal.
        ASSERT_FALSE(audio.isEmpty());
        // Growing across pages first, then shrinking back.
        for (const QString &title : {QStringLiteral("Long ") + QString(9000, u'x'), QStringLiteral("Short")}) {
            // Each title is written by a fresh tag into the result of the save before, so the
            // second round starts from the enlarged header.
            TOpusTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), 0);
            tag.SetTextFrameText(QStringLiteral("TITLE"), title);
            EXPECT_EQ(tag.SaveToFile(path), OGG_RESULT_OK);
            EXPECT_EQ(ogginfoClean(path), QString());
            EXPECT_EQ(streamDigests(path), audio);
            EXPECT_TRUE(ourComments(path).contains(QStringLiteral("TITLE=") + title));
            EXPECT_EQ(filesIn(dir.path()).size(), 1);
        }
    }
    // The tag front writes a Theora file with the Ogg writer.
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("theora.ogv")));
    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Front Title"));
    EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    // The title is read from the video stream, because that is where the comment header the save
    // changes belongs in this file. The output options leave the bare value without key or section
    // lines.
    EXPECT_EQ(QString::fromUtf8(
                  qvtest::runProgram(QStringLiteral("ffprobe"),
                                     {u"-v"_qs, u"error"_qs, u"-show_entries"_qs, u"stream_tags=title"_qs,
                                      u"-select_streams"_qs, u"v:0"_qs, u"-of"_qs, u"default=nw=1:nk=1"_qs, path}))
                  .trimmed(),
              u"Front Title");
}

TEST(OggWriting, FailedSaveLeavesTheFileAsItWas)
{
    // 1: the in-place write of an unchanged header; 2 and 3: a rewrite, failing on the header
    // pages and on the copied audio pages.
    struct {
        bool grow;
        // Which write of the save fails, counted from 1. The second case has a rewrite fail at its
        // very first write.
        int failingWrite;
    } cases[] = {{false, 1}, {true, 1}, {true, 2}, {true, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failingWrite);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture("vorbis.ogg"));
        const QByteArray before = qvtest::readAll(path);
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        if (c.grow)
            tag.AddTextFrame(QStringLiteral("LYRICS"), QString(9000, u'y'));
        // Armed only after loading and disarmed with 0 before the checks. The setting is static
        // and thus shared by the whole process, so left armed it could hit a save in a later test.
        TFileStream::InjectWriteFailure(c.failingWrite);
        const int result = tag.SaveToFile(path);
        TFileStream::InjectWriteFailure(0);
        EXPECT_EQ(result, OGG_RESULT_FAILED);
        EXPECT_EQ(qvtest::readAll(path), before);
        // The exact list, not just its length: the original name must still be there and the
        // half-written copy gone.
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("vorbis.ogg")});
    }
}

TEST(OggWriting, ReadOnlyFileIsNeitherWrittenNorMadeWritable)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("opus.opus"));
    // Read permission for everybody and write permission for nobody, which is the 0444 checked at
    // the end. A save that cleared the protection for a moment and forgot to restore it would be
    // caught there.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = qvtest::readAll(path);
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText(QStringLiteral("TITLE"), QStringLiteral("changed"));
    EXPECT_EQ(tag.SaveToFile(path), OGG_RESULT_CANNOT_WRITE);
    EXPECT_EQ(qvtest::readAll(path), before);
    struct stat info {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST(OggWriting, PreservedModificationTime)
{
    // Without growth the header goes back in place; with 9000 more characters the file is rebuilt.
    // Each route has to restore the time in its own right.
    for (bool grow : {false, true}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture("vorbis.ogg"));
        // The fraction of a second is deliberately not zero, so a time restored only to whole
        // seconds fails the comparison.
        const struct timespec old = {1500000000, 123456789};
        const struct timespec times[2] = {old, old};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
        TOpusTag tag;
        tag.PreserveFileDateTime = true;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        if (grow)
            tag.AddTextFrame(QStringLiteral("LYRICS"), QString(9000, u'y'));
        ASSERT_EQ(tag.SaveToFile(path), 0);
        struct stat info {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, old.tv_sec);
        EXPECT_EQ(info.st_mtim.tv_nsec, old.tv_nsec);
    }
}

TEST(OggWriting, EmptyVendorTakesTheTagsOwnOrUnknownVendor)
{
    auto file = [](const QByteArray &vendor) {
        // Three pages: identification, comments and one audio page. The vendor text is the only
        // thing that varies between the cases.
        TPageBuilder pages{7};
        QByteArray bytes = pages.add({opusIdentification()});
        bytes += pages.add({"OpusTags" + vorbisComments(vendor, {"TITLE=a"})});
        return bytes + pages.add({QByteArray(50, 'a')}, kOggFlagLast, 960);
    };
    struct {
        QByteArray fileVendor;
        QString tagVendor, written;
    } cases[] = {
        {"", "Own vendor", "Own vendor"},
        {"", "", "Unknown vendor"},
        {"File vendor", "Own vendor", "File vendor"},
    };
    for (const auto &c : cases) {
        // The tag's vendor is set after loading, yet in the last case the file's own vendor wins.
        // The save therefore takes the vendor from the comment header it replaces, and falls back
        // to the tag's text, then to a fixed one, only where the file has none.
        const TSaved saved = saveToStream(file(c.fileVendor), [&](TOpusTag &tag) { tag.VendorString = c.tagVendor; });
        ASSERT_EQ(saved.result, 0);
        TLoadedTag<TOpusTag> again(saved.bytes);
        EXPECT_EQ(again.tag.VendorString, c.written);
        EXPECT_EQ(checkedPageCount(saved.bytes), 3);
    }
}

TEST(OggWriting, LongSetupHeaderAndZeroLengthPacketsSurviveARewrite)
{
    // A setup header of more than 255 full segments, and an end page whose first lacing
    // value is 0 (an empty packet), behind a leading ID3v2 tag.
    const QByteArray setup = "\x05vorbis" + patterned(70000, 3);
    // A 10-byte tag header whose size field says 10, followed by those 10 bytes, so the first Ogg
    // page begins at offset 20.
    const QByteArray id3 = "ID3" + QByteArray::fromHex("0400000000000a") + QByteArray(10, '\0');
    TPageBuilder pages{9};
    QByteArray headers = pages.add({vorbisIdentification()});
    headers += pages.add({"\x03vorbis" + vorbisComments("v", {"TITLE=a"}) + '\x01', setup});
    const QByteArray audio = pages.add({patterned(3000, 1)}, 0, 2048);
    const QByteArray endPage = pages.add({QByteArray(), "tail!"}, kOggFlagLast, 4096);
    const QByteArray input = id3 + headers + audio + endPage;
    // Confirms the premise of the test: the first lacing value of the end page really is 0. Code
    // that took a leading 0 for an empty page would lose the packet behind it.
    ASSERT_EQ(uint8_t(endPage[kOggHeaderSize]), 0);

    const TSaved saved =
        saveToStream(input, [](TOpusTag &tag) { tag.SetTextFrameText(QStringLiteral("TITLE"), QString(5000, u't')); });
    ASSERT_EQ(saved.result, 0);
    EXPECT_TRUE(saved.bytes.startsWith(id3));
    const TOggStreamLayout layout = layoutOf(saved.bytes, 2, id3.size());
    EXPECT_EQ(layout.Packets.back(), setup);
    // The ID3v2 tag is cut off first because the count has to start at a page. The sum is the
    // identification page, the header pages and the two copied ones.
    EXPECT_EQ(checkedPageCount(saved.bytes.mid(id3.size())), 1 + layout.HeaderPageCount + 2);
    // Both pages after the headers copied whole by their own lacing values.
    const qsizetype copied = audio.size() + endPage.size();
    EXPECT_EQ(saved.bytes.size() - layout.HeaderEnd, copied);
    // The comparison starts at the byte that counts the lacing values, the last of the fixed
    // header. Page number and checksum lie before it and change with renumbering; lacing values
    // and data must not.
    EXPECT_EQ(saved.bytes.right(endPage.size()).mid(kOggHeaderSize - 1), endPage.mid(kOggHeaderSize - 1));
    TLoadedTag<TOpusTag> again(saved.bytes);
    EXPECT_EQ(again.tag.ReadFrameByNameAsText(QStringLiteral("TITLE")), QString(5000, u't'));
}

TEST(OggWriting, OpusPaddingCommentIsTunedToFitTheOldPages)
{
    // A packet of n bytes wraps into n + floor(n / 255) + 28 bytes on one page: 254 bytes give
    // 282, 255 give 284, so that 283 cannot be reached. Without padding this tag is 28 bytes
    // (56 wrapped); each "#" of PADDING adds one.
    struct {
        // The tag as built here is 8 bytes of identification, 4 + 1 of vendor, 4 of count and 4 +
        // 7 of title, 28 in all.
        bool writePadding;
        int startPadding;
        uint32_t tagSize;
        bool fits;
        int paddingLength; // -1: no PADDING comment
    } cases[] = {
        {true, 0, 300, true, 231},     // grows to fit
        {true, 250, 282, true, 214},   // shrinks to fit
        {true, 250, 283, false, 4085}, // cannot fit: one PADDING of P - 11, never a second one
        {true, 250, 56, true, -1},     // fits without any padding
        {true, 0, 10000, false, -1},   // more room than padding may fill: nothing changes
        {false, 250, 282, false, -1},  // padding off: the comment goes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tagSize);
        TOpusTag tag;
        tag.Format = TOggFormat::ofOpus;
        tag.VendorString = QStringLiteral("v");
        tag.WritePadding = c.writePadding;
        tag.PaddingSizeToWrite = 4096;
        tag.AddTextFrame(QStringLiteral("TITLE"), QStringLiteral("a"));
        if (c.startPadding > 0)
            tag.AddTextFrame(QStringLiteral("PADDING"), QString(c.startPadding, u'#'));
        // A PADDING comment costs 4 bytes of length and 8 of name and equals sign besides its
        // characters. For 300 the packet must have 271 bytes, since 271 + 1 + 28 = 300, which
        // leaves 271 - 28 - 12 = 231 characters. For 282 it must have 254, which leaves 254 - 28 -
        // 12 = 214.
        EXPECT_EQ(tag.AdjustPadding(c.tagSize), c.fits);
        EXPECT_EQ(tag.FrameTypeCount(QStringLiteral("padding")), c.paddingLength < 0 ? 0 : 1);
        if (c.paddingLength >= 0) {
            EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("PADDING")), QString(c.paddingLength, u'#'));
        }
        TMemoryStream packet;
        // The second argument is the number of extra bytes behind the comments. With 0 the packet
        // must have exactly the calculated size, on which the fitting relies.
        tag.BuildTag(packet, 0);
        EXPECT_EQ(packet.Size(), tag.CalculateTagSize(true));
        if (c.fits) {
            EXPECT_EQ(TOggPageStream::CalculateWrappedStreamSize(uint32_t(packet.Size())), c.tagSize);
        }
    }
}

TEST(OggWriting, PaddingKeepsAChangedHeaderInPlace)
{
    // opusenc reserves room in its comment packet, so a new title fits with a PADDING comment;
    // a shorter Vorbis comment packet fits with zero bytes after its framing byte.
    for (const char *name : {"opus.opus", "ff_vorbis.ogg"}) {
        SCOPED_TRACE(name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(name));
        const bool opus = QString::fromLatin1(name).endsWith(QLatin1String(".opus"));
        const QByteArray before = qvtest::readAll(path);
        const TOggStreamLayout old = layoutOf(before, opus ? 1 : 2);
        const QString decoded = decodedMd5(path);
        TOpusTag tag;
        tag.WritePadding = true;
        tag.PaddingSizeToWrite = 4096;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        tag.SetTextFrameText(QStringLiteral("TITLE"), QStringLiteral("Kurz"));
        ASSERT_EQ(tag.SaveToFile(path), 0);

        const QByteArray after = qvtest::readAll(path);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.mid(old.HeaderEnd), before.mid(old.HeaderEnd));
        EXPECT_EQ(decodedMd5(path), decoded);
        EXPECT_EQ(ogginfoProblems(path), QString());
        EXPECT_TRUE(mutagenComments(path).contains(QStringLiteral("TITLE=Kurz")));
        TOpusTag again;
        ASSERT_EQ(again.LoadFromFile(path), 0);
        // The two formats pad differently: Opus with a comment that can be seen among the frames,
        // Vorbis with bytes behind the comments that must not turn up as a frame.
        EXPECT_EQ(again.FrameExists(QStringLiteral("PADDING")) >= 0, opus);
        if (!opus) {
            // VorbisData is the setup header as loaded. Equality shows that the zero bytes at the
            // end of the comment packet were not taken for a part of the packet after it.
            EXPECT_EQ(again.VorbisData.Bytes(), old.Packets.back());
        }
    }
}

TEST(OggWriting, RenumberedPagesKeepDamageAndTrailingBytes)
{
    TPageBuilder pages{5};
    QByteArray file = pages.add({opusIdentification()});
    file += pages.add({"OpusTags" + vorbisComments("v", {"TITLE=a"})});
    const QByteArray sound = pages.add({patterned(400, 2)}, 0, 960);
    QByteArray damaged = pages.add({patterned(300, 4)}, kOggFlagLast, 1920);
    // The 300-byte packet has two lacing values, so its data starts at offset 29 and this offset,
    // 38, lies inside it. The bit is flipped after the checksum was made, so the page's stored
    // checksum is now wrong.
    damaged[kOggHeaderSize + 1 + 10] = char(damaged[kOggHeaderSize + 1 + 10] ^ 0x40);
    const QByteArray trailing = "TAG" + QByteArray(125, 'z');
    file += sound + damaged + trailing;

    const TSaved saved =
        saveToStream(file, [](TOpusTag &tag) { tag.SetTextFrameText(QStringLiteral("TITLE"), QString(9000, u'n')); });
    ASSERT_EQ(saved.result, 0);
    EXPECT_TRUE(saved.bytes.endsWith(trailing));
    const TOggStreamLayout layout = layoutOf(saved.bytes, 1);
    EXPECT_EQ(layout.HeaderPageCount, 3);
    TMemoryStream out(saved.bytes);
    out.SetPosition(layout.HeaderEnd);
    for (const QByteArray &original : {sound, damaged}) {
        QByteArray page;
        ASSERT_TRUE(ReadWholePage(out, page));
        TOggHeader h;
        h.Decode(reinterpret_cast<const uint8_t *>(page.constData()), int(page.size()));
        // The identification page is 0 and the three header pages are 1 to 3, so the sound page
        // becomes 4 and the damaged one 5.
        EXPECT_EQ(h.PageNumber, 1u + layout.HeaderPageCount + (original == damaged ? 1u : 0u));
        QByteArray checked = page;
        UpdatePageChecksum(checked);
        // The damaged page must still fail its checksum after renumbering. Computing a new
        // checksum over the whole page would hide the damage from every later reader; adjusting
        // the old one for the new number keeps it visible.
        EXPECT_EQ(checked == page, original == sound);
        EXPECT_EQ(page.mid(kOggHeaderSize - 1), original.mid(kOggHeaderSize - 1));
    }
}

struct TPageSeen {
    uint32_t serial;
    uint32_t number;
    QByteArray bytes;
};

// Every whole page of the bytes from offset on, in file order.
std::vector<TPageSeen> pagesFrom(const QByteArray &bytes, int64_t offset)
{
    std::vector<TPageSeen> pages;
    TMemoryStream s(bytes);
    s.SetPosition(offset);
    QByteArray page;
    // Stops at the first thing that is not a whole page, so bytes trailing the last page are not
    // reported.
    while (ReadWholePage(s, page) && page.startsWith("OggS")) {
        const auto *p = reinterpret_cast<const uint8_t *>(page.constData());
        pages.push_back({GetU32LE(p + 14), GetU32LE(p + kOggPageNumberOffset), page});
    }
    return pages;
}

// A rebuild reads the pages after the headers once, in blocks of about a megabyte, and numbers
// them by what the whole file holds: a stream alone has its pages numbered on one by one (a gap
// closed), one beside others keeps its gaps, which the copy learns only when the first page of
// another stream turns up after the gap. A page beginning the stream again is refused.
TEST(OggWriting, RebuildNumbersPagesByTheStreamsOfTheWholeFile)
{
    const QByteArray tags = "OpusTags" + vorbisComments("v", {"TITLE=a"});
    // One packet per page, each with its own length and seed so that no two pages are alike. With
    // lastFlags 0 the stream stays open and further pages can follow.
    const auto audio = [](TPageBuilder &pages, int count, int size, uint8_t lastFlags = kOggFlagLast) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += pages.add({patterned(size + i, i)}, i + 1 == count ? lastFlags : 0, 960 * (i + 1));
        return out;
    };
    TPageBuilder own{5};
    QByteArray withGap = own.add({opusIdentification()});
    withGap += own.add({tags});
    // Over two blocks of the copy, so that pages straddle their ends.
    withGap += audio(own, 300, 4000, 0);
    // Leaves seven page numbers unused in the middle of the stream, as if pages had been lost.
    own.Next += 7;
    withGap += audio(own, 300, 4000);
    TPageBuilder next{9};
    QByteArray chained = next.add({opusIdentification()});
    chained += next.add({"OpusTags" + vorbisComments("w", {})});
    chained += audio(next, 5, 500);
    TPageBuilder again{5};
    QByteArray restarted = again.add({opusIdentification()});
    restarted += again.add({tags});
    restarted += audio(again, 3, 500, 0);
    // A new builder with the same serial writes page 0 with the flag for the beginning of a
    // stream, in the middle of the running one. The older builder then carries on with its own
    // numbers.
    restarted += TPageBuilder{5}.add({patterned(300, 1)}, 0, 5000);
    restarted += audio(again, 3, 500);

    const auto grow = [](TOpusTag &tag) { tag.SetTextFrameText(QStringLiteral("TITLE"), QString(9000, u't')); };
    {
        SCOPED_TRACE("one stream: the gap is closed");
        const TSaved saved = saveToStream(withGap, grow);
        ASSERT_EQ(saved.result, 0);
        // checkedPageCount accepts only unbroken numbers, so reaching the full 600 audio pages
        // proves that the seven missing numbers were closed up.
        EXPECT_EQ(checkedPageCount(saved.bytes), 1 + layoutOf(saved.bytes, 1).HeaderPageCount + 600);
    }
    {
        SCOPED_TRACE("a stream chained after it: the gap is kept");
        const TSaved saved = saveToStream(withGap + chained, grow);
        ASSERT_EQ(saved.result, 0);
        const TOggStreamLayout before = layoutOf(withGap, 1), after = layoutOf(saved.bytes, 1);
        const std::vector<TPageSeen> old = pagesFrom(withGap + chained, before.HeaderEnd);
        const std::vector<TPageSeen> now = pagesFrom(saved.bytes, after.HeaderEnd);
        ASSERT_EQ(now.size(), old.size());
        for (size_t i = 0; i < now.size(); ++i) {
            // Only pages of the edited stream move, by the number of header pages gained. The
            // stream chained behind it, serial 9, keeps its numbers, and the gap stays because
            // each page is compared with its own old number.
            const uint32_t shift = old[i].serial == 5 ? after.HeaderPageCount - before.HeaderPageCount : 0;
            ASSERT_EQ(now[i].number, old[i].number + shift) << i;
            QByteArray checked = now[i].bytes;
            UpdatePageChecksum(checked);
            ASSERT_EQ(checked, now[i].bytes) << i;
        }
        EXPECT_TRUE(saved.bytes.endsWith(chained));
    }
    {
        SCOPED_TRACE("a page that begins the stream again");
        const TSaved saved = saveToStream(restarted, grow);
        EXPECT_EQ(saved.result, OGG_RESULT_UNSUPPORTED_STREAM);
        EXPECT_EQ(saved.bytes, restarted);
        qvtest::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("restarted.opus"));
        writeAll(path, restarted);
        TOpusTag tag;
        // The file loads without complaint; only the save looks at the later pages and finds the
        // second beginning. By then a rebuild may be under way, hence the check that just the
        // original file remains.
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        grow(tag);
        EXPECT_EQ(tag.SaveToFile(path), OGG_RESULT_UNSUPPORTED_STREAM);
        EXPECT_EQ(qvtest::readAll(path), restarted);
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("restarted.opus")});
    }
}

// A renumbered page's checksum comes from the old one and the change alone; it must equal
// the checksum over the whole page, from the smallest page to the largest.
TEST(OggWriting, ChecksumAfterANewPageNumberMatchesAFullPass)
{
    // From the bare fixed header of 27 bytes to the largest page, 27 + 255 + 255 * 255 = 65307.
    // The contents need not form a real page, since only the offsets of number and checksum
    // matter.
    for (const int size : {27, 28, 31, 282, 4096, 65307}) {
        QByteArray page = patterned(size, 7);
        for (const uint32_t number : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 12345u}) {
            // The page keeps the number of the round before, so each round is a change from that
            // number to the next one. Its checksum has to be valid first, as the adjustment builds
            // on it.
            UpdatePageChecksum(page);
            const auto *p = reinterpret_cast<const uint8_t *>(page.constData());
            const uint32_t before = GetU32LE(p + kOggChecksumOffset);
            const uint32_t old = GetU32LE(p + kOggPageNumberOffset);
            for (int i = 0; i < 4; ++i)
                page[kOggPageNumberOffset + i] = char(number >> (8 * i));
            QByteArray full = page;
            UpdatePageChecksum(full);
            // This checksum is linear under XOR: flipping some bits changes it by an amount that
            // depends only on which bits flipped and how many bytes follow them. Size, offset and
            // the XOR of the two numbers are therefore enough, without reading the page.
            EXPECT_EQ(OggCrcAfterChange(before, size, kOggPageNumberOffset, old ^ number),
                      GetU32LE(reinterpret_cast<const uint8_t *>(full.constData()) + kOggChecksumOffset))
                << size << " " << number;
        }
    }
}

// The checksum one bit at a time, as the polynomial defines it.
uint32_t bitwiseOggCrc(const QByteArray &bytes, uint32_t crc)
{
    for (const char byte : bytes) {
        // Bytes enter at the top and bits leave there, highest first. Nothing is inverted at the
        // start or the end, so the result of one run can be passed in as the start of the next.
        crc ^= uint32_t(uint8_t(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Every length around the block sizes the checksum takes at a time, from any starting value:
// the processor's path (carry-less multiplication where it has it) and the tables alone give
// the bits of the definition, so a file saved on one processor has the checksums of another.
TEST(OggWriting, ChecksumMatchesTheBitwiseDefinition)
{
    // Lengths just below, at and just above 16, 64, 80 and 128 catch mistakes where block-wise
    // work hands over to the remaining bytes. Length 0 must return the starting value.
    for (const int size : {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 1000, 4379, 65307}) {
        for (const uint32_t start : {0u, 1u, 0x80000000u, 0xDEADBEEFu}) {
            const QByteArray bytes = patterned(size, size);
            const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
            EXPECT_EQ(OggCrc(data, size, start), bitwiseOggCrc(bytes, start)) << size << " " << start;
            EXPECT_EQ(OggCrcByTables(data, size, start), bitwiseOggCrc(bytes, start)) << size << " " << start;
        }
    }
}

// A Vorbis file whose setup header is larger than a page (found by fuzzing): the save once
// asked for about 4 GB of padding; now it writes a file of about the old size that reads back.
TEST(OggWriting, SetupHeaderLargerThanAPageTakesNoPadding)
{
    const QByteArray bytes =
        qvtest::readAll(qvtest::sourceFile("tests/tags2/data/vorbis_setup_larger_than_a_page.ogg"));
    TMemoryStream in(bytes);
    TOpusTag tag;
    tag.LoadFromStream(in);
    // Title length and padding are derived from the file's size, so they are varied by the input
    // yet the same at each run.
    tag.SetTextFrameText(QStringLiteral("TITLE"), QString(qsizetype(bytes.size() % 600), u'x'));
    tag.WritePadding = bytes.size() % 3 == 0;
    TMemoryStream saved(bytes);
    // A refusal is an acceptable outcome here. The size limit and the reading back apply to a save
    // that was carried out.
    if (tag.SaveToStream(saved) != OGG_RESULT_OK)
        return;
    EXPECT_LT(saved.Size(), bytes.size() + 65536);
    TOpusTag again;
    EXPECT_EQ(again.LoadFromStream(saved), OGG_RESULT_OK);
    EXPECT_EQ(again.ReadFrameByNameAsText(QStringLiteral("TITLE")), QString(qsizetype(bytes.size() % 600), u'x'));
}

TEST(OggWriting, FramesByNameBinaryValuesAndCoverArtIndexes)
{
    TOpusTag tag;
    tag.AddTextFrame(QStringLiteral("TITLE"), QStringLiteral("one"));
    tag.AddTextFrame(QStringLiteral("Artist"), QStringLiteral("a"));
    tag.AddTextFrame(QStringLiteral("ARTIST"), QStringLiteral("b"));
    // The index of the first match, ignoring case: Artist stands at 1 and ARTIST at 2. A missing
    // name gives -1.
    EXPECT_EQ(tag.FrameExists(QStringLiteral("artist")), 1);
    EXPECT_EQ(tag.FrameExists(QStringLiteral("ALBUM")), -1);
    EXPECT_EQ(tag.FrameTypeCount(QStringLiteral("aRTIST")), 2);
    EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("title")), QStringLiteral("one"));
    EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("ALBUM")), QString());

    tag.SetTextFrameText(QStringLiteral("title"), QStringLiteral("two")); // the match changes
    tag.SetTextFrameText(QStringLiteral("ALBUM"), QStringLiteral("new")); // added
    tag.SetTextFrameText(QStringLiteral("ARTIST"), QString());            // first match deleted
    tag.SetTextFrameText(QStringLiteral("GENRE"), QString());             // nothing added
    QStringList names;
    for (const auto &f : tag.Frames)
        names.append(f->Name + u'=' + f->GetAsText());
    // Setting changes the first match in its place and keeps the spelling of its name; an empty
    // text deletes only the first match, so the second artist stays. An empty text for a name that
    // is absent adds no frame.
    EXPECT_EQ(names, (QStringList{"TITLE=two", "ARTIST=b", "ALBUM=new"}));

    tag.SetListFrameText(QStringLiteral("INVOLVED"), {QStringLiteral("Bass=Anna"), QStringLiteral("Drums=Ben")});
    QStringList list;
    EXPECT_TRUE(tag.ReadFrameByNameAsList(QStringLiteral("involved"), list));
    EXPECT_EQ(list, (QStringList{"Bass=Anna", "Drums=Ben"}));
    tag.SetListFrameText(QStringLiteral("INVOLVED"), {});
    EXPECT_EQ(tag.FrameExists(QStringLiteral("INVOLVED")), -1);

    // The length is given explicitly because the data begins with a zero byte, at which a plain C
    // string would end.
    const QByteArray binary("\x00\x01\xFEtext\xFF", 8);
    TMemoryStream source(binary);
    // The stream is left at 3 on purpose: the frame must take all bytes from the start, and the
    // position must be 3 again afterwards.
    source.SetPosition(3);
    const int index = tag.AddBinaryFrame(QStringLiteral("BLOB"), source);
    EXPECT_EQ(source.Position(), 3);
    EXPECT_EQ(tag.Frames[size_t(index)]->Stream.Bytes(), binary.toBase64());
    // Binary values are held as Base64 text, and the size shown is that of the text: 8 bytes make
    // three groups of four characters, 12 in all.
    EXPECT_EQ(tag.Frames[size_t(index)]->GetAsText(), QStringLiteral("BINARY 12 Byte"));
    TMemoryStream byName, byIndex;
    EXPECT_TRUE(tag.ReadBinaryFrame(QStringLiteral("blob"), byName));
    EXPECT_TRUE(tag.ReadBinaryFrame(index, byIndex));
    // The failed lookup is aimed at a stream that already has contents, which are checked below
    // and must still be there.
    EXPECT_FALSE(tag.ReadBinaryFrame(QStringLiteral("NONE"), byIndex));
    EXPECT_EQ(byName.Bytes(), binary);
    EXPECT_EQ(byIndex.Bytes(), binary);
    EXPECT_FALSE(tag.ReadFrameByNameAsList(QStringLiteral("BLOB"), list));

    TOpusVorbisCoverArtInfo info;
    info.PictureType = 4;
    info.MIMEType = QStringLiteral("image/png");
    info.Width = 2;
    TMemoryStream png(QByteArray("\x89PNG-data"));
    tag.AddCoverArtFrame(&png, info);
    tag.AddCoverArtFrame(&png, info);
    EXPECT_EQ(tag.CoverArtCount(), 2);
    // Cover art indexes count only the picture frames, so the second picture maps to the last
    // frame of the tag and an index past the end gives -1.
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), tag.Count() - 1);
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(2), -1);
    TOpusVorbisCoverArtInfo read;
    EXPECT_TRUE(tag.GetCoverArtInfo(tag.GetFrameIndexOfCoverArtIndex(0), read));
    EXPECT_EQ(read.PictureType, 4u);
    // The size was not set in info; it comes from the picture data, one byte plus the eight
    // characters of PNG-data.
    EXPECT_EQ(read.SizeOfPictureData, 9u);

    tag.AddTextFrame(QStringLiteral("EMPTY"), QString());
    tag.RemoveEmptyFrames();
    EXPECT_EQ(tag.FrameExists(QStringLiteral("EMPTY")), -1);
    EXPECT_TRUE(tag.DeleteFrameByName(QStringLiteral("blob")));
    EXPECT_FALSE(tag.DeleteFrameByName(QStringLiteral("blob")));
    EXPECT_TRUE(tag.Frames[0]->AlreadyParsed);
    tag.ReSetAlreadyParsedState();
    EXPECT_FALSE(tag.Frames[0]->AlreadyParsed);
}

TEST(OggWriting, TagSizeIsTheBuiltPacketsSize)
{
    for (TOggFormat format : {TOggFormat::ofOpus, TOggFormat::ofVorbis}) {
        TOpusTag tag;
        tag.Format = format;
        // The vendor and the title contain letters that take more than one byte in UTF-8, so a
        // size counted in characters would come out too small.
        tag.VendorString = QStringLiteral("Vendor \u00e9");
        tag.AddTextFrame(QStringLiteral("Title"), QStringLiteral("\u65e5\u672c"));
        tag.AddTextFrame(QStringLiteral("PADDING"), QStringLiteral("####"));
        tag.AddTextFrame(QStringLiteral("EMPTY"), QString());
        TMemoryStream packet;
        tag.BuildTag(packet, 3);
        EXPECT_EQ(packet.Size(), tag.CalculateTagSize(true) + 3);
        // Leaving the padding out saves the whole comment: 4 bytes of length, 8 of PADDING= and 4
        // of content.
        EXPECT_EQ(tag.CalculateTagSize(true) - tag.CalculateTagSize(false), 4 + 8 + 4);
        EXPECT_EQ(packet.Position(), 0);
        EXPECT_TRUE(packet.Bytes().contains("TITLE="));
    }
}

TEST(OggWriting, VorbisPaddingFromARewriteLetsTheNextSaveGoInPlace)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("vorbis.ogg"));
    const QString decoded = decodedMd5(path);
    // Each call opens the file anew, so the second save knows the padding only from what the first
    // one wrote to disk.
    auto save = [&](const QString &title) {
        TOpusTag tag;
        tag.WritePadding = true;
        tag.PaddingSizeToWrite = 4096;
        EXPECT_EQ(tag.LoadFromFile(path), 0);
        tag.SetTextFrameText(QStringLiteral("TITLE"), title);
        EXPECT_EQ(tag.SaveToFile(path), 0);
    };
    const int64_t original = QFileInfo(path).size();
    save(QStringLiteral("A title that does not fit"));
    const QByteArray padded = qvtest::readAll(path);
    EXPECT_GE(padded.size(), original + 4096);
    const TOggStreamLayout layout = layoutOf(padded, 2);
    // The zero bytes belong to the comment packet, the first one after the identification header,
    // and not to the setup header behind it.
    EXPECT_TRUE(layout.Packets.front().endsWith(QByteArray(4096, '\0')));

    // This title is 23 characters longer than the one before. The padding gives up as many bytes,
    // so the file keeps its size and the pages after the headers are not touched.
    save(QStringLiteral("Another, longer title that fits into the padding"));
    const QByteArray after = qvtest::readAll(path);
    EXPECT_EQ(after.size(), padded.size());
    EXPECT_EQ(after.mid(layout.HeaderEnd), padded.mid(layout.HeaderEnd));
    EXPECT_TRUE(
        mutagenComments(path).contains(QStringLiteral("TITLE=Another, longer title that fits into the padding")));
    EXPECT_EQ(decodedMd5(path), decoded);
    EXPECT_EQ(ogginfoProblems(path), QString());
}

TEST(OggWriting, StreamWithoutAudioKeepsItsEndFlag)
{
    TPageBuilder pages{3};
    QByteArray file = pages.add({opusIdentification()});
    // The end flag sits on the comment page itself, as there is no audio page to carry it. When
    // the header grows to two pages the flag has to move to the last of them.
    file += pages.add({"OpusTags" + vorbisComments("v", {"TITLE=a"})}, kOggFlagLast);
    for (int grow : {0, 6000}) {
        const TSaved saved = saveToStream(
            file, [&](TOpusTag &tag) { tag.SetTextFrameText(QStringLiteral("TITLE"), QString(grow + 1, u'b')); });
        ASSERT_EQ(saved.result, 0);
        const TOggStreamLayout layout = layoutOf(saved.bytes, 1);
        EXPECT_TRUE(layout.HeadersEndStream);
        EXPECT_EQ(layout.HeaderPageCount, grow ? 2 : 1);
        EXPECT_EQ(layout.HeaderEnd, saved.bytes.size());
        EXPECT_EQ(checkedPageCount(saved.bytes), 1 + layout.HeaderPageCount);
    }
}

TEST(OggWriting, FolderThatRefusesNewFilesStillTakesInPlaceSaves)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("ff_vorbis.ogg"));
    const QByteArray before = qvtest::readAll(path);
    // Declared after the scratch folder and so destroyed before it.
    qvtest::UnwritableFolder locked(dir.path());
    if (!locked.active())
        GTEST_SKIP() << "the folder cannot be made unwritable here";
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.AddTextFrame(QStringLiteral("LYRICS"), QString(9000, u'l'));
    // The larger header needs a rebuilt file, which the folder refuses to take. The in-place save
    // below writes into the existing file and needs nothing from the folder.
    EXPECT_EQ(tag.SaveToFile(path), OGG_RESULT_CANNOT_REPLACE);
    EXPECT_EQ(qvtest::readAll(path), before);

    // Loading again discards the long LYRICS frame left in the tag by the refused save; with it
    // the header would not fit in place.
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText(QStringLiteral("TITLE"), QStringLiteral("FF Titel")); // same length
    EXPECT_EQ(tag.SaveToFile(path), 0);
    EXPECT_TRUE(mutagenComments(path).contains(QStringLiteral("TITLE=FF Titel")));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("ff_vorbis.ogg")});
}

// The front rebuilds every picture comment from the decoded picture at each save (or takes the
// file's text back for a picture it left as it was): the Base64 text is the file's own, byte
// for byte, and a second save of the same edit writes the same file again.
TEST(OggWriting, FrontSaveWritesPictureCommentsByteForByte)
{
    const auto picturesOf = [](const QString &path) {
        TOpusTag tag;
        EXPECT_EQ(tag.LoadFromFile(path), 0);
        QList<QByteArray> texts;
        for (const auto &frame : tag.Frames)
            if (frame->Name.compare(QLatin1String("METADATA_BLOCK_PICTURE"), Qt::CaseInsensitive) == 0)
                texts.append(frame->Stream.Bytes());
        return texts;
    };
    const auto saveTitle = [](const QString &path) {
        TTags tags;
        EXPECT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
        tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Front title"));
        EXPECT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    };
    int pictures = 0;
    for (const char *name : {"opus.opus", "tagged.opus", "ff_opus.opus", "vorbis.ogg", "tagged.ogg", "ff_vorbis.ogg",
                             "chained.ogg", "theora.ogv"}) {
        SCOPED_TRACE(name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QList<QByteArray> before = picturesOf(path);
        pictures += int(before.size());
        saveTitle(path);
        EXPECT_EQ(picturesOf(path), before);
        const QByteArray once = qvtest::readAll(path);
        saveTitle(path);
        EXPECT_EQ(qvtest::readAll(path), once);
    }
    // Without any picture among the fixtures the comparisons above would be between empty lists
    // and prove nothing.
    EXPECT_GT(pictures, 0) << "no fixture held a picture";
}

// A save that changes no picture keeps each as it was: a MIME type in capitals stays so (it was
// lower-cased by any save), and Base64 text with line breaks, which is not just the encoding of
// its picture block, is written as the same block encoded anew.
TEST(OggWriting, FrontSaveKeepsPictureMIMETypesAndEncodesLineBrokenTextAnew)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("opus.opus"));
    // Writes two pictures: one with its MIME type in capitals, and one whose Base64 text is broken
    // into lines of 76 characters. The script prints nothing when it succeeds, so any output is
    // treated as an error.
    const QStringList set =
        mutagen(QStringLiteral("import sys, base64, mutagen\n"
                               "from mutagen.flac import Picture\n"
                               "def block(kind, mime, data):\n"
                               "    p = Picture(); p.type = kind; p.mime = mime; p.data = data\n"
                               "    return base64.b64encode(p.write()).decode()\n"
                               "broken = block(4, 'image/jpeg', b'\\xff\\xd8\\xff' + bytes(range(256)) * 3)\n"
                               "f = mutagen.File(sys.argv[1])\n"
                               "f['METADATA_BLOCK_PICTURE'] = [block(3, 'IMAGE/PNG', b'\\x89PNG' + bytes(500)),\n"
                               "    '\\n'.join(broken[i:i + 76] for i in range(0, len(broken), 76))]\n"
                               "f.save()\n"),
                path);
    ASSERT_TRUE(set.isEmpty()) << set.join(u' ').toStdString();
    // Prints a line per picture: whether its text equals a fresh encoding of its block, then type,
    // MIME type and a hash of the data. The line-broken picture starts as False and must be True
    // after the save, with the rest of its line the same.
    const QString script = QStringLiteral("import sys, base64, hashlib, mutagen\n"
                                          "from mutagen.flac import Picture\n"
                                          "for v in mutagen.File(sys.argv[1])['METADATA_BLOCK_PICTURE']:\n"
                                          "    p = Picture(base64.b64decode(v))\n"
                                          "    print(v == base64.b64encode(p.write()).decode(), p.type, p.mime,\n"
                                          "          hashlib.md5(p.data).hexdigest())\n");
    QStringList before = mutagen(script, path);
    ASSERT_EQ(before.size(), 2);

    TTags tags;
    ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
    tags.SetTag(QStringLiteral("TITLE"), QStringLiteral("Front title"));
    ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
    // Now both are the plain encoding of their blocks, with the same MIME types and pictures.
    before[1].replace(QStringLiteral("False"), QStringLiteral("True"));
    EXPECT_EQ(mutagen(script, path), before);
}

namespace {

// The numbers inside a picture block are big-endian, unlike the lengths of the comments around it.
QByteArray be32(uint32_t v)
{
    QByteArray b = le32(v);
    std::reverse(b.begin(), b.end());
    return b;
}

// The comment packet's items after its identification: vendor, count, NAME=value each.
QByteArray commentItems(const QList<QByteArray> &items)
{
    // The vendor is not empty, so a save keeps it and the recorded bytes do not depend on the text
    // a writer would put in its place.
    QByteArray out = le32(6) + "vendor" + le32(uint32_t(items.size()));
    for (const QByteArray &item : items)
        out += le32(uint32_t(item.size())) + item;
    return out;
}

// A METADATA_BLOCK_PICTURE comment holding a PNG-looking picture of pictureSize bytes.
QByteArray pictureComment(int pictureSize)
{
    // The 4 signature bytes count towards pictureSize, which therefore must be at least 4.
    const QByteArray picture = "\x89PNG" + patterned(pictureSize - 4, 7);
    const QByteArray block = be32(3) + be32(9) + "image/png" + be32(5) + "front" + be32(16) + be32(16) + be32(24)
                             + be32(0) + be32(uint32_t(picture.size())) + picture;
    return "METADATA_BLOCK_PICTURE=" + block.toBase64();
}

// Audio pages after the headers: packets of patterned bytes, the last page ending the stream.
QByteArray audioPages(TPageBuilder &stream, int pages)
{
    QByteArray out;
    // Two packets a page, so the granule grows by 2 * 960 with each page. Sizes and seeds change
    // from page to page, so exchanged pages would alter the result.
    for (int i = 1; i <= pages; ++i)
        out +=
            stream.add({patterned(700 + 90 * i, i), patterned(300, i + 1)}, i == pages ? kOggFlagLast : 0, 960 * 2 * i);
    return out;
}

QByteArray opusFile(const QList<QByteArray> &items)
{
    TPageBuilder stream{0x51};
    QByteArray file = stream.add({opusIdentification()}, 0, 0);
    file += stream.add({"OpusTags" + commentItems(items)}, 0, 0);
    return file + audioPages(stream, 4);
}

QByteArray vorbisFile(const QList<QByteArray> &items, int zeroPadding)
{
    TPageBuilder stream{0x52};
    // The single 1 is the framing byte that ends the Vorbis comments; the zero bytes behind it are
    // padding inside the same packet.
    const QByteArray comments = "\x03vorbis" + commentItems(items) + '\x01' + QByteArray(zeroPadding, '\0');
    QByteArray file = stream.add({vorbisIdentification()}, 0, 0);
    // Both packets go into one call, so the setup header starts on the page where the comments
    // end, and a save that lays out the comments anew has to carry it along.
    file += stream.add({comments, "\x05vorbis" + patterned(3000, 3)}, 0, 0);
    return file + audioPages(stream, 4);
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// What a title save writes, byte for byte, into Opus and Vorbis files laid out in the ways
// that take different paths (in place, rebuilt, pictures across pages, padding grown or
// searched): a change to how the save works must leave these bytes as they are.
TEST(OggWriting, SavedBytesStayAsRecorded)
{
    // The block has 46 bytes of fields around the 9000 of the picture, and its 9046 bytes become
    // 12064 characters of Base64. The builder puts that on a single page with 48 or so lacing
    // values, while the writer spreads it over several.
    const QByteArray picture = pictureComment(9000);
    const QList<QByteArray> plain = {"TITLE=Old title", "ARTIST=Someone", "GENRE=Tone"};
    const QList<QByteArray> withPicture = {"TITLE=Old title", picture, "ARTIST=Someone"};
    const QList<QByteArray> withPadding = {"TITLE=Old title", "PADDING=" + QByteArray(40, '#'), picture};
    // Each title is saved in turn: a second save of the same length finds the pages its first
    // one laid out and goes in place.
    struct {
        const char *name;
        QByteArray file;
        // Chooses the route: true saves through the TTags front, false through TOpusTag with
        // padding switched on.
        bool front;
        QStringList titles;
        const char *md5;
    } cases[] = {
        {"opus, longer title", opusFile(plain), true, {"A longer new title"}, "0dc73ab0b0e8e2a74f117dd8ffe79b69"},
        {"opus, title of the same length", opusFile(plain), true, {"New title"}, "9fe24a7a5008be1e584141d2eeacafe4"},
        {"opus, picture across pages",
         opusFile(withPicture),
         true,
         {"A longer new title"},
         "a768f42c9c0cee4f64dcf7d6515739e4"},
        {"opus, picture in place",
         opusFile(withPicture),
         true,
         {"First title", "Other title"},
         "e25e78fcab2dc2ceff74b8883eb05891"},
        {"opus, padding grown to fit", opusFile(withPadding), false, {"New"}, "ba0ded2cd8f91ac58f6f4866153c1d5b"},
        {"vorbis, longer title",
         vorbisFile(plain, 0),
         true,
         {"A longer new title"},
         "d358254694e6ad23e157711f45042e1a"},
        {"vorbis, picture in place",
         vorbisFile(withPicture, 0),
         true,
         {"First title", "Other title"},
         "dac6deab7b572d730f463a7a95675b72"},
        {"vorbis, padding searched",
         vorbisFile(plain, 300),
         false,
         {"A longer new title"},
         "537ed34838afe1e3d9d0fb4f85377256"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        // Opus files get the .ogg ending too, so the format has to be recognised from the
        // contents.
        const QString path = dir.path() + QLatin1String("/saved.ogg");
        writeAll(path, c.file);
        // Every title is loaded and saved separately, but only the file after the last one is
        // hashed. A difference in an earlier save shows as far as it carries over into the final
        // bytes.
        for (const QString &title : c.titles) {
            if (c.front) {
                TTags tags;
                ASSERT_EQ(tags.LoadFromFile(path), TAGS_LOAD_OK);
                tags.SetTag(QStringLiteral("TITLE"), title);
                ASSERT_EQ(tags.SaveToFile(path, TTagType::ttAutomatic), TAGS_SAVE_OK);
            } else {
                TOpusTag tag;
                tag.WritePadding = true;
                tag.PaddingSizeToWrite = 4096;
                ASSERT_EQ(tag.LoadFromFile(path), 0);
                tag.SetTextFrameText(QStringLiteral("TITLE"), title);
                ASSERT_EQ(tag.SaveToFile(path), 0);
            }
        }
        EXPECT_EQ(md5Of(qvtest::readAll(path)), QLatin1String(c.md5));
    }
}
