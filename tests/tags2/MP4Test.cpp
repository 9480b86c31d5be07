/*
 * Checks what TMP4Tag reads from real fixtures and from small files assembled in memory. For the
 * fixtures, mutagen and ffprobe serve as independent readers to compare with; the assembled files
 * give exact control over sizes, order and damage. They are built from the inside out, since an
 * atom's size can be written only once its children are complete, and withIlst supplies the usual
 * frame around a list of items. TLoaded then loads a path or bytes and exposes the result code and
 * the tag.
 */
#include "tags/formats2/MP4TagLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

// The size counts its own 8-byte header, so a payload of 2 bytes gives 10. Just four bytes of the
// type are taken.
QByteArray atom(const char *type, const QByteArray &payload)
{
    return be32(uint32_t(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// The payload follows 8 bytes of type and locale, so the text "One" makes an atom of 8 + 8 + 3 =
// 19 bytes.
QByteArray data(uint32_t type, const QByteArray &payload)
{
    return atom("data", be32(type) + be32(0) + payload);
}

QByteArray item(const char *type, const QByteArray &children)
{
    return atom(type, children);
}

// Type 1 has to equal kMP4DataTypeText, or TLoaded::texts would leave these items out.
QByteArray text(const char *type, const QByteArray &value)
{
    return item(type, data(1, value));
}

// Has to come first in an assembled file; with "moov" ahead of it the loader reports that this is
// no MP4.
const QByteArray kFtyp = atom("ftyp", "M4A " + be32(0) + "M4A isom");

// The zero word in front of "hdlr" is the version and flags of "meta". The two optional arguments
// become neighbours of "meta" inside "udta", which lets a test put an "Xtra" atom on either side
// of it.
QByteArray withIlst(const QByteArray &items, const QByteArray &udtaBefore = {}, const QByteArray &udtaAfter = {})
{
    const QByteArray meta = atom("meta", be32(0) + atom("hdlr", QByteArray(25, '\0')) + atom("ilst", items));
    return kFtyp + atom("moov", atom("mvhd", QByteArray(100, '\0')) + atom("udta", udtaBefore + meta + udtaAfter))
           + atom("mdat", QByteArray(50, 'm'));
}

// The ending zero is part of the value and of its size: "A" takes 4 bytes.
QByteArray utf16z(const QString &s)
{
    QByteArray b(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    return b + QByteArray(2, '\0');
}

// Three sizes with different rules: the record counts its own 4 bytes, a property counts its size
// and type (6 bytes), and the name length counts the name alone. "WM/Category" with the one text
// "A" gives a property of 10 and a record of 4 + 4 + 11 + 4 + 10 = 33.
QByteArray xtraRecord(const QByteArray &name, const QList<QPair<uint16_t, QByteArray>> &props)
{
    QByteArray body = be32(uint32_t(name.size())) + name + be32(uint32_t(props.size()));
    for (const auto &p : props)
        body += be32(uint32_t(p.second.size() + 6)) + QByteArray(1, char(p.first >> 8)) + QByteArray(1, char(p.first))
                + p.second;
    return be32(uint32_t(body.size() + 4)) + body;
}

struct TLoaded : TLoadedTag<TMP4Tag> {
    using TLoadedTag::TLoadedTag;
    // Lists, in file order, the items whose first value is text. Numbers, pictures and "----"
    // items are left out, which matches the filter in the mutagen script below.
    QStringList texts()
    {
        QStringList out;
        for (const auto &a : tag.Atoms)
            if (!a->Datas.empty() && a->Datas[0]->DataType == kMP4DataTypeText && a->ID != AtomName("----"))
                out.append(AtomNameToString(a->ID) + u'=' + a->GetAsText());
        return out;
    }
};

} // namespace

TEST(MP4Read, EncoderAndMutagenFilesReadAsMutagenReadsThem)
{
    const QString path = qvtest::fixture("tagged.m4a");
    TLoaded f(path);
    ASSERT_EQ(f.result, MP4_RESULT_OK);
    EXPECT_TRUE(f.tag.Valid());
    EXPECT_TRUE(f.tag.Loaded());
    QStringList ours = f.texts();
    QStringList theirs = mutagen(QStringLiteral("import sys, mutagen\n"
                                                "for k, v in mutagen.File(sys.argv[1]).tags.items():\n"
                                                "    if isinstance(v, list) and isinstance(v[0], str) and not "
                                                "k.startswith('----'): print(k + '=' + v[0])\n"),
                                 path);
    // Both lists are sorted because the comparison is about the items, not the order in which each
    // reader lists them.
    ours.sort();
    theirs.sort();
    EXPECT_EQ(ours, theirs);

    const QStringList facts =
        mutagen(QStringLiteral(
                    "import sys, mutagen\n"
                    "t = mutagen.File(sys.argv[1]).tags\n"
                    "print(*t['trkn'][0], *t['disk'][0], t['tmpo'][0], int(t['cpil']), t['stik'][0], t['sfID'][0])\n"),
                path);
    // Pins the fixture's values through mutagen before our own getters are checked, so a changed
    // fixture can be told from a reading error.
    EXPECT_EQ(facts, QStringList{"5 14 2 3 120 1 1 143443"});
    EXPECT_EQ(f.tag.GetTrack(), 5);
    EXPECT_EQ(f.tag.GetTotalTracks(), 14);
    EXPECT_EQ(f.tag.GetDisc(), 2);
    EXPECT_EQ(f.tag.GetTotalDiscs(), 3);
    EXPECT_EQ(f.tag.FindAtom(QStringLiteral("tmpo"))->GetAsInteger16(), 120);
    EXPECT_TRUE(f.tag.FindAtom(QStringLiteral("cpil"))->GetAsBool());
    // mutagen writes the media kind as one byte.
    EXPECT_EQ(f.tag.FindAtom(QStringLiteral("stik"))->Datas[0]->Data.Size(), 1);
    EXPECT_EQ(f.tag.GetMediaType(), QLatin1String("Music"));
    EXPECT_EQ(f.tag.GetPurchaseCountry(), QLatin1String("Germany"));
    EXPECT_EQ(f.tag.GetGenre(), QLatin1String("Custom Genre"));
    // Name and mean are given in other case than the file's to show that the lookup ignores it.
    TMP4Atom *mood = f.tag.FindAtomCommon(AtomName("----"), QStringLiteral("mood"), QStringLiteral("COM.apple.iTunes"));
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(mood->GetAsText(), QLatin1String("Calm"));
    EXPECT_EQ(mood->mean.Data.Bytes().left(4), QByteArray(4, '\0'));

    // Both pictures sit in a single "covr" atom as two data entries, so the count is of entries,
    // not atoms.
    ASSERT_EQ(f.tag.CoverArtCount(), 2);
    const TMP4Atom *covr = f.tag.FindAtom(QStringLiteral("covr"));
    EXPECT_EQ(covr->Datas[0]->DataType, kMP4DataTypeJPEG);
    EXPECT_EQ(covr->Datas[0]->Data.Bytes(), qvtest::readAll(qvtest::fixture("cover.jpg")));
    EXPECT_EQ(covr->Datas[1]->Data.Bytes(), qvtest::readAll(qvtest::fixture("cover_big.png")));

    TLoaded alac(qvtest::fixture("tagged_alac.m4a"));
    EXPECT_EQ(alac.texts(),
              QStringList({QStringLiteral("\u00A9nam=ALAC Title"), QStringLiteral("\u00A9too=Lavf59.27.100")}));
    EXPECT_EQ(alac.tag.GetMediaType(), QLatin1String("Music Video"));
}

TEST(MP4Read, StreamFactsMatchFfprobe)
{
    struct {
        const char *name;
        TMP4AudioFormat format;
        int bits;
    } cases[] = {
        {"aac.m4a", TMP4AudioFormat::mp4afAAC, 16},        {"tagged.m4a", TMP4AudioFormat::mp4afAAC, 16},
        {"aac_88k.m4a", TMP4AudioFormat::mp4afAAC, 16},    {"alac.m4a", TMP4AudioFormat::mp4afALAC, 16},
        {"alac_192k.m4a", TMP4AudioFormat::mp4afALAC, 16},
    };
    for (const auto &c : cases) {
        const QString path = qvtest::fixture(c.name);
        TLoaded f(path);
        // Rate, channels and duration come from ffprobe at run time, so the table above needs only
        // the format and the sample size.
        const TProbe probe = ffprobe(path);
        EXPECT_EQ(f.tag.AudioFormat(), c.format) << c.name;
        EXPECT_EQ(int(f.tag.AudioSampleRate()), probe.sampleRate) << c.name;
        EXPECT_EQ(f.tag.AudioChannelCount(), probe.channels) << c.name;
        EXPECT_EQ(f.tag.AudioResolution(), c.bits) << c.name;
        // The two readers may differ slightly in how they arrive at the duration, so 0.03 seconds
        // are allowed.
        EXPECT_NEAR(f.tag.Playtime(), probe.duration, 0.03) << c.name;
        EXPECT_EQ(f.tag.FileSize(), QFileInfo(path).size());
        EXPECT_GT(f.tag.mdatAtomPosition(), 0) << c.name;
        // Bytes per second divided by 125 are kilobits per second, rounded to nearest: 160000
        // bytes in 10 seconds give 128. The size used is that of the whole "mdat" atom, header
        // included.
        EXPECT_EQ(f.tag.BitRate(), int(double(f.tag.mdatAtomSize()) / f.tag.Playtime() / 125 + 0.5)) << c.name;
        EXPECT_EQ(f.tag.VideoWidth(), 0);
    }
}

TEST(MP4Read, LoadResultsAndDamagedAtoms)
{
    // The second ID is split in two literals because the "A" after the escape is a hex digit and
    // would be swallowed by it.
    const QByteArray two = text("\xA9nam", "One")
                           + text("\xA9"
                                  "ART",
                                  "Two");
    const QByteArray good = withIlst(two);
    // The search finds the type, which stands 4 bytes after the start of the atom. Cutting 30
    // bytes from that start ends the file inside "mvhd".
    const qsizetype moovAt = good.indexOf("moov") - 4;
    // The second item claims 500 bytes, more than the list has left. The item read before it must
    // still be kept.
    QByteArray itemBeyondIlst = withIlst(text("\xA9nam", "One") + be32(500)
                                         + "\xA9"
                                           "ART"
                                         + data(1, "Two"));
    // A size of 4 is smaller than the header itself, so the reader can't step on to a next child.
    // It must give up on this item's remaining children, keep the value already read and continue
    // with the next item.
    QByteArray childSize4 = withIlst(item("\xA9nam", data(1, "One") + be32(4) + "junk")
                                     + text("\xA9"
                                            "ART",
                                            "Two"));
    // Each row pairs a result code with the texts that survive, since the two are separate: a
    // readable file without items is not corrupted, and a corrupted one may still yield items. In
    // the two broken "Xtra" rows that atom stands before "meta", and no items are expected.
    struct {
        const char *what;
        QByteArray file;
        int result;
        QStringList texts;
    } cases[] = {
        {"two items",
         good,
         MP4_RESULT_OK,
         {"\u00A9nam=One", "\u00A9"
                           "ART=Two"}},
        {"no ftyp first", atom("moov", {}) + kFtyp, MP4_RESULT_NOT_MP4, {}},
        {"empty stream", {}, MP4_RESULT_NOT_MP4, {}},
        {"empty ilst", withIlst({}), MP4_RESULT_NO_ITEMS, {}},
        {"no moov", kFtyp + atom("free", "xx") + atom("mdat", "x"), MP4_RESULT_NO_ITEMS, {}},
        {"truncated inside moov", good.left(moovAt + 30), MP4_RESULT_CORRUPTED, {}},
        {"empty last atom of open size", kFtyp + be32(0) + "moov", MP4_RESULT_NO_ITEMS, {}},
        {"item beyond ilst keeps the items before", itemBeyondIlst, MP4_RESULT_CORRUPTED, {"\u00A9nam=One"}},
        {"child of size 4 ends its item only",
         childSize4,
         MP4_RESULT_OK,
         {"\u00A9nam=One", "\u00A9"
                           "ART=Two"}},
        {"Xtra with a property below its header",
         withIlst(two, atom("Xtra", be32(20) + be32(4) + "WM/x" + be32(1) + be32(3) + QByteArray(2, '\0'))),
         MP4_RESULT_CORRUPTED,
         {}},
        {"Xtra name length beyond the atom",
         withIlst(two, atom("Xtra", be32(20) + be32(0x7FFFFFFF) + "WM/x")),
         MP4_RESULT_CORRUPTED,
         {}},
    };
    for (const auto &c : cases) {
        TLoaded f(c.file);
        EXPECT_EQ(f.result, c.result) << c.what;
        EXPECT_EQ(f.texts(), c.texts) << c.what;
    }
    // An empty list makes the file valid but not loaded. Its position is still known, and its size
    // is the bare 8-byte header.
    TLoaded empty(withIlst({}));
    EXPECT_TRUE(empty.tag.Valid());
    EXPECT_FALSE(empty.tag.Loaded());
    EXPECT_GT(empty.tag.AtomilstPosition(), 0);
    EXPECT_EQ(empty.tag.AtomilstSize(), 8);
    TMP4Tag missing;
    // A file that can't be opened has its own result, apart from one that opens but is not MP4.
    EXPECT_EQ(missing.LoadFromFile(qvtest::scratchRoot() + "/missing.m4a"), MP4_RESULT_OPEN);
}

// Size 0 means "to the end of the file" for the last atom; QuickTime writes "meta" without
// version and flags.
TEST(MP4Read, OpenSizedLastAtomAndPlainMeta)
{
    const QByteArray items = text("\xA9nam", "One")
                             + text("\xA9"
                                    "ART",
                                    "Two");
    const QByteArray ilst = atom("ilst", items);
    const QByteArray hdlr = atom("hdlr", QByteArray(25, '\0'));
    const QByteArray mvhd = atom("mvhd", QByteArray(100, '\0'));
    const QByteArray fullMeta = atom("meta", be32(0) + hdlr + ilst);
    const QByteArray moovBody = mvhd + atom("udta", fullMeta);
    // Without version and flags the children of "meta" start 4 bytes earlier, so the reader has to
    // detect which layout it has. The row with "ilst" first shows that this can't depend on
    // finding "hdlr" there. In the last row the open size sits two levels down, where the end of
    // the parent is also the end of the file.
    struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"moov last with size 0", kFtyp + atom("mdat", "mm") + be32(0) + "moov" + moovBody},
        {"meta without version", kFtyp + atom("moov", mvhd + atom("udta", atom("meta", hdlr + ilst)))},
        {"meta without version, ilst first", kFtyp + atom("moov", mvhd + atom("udta", atom("meta", ilst + hdlr)))},
        {"meta without version, last of size 0", kFtyp + atom("moov", mvhd + atom("udta", be32(0) + "meta" + ilst))},
    };
    for (const auto &c : cases) {
        TLoaded f(c.file);
        EXPECT_EQ(f.result, MP4_RESULT_OK) << c.what;
        EXPECT_EQ(f.texts(), QStringList({"\u00A9nam=One", "\u00A9"
                                                           "ART=Two"}))
            << c.what;
    }

    // An open-sized "mdat" after "moov" (a fast-start file) holds the rest of the file.
    const QByteArray fastStart = kFtyp + atom("moov", moovBody) + be32(0) + "mdat" + QByteArray(1000, 'm');
    TLoaded f(fastStart);
    EXPECT_EQ(f.result, MP4_RESULT_OK);
    // The position is that of the size field, and the stored 0 is reported as the real length: 8
    // bytes of header and 1000 of content.
    EXPECT_EQ(f.tag.mdatAtomPosition(), fastStart.size() - 1008);
    EXPECT_EQ(f.tag.mdatAtomSize(), 1008);
}

TEST(MP4Read, ItemValues)
{
    // The payloads contain zero bytes, so each length is given; a plain literal would end at its
    // first zero. "trkn" here reads as 00 03 and 00 0C after two leading zeros, track 3 of 12.
    const QByteArray items = item("trkn", data(0, QByteArray("\0\0\0\x03\0\x0C\0\0", 8)))
                             + item("disk", data(0, QByteArray("\0\0\0\x01\0\x02", 6)))
                             + item("gnre", data(0, QByteArray("\0\x12", 2)))
                             + item("stik", data(21, QByteArray("\x02", 1))) + item("sfID", data(21, be32(999999)))
                             + text("\xA9gen", "Fallback") + item("rtng", data(0, QByteArray("\x01\x02", 2)));
    TLoaded f(withIlst(items));
    ASSERT_EQ(f.result, MP4_RESULT_OK);
    EXPECT_EQ(f.tag.GetTrack(), 3);
    EXPECT_EQ(f.tag.GetTotalTracks(), 12);
    EXPECT_EQ(f.tag.GetDisc(), 1);
    EXPECT_EQ(f.tag.GetTotalDiscs(), 2);
    EXPECT_EQ(f.tag.GetGenre(), QLatin1String("Rock")); // "gnre" 18: list entry 17
    EXPECT_EQ(f.tag.GetMediaType(), QLatin1String("Audiobook"));
    EXPECT_EQ(f.tag.GetPurchaseCountry(), QLatin1String("999999"));
    TMP4Atom *rtng = f.tag.FindAtom(QStringLiteral("rtng"));
    // The text form reads the two bytes as one big-endian number, 1 * 256 + 2, while the 8-bit
    // getter takes just the first byte.
    EXPECT_EQ(rtng->GetAsText(), QLatin1String("258"));
    EXPECT_EQ(rtng->GetAsInteger8(), 1);
    EXPECT_EQ(rtng->GetAsInteger32(), 0x0201u); // not 4 bytes: taken in file order, little-endian

    // A "gnre" of 0 names no list entry, since entries are counted from one, so the text atom is
    // used instead.
    TLoaded zero(withIlst(item("gnre", data(0, QByteArray("\0\0", 2))) + text("\xA9gen", "Own")));
    EXPECT_EQ(zero.tag.GetGenre(), QLatin1String("Own"));
    // Absent items read as 0 or empty text, with no error.
    TLoaded none(withIlst(text("\xA9nam", "x")));
    EXPECT_EQ(none.tag.GetTrack(), 0);
    EXPECT_EQ(none.tag.GetMediaType(), QString());
    EXPECT_EQ(none.tag.GetPurchaseCountry(), QString());
}

TEST(MP4Read, XtraFields)
{
    const QByteArray guid = QByteArray::fromHex("33221100554477668899AABBCCDDEEFF");
    // One field for each kind of value: two texts, an integer in 4 bytes, a GUID in its stored
    // byte order and a type with no reading of its own.
    const QByteArray xtra =
        atom("Xtra", xtraRecord("WM/Category", {{8, utf16z("A")}, {8, utf16z("B")}})
                         + xtraRecord("WM/SharedUserRating", {{19, le32(99)}})
                         + xtraRecord("WM/WMContentID", {{72, guid}}) + xtraRecord("WM/Odd", {{7, "xyz"}}));
    // "Xtra" is found whether it stands before or after "meta", so the reader must not stop at the
    // first of them.
    for (bool before : {true, false}) {
        TLoaded f(before ? withIlst(text("\xA9nam", "n"), xtra) : withIlst(text("\xA9nam", "n"), {}, xtra));
        ASSERT_EQ(f.result, MP4_RESULT_OK);
        ASSERT_EQ(f.tag.Xtras.size(), 4u) << before;
        EXPECT_EQ(f.tag.GetTextXtra(QStringLiteral("wm/category"), true), QLatin1String("A;B"));
        // Asked for a single value, a field with two gives empty text rather than silently
        // returning the first.
        EXPECT_EQ(f.tag.GetTextXtra(QStringLiteral("WM/Category"), false), QString());
        EXPECT_EQ(f.tag.GetTextXtra(QStringLiteral("WM/SharedUserRating"), false), QLatin1String("99"));
        EXPECT_EQ(f.tag.GetTextXtra(QStringLiteral("WM/WMContentID"), false),
                  QLatin1String("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
        // A value of a type that can't be shown as text is described by its length, here that of
        // "xyz".
        EXPECT_EQ(f.tag.GetTextXtra(QStringLiteral("WM/Odd"), false), QLatin1String("3 bytes"));
    }
    TMP4Tag skipped;
    // The switch has to be set before loading, so this part uses a plain tag and stream: TLoaded
    // has already loaded by the time its tag can be reached.
    skipped.ParseXtra = false;
    TMemoryStream s(withIlst(text("\xA9nam", "n"), {}, xtra));
    EXPECT_EQ(skipped.LoadFromStream(s), MP4_RESULT_OK);
    EXPECT_TRUE(skipped.Xtras.empty());
}

TEST(MP4Read, AssignCopiesXtraFieldsButNotStreamFacts)
{
    TLoaded f(withIlst(text("\xA9nam", "n"), atom("Xtra", xtraRecord("WM/Category", {{8, utf16z("A")}}))));
    ASSERT_EQ(f.result, MP4_RESULT_OK);
    // Makes sure the source has a position at all; otherwise the -1 expected of the copy would
    // prove nothing.
    ASSERT_GE(f.tag.mdatAtomPosition(), 0);
    TMP4Tag copy;
    copy.Assign(f.tag);
    EXPECT_EQ(copy.GetText(QStringLiteral("\xA9nam")), QLatin1String("n"));
    ASSERT_EQ(copy.Xtras.size(), 1u);
    // Copied fields and atoms must point to their new tag, because the source may be destroyed
    // while the copy lives on.
    EXPECT_EQ(copy.Xtras[0]->Parent, &copy);
    EXPECT_EQ(copy.GetTextXtra(QStringLiteral("WM/Category"), false), QLatin1String("A"));
    EXPECT_EQ(copy.mdatAtomPosition(), -1) << "stream facts belong to the file that was read";
    EXPECT_EQ(copy.Atoms[0]->Parent, &copy);
}
