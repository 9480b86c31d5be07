/*
 * Checks that saving an MP4 tag changes what was edited and leaves the rest of the file as it was.
 * The helpers build atoms byte by byte; the tests push fixtures or memory streams through load,
 * edit, save and load again, then compare bytes, chunk offsets and decoded audio with the state
 * before. Mutagen, ffmpeg and ffprobe serve as outside readers. Chunk offsets are positions in the
 * file, so they have to move by as much as the media data does. The positions before a save must
 * therefore be taken first, as the save replaces the content they describe.
 */
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/TagLimits.h"
#include "tags/formats2/MP4MoovTree.h"
#include "tags/formats2/MP4TagLibrary.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tags2test;

namespace {

// The size field counts itself and the type, hence the 8: a payload of 5 bytes gives an atom of
// 13. The type is cut at four bytes, and nested calls get their parents' sizes right because a
// payload is complete before it is measured.
QByteArray atom(const char *type, const QByteArray &payload)
{
    return be32(uint32_t(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// Two headers of 8 bytes, the data type and a zero field of 4 bytes each make an overhead of 24
// around the value, so a one-letter title takes 25 bytes. The padding cases further down count on
// this number.
QByteArray dataItem(const char *type, uint32_t dataType, const QByteArray &payload)
{
    return atom(type, atom("data", be32(dataType) + be32(0) + payload));
}

// UINT32_MAX stands for the true number of entries. Another count is written as given, which makes
// a table that claims more than it holds, such as 5 with one entry present.
QByteArray chunkTable(const char *type, const QList<uint64_t> &entries, uint32_t count = UINT32_MAX)
{
    QByteArray body = be32(0) + be32(count == UINT32_MAX ? uint32_t(entries.size()) : count);
    // A 64-bit entry goes out with its high word first, so that both halves read as one big-endian
    // number. In an "stco" table the entry is cut to its low 32 bits.
    for (uint64_t e : entries)
        body += QByteArray(type) == "co64" ? be32(uint32_t(e >> 32)) + be32(uint32_t(e)) : be32(uint32_t(e));
    return atom(type, body);
}

// Puts the table at the end of the "stbl" nesting, where a reader looks for it. The "tkhd" is
// zeros and the "stsd" counts no entries, so such a track can test offsets but has nothing to
// decode.
QByteArray track(const QByteArray &table)
{
    return atom("trak", atom("tkhd", QByteArray(84, '\0'))
                            + atom("mdia", atom("minf", atom("stbl", atom("stsd", be32(0) + be32(0)) + table))));
}

// 24 bytes with its header. In a crafted file where an "mdat" follows directly, the media data
// begins at byte 32.
const QByteArray kFtyp = atom("ftyp", "M4A " + be32(0) + "M4A isom");
const QByteArray kMvhd = atom("mvhd", QByteArray(100, '\0'));

// Chunk offsets as an independent reader finds them, one line per table: type and entries.
QStringList chunkOffsets(const QString &path)
{
    // A table comes out as a line like "stco 48 5000". Inside the table the count is at byte 4 and
    // the entries start at byte 8, each 4 or 8 bytes wide depending on the type.
    return mutagen(QStringLiteral("import sys\n"
                                  "from mutagen.mp4 import Atoms\n"
                                  "f = open(sys.argv[1], 'rb'); atoms = Atoms(f)\n"
                                  "for trak in atoms.path(b'moov')[-1].findall(b'trak'):\n"
                                  "    stbl = trak[b'mdia', b'minf', b'stbl']\n"
                                  "    for t in stbl.children:\n"
                                  "        if t.name in (b'stco', b'co64'):\n"
                                  "            ok, data = t.read(f); w = 4 if t.name == b'stco' else 8\n"
                                  "            n = int.from_bytes(data[4:8], 'big')\n"
                                  "            print(t.name.decode(), *[int.from_bytes(data[8 + i*w:8 + (i+1)*w], "
                                  "'big') for i in range(n)])\n"),
                   path);
}

// Hashes the decoded output and not the file, so moved media data leaves the result alone. A chunk
// offset that points elsewhere would feed the decoder other bytes and give another hash.
QString decodedMd5(const QString &path)
{
    return QString::fromLatin1(
               qvtest::runProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0", "-f", "md5", "-"}))
        .trimmed();
}

// Tells the two ways of saving apart: writing into the existing file keeps its inode, while a new
// file put in its place has a different one.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st.st_ino;
}

// Hidden entries are listed too, so a leftover temporary file whose name begins with a dot would
// also be noticed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Each entry of the first list, shifted by delta when at or past from.
QStringList shifted(const QStringList &tables, int64_t from, int64_t delta)
{
    // With from 1000 and delta 200, "stco 48 5000" becomes "stco 48 5200": the entry 48 lies
    // before the part that moved and stays.
    QStringList out;
    for (const QString &line : tables) {
        QStringList parts = line.split(u' ');
        // Word 0 is the table type, so the offsets start at 1.
        for (int i = 1; i < parts.size(); ++i)
            if (parts[i].toLongLong() >= from)
                parts[i] = QString::number(parts[i].toLongLong() + delta);
        out.append(parts.join(u' '));
    }
    return out;
}

// Keeps the bytes next to the result code, because a refused save has to be checked for both: the
// right code and an unchanged stream.
struct TSaved {
    QByteArray bytes;
    int result;
};

// The save works on a stream of its own, so the caller's bytes remain for comparison. An exception
// from SaveToStream passes through and takes that stream with it, which is why tests expecting one
// create the stream themselves.
TSaved saveBytes(TMP4Tag &tag, const QByteArray &file, bool keepPadding = true)
{
    TMemoryStream s(file);
    const int result = tag.SaveToStream(s, false, keepPadding);
    return {s.Bytes(), result};
}

} // namespace

// The 20000 letters of lyrics force a large growth. Where "moov" stands before the media data,
// that data must move by more than 20000 bytes; where it stands behind, the data keeps its place
// and the shift is 0.
TEST(MP4Save, EncoderAndTaggerFilesGrowWithShiftedChunksAndSameAudio)
{
    const QString long20k(20000, u'x');
    for (const char *name : {"aac.m4a", "aac_faststart.m4a", "alac.m4a", "alac_faststart.m4a", "atomicparsley.m4a",
                             "tagged.m4a", "video_faststart.mp4"}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QStringList offsetsBefore = chunkOffsets(path);
        const QString decodedBefore = decodedMd5(path);
        TMP4Tag tag;
        // Codes up to MP4_RESULT_NO_ITEMS are accepted, since a file without tag items is a valid
        // start here. After the save the result must be MP4_RESULT_OK.
        ASSERT_LE(tag.LoadFromFile(path), MP4_RESULT_NO_ITEMS) << name;
        const int64_t mdatBefore = tag.mdatAtomPosition();
        const int64_t moovBefore = tag.AtommoovPosition();
        tag.SetText("\xA9nam", QStringLiteral("Written \u00e9\u65e5"));
        tag.SetText("\xA9lyr", long20k);
        tag.SetTrack(3, 0);
        tag.SetGenre("rock");
        ASSERT_EQ(tag.SaveToFile(path, true), MP4_RESULT_OK) << name;
        // The fixture's name must be the only entry left, so a temporary file from the rebuild may
        // not remain in the folder.
        EXPECT_EQ(entries(dir.path()), QStringList({QString::fromLatin1(name)})) << name;

        TMP4Tag back;
        ASSERT_EQ(back.LoadFromFile(path), MP4_RESULT_OK) << name;
        const int64_t delta = back.mdatAtomPosition() - mdatBefore;
        if (moovBefore < mdatBefore)
            EXPECT_GT(delta, 20000) << name;
        else
            EXPECT_EQ(delta, 0) << name;
        // The old offsets, moved by the distance the media data really travelled, must equal the
        // new ones. Entries below the old "mdat" position are expected to stay.
        EXPECT_EQ(chunkOffsets(path), shifted(offsetsBefore, mdatBefore, delta)) << name;
        EXPECT_EQ(decodedMd5(path), decodedBefore) << name;
        // Comparing the lists of names checks the order of the items as well as their presence.
        QStringList written, read;
        for (const auto &a : tag.Atoms)
            written.append(AtomNameToString(a->ID));
        for (const auto &a : back.Atoms)
            read.append(AtomNameToString(a->ID));
        EXPECT_EQ(read, written) << name;
        const QByteArray bytes = qvtest::readAll(path);
        // The 24 counts 16 bytes of "data" header, type and zero field plus 8 of value. In the
        // value, 0003 is the track and the 0000 after it the total of 0 passed to SetTrack.
        EXPECT_TRUE(bytes.contains("trkn" + be32(24) + "data" + be32(0) + be32(0) + hex("0000000300000000"))) << name;
        // "gnre" holds the ID3v1 genre number plus one: Rock is 17, stored as 0x0012, which is 18.
        // The lower-case "rock" that was set therefore reads back as "Rock".
        EXPECT_TRUE(bytes.contains("gnre" + be32(18) + "data" + be32(0) + be32(0) + hex("0012"))) << name;
        EXPECT_EQ(back.GetText("\xA9nam"), QStringLiteral("Written \u00e9\u65e5")) << name;
        EXPECT_EQ(back.GetText("\xA9lyr"), long20k) << name;
        EXPECT_EQ(back.GetTrack(), 3);
        EXPECT_EQ(back.GetGenre(), u"Rock");

        // unicode_escape turns the title into plain ASCII, so the comparison does not depend on
        // the console encoding of the Python process. Mutagen presents the numeric genre as text
        // under its own genre key.
        const QStringList theirs = mutagen(QStringLiteral("import sys, mutagen\n"
                                                          "t = mutagen.File(sys.argv[1]).tags\n"
                                                          "print(t['\\xa9nam'][0].encode('unicode_escape').decode(), "
                                                          "t['trkn'][0], len(t['\\xa9lyr'][0]), t['\\xa9gen'][0])\n"),
                                           path);
        EXPECT_EQ(theirs, QStringList{"Written \\xe9\\u65e5 (3, 0) 20000 Rock"}) << name;
        const QByteArray probe =
            qvtest::runProgram(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries", "format_tags=title", "-of", "default=nw=1:nk=1", path});
        EXPECT_EQ(QString::fromUtf8(probe).trimmed(), QStringLiteral("Written \u00e9\u65e5")) << name;
    }
}

// The first save lays down a known padding, and the cases then add one item of a chosen size to a
// fresh copy. The inode, the file size, the time stamp and the offsets together show which way the
// save took.
TEST(MP4Save, FittingTagIsWrittenInPlaceElseTheFileIsRebuilt)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("aac_faststart.m4a"));
    TMP4Tag tag;
    tag.LoadFromFile(path);
    ASSERT_EQ(tag.SaveToFile(path, false), MP4_RESULT_OK); // padding 4096 at the end of "meta"
    const QStringList offsets = chunkOffsets(path);
    const int64_t size = QFileInfo(path).size();

    // An item of 24 + n bytes where the padding was.
    struct {
        int itemSize;
        bool inPlace;
        int64_t sizeChange;
    } cases[] = {
        {4096, true, 0},             // exactly the old space: no "free" left
        {4096 - 10, true, 0},        // a "free" of 10 bytes
        {4096 - 5, false, 4096 - 5}, // 1 to 9 bytes over: rebuilt with the padding to write
    };
    // A remainder of 0 needs no "free" atom and one of 10 holds its 8-byte header plus 2 bytes. A
    // remainder of 5 is too small for a header, so the file is rebuilt: the item's 4091 bytes are
    // added and a full padding is written again, a growth of 4091.
    for (const auto &c : cases) {
        const QString copy = dir.file(QStringLiteral("case%1.m4a").arg(c.itemSize));
        QFile::copy(path, copy);
        const ino_t inode = inodeOf(copy);
        // An old time with a nanosecond part. Both ways of saving would otherwise leave a new
        // modification time, and a restore that only handled whole seconds would fail the tv_nsec
        // check.
        const struct timespec old {
            978307200, 123456789
        };
        ASSERT_TRUE(SetFileModificationTime(copy, old));
        TMP4Tag t;
        ASSERT_EQ(t.LoadFromFile(copy), MP4_RESULT_OK);
        const int64_t mdat = t.mdatAtomPosition();
        // The literal is split because "c" is a hexadecimal digit and would be swallowed by the
        // \xA9 escape. The text is plain ASCII, one byte a letter, so itemSize - 24 letters make
        // an item of itemSize bytes.
        t.SetText("\xA9"
                  "cmt",
                  QString(c.itemSize - 24, u'c'));
        t.PreserveFileDateTime = true;
        ASSERT_EQ(t.SaveToFile(copy, true), MP4_RESULT_OK) << c.itemSize;
        EXPECT_EQ(inodeOf(copy) == inode, c.inPlace) << c.itemSize;
        struct timespec kept {};
        ASSERT_TRUE(GetFileModificationTime(copy, kept));
        EXPECT_EQ(kept.tv_sec, old.tv_sec) << c.itemSize;
        EXPECT_EQ(kept.tv_nsec, old.tv_nsec) << c.itemSize;
        EXPECT_EQ(QFileInfo(copy).size(), size + c.sizeChange) << c.itemSize;
        TMP4Tag back;
        ASSERT_EQ(back.LoadFromFile(copy), MP4_RESULT_OK);
        EXPECT_EQ(back.GetText("\xA9"
                               "cmt")
                      .size(),
                  c.itemSize - 24);
        // After a save in place the media data has not moved, the shift is 0 and the offsets must
        // be the old ones. After a rebuild they follow the data.
        EXPECT_EQ(chunkOffsets(copy), shifted(offsets, mdat, back.mdatAtomPosition() - mdat)) << c.itemSize;
        const QByteArray moov = qvtest::readAll(copy).mid(back.AtommoovPosition(), back.AtommoovSize());
        // Only "moov" is searched, and just the case that uses up the whole padding may end
        // without a "free" atom. The rebuilt file has one again.
        EXPECT_EQ(moov.contains("free"), c.itemSize != 4096) << c.itemSize;
    }
}

// Makes the first write fail, then the second and so on, so the save breaks off at successive
// points. After each failure the file must have its old bytes and the folder no second entry.
TEST(MP4Save, FailureMidwayLeavesTheOriginalAndNothingBesideIt)
{
    for (const char *name : {"alac.m4a", "alac_faststart.m4a"}) {
        qvtest::ScratchDir dir;
        const QString path = dir.copyIn(qvtest::fixture(name));
        const QByteArray original = qvtest::readAll(path);
        for (int failingWrite = 1; failingWrite <= 6; ++failingWrite) {
            // A new tag is loaded in each round, which works because the failed round before it
            // has left the file as it was.
            TMP4Tag tag;
            tag.LoadFromFile(path);
            tag.SetText("\xA9lyr", QString(9000, u'l'));
            TFileStream::InjectWriteFailure(failingWrite);
            const int result = tag.SaveToFile(path, true);
            // The failure is set on the class and not on one stream, so it is switched off before
            // the checks; otherwise it could hit a later write.
            TFileStream::InjectWriteFailure(0);
            if (result == MP4_RESULT_OK)
                break; // fewer writes than that: the save went through
            EXPECT_EQ(result, MP4_RESULT_OPEN) << name << failingWrite;
            EXPECT_EQ(qvtest::readAll(path), original) << name << failingWrite;
            EXPECT_EQ(entries(dir.path()), QStringList({QString::fromLatin1(name)})) << name << failingWrite;
        }
    }
    // In place: the one write of the new "moov" fails.
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("atomicparsley.m4a"));
    const QByteArray original = qvtest::readAll(path);
    TMP4Tag tag;
    tag.LoadFromFile(path);
    TFileStream::InjectWriteFailure(1);
    // The tag was not edited, so its "moov" fits the space it came from and the save takes the way
    // without a second file.
    EXPECT_EQ(tag.SaveToFile(path, true), MP4_RESULT_OPEN);
    TFileStream::InjectWriteFailure(0);
    EXPECT_EQ(qvtest::readAll(path), original);
}

// Writes values of different kinds and lets mutagen and the general TTags reader judge them, so a
// mistake shared by this tag's own writing and reading would still show.
TEST(MP4Save, CoversAndValuesReadBackByOtherReaders)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("aac_faststart.m4a"));
    const QByteArray jpeg = qvtest::readAll(qvtest::fixture("cover.jpg"));
    const QByteArray png = qvtest::readAll(qvtest::fixture("cover_big.png"));
    TMP4Tag tag;
    tag.LoadFromFile(path);
    // Both pictures become "data" children of a single "covr" atom. Their order matters: the
    // readers below expect the JPEG first and the PNG second.
    TMP4Atom *covr = tag.AddAtom("covr");
    TMP4AtomData *front = covr->AddData();
    front->Data.WriteBytes(jpeg);
    front->DataType = kMP4DataTypeJPEG;
    TMP4AtomData *back = covr->AddData();
    back->Data.WriteBytes(png);
    // 14 is the MP4 data type for PNG, as 13 is for JPEG; mutagen reports these two numbers back
    // as the image formats.
    back->DataType = 14;
    tag.SetDisc(1, 2);
    tag.SetMediaType("Audiobook");
    tag.SetPurchaseCountry("Japan");
    tag.SetBool("cpil", true);
    tag.AddAtom("----")->SetAsCommonText("MOOD", "com.apple.iTunes", "Calm");
    ASSERT_EQ(tag.SaveToFile(path, true), MP4_RESULT_OK);

    const QStringList theirs = mutagen(
        QStringLiteral("import sys, hashlib, mutagen\n"
                       "t = mutagen.File(sys.argv[1]).tags\n"
                       "print(*[c.imageformat for c in t['covr']], *[hashlib.md5(c).hexdigest() for c in t['covr']])\n"
                       "print(t['disk'][0], t['stik'][0], t['sfID'][0], t['cpil'], "
                       "bytes(t['----:com.apple.iTunes:MOOD'][0]).decode())\n"),
        path);
    // The names given above are stored as numbers: "Audiobook" comes back as 2 and "Japan" as
    // 143462. The free-form item is found by joining its domain and name to "----".
    EXPECT_EQ(theirs, QStringList({QStringLiteral("13 14 %1 %2").arg(md5(jpeg), md5(png)),
                                   QStringLiteral("(1, 2) 2 143462 True Calm")}));

    TTags tags;
    tags.LoadFromFile(path);
    ASSERT_EQ(tags.CoverArtCount(), 2);
    EXPECT_EQ(tags.CoverArts[0]->MIMEType, u"image/jpeg");
    EXPECT_EQ(tags.CoverArts[1]->MIMEType, u"image/png");
    EXPECT_EQ(tags.CoverArts[1]->Stream.Bytes(), png);
}

// Builds small files whose saved form can be written out in full, so most checks compare the
// complete output and not just the tag that reads back.
TEST(MP4Save, CraftedLayouts)
{
    TMP4Tag title;
    title.SetText("\xA9nam", "T");
    const QByteArray titleIlst = atom("ilst", dataItem("\xA9nam", 1, "T"));
    // Without padding the expected bytes end right after the "ilst". The tag object is reused
    // below, so a block that sets another padding must return it to 0.
    title.PaddingToWrite = 0;

    // Not an MP4 file: nothing written.
    const QByteArray mp3 = "ID3" + QByteArray(100, 'x');
    TSaved saved = saveBytes(title, mp3);
    EXPECT_EQ(saved.result, MP4_RESULT_NOT_MP4);
    EXPECT_EQ(saved.bytes, mp3);

    // An empty stream: a minimal "ftyp", then "moov" with the default handler.
    const QByteArray handler33 = hex("00000021"
                                     "68646c72"
                                     "00000000"
                                     "00000000"
                                     "6d646972"
                                     "6170706c"
                                     "0000000000000000"
                                     "00");
    // 0x21 in the first field is 33, the size of the atom itself; the check guards the hexadecimal
    // text against a lost or doubled byte.
    ASSERT_EQ(handler33.size(), 33);
    saved = saveBytes(title, {});
    EXPECT_EQ(saved.result, MP4_RESULT_OK);
    EXPECT_EQ(saved.bytes,
              be32(8) + "ftyp" + atom("moov", atom("udta", atom("meta", be32(0) + handler33 + titleIlst))));

    TMP4Tag noItems;
    noItems.PaddingToWrite = 0;
    saved = saveBytes(noItems, {});
    EXPECT_EQ(saved.bytes,
              be32(8) + "ftyp" + atom("moov", atom("udta", atom("meta", be32(0) + handler33 + atom("ilst", {})))));

    // A padding below a "free" atom's header becomes the header alone.
    title.PaddingToWrite = 3;
    saved = saveBytes(title, {});
    EXPECT_EQ(saved.bytes,
              be32(8) + "ftyp"
                  + atom("moov", atom("udta", atom("meta", be32(0) + handler33 + titleIlst + atom("free", {})))));
    title.PaddingToWrite = 0;

    // No "moov": appended at the end; the media data stays where it was.
    const QByteArray noMoov = kFtyp + atom("mdat", "media");
    saved = saveBytes(title, noMoov);
    EXPECT_EQ(saved.bytes, noMoov + atom("moov", atom("udta", atom("meta", be32(0) + handler33 + titleIlst))));

    // A last atom of size 0 runs to the end of the file and moves with it.
    const QByteArray open = kFtyp + atom("moov", kMvhd) + be32(0) + "mdat" + "media";
    saved = saveBytes(title, open);
    ASSERT_EQ(saved.result, MP4_RESULT_OK);
    EXPECT_TRUE(saved.bytes.endsWith(be32(0) + "mdat" + "media"));
    // The growth is 8 for "udta", 8 and 4 for "meta" with its version field, 33 for the handler
    // and 33 for the "ilst", together 86 bytes.
    EXPECT_EQ(saved.bytes.size(), open.size() + 8 + 4 + 33 + titleIlst.size() + 8);
    // Without a "moov" the new one cannot go behind such an atom: it would become part of it.
    const QByteArray openNoMoov = kFtyp + be32(0) + "mdat" + "media";
    // The stream is kept outside the call so that its bytes can still be compared after the
    // exception.
    TMemoryStream openStream(openNoMoov);
    EXPECT_THROW(title.SaveToStream(openStream, false, true), EMP4WriteRefused);
    EXPECT_EQ(openStream.Bytes(), openNoMoov);

    // A "moov" of more tiny atoms than any real one holds is refused, not taken apart.
    QByteArray tiny;
    for (int i = 0; i < 50001; ++i)
        tiny += atom("free", {});
    const QByteArray crowded = kFtyp + atom("moov", kMvhd + tiny);
    TMemoryStream crowdedStream(crowded);
    EXPECT_THROW(title.SaveToStream(crowdedStream, false, true), EMP4WriteRefused);
    EXPECT_EQ(crowdedStream.Bytes(), crowded);

    // Kept: the other children of "moov", "udta" and "meta" in their order, an existing handler
    // byte for byte. Dropped: "free" atoms, the old "ilst" and "Xtra".
    const QByteArray ownHandler = atom("hdlr", be32(0) + be32(0) + "mdirappl" + QByteArray(9, '\x01'));
    // One field of 29 bytes: its size, the name length 7, the name, one value, the value size 10,
    // type 8 and the text. The text is "C" with a terminator in UTF-16, and its explicit length of
    // 4 keeps the zero bytes.
    const QByteArray xtra =
        atom("Xtra", be32(29) + be32(7) + "WM/Mood" + be32(1) + be32(10) + hex("0008") + QByteArray("C\0\0\0", 4));
    // The table has no entries, so there is nothing to shift and the track must come out byte for
    // byte although the media data moves.
    const QByteArray tables = track(chunkTable("stco", {}));
    const auto file = [&](const QByteArray &handlerAtom, const QByteArray &xtraAtom) {
        return kFtyp
               + atom("moov", kMvhd + atom("free", "ff") + tables
                                  + atom("udta", atom("cprt", "c") + xtraAtom
                                                     + atom("meta", be32(0) + atom("keys", "k") + handlerAtom
                                                                        + atom("ilst", dataItem("\xA9nam", 1, "Old"))
                                                                        + atom("free", "zz"))
                                                     + atom("free", "z")))
               + atom("mdat", "media");
    };
    for (bool withHandler : {true, false}) {
        TMP4Tag tag;
        // With parsing off, the fields never reach Xtras and the save has nothing to write for
        // them. The last block of this test leaves parsing on and expects the same atom to
        // survive.
        tag.ParseXtra = false;
        TMemoryStream in(file(withHandler ? ownHandler : QByteArray(), xtra));
        ASSERT_EQ(tag.LoadFromStream(in), MP4_RESULT_OK);
        EXPECT_TRUE(tag.Xtras.empty());
        tag.SetText("\xA9nam", "T");
        tag.PaddingToWrite = 0;
        saved = saveBytes(tag, in.Bytes(), false);
        ASSERT_EQ(saved.result, MP4_RESULT_OK);
        // The handler of the file is as long as the default one but ends in bytes of 1, so a
        // replaced handler would be noticed. Without one, the default goes between "keys" and
        // "ilst".
        const QByteArray meta =
            atom("meta", be32(0) + atom("keys", "k") + (withHandler ? ownHandler : handler33) + titleIlst);
        EXPECT_EQ(saved.bytes,
                  kFtyp + atom("moov", kMvhd + tables + atom("udta", atom("cprt", "c") + meta)) + atom("mdat", "media"))
            << withHandler;
    }

    // A plain "meta" (no version and flags) keeps its children and becomes a full one.
    const QByteArray plain = kFtyp + atom("moov", kMvhd + atom("udta", atom("meta", ownHandler + atom("ilst", {}))));
    saved = saveBytes(title, plain, false);
    ASSERT_EQ(saved.result, MP4_RESULT_OK);
    EXPECT_EQ(saved.bytes, kFtyp + atom("moov", kMvhd + atom("udta", atom("meta", be32(0) + ownHandler + titleIlst))));

    // Xtra fields go last in "udta"; padding last in "meta".
    TMP4Tag withXtra;
    TMemoryStream in(file(ownHandler, xtra));
    withXtra.LoadFromStream(in);
    ASSERT_EQ(withXtra.GetTextXtra("WM/Mood", false), u"C");
    // 16 is the size of the whole "free" atom, 8 of header and 8 zero bytes. In the input "Xtra"
    // stands before "meta", so finding it behind "meta" shows that it was written anew.
    withXtra.PaddingToWrite = 16;
    saved = saveBytes(withXtra, in.Bytes(), false);
    const QByteArray meta =
        atom("meta", be32(0) + atom("keys", "k") + ownHandler + atom("ilst", dataItem("\xA9nam", 1, "Old"))
                         + atom("free", QByteArray(8, '\0')));
    EXPECT_EQ(saved.bytes, kFtyp + atom("moov", kMvhd + tables + atom("udta", atom("cprt", "c") + meta + xtra))
                               + atom("mdat", "media"));
}

TEST(MP4Save, ChunkOffsetsAreCheckedAndShiftedBeforeWriting)
{
    // mdat1, moov, mdat2: entries into mdat2 move with the growth, entries into mdat1 stay.
    const auto file = [](const QByteArray &tracks) {
        return kFtyp + atom("mdat", QByteArray(100, 'a')) + atom("moov", kMvhd + tracks)
               + atom("mdat", QByteArray(100, 'b'));
    };
    // Measures with filler entries of 0. The real tables have the same types and entry counts and
    // thus the same length, so the two positions still hold once they are filled in.
    const auto layout = [&](const QByteArray &tracks) {
        const QByteArray bytes = file(tracks);
        return std::pair<int64_t, int64_t>{bytes.indexOf("mdat") + 4,
                                           bytes.lastIndexOf("mdat") + 4}; // one entry into each
    };
    const auto [first, second] = layout(track(chunkTable("stco", {0, 0})) + track(chunkTable("co64", {0})));
    const QByteArray tracks =
        track(chunkTable("stco", {uint64_t(first), uint64_t(second)})) + track(chunkTable("co64", {uint64_t(second)}));
    TMP4Tag tag;
    tag.SetText("\xA9nam", "Grows");
    {
        const TSaved saved = saveBytes(tag, file(tracks));
        ASSERT_EQ(saved.result, MP4_RESULT_OK);
        const int64_t delta = saved.bytes.lastIndexOf("mdat") + 4 - second;
        // More than 4096 because the new "moov" brings its default padding along with the title.
        EXPECT_GT(delta, 4096);
        EXPECT_TRUE(saved.bytes.contains(chunkTable("stco", {uint64_t(first), uint64_t(second + delta)})));
        EXPECT_TRUE(saved.bytes.contains(chunkTable("co64", {uint64_t(second + delta)})));
        EXPECT_EQ(saved.bytes.mid(saved.bytes.lastIndexOf("mdat") - 4), atom("mdat", QByteArray(100, 'b')));
    }

    // An entry that would pass 2^32 turns its table into "co64".
    const QByteArray high = track(chunkTable("stco", {uint64_t(first), 0xFFFFFF00u}));
    // 0xFFFFFF00 is only 256 below 2^32, so a shift of more than 4096 cannot fit into 32 bits.
    TSaved saved = saveBytes(tag, file(high));
    ASSERT_EQ(saved.result, MP4_RESULT_OK);
    // Two entries that widen from 4 to 8 bytes make "moov" another 8 bytes larger. Measuring the
    // shift in the saved bytes includes them, so a save that computed it before widening would be
    // 8 off.
    const int64_t delta = saved.bytes.lastIndexOf("mdat") + 4 - (file(high).lastIndexOf("mdat") + 4);
    EXPECT_GT(delta, 4096);
    EXPECT_TRUE(saved.bytes.contains(chunkTable("co64", {uint64_t(first), 0xFFFFFF00u + uint64_t(delta)})));
    EXPECT_FALSE(saved.bytes.contains("stco"));
    TLoadedTag<TMP4Tag> reloaded(saved.bytes);
    EXPECT_EQ(reloaded.result, MP4_RESULT_OK);
    EXPECT_EQ(reloaded.tag.GetText("\xA9nam"), u"Grows");

    // Damaged tables that would need the shift: refused, nothing written. When nothing moves
    // ("moov" last) tables whose entries cannot be read are left alone; an entry past the end
    // of such a file would be covered by the grown "moov", and the file is refused.
    struct {
        QByteArray tracks;
        int result;
        // False where the count promises more entries than the table holds. The third table is
        // complete, but its entry is 15 below the largest signed 64-bit number, and adding the
        // shift would overflow.
        bool readable;
    } damaged[] = {
        {track(chunkTable("stco", {uint64_t(second)}, 5)), MP4_RESULT_STCO, false},
        {track(chunkTable("co64", {uint64_t(second)}, 2)), MP4_RESULT_CO64, false},
        {track(chunkTable("co64", {0x7FFFFFFFFFFFFFF0ULL})), MP4_RESULT_CO64, true},
    };
    for (const auto &d : damaged) {
        saved = saveBytes(tag, file(d.tracks));
        EXPECT_EQ(saved.result, d.result);
        EXPECT_EQ(saved.bytes, file(d.tracks));
        const QByteArray moovLast = kFtyp + atom("mdat", QByteArray(100, 'a')) + atom("moov", kMvhd + d.tracks);
        if (d.readable) {
            TMemoryStream s(moovLast);
            EXPECT_THROW(tag.SaveToStream(s, false, true), EMP4WriteRefused);
            EXPECT_EQ(s.Bytes(), moovLast);
            continue;
        }
        saved = saveBytes(tag, moovLast);
        EXPECT_EQ(saved.result, MP4_RESULT_OK);
        // The table must be copied unread, with its wrong count, as the media data in front of
        // "moov" has not moved.
        EXPECT_TRUE(saved.bytes.contains(d.tracks));
    }
}

// Fragmented files describe their samples in "moof" atoms outside "moov", which the shift of chunk
// tables does not cover. A tag that fits is written, while a longer one is refused and leaves the
// file alone.
TEST(MP4Save, FragmentedFilesOnlyInPlace)
{
    qvtest::ScratchDir dir;
    const QString path = dir.copyIn(qvtest::fixture("aac_fragmented.m4a"));
    const QByteArray original = qvtest::readAll(path);
    const QString audio = decodedMd5(path);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), MP4_RESULT_OK);
    EXPECT_EQ(tag.SaveToFile(path, false), MP4_RESULT_OK) << "the same tag fits exactly";
    EXPECT_EQ(qvtest::readAll(path), original);

    tag.LoadFromFile(path);
    tag.SetText("\xA9nam", "Longer than the space there is");
    EXPECT_EQ(tag.SaveToFile(path, true), MP4_RESULT_OPEN);
    EXPECT_EQ(qvtest::readAll(path), original);
    EXPECT_EQ(entries(dir.path()), QStringList({"aac_fragmented.m4a"}));
    TMemoryStream s(original);
    // The stream call reports the refusal as an exception, whereas SaveToFile above turned the
    // same refusal into a result code.
    EXPECT_THROW(tag.SaveToStream(s, true, true), EMP4WriteRefused);
    EXPECT_EQ(s.Bytes(), original);
    EXPECT_EQ(decodedMd5(path), audio);
}

// The atom tree a save rewrites refuses countless tiny atoms, so the save fails before it
// spends memory on them; a tree at the cap parses whole.
TEST(MP4Save, AtomTreeStopsAtTheCap)
{
    // The length is explicit because the bytes begin with zeros, and the literal is split because
    // "f" would count as a digit of the \x08 escape.
    const QByteArray freeAtom("\0\0\0\x08"
                              "free",
                              8);
    for (const int count : {kMaxAtoms, kMaxAtoms + 1}) {
        const QByteArray atoms = freeAtom.repeated(count);
        // The parser gets the full allowance in each round: kMaxAtoms atoms may use it up exactly,
        // and one more must throw.
        int atomsLeft = kMaxAtoms;
        if (count > kMaxAtoms) {
            EXPECT_THROW(ParseMP4Atoms(atoms, 0, atoms.size(), false, atomsLeft), EMP4WriteRefused);
        } else {
            EXPECT_EQ(ParseMP4Atoms(atoms, 0, atoms.size(), false, atomsLeft).size(), size_t(kMaxAtoms));
        }
    }
}
