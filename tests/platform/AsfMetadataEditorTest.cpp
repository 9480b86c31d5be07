// The ASF metadata editor on real files made by ffmpeg, checked against ffprobe and mutagen.

#include "platform/asf/AsfMetadataEditor.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace qv::asf;

namespace {

// Gives the form in which ASF stores text: UTF-16 with a closing 0 unit. "T" becomes the four
// bytes 54 00 00 00. The units are copied in the machine's byte order, which has to be
// little-endian for this to hold.
QByteArray utf16z(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2) + QByteArray(2, '\0');
}

// Writes the low n bytes of v, lowest first: le(513, 2) gives 01 02. Higher bytes of v are
// dropped, so n has to be large enough for the value.
QByteArray le(uint64_t v, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The length in seconds as an independent program sees it. Output that is no number gives 0, which
// then fails the comparison.
double ffprobeDuration(const QString &path)
{
    return qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

// Every tag mutagen sees: name -> "type:value" (pictures as "picture:mime|type|description|size").
QJsonObject mutagenTags(const QString &path)
{
    // A picture in the file starts with a type byte and a 32-bit length, followed by two
    // 0-terminated UTF-16 strings and the data. The script looks for the terminators in steps of
    // two, so that zero bytes from two neighbouring characters are not taken for an end. Byte
    // values are printed as hex, and repeated names collect in a list in file order.
    const char *script = R"(
import sys, json, mutagen.asf, struct
f = mutagen.asf.ASF(sys.argv[1])
out = {}
for k, vs in f.tags.items():
    for v in vs:
        if k == 'WM/Picture':
            d = v.value
            t, n = struct.unpack('<bI', d[:5])
            rest = d[5:].decode('latin1')
            parts = d[5:]
            i = 0
            while parts[i:i+2] != b'\0\0': i += 2
            mime = parts[:i].decode('utf-16-le'); parts = parts[i+2:]
            i = 0
            while parts[i:i+2] != b'\0\0': i += 2
            desc = parts[:i].decode('utf-16-le'); data = parts[i+2:]
            s = 'picture:%s|%d|%s|%d' % (mime, t, desc, len(data))
        else:
            s = '%s:%s' % (type(v).__name__, v.value.hex() if isinstance(v.value, bytes) else v.value)
        out.setdefault(k, []).append(s)
print(json.dumps(out))
)";
    return qvtest::mutagenJson(script, path);
}

// A missing name gives an empty string, so the comparison fails with a readable message and
// nothing crashes.
QString mutagenFirst(const QJsonObject &tags, const QString &name)
{
    return tags.value(name).toArray().first().toString();
}

// A copy of the file with a top-level Padding object of the given payload size after the
// header prefix, as other writers leave them.
QByteArray withPadding(const QByteArray &file, int paddingPayload)
{
    // The header's size field follows its 16-byte GUID, hence offset 16.
    const uint64_t headerSize = readU64At(file, 16);
    QByteArray out = file;
    // Placed before the first object of the header; the objects behind it move up unchanged.
    out.insert(HeaderObjectPrefixSize, makeObject(guids::Padding, QByteArray(paddingPayload, '\0')));
    // Size and object count have to grow with the insertion, or the header would end inside its
    // last object. A payload of 4000 adds 4024 bytes, since an ASF object starts with a 16-byte
    // GUID and an 8-byte size.
    patchU64(out, 16, headerSize + ObjectHeaderSize + paddingPayload);
    patchU32(out, 24, uint32_t(TAsfReader(file, 24, 28).u32() + 1));
    return out;
}

// The file is closed on return, so other programs can read the complete content right after the
// call.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Where a name occurs more than once the map keeps the first entry, because emplace does not
// overwrite. Tests with several pictures therefore go through GetAttributeIndices.
std::map<QString, TAsfAttribute> byName(const TAsfMetadataEditor &e)
{
    std::map<QString, TAsfAttribute> out;
    int count = 0;
    e.GetAttributeCount(count);
    for (int i = 0; i < count; ++i) {
        TAsfAttribute a;
        e.GetAttributeByIndex(i, a);
        out.emplace(a.name, a);
    }
    return out;
}

// For values of eight bytes, such as Duration.
uint64_t valueOf(const TAsfAttribute &a)
{
    return TAsfReader(a.value, 0, a.value.size()).u64();
}

} // namespace

TEST(AsfMetadataEditor, ReportsHeaderFactsOfAnFfmpegFile)
{
    const QString path = qvtest::fixture("wma.wma");
    TAsfMetadataEditor e;
    ASSERT_TRUE(e.Open(path)) << e.LastError().toStdString();
    auto attrs = byName(e);

    // Duration leaves out the preroll, so that it matches the decoded length.
    ASSERT_TRUE(attrs.count("Duration"));
    // Checked before valueOf reads the value as eight bytes.
    EXPECT_EQ(attrs["Duration"].type, TAsfDataType::Qword);
    // ASF counts time in units of 100 nanoseconds, ten million to the second: 50,000,000 units are
    // 5 seconds.
    EXPECT_NEAR(double(valueOf(attrs["Duration"])) / 1e7, ffprobeDuration(path), 0.1);
    EXPECT_EQ(attrs["Bitrate"].value, le(128000, 4));
    EXPECT_EQ(attrs["FileSize"].value, le(uint64_t(QFileInfo(path).size()), 8));
    // Booleans come as four bytes, just like the 32-bit numbers.
    EXPECT_EQ(attrs["Seekable"].value, le(1, 4));
    EXPECT_EQ(attrs["Broadcast"].value, le(0, 4));
    EXPECT_EQ(attrs["HasAudio"].value, le(1, 4));
    EXPECT_EQ(attrs["HasVideo"].value, le(0, 4));
    // The flag on an attribute and the function that judges by name have to agree, as either may
    // be used to decide what can be edited.
    for (const auto &[name, a] : attrs)
        EXPECT_EQ(a.readOnly, isReadOnlyAttributeName(name)) << name.toStdString();

    // ffmpeg's own encoder note arrives as a 0-terminated string.
    EXPECT_EQ(attrs["WM/EncodingSettings"].type, TAsfDataType::String);
    // "Lavf" takes eight bytes in UTF-16. Cutting there drops the terminator, so the version text
    // that follows does not matter.
    EXPECT_TRUE(attrs["WM/EncodingSettings"].value.startsWith(utf16z("Lavf").left(8)));
    EXPECT_TRUE(attrs["WM/EncodingSettings"].value.endsWith(QByteArray(2, '\0')));

    TAsfCodecInfo codec;
    ASSERT_TRUE(e.GetCodecInfo(0, codec));
    EXPECT_EQ(codec.type, TAsfCodecType::Audio);
    EXPECT_TRUE(codec.name.startsWith("Windows Media Audio")) << codec.name.toStdString();
    // The fixture lists a single codec, so index 1 lies past the end.
    EXPECT_FALSE(e.GetCodecInfo(1, codec));
}

TEST(AsfMetadataEditor, RefusesFilesThatAreNotAsf)
{
    qvtest::ScratchDir dir;
    const QByteArray wma = qvtest::readAll(qvtest::fixture("wma.wma"));
    // The claimed header size is 2^40 bytes, far beyond the file, so it must be rejected and not
    // used as an amount to read.
    QByteArray hugeHeader = wma;
    patchU64(hugeHeader, 16, uint64_t(1) << 40);
    // Here the header size stays correct, and one object inside claims 2^30 bytes. Its size field
    // lies 16 bytes into the object, behind the GUID.
    QByteArray objectPastHeader = wma;
    patchU64(objectPastHeader, HeaderObjectPrefixSize + 16, 1u << 30); // File Properties size
    // The size field is set to the cut length, so the header does not claim bytes beyond the file
    // while the required object is absent.
    QByteArray noFileProperties = wma.left(HeaderObjectPrefixSize);
    patchU64(noFileProperties, 16, HeaderObjectPrefixSize);

    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", {}},
        {"mp3", qvtest::readAll(qvtest::fixture("mp3_128.mp3"))},
        {"random bytes", qvtest::readAll(qvtest::fixture("garbage.mp3"))},
        {"header only half there", wma.left(200)},
        {"header size beyond the file", hugeHeader},
        {"object beyond the header", objectPastHeader},
        {"no file properties", noFileProperties},
    };
    // A refused file must leave the editor closed: reading the count and saving fail as well, and
    // the bytes on disk stay as they were.
    for (const auto &[name, bytes] : cases) {
        const QString path = dir.file(QString::fromLatin1(name));
        writeFile(path, bytes);
        TAsfMetadataEditor e;
        EXPECT_FALSE(e.Open(path)) << name;
        EXPECT_FALSE(e.LastError().isEmpty()) << name;
        int count = -1;
        EXPECT_FALSE(e.GetAttributeCount(count)) << name;
        EXPECT_FALSE(e.Flush()) << name;
        EXPECT_EQ(qvtest::readAll(path), bytes) << name;
    }
    TAsfMetadataEditor e;
    EXPECT_FALSE(e.Open(dir.file("missing.wma")));
}

TEST(AsfMetadataEditor, ChecksWhatIsAddedAndDeleted)
{
    TAsfMetadataEditor e;
    // The fixture is opened where it lies. Changes stay in memory because this test does not call
    // Flush.
    ASSERT_TRUE(e.Open(qvtest::fixture("wma.wma")));
    int before = 0;
    e.GetAttributeCount(before);

    // These two describe the file itself and are worked out from the header, so they cannot be set
    // by hand even with a value of the right size.
    EXPECT_FALSE(e.AddAttribute("Duration", TAsfDataType::Qword, le(1, 8)));
    EXPECT_FALSE(e.AddAttribute("Bitrate", TAsfDataType::Dword, le(1, 4)));
    EXPECT_FALSE(e.AddAttribute("", TAsfDataType::String, utf16z("x")));
    // From here the size has to fit the type: four bytes for Dword and Bool, sixteen for Guid. An
    // unknown type is refused, and so is text of odd length, which cannot be UTF-16.
    EXPECT_FALSE(e.AddAttribute("WM/Track", TAsfDataType::Dword, le(1, 2)));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::Bool, le(1, 2)));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::Guid, QByteArray(15, 'g')));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType(9), QByteArray(4, '\0')));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::String, QByteArray(3, 'a')));
    // Read in the picture layout, the data length would be 0x01010101, about 16.8 million, in a
    // value of 40 bytes.
    EXPECT_FALSE(e.AddAttribute(PictureAttributeName, TAsfDataType::Binary, QByteArray(40, '\x01')));

    int index = -1;
    // The value is one UTF-16 unit without its terminator.
    EXPECT_TRUE(e.AddAttribute("Title", TAsfDataType::String, QByteArray("T\0", 2), &index));
    // Indices start at 0, so the old count is the index of the new entry. It also shows that the
    // nine refused calls left nothing behind.
    EXPECT_EQ(index, before);
    TAsfAttribute a;
    ASSERT_TRUE(e.GetAttributeByIndex(index, a));
    EXPECT_EQ(a.value, utf16z("T")); // the 0 unit is added
    EXPECT_EQ(e.GetAttributeIndices("Title"), std::vector<int>{index});

    for (int i = 0; i < before; ++i) {
        if (e.GetAttributeByIndex(i, a) && a.readOnly) {
            EXPECT_FALSE(e.DeleteAttribute(i)) << a.name.toStdString();
        }
    }
    EXPECT_TRUE(e.DeleteAttribute(index));
    // The entry was the last one, so nothing has moved into its index.
    EXPECT_FALSE(e.DeleteAttribute(index));
}

TEST(AsfMetadataEditor, PaddingTakesUpTheChangeInPlace)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("padded.wma");
    // The two values added below take 18 and 602 bytes, which leaves ample room for names and
    // record heads within 4000 bytes of padding.
    const QByteArray original = withPadding(qvtest::readAll(qvtest::fixture("wma.wma")), 4000);
    writeFile(path, original);
    // Taken before the edit, because the save overwrites the same file.
    const QString md5 = qvtest::decodedAudioDigest(path);

    TAsfMetadataEditor e;
    ASSERT_TRUE(e.Open(path)) << e.LastError().toStdString();
    ASSERT_TRUE(e.AddAttribute("Title", TAsfDataType::String, utf16z("In place")));
    ASSERT_TRUE(e.AddAttribute("WM/AlbumTitle", TAsfDataType::String, utf16z(QString(300, u'a'))));
    ASSERT_TRUE(e.Flush()) << e.LastError().toStdString();
    // A successful save closes the editor; further changes need a new Open.
    EXPECT_FALSE(e.IsOpen());

    const QByteArray saved = qvtest::readAll(path);
    // The size stays the same because the padding shrinks by as much as the attributes grow.
    EXPECT_EQ(saved.size(), original.size());
    // Everything from the old header end onwards has to be in the same place with the same bytes.
    EXPECT_EQ(saved.mid(int(readU64At(original, 16))), original.mid(int(readU64At(original, 16))));
    EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);
    const QJsonObject tags = mutagenTags(path);
    EXPECT_EQ(mutagenFirst(tags, "Title"), "ASFUnicodeAttribute:In place");
    EXPECT_EQ(mutagenFirst(tags, "WM/AlbumTitle"), "ASFUnicodeAttribute:" + QString(300, u'a'));
}

namespace {

// Opens source, lets edit change the attributes, and writes the complete new file to target.
template <typename Edit>
void rewrite(const QString &source, const QString &target, Edit edit)
{
    TAsfMetadataEditor e;
    ASSERT_TRUE(e.Open(source)) << e.LastError().toStdString();
    // The change is made between opening and writing. An ASSERT inside the callback leaves only
    // the callback, not this function.
    edit(e);
    // The new file takes its audio data from this second handle on the source, which itself is not
    // changed.
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TMemoryStream out;
    e.WriteRewrittenFile(in, out);
    writeFile(target, out.Bytes());
}

// A picture value in the editor's layout.
QByteArray pictureValue(uint8_t type, const QString &mime, const QString &description, const QByteArray &data)
{
    // The head is 8 + 1 + 8 + 4 + 8 = 29 bytes: the type and the data length among three gaps of
    // eight zero bytes. In the file itself the head is just the type and the length, five bytes,
    // so a value grows by 24 when it is read.
    return QByteArray(8, '\0') + char(type) + QByteArray(8, '\0') + le(uint64_t(data.size()), 4) + QByteArray(8, '\0')
           + utf16z(mime) + utf16z(description) + data;
}

// The same seed gives the same bytes in each run, so a failure can be repeated. The unsigned
// arithmetic wraps at 2^32 by definition.
QByteArray pseudoRandom(int size, uint32_t seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the highest byte, since the low bits of such a generator repeat after short
        // periods.
        out[i] = char(seed >> 24);
    }
    return out;
}

} // namespace

TEST(AsfMetadataEditor, RewrittenFileKeepsAudioAndIsReadByOtherReaders)
{
    qvtest::ScratchDir dir;
    const QString source = dir.copyIn(qvtest::fixture("wma.wma"));
    const QString target = dir.file("new.wma");
    // At 204800 bytes the cover is too long for a 16-bit length field, which ends at 65535, so it
    // needs the kind of record with a 32-bit length. The 70000 bytes of the next value do the same
    // for plain binary data.
    const QByteArray cover = pseudoRandom(200 * 1024, 7);
    const QByteArray big = pseudoRandom(70000, 3);
    const QByteArray guid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray coverValue = pictureValue(3, "image/jpeg", QStringLiteral("Front – cover"), cover);
    // Covers the seven data types, a long binary value and one name used twice, the second time
    // for a small picture.
    const std::vector<std::tuple<QString, TAsfDataType, QByteArray>> added = {
        {"Title", TAsfDataType::String, utf16z(QStringLiteral("Tïtle"))},
        {"Author", TAsfDataType::String, utf16z("Artist")},
        {"WM/AlbumTitle", TAsfDataType::String, utf16z("Album")},
        {"WM/TrackNumber", TAsfDataType::Dword, le(7, 4)},
        {"WM/Long", TAsfDataType::Qword, le(1ULL << 40, 8)},
        {"WM/Short", TAsfDataType::Word, le(513, 2)},
        {"WM/Flag", TAsfDataType::Bool, le(1, 4)},
        {"WM/MediaClassPrimaryID", TAsfDataType::Guid, guid},
        {"WM/Big", TAsfDataType::Binary, big},
        {PictureAttributeName, TAsfDataType::Binary, coverValue},
        {PictureAttributeName, TAsfDataType::Binary, pictureValue(4, "image/png", "", "png")},
    };
    rewrite(source, target, [&](TAsfMetadataEditor &e) {
        for (const auto &[name, type, value] : added)
            ASSERT_TRUE(e.AddAttribute(name, type, value)) << name.toStdString();
    });

    EXPECT_EQ(qvtest::decodedAudioDigest(target), qvtest::decodedAudioDigest(source));
    // The duration comes from the header, which was rebuilt, so it is checked apart from the
    // decoded audio.
    EXPECT_NEAR(ffprobeDuration(target), ffprobeDuration(source), 0.001);
    const QByteArray probe = qvtest::runProgram(
        "ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist,album,track", "-of", "csv=p=0", target});
    // The four tags come on one comma-separated line. The count works because none of the values
    // contains a comma.
    EXPECT_EQ(QString::fromUtf8(probe).trimmed().split(',').size(), 4) << probe.toStdString();
    EXPECT_TRUE(QString::fromUtf8(probe).contains(QStringLiteral("Tïtle"))) << probe.toStdString();

    const QJsonObject tags = mutagenTags(target);
    EXPECT_EQ(mutagenFirst(tags, "Title"), QStringLiteral("ASFUnicodeAttribute:Tïtle"));
    EXPECT_EQ(mutagenFirst(tags, "WM/TrackNumber"), "ASFDWordAttribute:7");
    // 2^40 does not fit into 32 bits, so a shortened value would be noticed.
    EXPECT_EQ(mutagenFirst(tags, "WM/Long"), "ASFQWordAttribute:1099511627776");
    // 513 is 0x0201; with its bytes swapped it would read as 258.
    EXPECT_EQ(mutagenFirst(tags, "WM/Short"), "ASFWordAttribute:513");
    EXPECT_EQ(mutagenFirst(tags, "WM/Flag"), "ASFBoolAttribute:True");
    EXPECT_EQ(mutagenFirst(tags, "WM/MediaClassPrimaryID"), "ASFGUIDAttribute:" + QString::fromLatin1(guid.toHex()));
    EXPECT_EQ(mutagenFirst(tags, "WM/Big"), "ASFByteArrayAttribute:" + QString::fromLatin1(big.toHex()));
    // Both pictures come back in the order in which they were added, although their sizes call for
    // different kinds of record.
    const QJsonArray pictures = tags.value("WM/Picture").toArray();
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].toString(), QStringLiteral("picture:image/jpeg|3|Front – cover|204800"));
    EXPECT_EQ(pictures[1].toString(), "picture:image/png|4||3");
    // Facts such as the duration are worked out on reading; written out as tags they could
    // contradict the header.
    for (const QString &name : tags.keys())
        EXPECT_FALSE(isReadOnlyAttributeName(name)) << name.toStdString();

    // Our own reading gives back every value as it was added, and the new file size.
    TAsfMetadataEditor back;
    ASSERT_TRUE(back.Open(target)) << back.LastError().toStdString();
    auto attrs = byName(back);
    for (const auto &[name, type, value] : added) {
        // byName holds only the first of the two pictures, so they are compared by index below.
        if (name == PictureAttributeName)
            continue;
        EXPECT_EQ(attrs[name].type, type) << name.toStdString();
        EXPECT_EQ(attrs[name].value, value) << name.toStdString();
    }
    std::vector<int> pictureIndices = back.GetAttributeIndices(PictureAttributeName);
    ASSERT_EQ(pictureIndices.size(), 2u);
    TAsfAttribute picture;
    back.GetAttributeByIndex(pictureIndices[0], picture);
    EXPECT_EQ(picture.value, coverValue);
    // The size field has to describe the new file, not the source from which it was made.
    EXPECT_EQ(attrs["FileSize"].value, le(uint64_t(QFileInfo(target).size()), 8));
    TAsfMetadataEditor original;
    ASSERT_TRUE(original.Open(source));
    EXPECT_EQ(attrs["Duration"].value, byName(original).at("Duration").value);

    // Objects we do not rebuild are carried over byte for byte.
    const TAsfHeader before = parseHeader(qvtest::readAll(source).left(int(readU64At(qvtest::readAll(source), 16))));
    const QByteArray newFile = qvtest::readAll(target);
    const TAsfHeader after = parseHeader(newFile.left(int(readU64At(newFile, 16))));
    for (const auto *id : {&guids::StreamProperties, &guids::CodecList}) {
        // find gives a null pointer for a missing object, so both are checked before they are
        // used.
        ASSERT_TRUE(before.find(*id) && after.find(*id));
        EXPECT_EQ(after.find(*id)->bytes, before.find(*id)->bytes);
    }
    // In File Properties the file size takes bytes 40 to 47, behind the 24-byte object head and a
    // 16-byte file ID. The comparison leaves out just these eight bytes.
    EXPECT_EQ(after.find(guids::FileProperties)->bytes.left(40), before.find(guids::FileProperties)->bytes.left(40));
    EXPECT_EQ(after.find(guids::FileProperties)->bytes.mid(48), before.find(guids::FileProperties)->bytes.mid(48));
    // The count field of the header has to agree with the number of objects that parsing finds.
    EXPECT_EQ(TAsfReader(newFile, 24, 28).u32(), after.objects.size());
}

TEST(AsfMetadataEditor, RecordsOfOtherStreamsAndLanguagesStayUntouched)
{
    qvtest::ScratchDir dir;
    const QByteArray wma = qvtest::readAll(qvtest::fixture("wma.wma"));
    const int headerSize = int(readU64At(wma, 16));
    TAsfHeader h = parseHeader(wma.left(headerSize));
    // The objects added below live inside the Header Extension, so the fixture must have one.
    ASSERT_GE(h.extensionIndex, 0);

    // Builds one record: language, stream, name length in bytes with its terminator, type 0 for
    // text, 32-bit value length, then name and value.
    auto record = [](uint16_t language, uint16_t stream, const QString &name, const QByteArray &value) {
        const QByteArray n = utf16z(name);
        return le(language, 2) + le(stream, 2) + le(uint64_t(n.size()), 2) + le(0, 2) + le(uint64_t(value.size()), 4)
               + n + value;
    };
    // Language 0 with stream 0 addresses the whole file, and that is the only combination the
    // editor is to show. Of these four records one qualifies; the others differ in stream or
    // language.
    const QByteArray otherStream = record(0, 1, "WM/StreamOnly", utf16z("s1"));
    const QByteArray otherLanguage = record(1, 0, "WM/Lyrics", utf16z("Paroles"));
    const QByteArray mine = record(0, 0, "WM/Composer", utf16z("Composer"));
    const QByteArray metadataRecord = record(0, 2, "WM/Other", utf16z("m2"));
    // The object's content starts with a 16-bit record count. The editable record stands between
    // two foreign ones, so removing it means cutting out of the middle.
    TAsfObject library{guids::MetadataLibrary,
                       makeObject(guids::MetadataLibrary, le(3, 2) + otherStream + mine + otherLanguage)};
    TAsfObject metadata{guids::Metadata, makeObject(guids::Metadata, le(1, 2) + metadataRecord)};
    h.extensionObjects.push_back(metadata);
    h.extensionObjects.push_back(library);
    const QString source = dir.file("streams.wma");
    writeFile(source, serializeHeader(h) + wma.mid(headerSize));

    const QString target = dir.file("new.wma");
    rewrite(source, target, [&](TAsfMetadataEditor &e) {
        auto indices = e.GetAttributeIndices("WM/Composer");
        // Asserted before indices[0] is used in the deletion below.
        ASSERT_EQ(indices.size(), 1u);
        EXPECT_TRUE(e.GetAttributeIndices("WM/StreamOnly").empty());
        EXPECT_TRUE(e.GetAttributeIndices("WM/Lyrics").empty());
        EXPECT_TRUE(e.GetAttributeIndices("WM/Other").empty());
        ASSERT_TRUE(e.DeleteAttribute(indices[0]));
        // Too long for a 16-bit length, so the value has to go into the same library as the
        // foreign records and forces that object to be rebuilt.
        ASSERT_TRUE(e.AddAttribute("WM/Big", TAsfDataType::Binary, QByteArray(70000, 'b')));
    });
    const QByteArray out = qvtest::readAll(target);
    const TAsfHeader after = parseHeader(out.left(int(readU64At(out, 16))));
    const TAsfObject *lib = after.findInExtension(guids::MetadataLibrary);
    ASSERT_TRUE(lib);
    // Compares the raw bytes of the whole record, so a changed language, stream or length would be
    // noticed.
    EXPECT_TRUE(lib->bytes.contains(otherStream));
    EXPECT_TRUE(lib->bytes.contains(otherLanguage));
    EXPECT_FALSE(lib->bytes.contains(utf16z("WM/Composer")));
    // The count follows the 24-byte object head. Three records minus the deleted one plus the new
    // one make 3 again.
    EXPECT_EQ(TAsfReader(lib->bytes, 24, 26).u16(), 3); // two kept, one added
    ASSERT_TRUE(after.findInExtension(guids::Metadata));
    // No edit concerned this object, so it has to be identical as a whole.
    EXPECT_EQ(after.findInExtension(guids::Metadata)->bytes, metadata.bytes);
    EXPECT_EQ(qvtest::decodedAudioDigest(target), qvtest::decodedAudioDigest(source));
}

// Damaged headers found by fuzzing: each is either refused, or its complete new file opens
// again with the same attributes.
TEST(AsfMetadataEditor, DamagedHeadersRewriteToTheSameAttributes)
{
    const QDir data(qvtest::sourceFile("tests/platform/data"));
    const QStringList files = data.entryList({"asf_*"}, QDir::Files);
    // Without this the test would pass without checking a single file if the directory were empty
    // or had moved.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QByteArray bytes = qvtest::readAll(data.filePath(name));
        // The buffer works on bytes directly and does not copy it, so bytes has to stay alive and
        // unchanged while in is used.
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        TAsfMetadataEditor e;
        if (!e.Open(in)) {
            EXPECT_FALSE(e.LastError().isEmpty());
            continue;
        }
        TMemoryStream out;
        // Reads from the same device the editor was opened on, since the audio data is not part of
        // the attributes.
        e.WriteRewrittenFile(in, out);
        QByteArray rewritten = out.Bytes();
        QBuffer again(&rewritten);
        again.open(QIODevice::ReadOnly);
        TAsfMetadataEditor back;
        ASSERT_TRUE(back.Open(again)) << name.toStdString() << ": " << back.LastError().toStdString();
        auto before = byName(e), after = byName(back);
        for (auto &[attrName, a] : before) {
            // Read-only entries are left out because some may rightly differ, such as the file
            // size after the header has been rebuilt.
            if (!a.readOnly) {
                EXPECT_EQ(after[attrName].value, a.value) << name.toStdString() << " " << attrName.toStdString();
            }
        }
        EXPECT_EQ(after.size(), before.size()) << name.toStdString();
    }
}

TEST(AsfMetadataEditor, RefusesToSaveOverAFileChangedSinceOpening)
{
    qvtest::ScratchDir dir;
    for (const int padding : {4000, 0}) { // in place, and replacing the whole file
        const QString path = dir.file(QString("changed%1.wma").arg(padding));
        const QByteArray wma = qvtest::readAll(qvtest::fixture("wma.wma"));
        writeFile(path, padding ? withPadding(wma, padding) : wma);
        TAsfMetadataEditor e;
        ASSERT_TRUE(e.Open(path));
        ASSERT_TRUE(e.AddAttribute("Title", TAsfDataType::String, utf16z("x")));
        QByteArray changed = qvtest::readAll(path);
        // Inverting the bits makes the byte differ whatever it was. With the tail appended,
        // content and length have both changed.
        changed[changed.size() - 1] = char(~changed.back());
        changed.append("tail");
        writeFile(path, changed);
        // The save has to notice the change before it writes, since the next line expects the
        // other writer's bytes untouched.
        EXPECT_FALSE(e.Flush()) << padding;
        EXPECT_EQ(qvtest::readAll(path), changed) << padding;
    }
}

// Pictures are laid out for the caller where they stand in the header as read: both kinds of
// record (a small picture in the Extended Content Description, a large one in the Metadata
// Library) read back whole, a save after such a read still finds the file as it was read and
// writes them unchanged, and a change to the bytes that the layout took over is still seen.
TEST(AsfMetadataEditor, PicturesReadInPlaceLeaveTheHeaderAsReadForTheSave)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("pictures.wma");
    const QByteArray cover = pseudoRandom(200 * 1024, 9);
    // With 200 KB of data this value needs a 32-bit length, while the small one fits a 16-bit
    // length. One file thus holds both kinds of record.
    const QByteArray large = pictureValue(3, "image/jpeg", QStringLiteral("Front"), cover);
    const QByteArray small = pictureValue(4, "image/png", "", "png");
    rewrite(qvtest::fixture("wma.wma"), path, [&](TAsfMetadataEditor &e) {
        ASSERT_TRUE(e.AddAttribute(PictureAttributeName, TAsfDataType::Binary, large));
        ASSERT_TRUE(e.AddAttribute(PictureAttributeName, TAsfDataType::Binary, small));
    });
    // Reads the values in index order, which is the order the comparisons below expect.
    const auto pictures = [](const TAsfMetadataEditor &e) {
        QList<QByteArray> values;
        for (const int index : e.GetAttributeIndices(PictureAttributeName)) {
            TAsfAttribute a;
            e.GetAttributeByIndex(index, a);
            values.append(a.value);
        }
        return values;
    };
    {
        TAsfMetadataEditor e;
        ASSERT_TRUE(e.Open(path)) << e.LastError().toStdString();
        // The extra parentheses keep the comma in the braces from being taken as a separator of
        // macro arguments.
        EXPECT_EQ(pictures(e), (QList<QByteArray>{large, small}));
        // Gives the save something to write after the pictures have been read.
        ASSERT_TRUE(e.AddAttribute("Title", TAsfDataType::String, utf16z("Saved after the read")));
        ASSERT_TRUE(e.Flush()) << e.LastError().toStdString();
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TAsfMetadataEditor e;
        ASSERT_TRUE(e.Open(file));
        EXPECT_EQ(pictures(e), (QList<QByteArray>{large, small}));
        TMemoryStream out;
        e.WriteRewrittenFile(file, out);
        // Nothing was changed after this Open, so the written file must equal the source byte for
        // byte, even though the pictures were read first.
        EXPECT_EQ(out.Bytes(), qvtest::readAll(path));
    }
    const QJsonArray read = mutagenTags(path).value("WM/Picture").toArray();
    EXPECT_EQ(read, (QJsonArray{"picture:image/jpeg|3|Front|204800", "picture:image/png|4||3"}));

    // One byte of the large picture's name, which its laid-out head now covers in memory.
    TAsfMetadataEditor e;
    ASSERT_TRUE(e.Open(path));
    QByteArray changed = qvtest::readAll(path);
    // Finds the picture's value in the file by its five-byte head and the type name after it;
    // 204800 is stored as 00 20 03 00.
    const qsizetype value = changed.indexOf(char(3) + le(uint64_t(cover.size()), 4) + utf16z("image/jpeg"));
    // Also fails when the search found nothing, because indexOf then returns -1.
    ASSERT_GT(value, PictureHeadGrowth);
    // The name "WM/Picture" ends right before the value, so four bytes back is the low byte of its
    // last letter, ahead of the terminator. Flipping 0x20 turns "e" into "E"; all lengths stay
    // valid, and only a comparison of the bytes can reveal the change.
    changed[value - 4] = char(changed[value - 4] ^ 0x20);
    writeFile(path, changed);
    ASSERT_TRUE(e.AddAttribute("Title", TAsfDataType::String, utf16z("x")));
    // The file was altered after this editor had opened it, so the save must refuse and leave the
    // altered bytes in place.
    EXPECT_FALSE(e.Flush());
    EXPECT_EQ(qvtest::readAll(path), changed);
}
