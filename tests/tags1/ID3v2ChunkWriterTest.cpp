// The container side of ID3v2 saving: new, resized and in-place tags in RIFF WAVE, RF64,
// AIFF/AIFC, DSF and DSDIFF files made by ffmpeg and sox (DSD by tools/make-fixtures.sh);
// saved files are read back by mutagen and decode to the same samples.
#include "platform/files/FileStream.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2ChunkWriter.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/QStringPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// An ID3v2.3 tag holding one UTF-16 TIT2 frame, with padding counted in its size.
QByteArray frameFor(const QString &title)
{
    QByteArray text("\x01\xFF\xFE", 3);
    text += QByteArray(reinterpret_cast<const char *>(title.utf16()), title.size() * 2);
    QByteArray frame("TIT2");
    PutU32BE(frame, uint32_t(text.size()));
    return frame + QByteArray(2, '\0') + text;
}

TID3v2ChunkSave saveOf(const QString &title, uint32_t padding)
{
    const QByteArray frame = frameFor(title);
    TID3v2ChunkSave save;
    save.newSize = uint32_t(10 + frame.size());
    save.paddingToWrite = padding;
    save.render = [frame](uint32_t pad) {
        const uint32_t size = uint32_t(frame.size()) + pad;
        QByteArray tag("ID3\x03\0\0", 6);
        for (int shift : {21, 14, 7, 0})
            tag.append(char((size >> shift) & 0x7F));
        return tag + frame + QByteArray(int(pad), '\0');
    };
    return save;
}

// mutagen reads every container here but RF64; there its ID3 parser gets the "id3 " chunk
// found by a separate walk (ffprobe prefers the file's LIST INFO to an ID3v2 chunk).
QString independentTitle(const QString &path)
{
    static const char *script = R"(import io, struct, sys, mutagen, mutagen.id3
d = open(sys.argv[1], 'rb').read()
if d[:4] == b'RF64':
    data_size = struct.unpack_from('<Q', d, 28)[0]
    p, tags = 12, None
    while p + 8 <= len(d):
        cid, size = d[p:p + 4], struct.unpack_from('<I', d, p + 4)[0]
        if cid == b'data' and size == 0xFFFFFFFF:
            size = data_size
        if cid == b'id3 ':
            tags = mutagen.id3.ID3(io.BytesIO(d[p + 8:p + 8 + size]))
            break
        p += 8 + size + (size & 1)
else:
    tags = mutagen.File(sys.argv[1]).tags
print(tags['TIT2'].text[0] if tags and 'TIT2' in tags else ''))";
    return QString::fromUtf8(qvtest::runProgram("/usr/bin/python3", {"-c", script, path})).trimmed();
}

QString audioMd5(const QString &path)
{
    return QString::fromUtf8(qvtest::runProgram("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"})).trimmed();
}

uint64_t numberAt(const QByteArray &bytes, int offset, int size, bool bigEndian)
{
    TMemoryStream m(bytes.mid(offset, size));
    if (size == 4)
        return bigEndian ? ReadU32BE(m) : ReadU32LE(m);
    return bigEndian ? ReadU64BE(m) : ReadU64LE(m);
}

// The size fields of the container agree with the file's length.
void expectSizesMatch(const QString &path)
{
    const QByteArray b = qvtest::readAll(path);
    const QByteArray marker = b.left(4);
    const uint64_t size = uint64_t(b.size());
    if (marker == "RIFF")
        EXPECT_EQ(numberAt(b, 4, 4, false), size - 8) << path.toStdString();
    else if (marker == "FORM")
        EXPECT_EQ(numberAt(b, 4, 4, true), size - 8) << path.toStdString();
    else if (marker == "RF64")
        EXPECT_EQ(numberAt(b, 20, 8, false), size - 8) << path.toStdString();
    else if (marker == "DSD ")
        EXPECT_EQ(numberAt(b, 12, 8, false), size) << path.toStdString();
    else if (marker == "FRM8")
        EXPECT_EQ(numberAt(b, 4, 8, true), size - 12) << path.toStdString();
}

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

QByteArray riffChunk(const char *id, const QByteArray &data, bool bigEndian = false)
{
    QByteArray out(id, 4);
    bigEndian ? PutU32BE(out, uint32_t(data.size())) : PutU32LE(out, uint32_t(data.size()));
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QString writeFile(const qvtest::ScratchDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.file(name);
    TFileStream f(path, TFileMode::fmCreate);
    f.WriteBytes(bytes);
    return path;
}

} // namespace

TEST(ID3v2ChunkWriter, NewResizedAndInPlaceTagsInEveryContainer)
{
    qvtest::ScratchDir dir;
    const char *files[] = {"wav_info_bext.wav", "rf64.wav", "aifc.aifc", "aiff.aiff", "dsd.dsf",
                           "dsd_tagged.dsf", "dsd.dff", "dsd_tagged.dff", "dsd_id3_first.dff"};
    for (const char *name : files) {
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QString md5 = audioMd5(path);
        ASSERT_FALSE(md5.isEmpty()) << name;
        EXPECT_TRUE(IsID3v2ChunkContainer(path)) << name;

        // A new (or replaced) tag.
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(QStringLiteral("Première ✓"), 512)), 0) << name;
        EXPECT_EQ(independentTitle(path), QStringLiteral("Première ✓")) << name;
        expectSizesMatch(path);
        EXPECT_EQ(audioMd5(path), md5) << name;

        // A smaller tag: written in place where the padding absorbs it (chunked files).
        const qint64 before = QFileInfo(path).size();
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(QStringLiteral("Short"), 1024)), 0) << name;
        EXPECT_EQ(independentTitle(path), QStringLiteral("Short")) << name;
        if (QByteArray(name).contains(".wav") || QByteArray(name).contains(".aif"))
            EXPECT_EQ(QFileInfo(path).size(), before) << name;
        expectSizesMatch(path);

        // A larger tag: the chunk grows and everything behind it moves.
        const QString longTitle = QString(3000, QChar(0x263A));
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(longTitle, 64)), 0) << name;
        EXPECT_TRUE(independentTitle(path) == longTitle) << name;
        expectSizesMatch(path);
        EXPECT_EQ(audioMd5(path), md5) << name;
    }
    // Nothing left beside the files (and no ".tmp" names are used).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), int(std::size(files)));
}

TEST(ID3v2ChunkWriter, CraftedChunkLists)
{
    qvtest::ScratchDir dir;
    QByteArray fmt;
    PutU16LE(fmt, 1);
    PutU16LE(fmt, 1);
    PutU32LE(fmt, 8000);
    PutU32LE(fmt, 16000);
    PutU16LE(fmt, 2);
    PutU16LE(fmt, 16);
    auto riff = [](const QByteArray &chunks) {
        QByteArray out("RIFF");
        PutU32LE(out, uint32_t(chunks.size() + 4));
        return out + "WAVE" + chunks;
    };
    const TID3v2ChunkSave save = saveOf("New", 4096);

    // An "ID32" chunk whose tag is 100 bytes larger than the new one: in place, same size.
    const QByteArray oldTag = saveOf("New", 0).render(100);
    const QString id32 = writeFile(dir, "id32.wav", riff(riffChunk("fmt ", fmt) + riffChunk("ID32", oldTag) + riffChunk("data", QByteArray(64, 3))));
    const QByteArray id32Before = qvtest::readAll(id32);
    ASSERT_EQ(WriteID3v2IntoContainer(id32, save), 0);
    const QByteArray id32After = qvtest::readAll(id32);
    EXPECT_EQ(id32After.size(), id32Before.size());
    EXPECT_EQ(id32After.mid(12 + 24, 4), "ID32");
    EXPECT_EQ(id32After.mid(12 + 24 + 8, int(save.newSize) + 100), save.render(100));

    // An "id3 " chunk holding no tag stays; a new chunk is appended, and bytes behind the
    // RIFF data follow it.
    const QString junkId3 = writeFile(dir, "junk.wav", riff(riffChunk("fmt ", fmt) + riffChunk("data", QByteArray(64, 3)) +
                                                            riffChunk("id3 ", "not a tag")) + "TRAILER");
    ASSERT_EQ(WriteID3v2IntoContainer(junkId3, save), 0);
    const QByteArray junkAfter = qvtest::readAll(junkId3);
    EXPECT_TRUE(junkAfter.contains("not a tag"));
    EXPECT_EQ(junkAfter.count("id3 "), 2);
    EXPECT_TRUE(junkAfter.endsWith("TRAILER"));
    EXPECT_EQ(numberAt(junkAfter, 4, 4, false), uint64_t(junkAfter.size() - 7 - 8));

    // An AIFF whose chunk list ends at an odd offset: a zero byte precedes the new chunk.
    QByteArray comm("\0\x01\0\0\0\x02\0\x10\x40\x0E\xAC\x44\0\0\0\0\0\0", 18);
    QByteArray body = "AIFF" + riffChunk("COMM", comm, true) + QByteArray("SSND\0\0\0\x0B", 8) + QByteArray(11, 1);
    QByteArray aiff("FORM");
    PutU32BE(aiff, uint32_t(body.size()));
    const QString odd = writeFile(dir, "odd.aiff", aiff + body);
    ASSERT_EQ(WriteID3v2IntoContainer(odd, save), 0);
    const QByteArray oddAfter = qvtest::readAll(odd);
    EXPECT_EQ(oddAfter.mid(aiff.size() + body.size(), 5), QByteArray("\0ID3 ", 5));
    EXPECT_EQ(numberAt(oddAfter, 4, 4, true), uint64_t(oddAfter.size() - 8));

    // A DSF tag with bytes behind it: the new tag replaces the old one and the bytes follow.
    QByteArray trailed = qvtest::readAll(qvtest::fixture("dsd_tagged.dsf")) + "TRAILER";
    PatchU64LE(trailed, 12, uint64_t(trailed.size()));
    const QString trailedPath = writeFile(dir, "trailed.dsf", trailed);
    ASSERT_EQ(WriteID3v2IntoContainer(trailedPath, saveOf("Longer title than before", 0)), 0);
    EXPECT_EQ(independentTitle(trailedPath), QStringLiteral("Longer title than before"));
    const QByteArray trailedAfter = qvtest::readAll(trailedPath);
    EXPECT_TRUE(trailedAfter.endsWith("TRAILER"));
    EXPECT_EQ(numberAt(trailedAfter, 12, 8, false), uint64_t(trailedAfter.size()));

    // Refused before anything is written.
    QByteArray dsf = qvtest::readAll(qvtest::fixture("dsd.dsf"));
    QByteArray intoAudio = dsf;
    PatchU64LE(intoAudio, 20, 100); // metadata pointer inside the audio
    QByteArray pastEnd = dsf;
    PatchU64LE(pastEnd, 20, uint64_t(dsf.size()) + 10);
    const struct { const char *name; QByteArray bytes; int result; } refused[] = {
        {"odd.wav", riff(riffChunk("fmt ", fmt) + QByteArray("data\x03\0\0\0abc", 11)), 7},
        {"into_audio.dsf", intoAudio, 7},
        {"past_end.dsf", pastEnd, 7},
        {"rf64.wav", QByteArray("RF64\xFF\xFF\xFF\xFF" "AVI ", 12), 9},
        {"plain.mp3", QByteArray("ID3\x03\0\0\0\0\0\0", 10), 11},
    };
    for (const auto &c : refused) {
        const QString p = writeFile(dir, c.name, c.bytes);
        EXPECT_EQ(WriteID3v2IntoContainer(p, save), c.result) << c.name;
        EXPECT_EQ(qvtest::readAll(p), c.bytes) << c.name;
    }
}

TEST(ID3v2ChunkWriter, FailedSaveLeavesTheOriginalAndOtherFiles)
{
    qvtest::ScratchDir dir;
    for (const char *name : {"rf64.wav", "dsd_id3_first.dff", "dsd_tagged.dsf"}) {
        const QString path = dir.copyIn(qvtest::fixture(name), QStringLiteral("Song.") + QFileInfo(name).suffix());
        const QString userTmp = writeFile(dir, "Song.tmp", "the user's own file");
        const QByteArray before = qvtest::readAll(path);
        int result;
        {
            FileSizeLimit limit(64 * 1024);
            result = WriteID3v2IntoContainer(path, saveOf(QString(2000, 'x'), 1024));
        }
        EXPECT_NE(result, 0) << name;
        EXPECT_EQ(qvtest::readAll(path), before) << name;
        EXPECT_EQ(qvtest::readAll(userTmp), "the user's own file");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << name;
        // The same save without the limit succeeds and keeps the user's file too.
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(QString(2000, 'x'), 1024)), 0) << name;
        EXPECT_EQ(qvtest::readAll(userTmp), "the user's own file");
        QFile::remove(path);
        QFile::remove(userTmp);
    }
}
