// ID3v2 saving into containers: new, resized and in-place tags in RIFF WAVE, RF64,
// AIFF/AIFC, DSF and DSDIFF files made by ffmpeg and sox (DSD by tools/make-fixtures.sh),
// by the container writer and through a whole tag's save; saved files are read back by
// mutagen and decode to the same samples.
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2ChunkWriter.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Removal.h"
#include "tags/formats1/RIFFContainers.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/FileSizeLimit.h"
#include "tests/tags1/QStringPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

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
    if (marker == "RIFF") {
        EXPECT_EQ(numberAt(b, 4, 4, false), size - 8) << path.toStdString();
    } else if (marker == "FORM") {
        EXPECT_EQ(numberAt(b, 4, 4, true), size - 8) << path.toStdString();
    } else if (marker == "RF64") {
        EXPECT_EQ(numberAt(b, 20, 8, false), size - 8) << path.toStdString();
    } else if (marker == "DSD ") {
        EXPECT_EQ(numberAt(b, 12, 8, false), size) << path.toStdString();
    } else if (marker == "FRM8") {
        EXPECT_EQ(numberAt(b, 4, 8, true), size - 12) << path.toStdString();
    }
}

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
    const char *files[] = {"wav_info_bext.wav", "rf64.wav", "aifc.aifc",      "aiff.aiff",        "dsd.dsf",
                           "dsd_tagged.dsf",    "dsd.dff",  "dsd_tagged.dff", "dsd_id3_first.dff"};
    for (const char *name : files) {
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QString md5 = qvtest::decodedAudioDigest(path);
        ASSERT_FALSE(md5.isEmpty()) << name;
        EXPECT_TRUE(IsID3v2ChunkContainer(path)) << name;

        // A new (or replaced) tag.
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(QStringLiteral("Première ✓"), 512)), 0) << name;
        EXPECT_EQ(independentTitle(path), QStringLiteral("Première ✓")) << name;
        expectSizesMatch(path);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5) << name;

        // A smaller tag: written in place where the padding absorbs it (chunked files).
        const qint64 before = QFileInfo(path).size();
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(QStringLiteral("Short"), 1024)), 0) << name;
        EXPECT_EQ(independentTitle(path), QStringLiteral("Short")) << name;
        if (QByteArray(name).contains(".wav") || QByteArray(name).contains(".aif")) {
            EXPECT_EQ(QFileInfo(path).size(), before) << name;
        }
        expectSizesMatch(path);

        // A larger tag: the chunk grows and everything behind it moves.
        const QString longTitle = QString(3000, QChar(0x263A));
        ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf(longTitle, 64)), 0) << name;
        EXPECT_TRUE(independentTitle(path) == longTitle) << name;
        expectSizesMatch(path);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5) << name;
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
    const QString id32 =
        writeFile(dir, "id32.wav",
                  riff(riffChunk("fmt ", fmt) + riffChunk("ID32", oldTag) + riffChunk("data", QByteArray(64, 3))));
    const QByteArray id32Before = qvtest::readAll(id32);
    ASSERT_EQ(WriteID3v2IntoContainer(id32, save), 0);
    const QByteArray id32After = qvtest::readAll(id32);
    EXPECT_EQ(id32After.size(), id32Before.size());
    EXPECT_EQ(id32After.mid(12 + 24, 4), "ID32");
    EXPECT_EQ(id32After.mid(12 + 24 + 8, int(save.newSize) + 100), save.render(100));

    // An "id3 " chunk holding no tag stays; a new chunk is appended, and bytes behind the
    // RIFF data follow it.
    const QString junkId3 =
        writeFile(dir, "junk.wav",
                  riff(riffChunk("fmt ", fmt) + riffChunk("data", QByteArray(64, 3)) + riffChunk("id3 ", "not a tag"))
                      + "TRAILER");
    ASSERT_EQ(WriteID3v2IntoContainer(junkId3, save), 0);
    const QByteArray junkAfter = qvtest::readAll(junkId3);
    EXPECT_TRUE(junkAfter.contains("not a tag"));
    EXPECT_EQ(junkAfter.count("id3 "), 2);
    EXPECT_TRUE(junkAfter.endsWith("TRAILER"));
    EXPECT_EQ(numberAt(junkAfter, 4, 4, false), uint64_t(junkAfter.size() - 7 - 8));
    // Readers pass over a tag-named chunk that holds no tag, an empty one too, so the new tag is
    // the one read back.
    const QString emptyId32 =
        writeFile(dir, "empty-id32.wav",
                  riff(riffChunk("fmt ", fmt) + riffChunk("ID32", {}) + riffChunk("data", QByteArray(64, 3))));
    ASSERT_EQ(WriteID3v2IntoContainer(emptyId32, save), 0);
    for (const QString &path : {junkId3, emptyId32}) {
        TMemoryStream written(qvtest::readAll(path));
        written.SetPosition(4);
        ASSERT_EQ(FindRIFFID3Chunk(written), RoundUpToEven(save.newSize + 4096)) << qPrintable(path);
        EXPECT_EQ(written.ReadBytes(int64_t(save.newSize) + 4096), save.render(4096)) << qPrintable(path);
    }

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

    // A RIFF size that says nothing (here 1, less than its form type) and a byte behind the
    // chunks that is no chunk: the new chunk goes behind the chunks, not in front of the format,
    // and the size becomes that of the chunks.
    QByteArray sizeless = riff(riffChunk("fmt ", fmt) + riffChunk("data", QByteArray(64, 3))) + "X";
    sizeless.replace(4, 4, QByteArray("\x01\0\0\0", 4));
    const QString sizelessPath = writeFile(dir, "riff_size_smaller_than_its_header.wav", sizeless);
    ASSERT_EQ(WriteID3v2IntoContainer(sizelessPath, save), 0);
    const QByteArray sizelessAfter = qvtest::readAll(sizelessPath);
    EXPECT_EQ(sizelessAfter.indexOf("id3 "), sizeless.size() - 1);
    EXPECT_TRUE(sizelessAfter.endsWith("X"));
    EXPECT_EQ(numberAt(sizelessAfter, 4, 4, false), uint64_t(sizelessAfter.size() - 1 - 8));
    EXPECT_EQ(independentTitle(sizelessPath), QStringLiteral("New"));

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
    QByteArray dataPastStatedEnd = riff(riffChunk("fmt ", fmt) + riffChunk("data", "abcde").chopped(1));
    dataPastStatedEnd.replace(4, 4, QByteArray("\x28\0\0\0", 4));
    // An odd RIFF size whose last 7 bytes and the pad byte behind them make a chunk header
    // that runs past the end, as mutagen walks it.
    QByteArray headerOnThePad =
        riff(riffChunk("fmt ", fmt) + riffChunk("data", QByteArray(64, 3)) + QByteArray("JUNK\0\x10\0", 7));
    headerOnThePad += '\0';
    QByteArray rf64BeyondAnyFile = qvtest::readAll(qvtest::fixture("rf64.wav"));
    PatchU64LE(rf64BeyondAnyFile, 20, 0xFFFFFFFFFFFFFFFBull);
    const struct {
        const char *name;
        QByteArray bytes;
        int result;
    } refused[] = {
        {"into_audio.dsf", intoAudio, 7},
        {"past_end.dsf", pastEnd, 7},
        {"rf64.wav",
         QByteArray("RF64\xFF\xFF\xFF\xFF"
                    "AVI ",
                    12),
         9},
        {"plain.mp3", QByteArray("ID3\x03\0\0\0\0\0\0", 10), 11},
        // Audio whose data runs past the container's stated end: a chunk added behind it would
        // lie outside the container (found by fuzzing).
        {"data_past_the_stated_end.wav", dataPastStatedEnd, 7},
        // Audio of size 0 that players play to the end of the file, the new chunk too, with
        // fewer bytes behind it than a chunk header (found by fuzzing).
        {"data_of_size_zero_at_the_end.wav", riff(riffChunk("fmt ", fmt) + riffChunk("data", {})) + "abc", 7},
        // A ds64 size beyond any file's, which the new chunk would wrap around (found by fuzzing).
        {"rf64_size_beyond_any_file.wav", rf64BeyondAnyFile, 7},
        // The new chunk would sit in front of a chunk header that the container's pad byte
        // completes (found by fuzzing).
        {"chunk_header_on_the_container_pad.wav", headerOnThePad, 7},
        // A chunk running past the form's end, where the new chunk would go (found by fuzzing).
        {"chunk_past_form_end.dff",
         qvtest::readAll(qvtest::sourceFile("tests/tags1/data/dsdiff_chunk_past_form_end.dff")), 7},
    };
    for (const auto &c : refused) {
        const QString p = writeFile(dir, c.name, c.bytes);
        EXPECT_EQ(WriteID3v2IntoContainer(p, save), c.result) << c.name;
        EXPECT_EQ(qvtest::readAll(p), c.bytes) << c.name;
    }
    // Crafted chunk sizes reaching far past the file: a DSDIFF "ID3 " chunk whose 64-bit size
    // wraps an offset past the check, a WAV "id3 " chunk behind the RIFF data claiming 2 GB
    // in 78 bytes. Refused before any allocation.
    for (const char *name : {"dsd_id3_wrapped.dff", "wav_id3_huge.wav"}) {
        const QString p = dir.copyIn(qvtest::fixture(name));
        const QByteArray bytes = qvtest::readAll(p);
        EXPECT_EQ(WriteID3v2IntoContainer(p, save), kID3ChunkResultBadStructure) << name;
        EXPECT_EQ(qvtest::readAll(p), bytes) << name;
    }
}

// kid3-cli and TagLib name the chunk "ID3 " in WAV files too.
TEST(ID3v2ChunkWriter, UpperCaseChunkOfAWaveFileIsFoundAndRewritten)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("wav_id3_upper.wav"));
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.SourceFileType(), TSourceFileType::sftWAVE);
    EXPECT_EQ(tag.GetUnicodeText(QStringLiteral("TIT2")), QStringLiteral("Kid Title"));
    const qsizetype chunksBefore = qvtest::readAll(path).count("ID3 ");
    ASSERT_EQ(WriteID3v2IntoContainer(path, saveOf("New", 0)), 0);
    EXPECT_EQ(qvtest::readAll(path).count("ID3 ") + qvtest::readAll(path).count("id3 "), chunksBefore);
    EXPECT_EQ(independentTitle(path), QStringLiteral("New"));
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
            tagtest::FileSizeLimit limit(64 * 1024);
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

TEST(ID3v2ChunkWriter, TagSaveGoesIntoEveryContainer)
{
    const struct {
        const char *name;
        bool inPlace; // DSF and DSDIFF tags carry no padding: a shorter tag rewrites them too
    } cases[] = {
        {"wav_16.wav", true}, {"rf64.wav", true},        {"aiff.aiff", true},
        {"aifc.aifc", true},  {"dsd.dsf", false},        {"dsd_tagged.dsf", false},
        {"dsd.dff", false},   {"dsd_tagged.dff", false}, {"dsd_id3_first.dff", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(c.name));
        const QString md5 = qvtest::decodedAudioDigest(path);
        ASSERT_FALSE(md5.isEmpty());

        // A tag made afresh, not loaded from the file, still goes into the container (and
        // replaces a tag that was there). Its padding leaves room to shrink in place below.
        // A save on a stream gives the same bytes as the save on the file.
        auto saveBoth = [&path](TID3v2Tag &tag) {
            TMemoryStream stream(qvtest::readAll(path));
            ASSERT_EQ(tag.SaveToStream(stream), 0);
            ASSERT_EQ(tag.SaveToFile(path), 0);
            EXPECT_TRUE(stream.Bytes() == qvtest::readAll(path));
        };
        {
            TID3v2Tag fresh;
            fresh.PaddingToWrite = 1024;
            fresh.SetUnicodeText("TIT2", QStringLiteral("Première ✓"));
            saveBoth(fresh);
        }
        EXPECT_EQ(independentTitle(path), QStringLiteral("Première ✓"));
        expectSizesMatch(path);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);

        // Loaded back and shortened: only the tag's bytes change where the padding takes it.
        TID3v2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0);
        EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Première ✓"));
        tag.SetUnicodeText("TIT2", QStringLiteral("Short"));
        const QByteArray before = qvtest::readAll(path);
        saveBoth(tag);
        const QByteArray after = qvtest::readAll(path);
        EXPECT_EQ(independentTitle(path), QStringLiteral("Short"));
        expectSizesMatch(path);
        if (c.inPlace) {
            ASSERT_EQ(after.size(), before.size());
            const qsizetype tagAt = before.indexOf(QByteArray("ID3\x03", 4), 12);
            ASSERT_GT(tagAt, 0);
            const qsizetype tagEnd =
                tagAt + 10 + DecodeSyncSafeInteger(reinterpret_cast<const uint8_t *>(before.constData()) + tagAt + 6);
            qsizetype first = 0, last = after.size() - 1;
            while (first < after.size() && after[first] == before[first])
                ++first;
            while (last > first && after[last] == before[last])
                --last;
            EXPECT_GE(first, tagAt);
            EXPECT_LT(last, tagEnd);
        }

        // Grown past the padding: rewritten with the audio streamed through, time kept.
        const timespec oldTime{1000000000, 0};
        ASSERT_TRUE(SetFileModificationTime(path, oldTime));
        tag.SetUnicodeText("TALB", QString(20000, QChar(0x263A)));
        tag.PreserveFileDateTime = true;
        ASSERT_EQ(tag.SaveToFile(path), 0);
        EXPECT_GT(QFileInfo(path).size(), after.size() + 40000);
        EXPECT_EQ(independentTitle(path), QStringLiteral("Short"));
        expectSizesMatch(path);
        EXPECT_EQ(qvtest::decodedAudioDigest(path), md5);
        timespec kept{};
        ASSERT_TRUE(GetFileModificationTime(path, kept));
        EXPECT_EQ(kept.tv_sec, oldTime.tv_sec);

        // A save that fails midway (the disk full) leaves the file as it was and nothing beside it.
        const QByteArray grown = qvtest::readAll(path);
        tag.SetUnicodeText("TCOM", QString(20000, 'c'));
        int result;
        {
            tagtest::FileSizeLimit limit(rlim_t(grown.size() / 2));
            result = tag.SaveToFile(path);
        }
        EXPECT_EQ(result, ID3v2Result::ContainerFailure);
        EXPECT_EQ(qvtest::readAll(path), grown);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(path).fileName()});
    }
}

TEST(ID3v2ChunkWriter, TagSaveRefusedByTheContainerChangesNothing)
{
    qvtest::ScratchDir dir;
    QByteArray intoAudio = qvtest::readAll(qvtest::fixture("dsd.dsf"));
    PatchU64LE(intoAudio, 20, 100); // metadata pointer inside the audio
    const struct {
        const char *name;
        QByteArray bytes;
        uint32_t padding;
        int result;
    } cases[] = {
        {"into_audio.dsf", intoAudio, 4096, ID3v2Result::ContainerCheckFailed},
        {"movie.avi", QByteArray("RIFF\x04\0\0\0AVI ", 12), 4096, ID3v2Result::OtherFailure},
        {"rf64.wav",
         QByteArray("RF64\xFF\xFF\xFF\xFF"
                    "AVI ",
                    12),
         4096, kID3ChunkResultNotWave},
        {"huge.wav", qvtest::readAll(qvtest::fixture("wav_16.wav")), kMaxSyncSafeSize, ID3v2Result::TooLarge},
    };
    for (const auto &c : cases) {
        const QString p = writeFile(dir, c.name, c.bytes);
        TID3v2Tag tag;
        tag.SetUnicodeText("TIT2", QStringLiteral("New"));
        tag.PaddingToWrite = c.padding;
        EXPECT_EQ(tag.SaveToFile(p), c.result) << c.name;
        EXPECT_EQ(qvtest::readAll(p), c.bytes) << c.name;
        TMemoryStream stream(c.bytes);
        EXPECT_EQ(tag.SaveToStream(stream), c.result) << c.name;
        EXPECT_TRUE(stream.Bytes() == c.bytes) << c.name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              int(std::size(cases)));
}

// Two chunks holding a tag (found by fuzzing): players read the second, so neither taking out
// the first nor a save into it would be seen. Both are refused and the file stays as it was.
TEST(ID3v2ChunkWriter, RemovalFromAFileWithTwoTagChunksIsRefused)
{
    qvtest::ScratchDir dir;
    const QString p = dir.copyIn(qvtest::sourceFile("tests/tags1/data/wav_two_id3_chunks.wav"));
    const QByteArray before = qvtest::readAll(p);
    EXPECT_EQ(RemoveID3v2FromContainer(p, false), kID3ChunkResultTwoTags);
    EXPECT_NE(RemoveID3v2TagFromFile(p, false), ID3v2Result::Success);
    EXPECT_EQ(qvtest::readAll(p), before);
    TID3v2Tag tag;
    tag.SetText(QStringLiteral("TIT2"), QStringLiteral("Into the first"));
    EXPECT_EQ(tag.SaveToFile(p), kID3ChunkResultTwoTags);
    EXPECT_EQ(qvtest::readAll(p), before);
}

// An odd tag chunk that ends the form without its pad byte, with more bytes behind the form: the
// form's size never counted the byte where the pad would stand, and a save or removal that took
// it off the size left the form one byte short of its last chunk (found by fuzzing).
TEST(ID3v2ChunkWriter, APadByteBehindTheFormIsNotTakenOffItsSize)
{
    qvtest::ScratchDir dir;
    const QByteArray oddTag = saveOf("Odd", 0).render(0);
    ASSERT_EQ(oddTag.size() % 2, 1);
    QByteArray tagChunk("ID3 ");
    PutU32BE(tagChunk, uint32_t(oddTag.size()));
    const QByteArray comm("\0\x01\0\0\0\x20\0\x10\x40\x0E\xAC\x44\0\0\0\0\0\0", 18);
    const QByteArray body =
        "AIFF" + riffChunk("COMM", comm, true) + riffChunk("SSND", QByteArray(72, 1), true) + tagChunk + oddTag;
    QByteArray aiff("FORM");
    PutU32BE(aiff, uint32_t(body.size()));
    aiff += body;
    QByteArray dsdiff = qvtest::readAll(qvtest::fixture("dsd.dff")) + "ID3 ";
    PutU64BE(dsdiff, uint64_t(oddTag.size()));
    dsdiff += oddTag;
    PatchU64BE(dsdiff, 4, uint64_t(dsdiff.size() - 12));
    const QByteArray trailer("\0TRAILER", 8);

    for (const auto &[name, bytes] : {std::pair{"odd_tag_unpadded_before_trailer.aiff", aiff},
                                      std::pair{"odd_tag_unpadded_before_trailer.dff", dsdiff}}) {
        for (const bool removal : {false, true}) {
            SCOPED_TRACE(std::string(name) + (removal ? " removal" : " save"));
            const QString path = writeFile(dir, QString::fromLatin1(name), bytes + trailer);
            ASSERT_EQ(removal ? RemoveID3v2FromContainer(path, false)
                              : WriteID3v2IntoContainer(path, saveOf("Saved title", 0)),
                      0);
            const QByteArray after = qvtest::readAll(path);
            EXPECT_TRUE(after.endsWith("TRAILER"));
            const bool aiffForm = after.startsWith("FORM");
            const uint64_t formEnd = aiffForm ? 8 + numberAt(after, 4, 4, true) : 12 + numberAt(after, 4, 8, true);
            EXPECT_EQ(formEnd, uint64_t(after.size() - 7)) << "the form ends with its last chunk";
            EXPECT_EQ(independentTitle(path), removal ? QString() : QStringLiteral("Saved title"));
        }
    }
}
