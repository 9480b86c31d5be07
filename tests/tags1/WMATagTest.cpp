// TWMATag: attribute views in memory, and loading and saving real WMA files made by ffmpeg,
// with the results read back by ffprobe and mutagen.

#include "tags/formats1/WMATagLibrary.h"
#include "platform/files/FileStream.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/TagTestBytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The csv=p=0 form prints the bare number, so the trimmed output converts directly. Output that is
// no number becomes 0, which the comparisons with a real length then show as a failure.
double ffprobeDuration(const QString &path)
{
    return qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

// The keys are ffprobe's generic names, not the ASF ones: Author comes back as "artist",
// WM/TrackNumber as "track". Output without a format or tags object gives an empty result instead
// of an error.
QJsonObject ffprobeTags(const QString &path)
{
    const QByteArray json =
        qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", path});
    return QJsonDocument::fromJson(json).object().value("format").toObject().value("tags").toObject();
}

// mutagen's view: name -> list of "value" texts; pictures as "mime|type|description|md5 of data".
QJsonObject mutagenTags(const QString &path)
{
    // A picture value starts with one type byte and a 4-byte little-endian data length, which the
    // '<' packs into 5 bytes without alignment. Two UTF-16 texts and the data follow. The helper
    // texts() steps two bytes at a time, so a zero high byte followed by a zero low byte of the
    // next character is not taken for the terminator.
    const char *script = R"(
import sys, json, hashlib, struct, mutagen.asf
f = mutagen.asf.ASF(sys.argv[1])
out = {}
def texts(b):
    i = 0
    while b[i:i+2] != b'\0\0': i += 2
    return b[:i].decode('utf-16-le'), b[i+2:]
for k, vs in f.tags.items():
    for v in vs:
        if k == 'WM/Picture':
            t, n = struct.unpack('<bI', v.value[:5])
            mime, rest = texts(v.value[5:])
            desc, data = texts(rest)
            s = '%s|%d|%s|%s' % (mime, t, desc, hashlib.md5(data[:n]).hexdigest())
        elif isinstance(v.value, bytes):
            s = v.value.hex()
        else:
            s = str(v.value)
        out.setdefault(k, []).append(s)
print(json.dumps(out))
)";
    return qvtest::mutagenJson(script, path);
}

// A missing name gives an empty list. Comparing with a list of one therefore proves both the value
// and that the attribute was written exactly once.
QStringList mutagenValues(const QJsonObject &tags, const QString &name)
{
    QStringList out;
    for (const auto &v : tags.value(name).toArray())
        out << v.toString();
    return out;
}

// Facts about the file that loading may present as frames but that saving must not store as
// attributes; checkSaveRoundTrip checks both sides.
const QStringList ReadOnlyNames = {"Duration",     "Bitrate",  "FileSize", "Seekable",      "Broadcast",
                                   "Is_Protected", "HasAudio", "HasVideo", "NumberOfFrames"};

// A copy of the fixture with room in its header, so that saves are written in place.
QString paddedCopy(const qvtest::ScratchDir &dir, const QString &name, int padding)
{
    const QString path = dir.copyIn(qvtest::fixture("wma.wma"), name);
    int rc = -1;
    qvtest::runProgram("/usr/bin/python3",
                       {"-c",
                        "import sys, mutagen.asf; f = mutagen.asf.ASF(sys.argv[1]); "
                        "f.save(padding=lambda info: int(sys.argv[2]))",
                        path, QString::number(padding)},
                       &rc);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_EQ(rc, 0);
    return path;
}

} // namespace

TEST(WMATagFrame, ViewsOnTheValueBytes)
{
    TWMATag tag;
    TWMATagFrame *f = tag.AddFrame("X");
    // A new frame has no type and no bytes, yet its text is "0" and not blank. Code that looks for
    // missing values cannot go by the text alone.
    EXPECT_EQ(f->Format, WMT_TYPE_UNKNOWN);
    EXPECT_EQ(f->GetAsText(), "0");

    // The text is cut at the first null before it is stored: three UTF-16 units and a terminator
    // make 8 bytes, and "ignored" leaves no trace in the stream.
    ASSERT_TRUE(f->SetAsText(QStringLiteral("abc") + QChar(0) + "ignored"));
    EXPECT_EQ(f->Stream.Bytes(), QByteArray("a\0b\0c\0\0\0", 8));
    EXPECT_EQ(f->GetAsText(), "abc");

    // Integers: size by type, unknown types refused with the value left empty.
    const struct {
        WMT_ATTR_DATATYPE type;
        int64_t value;
        int size;
        const char *text;
    } ints[] = {
        {WMT_TYPE_DWORD, 4000000000LL, 4, "4000000000"},
        {WMT_TYPE_BOOL, 1, 4, "1"},
        {WMT_TYPE_QWORD, -5, 8, "-5"},
        {WMT_TYPE_WORD, 0x12345, 2, "9029"},
    };
    // The same frame is reused, so each round also proves that the former value is replaced and
    // not appended to. 4000000000 is above the signed 32-bit limit, so a DWORD must read back
    // unsigned, while the QWORD keeps its sign. The WORD keeps the low 16 bits: 0x12345 becomes
    // 0x2345, which is 9029.
    for (const auto &c : ints) {
        ASSERT_TRUE(f->SetAsInteger(c.value, c.type));
        EXPECT_EQ(f->Format, c.type);
        EXPECT_EQ(f->Stream.Bytes().size(), c.size);
        EXPECT_EQ(f->GetAsText(), c.text);
    }
    // A refused type still clears the old bytes, but Format stays at WORD from the last row of the
    // table. Callers must check the result, since the earlier value is gone.
    EXPECT_FALSE(f->SetAsInteger(7, WMT_TYPE_BINARY));
    EXPECT_EQ(f->Format, WMT_TYPE_WORD);
    EXPECT_TRUE(f->Stream.Bytes().isEmpty());
    EXPECT_EQ(f->GetAsInteger(), 0); // no bytes: reads as zero

    const QUuid guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ASSERT_TRUE(f->SetAsGUID(guid));
    // The first GUID field is stored little-endian, so 01234567 begins with the byte 67.
    EXPECT_EQ(f->Stream.Bytes().left(4), QByteArray("\x67\x45\x23\x01", 4));
    EXPECT_EQ(f->GetAsText(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(f->GetAsInteger(), 0);

    // Changing Format alone leaves the 16 GUID bytes in place; the same bytes now read as "0",
    // since the type decides how a value is shown.
    f->Format = WMT_TYPE_BINARY;
    EXPECT_EQ(f->GetAsText(), "0");
}

// A pair is split at its first equals sign, so "engineer=Bob = Jr" keeps the second one in its
// value. Entries with a blank name, a blank value or no equals sign are dropped.
TEST(WMATagFrame, ListsKeepNonBlankPairs)
{
    TWMATag tag;
    TWMATagFrame *f = tag.AddFrame("WM/TIPL");
    ASSERT_TRUE(f->SetAsList({"producer=Ann", "engineer=Bob = Jr", " =blank name", "mixer= ", "novalue"}));
    QStringList back;
    ASSERT_TRUE(f->GetAsList(back));
    EXPECT_EQ(back, QStringList({"producer=Ann", "engineer=Bob = Jr"}));
    ASSERT_TRUE(tag.ReadFrameByNameAsList("wm/tipl", back));

    // A frame that no longer holds a list must also empty the caller's list; otherwise the pairs
    // read a moment ago would pass for its content.
    f->SetAsInteger(1, WMT_TYPE_DWORD);
    EXPECT_FALSE(f->GetAsList(back));
    EXPECT_TRUE(back.isEmpty());
}

TEST(WMATag, FrameListOperations)
{
    TWMATag tag;
    tag.SetTextFrameText("Title", "One");
    tag.SetTextFrameText("TITLE", "Two"); // same attribute, any case
    ASSERT_EQ(tag.Count(), 1);
    EXPECT_EQ(tag.ReadFrameByNameAsText("title"), "Two");
    // Blank text on a missing name creates no frame, and further down the same call on an existing
    // name deletes it. Setting blank text is thus the way to remove an attribute.
    tag.SetTextFrameText("Empty", "");
    EXPECT_EQ(tag.FrameExists("Empty"), -1);
    tag.SetAsInteger("WM/Track", 7, WMT_TYPE_DWORD);
    EXPECT_EQ(tag.ReadFrameByNameAsText("WM/Track"), "7");
    EXPECT_EQ(tag.ReadAsInteger("missing"), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText("missing"), "");
    EXPECT_FALSE(tag.Seekable());
    // Each frame counts two bytes per name character, its value bytes and 7 more. "Title" with
    // "Two" gives 10 + 8 + 7 = 25, "WM/Track" with a DWORD gives 16 + 4 + 7 = 27, together 52.
    EXPECT_EQ(tag.CalculateTagSize(), (2 * 5 + 8 + 7) + (2 * 8 + 4 + 7));

    tag.Frames[1]->AlreadyParsed = true;
    TWMATag copy;
    ASSERT_TRUE(copy.Assign(&tag));
    ASSERT_EQ(copy.Count(), 2);
    // A copied frame must know its place in the new list, as Delete() on a frame works without
    // being given an index.
    EXPECT_EQ(copy.Frames[1]->Index(), 1);
    EXPECT_EQ(copy.Frames[1]->GetAsInteger(), 7);
    tag.ReSetAlreadyParsedState();
    EXPECT_FALSE(tag.Frames[1]->AlreadyParsed);

    tag.SetTextFrameText("Title", "");
    EXPECT_EQ(tag.Count(), 1);
    tag.Frames[0]->Delete();
    EXPECT_EQ(tag.Count(), 0);
    EXPECT_FALSE(tag.DeleteFrame(0));
    EXPECT_FALSE(tag.DeleteFrameByName("Title"));
}

// Durations turn from 100-nanosecond units into milliseconds: 2500000000 / 10000 = 250000. Bit
// rates turn into kbit/s with exact halves going to the even number, so 128500 gives 128 but
// 129500 gives 130, while 128501 goes up to 129. A fresh tag per row keeps one fact from leaking
// into the next, and the fact that was not set reads 0.
TEST(WMATag, ReadOnlyFactsFromAttributes)
{
    const struct {
        const char *name;
        int64_t value;
        int64_t duration;
        int bitRate;
    } cases[] = {
        {"Duration", 2500000000LL, 250000, 0}, {"Bitrate", 128500, 0, 128}, {"Bitrate", 129500, 0, 130},
        {"Bitrate", 128501, 0, 129},           {"Bitrate", 127499, 0, 127},
    };
    for (const auto &c : cases) {
        TWMATag tag;
        tag.SetAsInteger(c.name, c.value, WMT_TYPE_QWORD);
        EXPECT_EQ(tag.Duration(), c.duration) << c.value;
        EXPECT_EQ(tag.BitRate(), c.bitRate) << c.value;
    }
}

TEST(WMATag, PicturesRoundTripInMemory)
{
    TWMATag tag;
    // The explicit length of 4 and the 1000 bytes behind it give 1004 bytes, which have to come
    // back unchanged and without the header of the picture value.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(1000, 'j');
    TMemoryStream in(jpeg);
    const int index = tag.AddCoverArtFrame(&in, "image/jpeg", 3, QStringLiteral("Front cövér"));
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(tag.Frames[0]->IsCoverArt());
    EXPECT_EQ(tag.CoverArtCount(), 1);
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(0), 0);
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), -1);

    TMemoryStream out;
    QString mime, description;
    uint8_t type = 0;
    ASSERT_TRUE(tag.GetCoverArtFromFrame(0, out, mime, type, description));
    EXPECT_EQ(out.Bytes(), jpeg);
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(description, QStringLiteral("Front cövér"));

    uint32_t count = 0;
    const void *data = nullptr;
    const char16_t *descriptionText = nullptr, *mimeText = nullptr;
    // Unlike GetCoverArtFromFrame, this call hands out pointers and a byte count instead of
    // filling a stream. The picture is then compared through the count, since binary data has no
    // terminator.
    ASSERT_TRUE(tag.GetCoverArtInfoPointer(0, type, data, count, descriptionText, mimeText));
    EXPECT_EQ(QByteArray(static_cast<const char *>(data), count), jpeg);
    // The texts lie at odd offsets of the block: compare them bytewise.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mimeText), 22),
              QByteArray("i\0m\0a\0g\0e\0/\0j\0p\0e\0g\0\0\0", 22));
    // "image/jpeg" has 10 characters, so with its terminator it takes 22 bytes, and the
    // description starts right behind it.
    EXPECT_EQ(reinterpret_cast<const char *>(descriptionText), reinterpret_cast<const char *>(mimeText) + 22);

    // A picture value whose byte count runs past its end is refused, not read past.
    TWMATagFrame *bad = tag.AddFrame("WM/Picture");
    bad->Format = WMT_TYPE_BINARY;
    // The type byte 3 lies at offset 8 and the byte count at offset 17. The count says 65535, but
    // the whole value has 33 bytes and ends after two empty texts.
    bad->Stream.WriteBytes(QByteArray(8, '\0') + QByteArray(1, 3) + QByteArray(8, '\0')
                           + QByteArray("\xFF\xFF\x00\x00", 4) + QByteArray(8, '\0') + QByteArray(4, '\0'));
    EXPECT_FALSE(tag.GetCoverArtFromFrame(1, out, mime, type, description));
    EXPECT_FALSE(tag.GetCoverArtInfo(1, mime, type, description, count));
    EXPECT_FALSE(tag.ValidatePictureFrame(1));
    EXPECT_FALSE(tag.GetCoverArtFromFrame(5, out, mime, type, description));

    // The malformed picture has to go as well: deletion must not depend on whether the value can
    // be decoded.
    tag.DeleteAllCoverArts();
    EXPECT_EQ(tag.Count(), 0);
}

TEST(WMATag, LoadsAnFfmpegFile)
{
    const QString path = qvtest::fixture("wma.wma");
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_TRUE(tag.Loaded);
    // Duration() is in milliseconds and ffprobe answers in seconds. The tolerance of 0.1 s allows
    // for the two readers rounding or deriving the length differently.
    EXPECT_NEAR(double(tag.Duration()) / 1000.0, ffprobeDuration(path), 0.1);
    EXPECT_EQ(tag.BitRate(), 128);
    EXPECT_EQ(tag.FileSize(), QFileInfo(path).size());
    EXPECT_EQ(tag.GetReportedFileSize(), QFileInfo(path).size());
    EXPECT_TRUE(tag.Seekable());
    EXPECT_FALSE(tag.Broadcast());
    EXPECT_TRUE(tag.HasAudio());
    EXPECT_TRUE(tag.CodecInfo().startsWith("Windows Media Audio")) << tag.CodecInfo().toStdString();
    EXPECT_TRUE(tag.ReadFrameByNameAsText("WM/EncodingSettings").startsWith("Lavf"));
    EXPECT_EQ(tag.GetAttribIndex("Duration"), -1); // no header is held after the load
}

// A file that the caller opened already reads as the same file read by name, pictures too;
// a stream that holds no ASF header is refused as by name.
TEST(WMATag, OpenFileReadsAsByName)
{
    for (const char *name : {"wma.wma", "wma_picture.wma", "garbage.mp3"}) {
        const QString path = qvtest::fixture(name);
        TWMATag byName, open;
        const int result = byName.LoadFromFile(path);
        TFileStream file(path, TFileMode::fmOpenRead);
        // The garbage file belongs in the list because the failure code must agree too, not just
        // the content of files that load.
        EXPECT_EQ(open.LoadFromOpenFile(file), result) << name;
        EXPECT_EQ(open.FileSize(), byName.FileSize()) << name;
        EXPECT_EQ(open.CodecInfo(), byName.CodecInfo()) << name;
        EXPECT_EQ(open.CoverArtCount(), byName.CoverArtCount()) << name;
        // ASSERT here, because the loop indexes both lists by one counter; with unequal counts it
        // could run past the shorter one. Comparing by index also makes the order of the frames
        // part of the contract.
        ASSERT_EQ(open.Count(), byName.Count()) << name;
        for (int i = 0; i < open.Count(); ++i) {
            EXPECT_EQ(open.Frames[size_t(i)]->Name, byName.Frames[size_t(i)]->Name) << name;
            EXPECT_EQ(open.Frames[size_t(i)]->Stream.Bytes(), byName.Frames[size_t(i)]->Stream.Bytes()) << name;
        }
    }
}

TEST(WMATag, LoadResultCodes)
{
    qvtest::ScratchDir dir;
    TWMATag tag;
    // Code 1 stands for a file that is not there, on loading and on saving alike; an existing file
    // of another format gives 5 on loading and 0xFFFF on saving.
    EXPECT_EQ(tag.LoadFromFile(dir.file("missing.wma")), 1);
    EXPECT_EQ(tag.FileSize(), -1);
    EXPECT_EQ(tag.SaveToFile(dir.file("missing.wma")), 1);
    for (const char *name : {"garbage.mp3", "wav_16.wav", "flac_16.flac"}) {
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QByteArray before = qvtest::readAll(path);
        EXPECT_EQ(tag.LoadFromFile(path), 5) << name;
        EXPECT_FALSE(tag.Loaded);
        // Gives the save something to write, so that the refusal comes from the file's format and
        // not from an empty tag. The file must then be the same byte for byte.
        tag.SetTextFrameText("Title", "x");
        EXPECT_EQ(tag.SaveToFile(path), 0xFFFF) << name;
        EXPECT_EQ(qvtest::readAll(path), before) << name;
    }
}

namespace {

// Writes a set of tags and a 200 KB cover, then checks the file with ffprobe, mutagen, the
// decoded audio and our own reading; then deletes the cover and saves again.
void checkSaveRoundTrip(const QString &path)
{
    const QString md5 = qvtest::decodedAudioDigest(path);
    // From the fixture itself: a copy padded by mutagen carries a stale file size, which
    // misleads ffprobe's length until we save it.
    const double duration = ffprobeDuration(qvtest::fixture("wma.wma"));
    // At 204800 bytes the cover is far beyond the 64 KB limit of a description value. The changing
    // pattern makes a shifted or repeated block alter the digest. The product i * 7919 reaches
    // about 1.62 billion and fits an int; a cover above some 271000 bytes would overflow it.
    QByteArray cover(200 * 1024, '\0');
    for (int i = 0; i < cover.size(); ++i)
        cover[i] = char((i * 7919) >> 3);
    const QString coverMd5 = tagtest::md5(cover);

    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText("Title", QStringLiteral("Tïtle ✓"));
    tag.SetTextFrameText("Author", "Artist");
    tag.SetTextFrameText("WM/AlbumTitle", "Album");
    tag.SetTextFrameText("WM/TrackNumber", "7");
    tag.SetListFrameText("WM/TIPL", {"producer=Ann"});
    tag.SetAsInteger("WM/Playcount", 42, WMT_TYPE_DWORD);
    TMemoryStream coverStream(cover);
    ASSERT_GE(tag.AddCoverArtFrame(&coverStream, "image/jpeg", 3, QStringLiteral("Front – cover")), 0);
    ASSERT_EQ(tag.SaveToFile(path), 0);

    EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);
    EXPECT_NEAR(ffprobeDuration(path), duration, 0.001);
    const QJsonObject probe = ffprobeTags(path);
    EXPECT_EQ(probe.value("title").toString(), QStringLiteral("Tïtle ✓"));
    EXPECT_EQ(probe.value("artist").toString(), "Artist");
    EXPECT_EQ(probe.value("album").toString(), "Album");
    EXPECT_EQ(probe.value("track").toString(), "7");

    const QJsonObject tags = mutagenTags(path);
    EXPECT_EQ(mutagenValues(tags, "Title"), QStringList{QStringLiteral("Tïtle ✓")});
    EXPECT_EQ(mutagenValues(tags, "WM/Playcount"), QStringList{"42"});
    // This attribute came from the file and was not edited, so it must survive the save once:
    // neither lost nor doubled.
    EXPECT_EQ(mutagenValues(tags, "WM/EncodingSettings").size(), 1);
    EXPECT_EQ(mutagenValues(tags, "WM/Picture"), QStringList{QStringLiteral("image/jpeg|3|Front – cover|") + coverMd5});
    for (const QString &name : ReadOnlyNames)
        EXPECT_FALSE(tags.contains(name)) << name.toStdString();

    TWMATag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.ReadFrameByNameAsText("Title"), QStringLiteral("Tïtle ✓"));
    QStringList list;
    EXPECT_TRUE(back.ReadFrameByNameAsList("WM/TIPL", list));
    EXPECT_EQ(list, QStringList{"producer=Ann"});
    EXPECT_NEAR(double(back.Duration()) / 1000.0, duration, 0.1);
    EXPECT_EQ(back.FileSize(), QFileInfo(path).size());
    EXPECT_EQ(back.GetReportedFileSize(), QFileInfo(path).size());
    for (const QString &name : ReadOnlyNames) // each read-only fact once, as the header gives it
        EXPECT_LE(std::count_if(back.Frames.begin(), back.Frames.end(), [&](const auto &f) { return f->Name == name; }),
                  1);
    ASSERT_EQ(back.CoverArtCount(), 1);
    TMemoryStream picture;
    QString mime, description;
    uint8_t type = 0;
    // The cover's place among the frames is looked up, since the attributes loaded with it may
    // stand before it.
    ASSERT_TRUE(back.GetCoverArtFromFrame(back.GetFrameIndexOfCoverArtIndex(0), picture, mime, type, description));
    EXPECT_EQ(picture.Bytes(), cover);
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(description, QStringLiteral("Front – cover"));

    // The second save starts from what was read back, so it proves that loaded frames can be
    // removed and not just added ones. The untouched album title must stay.
    back.DeleteAllCoverArts();
    back.SetTextFrameText("Author", "");
    ASSERT_EQ(back.SaveToFile(path), 0);
    EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);
    const QJsonObject second = mutagenTags(path);
    EXPECT_FALSE(second.contains("WM/Picture"));
    EXPECT_FALSE(second.contains("Author"));
    EXPECT_EQ(mutagenValues(second, "WM/AlbumTitle"), QStringList{"Album"});
}

} // namespace

TEST(WMATag, SaveRoundTripInPlace)
{
    qvtest::ScratchDir dir;
    // The padding of 400000 bytes is larger than the 204800-byte cover and the texts together, so
    // the header can take them in without moving the audio.
    const QString path = paddedCopy(dir, "padded.wma", 400000);
    const qint64 size = QFileInfo(path).size();
    checkSaveRoundTrip(path);
    // An unchanged size after both saves shows that the growth came out of the padding and that
    // the room freed by the deleted cover stayed in the file.
    EXPECT_EQ(QFileInfo(path).size(), size);
}

TEST(WMATag, RatingScaledTo255AndBack)
{
    qvtest::ScratchDir dir;
    const QString path = paddedCopy(dir, "rating.wma", 4000);
    // The figures match scaling by 255/99 with the fraction dropped each way. 99 becomes 255 and
    // returns as 99; 50 gives 128.8, shown as 128, and that gives 49.7, stored as 49. Loading and
    // saving a scaled rating can therefore lower it by one even when nobody edits it.
    for (const auto &[stored, shown, savedBack] : {std::tuple{99, 255, 99}, std::tuple{50, 128, 49}}) {
        TWMATag plain;
        ASSERT_EQ(plain.LoadFromFile(path), 0);
        plain.SetAsInteger("WM/SharedUserRating", stored, WMT_TYPE_DWORD);
        ASSERT_EQ(plain.SaveToFile(path), 0);

        TWMATag scaled;
        scaled.NormalizeRatingTo255 = true;
        ASSERT_EQ(scaled.LoadFromFile(path), 0);
        EXPECT_EQ(scaled.ReadAsInteger("WM/SharedUserRating"), shown);
        ASSERT_EQ(scaled.SaveToFile(path), 0);
        EXPECT_EQ(mutagenValues(mutagenTags(path), "WM/SharedUserRating"), QStringList{QString::number(savedBack)});
    }
}

TEST(WMATag, EmptyValuesAreNeitherLoadedNorWritten)
{
    qvtest::ScratchDir dir;
    const QString path = paddedCopy(dir, "empty.wma", 4000);
    int rc = -1;
    // The empty attribute has to be planted by mutagen, because our own save drops empty values
    // and could not produce the case.
    qvtest::runProgram("/usr/bin/python3",
                       {"-c",
                        "import sys, mutagen.asf as m; f = m.ASF(sys.argv[1]); "
                        "f['WM/Empty'] = m.ASFByteArrayAttribute(b''); f['WM/Kept'] = 'k'; f.save()",
                        path},
                       &rc);
    ASSERT_EQ(rc, 0);
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.FrameExists("WM/Empty"), -1);
    // AddFrame puts a frame in the list whatever its value, unlike SetTextFrameText with blank
    // text. Both frames thus reach the save, which has to leave them out.
    tag.AddFrame("WM/Unknown"); // no type, no value
    tag.AddFrame("WM/Blank")->SetAsText("");
    ASSERT_EQ(tag.SaveToFile(path), 0);
    const QJsonObject tags = mutagenTags(path);
    EXPECT_FALSE(tags.contains("WM/Empty"));
    EXPECT_FALSE(tags.contains("WM/Unknown"));
    EXPECT_FALSE(tags.contains("WM/Blank"));
    // The counterpart to the checks above: a save that lost all attributes would pass those but
    // not this one.
    EXPECT_EQ(mutagenValues(tags, "WM/Kept"), QStringList{"k"});
}

TEST(WMATag, SaveRoundTripReplacingTheFile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wma.wma")); // no padding: the header grows
    // Three days back, so that the time of a fresh save cannot be mistaken for it.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    checkSaveRoundTrip(path);
    EXPECT_NE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    TWMATag tag;
    tag.PreserveFileDateTime = true;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    {
        // The saves above moved the time, so it is set back, and this happens after the load: the
        // time to be kept must be the one the file has when it is saved. The inner scope closes
        // the file before that save.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // 70000 characters take 140000 bytes as UTF-16.
    tag.SetTextFrameText("WM/Lyrics", QString(70000, u'l')); // beyond the 64 KB of a description value
    ASSERT_EQ(tag.SaveToFile(path), 0);
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_EQ(mutagenValues(mutagenTags(path), "WM/Lyrics"), QStringList{QString(70000, u'l')});
    // Replacing the file must leave no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"wma.wma"});
}

TEST(WMATag, FailedSaveLeavesTheFileIntact)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wma.wma"));
    const QByteArray before = qvtest::readAll(path);
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText("Title", "Never written");
    TFileStream::InjectWriteFailure(2);
    const int result = tag.SaveToFile(path);
    // The failure switch belongs to the class and not to one stream, so it is turned off before
    // the checks. The result is held in a variable because an assertion leaving the test earlier
    // would let the failure hit later tests.
    TFileStream::InjectWriteFailure(0);
    EXPECT_EQ(result, 0xFFFF);
    EXPECT_EQ(qvtest::readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"wma.wma"});
}
