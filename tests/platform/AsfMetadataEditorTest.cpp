// The ASF metadata editor on real files made by ffmpeg, checked against ffprobe and mutagen.

#include "platform/asf/AsfMetadataEditor.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace qv::asf;

namespace {

QByteArray utf16z(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2) + QByteArray(2, '\0');
}

QByteArray le(uint64_t v, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QString audioMd5(const QString &path)
{
    return QString::fromUtf8(qvtest::runProgram("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"}))
        .trimmed();
}

double ffprobeDuration(const QString &path)
{
    return qvtest::runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

// Every tag mutagen sees: name -> "type:value" (pictures as "picture:mime|type|description|size").
QJsonObject mutagenTags(const QString &path)
{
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
    int rc = -1;
    const QByteArray json = qvtest::runProgram("/usr/bin/python3", {"-c", script, path}, &rc);
    EXPECT_EQ(rc, 0) << "mutagen could not read " << path.toStdString();
    return QJsonDocument::fromJson(json).object();
}

QString mutagenFirst(const QJsonObject &tags, const QString &name)
{
    return tags.value(name).toArray().first().toString();
}

// A copy of the file with a top-level Padding object of the given payload size after the
// header prefix, as other writers leave them.
QByteArray withPadding(const QByteArray &file, int paddingPayload)
{
    const uint64_t headerSize = readU64At(file, 16);
    QByteArray out = file;
    out.insert(HeaderObjectPrefixSize, makeObject(guids::Padding, QByteArray(paddingPayload, '\0')));
    patchU64(out, 16, headerSize + ObjectHeaderSize + paddingPayload);
    patchU32(out, 24, uint32_t(TAsfReader(file, 24, 28).u32() + 1));
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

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
    EXPECT_EQ(attrs["Duration"].type, TAsfDataType::Qword);
    EXPECT_NEAR(double(valueOf(attrs["Duration"])) / 1e7, ffprobeDuration(path), 0.1);
    EXPECT_EQ(attrs["Bitrate"].value, le(128000, 4));
    EXPECT_EQ(attrs["FileSize"].value, le(uint64_t(QFileInfo(path).size()), 8));
    EXPECT_EQ(attrs["Seekable"].value, le(1, 4));
    EXPECT_EQ(attrs["Broadcast"].value, le(0, 4));
    EXPECT_EQ(attrs["HasAudio"].value, le(1, 4));
    EXPECT_EQ(attrs["HasVideo"].value, le(0, 4));
    for (const auto &[name, a] : attrs)
        EXPECT_EQ(a.readOnly, isReadOnlyAttributeName(name)) << name.toStdString();

    // ffmpeg's own encoder note arrives as a 0-terminated string.
    EXPECT_EQ(attrs["WM/EncodingSettings"].type, TAsfDataType::String);
    EXPECT_TRUE(attrs["WM/EncodingSettings"].value.startsWith(utf16z("Lavf").left(8)));
    EXPECT_TRUE(attrs["WM/EncodingSettings"].value.endsWith(QByteArray(2, '\0')));

    TAsfCodecInfo codec;
    ASSERT_TRUE(e.GetCodecInfo(0, codec));
    EXPECT_EQ(codec.type, TAsfCodecType::Audio);
    EXPECT_TRUE(codec.name.startsWith("Windows Media Audio")) << codec.name.toStdString();
    EXPECT_FALSE(e.GetCodecInfo(1, codec));
}

TEST(AsfMetadataEditor, RefusesFilesThatAreNotAsf)
{
    qvtest::ScratchDir dir;
    const QByteArray wma = qvtest::readAll(qvtest::fixture("wma.wma"));
    QByteArray hugeHeader = wma;
    patchU64(hugeHeader, 16, uint64_t(1) << 40);
    QByteArray objectPastHeader = wma;
    patchU64(objectPastHeader, HeaderObjectPrefixSize + 16, 1u << 30); // File Properties size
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
    ASSERT_TRUE(e.Open(qvtest::fixture("wma.wma")));
    int before = 0;
    e.GetAttributeCount(before);

    EXPECT_FALSE(e.AddAttribute("Duration", TAsfDataType::Qword, le(1, 8)));
    EXPECT_FALSE(e.AddAttribute("Bitrate", TAsfDataType::Dword, le(1, 4)));
    EXPECT_FALSE(e.AddAttribute("", TAsfDataType::String, utf16z("x")));
    EXPECT_FALSE(e.AddAttribute("WM/Track", TAsfDataType::Dword, le(1, 2)));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::Bool, le(1, 2)));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::Guid, QByteArray(15, 'g')));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType(9), QByteArray(4, '\0')));
    EXPECT_FALSE(e.AddAttribute("X", TAsfDataType::String, QByteArray(3, 'a')));
    EXPECT_FALSE(e.AddAttribute(PictureAttributeName, TAsfDataType::Binary, QByteArray(40, '\x01')));

    int index = -1;
    EXPECT_TRUE(e.AddAttribute("Title", TAsfDataType::String, QByteArray("T\0", 2), &index));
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
    EXPECT_FALSE(e.DeleteAttribute(index));
}

TEST(AsfMetadataEditor, PaddingTakesUpTheChangeInPlace)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("padded.wma");
    const QByteArray original = withPadding(qvtest::readAll(qvtest::fixture("wma.wma")), 4000);
    writeFile(path, original);
    const QString md5 = audioMd5(path);

    TAsfMetadataEditor e;
    ASSERT_TRUE(e.Open(path)) << e.LastError().toStdString();
    ASSERT_TRUE(e.AddAttribute("Title", TAsfDataType::String, utf16z("In place")));
    ASSERT_TRUE(e.AddAttribute("WM/AlbumTitle", TAsfDataType::String, utf16z(QString(300, u'a'))));
    ASSERT_TRUE(e.Flush()) << e.LastError().toStdString();
    EXPECT_FALSE(e.IsOpen());

    const QByteArray saved = qvtest::readAll(path);
    EXPECT_EQ(saved.size(), original.size());
    EXPECT_EQ(saved.mid(int(readU64At(original, 16))), original.mid(int(readU64At(original, 16))));
    EXPECT_EQ(audioMd5(path), md5);
    const QJsonObject tags = mutagenTags(path);
    EXPECT_EQ(mutagenFirst(tags, "Title"), "ASFUnicodeAttribute:In place");
    EXPECT_EQ(mutagenFirst(tags, "WM/AlbumTitle"), "ASFUnicodeAttribute:" + QString(300, u'a'));
}
