/*
 * Drives a TMP4Tag held in memory, with no file behind it: values go in through the typed setters,
 * and the checks look both at the raw bytes of the first data entry and at what the getters give
 * back. The MP4Items tests cover atoms, the MP4Xtra tests cover the fields of the "Xtra" atom and
 * how common names are mirrored into them. Many steps reuse one tag and start from what the step
 * before left in it, so moving a line can change what is tested.
 */
#include "tags/formats2/MP4TagLibrary.h"
#include "tests/tags2/Tags2Support.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

QByteArray payload(const TMP4Tag &tag, const char *id)
{
    const TMP4Atom *atom = tag.FindAtom(id);
    return atom && !atom->Datas.empty() ? atom->Datas[0]->Data.Bytes() : QByteArray("<none>");
}

// Walks the whole atom list because FindAtom shows a single match and can't reveal a duplicate
// left behind. Reading the ID as Latin-1 turns the byte A9 into U+00A9.
int countOf(const TMP4Tag &tag, const char *id)
{
    int n = 0;
    for (const auto &atom : tag.Atoms)
        n += atom->ID == AtomName(QString::fromLatin1(id)) ? 1 : 0;
    return n;
}

// Copies the code units in host byte order without an ending zero; a caller that needs the zero
// appends it.
QByteArray utf16(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

TEST(MP4Items, StructuredItemsWriteTheirPayloads)
{
    TMP4Tag tag;
    // The eight bytes are two zeros, the track, the total and two more zeros, each number in 16
    // bits big-endian. A total of 0 is still written, as long as the track is not 0 too.
    tag.SetTrack(3, 0);
    EXPECT_EQ(payload(tag, "trkn"), hex("0000000300000000"));
    EXPECT_EQ(tag.FindAtom("trkn")->Datas[0]->DataType, kMP4DataTypeInteger);
    tag.SetTrack(0x10005, 12); // cut to 16 bits
    EXPECT_EQ(tag.GetTrack(), 5);
    EXPECT_EQ(tag.GetTotalTracks(), 12);
    // With both numbers 0 the atom goes away instead of staying with a zero payload.
    tag.SetTrack(0, 0);
    EXPECT_EQ(tag.FindAtom("trkn"), nullptr);

    // "disk" has no closing pair of zeros, so its payload is 6 bytes where "trkn" has 8.
    tag.SetDisc(1, 2);
    EXPECT_EQ(payload(tag, "disk"), hex("000000010002"));
    EXPECT_EQ(tag.GetDisc(), 1);
    EXPECT_EQ(tag.GetTotalDiscs(), 2);

    // Both forms of the genre are put in place first. A listed name, matched without regard to
    // case, goes to "gnre" counted from one (entry 17 is stored as 18, 0x12), and the text atom
    // must go or the two could disagree.
    tag.SetText("\xA9gen", "Old");
    tag.AddAtom("gnre")->SetAsInteger16(3);
    tag.SetGenre("rock");
    EXPECT_EQ(payload(tag, "gnre"), hex("0012")); // list entry 17, "Rock"
    EXPECT_EQ(tag.FindAtom("\xA9gen"), nullptr);
    EXPECT_EQ(tag.GetGenre(), u"Rock");
    // The opposite switch: a name outside the list can only be text, so the number left by "Rock"
    // has to disappear.
    tag.SetGenre("Not A Listed Genre");
    EXPECT_EQ(tag.FindAtom("gnre"), nullptr);
    EXPECT_EQ(tag.GetText(QStringLiteral("\u00A9gen")), u"Not A Listed Genre");
    tag.SetGenre({});
    EXPECT_EQ(tag.FindAtom("gnre"), nullptr);
    EXPECT_EQ(tag.FindAtom("\xA9gen"), nullptr);

    // Media names must match in case too. A refused name returns false and leaves no atom behind.
    EXPECT_FALSE(tag.SetMediaType("movie"));
    EXPECT_EQ(tag.FindAtom("stik"), nullptr);
    EXPECT_TRUE(tag.SetMediaType("Movie"));
    EXPECT_EQ(payload(tag, "stik"), hex("0009"));
    EXPECT_EQ(tag.GetMediaType(), u"Movie");

    // A listed name is stored as its number and a text of digits as that number. When read, a
    // number outside the list comes back as its digits, but 0 comes back as empty text.
    struct {
        const char *text;
        QByteArray stored;
        const char *readBack;
    } countries[] = {
        {"Germany", be32(143443), "Germany"},
        {"999999", be32(999999), "999999"},
        {"germany", be32(0), ""}, // names are exact; no number either
    };
    for (const auto &c : countries) {
        tag.SetPurchaseCountry(c.text);
        EXPECT_EQ(payload(tag, "sfID"), c.stored) << c.text;
        EXPECT_EQ(tag.GetPurchaseCountry(), QString::fromLatin1(c.readBack)) << c.text;
    }
}

TEST(MP4Items, TypedValuesAndTheFirstAtomOfAnID)
{
    TMP4Tag tag;
    // The lambdas hold the tag by reference and run only in the loop below, just before their own
    // checks. The overloads that take two parts want the low part first: 0x0C0D0E0F with 0x0A0B is
    // stored as 0a0b0c0d0e0f.
    struct {
        const char *id;
        std::function<void()> set;
        QByteArray stored;
    } integers[] = {
        {"i8  ", [&] { tag.SetInteger8("i8  ", 0xAB); }, hex("ab")},
        {"i16 ", [&] { tag.SetInteger16("i16 ", 0x1234); }, hex("1234")},
        {"i32 ", [&] { tag.SetInteger32("i32 ", 0x01020304); }, hex("01020304")},
        {"i48 ", [&] { tag.SetInteger48("i48 ", 0x0A0B0C0D0E0FULL); }, hex("0a0b0c0d0e0f")},
        {"i48p", [&] { tag.SetInteger48("i48p", 0x0C0D0E0Fu, uint16_t(0x0A0B)); }, hex("0a0b0c0d0e0f")},
        {"i64 ", [&] { tag.SetInteger64("i64 ", 0x0102030405060708ULL); }, hex("0102030405060708")},
        {"i64p", [&] { tag.SetInteger64("i64p", 0x05060708u, 0x01020304u); }, hex("0102030405060708")},
        {"bool", [&] { tag.SetBool("bool", true); }, hex("01")},
    };
    for (const auto &c : integers) {
        c.set();
        EXPECT_EQ(payload(tag, c.id), c.stored) << c.id;
        EXPECT_EQ(tag.FindAtom(c.id)->Datas[0]->DataType, kMP4DataTypeInteger) << c.id;
        // GetInteger has to cope with payloads of 1, 2, 4, 6 and 8 bytes. The expected number is
        // the stored hex read as one big-endian value.
        uint64_t back = 0;
        EXPECT_TRUE(tag.GetInteger(c.id, back)) << c.id;
        EXPECT_EQ(back, c.stored.toHex().toULongLong(nullptr, 16)) << c.id;
    }
    EXPECT_TRUE(tag.GetBool("bool"));
    EXPECT_EQ(tag.GetInteger16("i16 "), 0x1234);
    // The return value carries just the low 32 bits; the full 48 bits arrive through the pointer.
    uint64_t wide = 0;
    EXPECT_EQ(tag.GetInteger48("i48 ", &wide), 0x0C0D0E0Fu);
    EXPECT_EQ(wide, 0x0A0B0C0D0E0FULL);

    const QStringList people{"Producer=Someone", "Mixer=Other \u00e9"};
    tag.SetList("TIPL", people);
    QStringList back;
    EXPECT_TRUE(tag.GetList("TIPL", back));
    EXPECT_EQ(back, people);
    EXPECT_EQ(tag.FindAtom("TIPL")->Datas[0]->DataType, kMP4DataTypeText);

    // Empty text on a missing atom adds nothing; on an existing one deletes it.
    const int before = tag.Count();
    tag.SetText("\xA9nam", {});
    EXPECT_EQ(tag.Count(), before);
    tag.SetText("\xA9nam", "Title");
    EXPECT_EQ(tag.Count(), before + 1);
    tag.SetText("\xA9nam", {});
    EXPECT_EQ(tag.FindAtom("\xA9nam"), nullptr);

    // Two atoms of one ID: readers take the first; a text set replaces both, or the second's
    // value would come back beside it; DeleteAllAtoms takes every one.
    tag.AddAtom("\xA9"
                "ART")
        ->SetAsText("First");
    // The same ID spelled as a QString instead of Latin-1 bytes; both spellings must name one atom
    // for the replacement below to reach the two of them.
    tag.AddAtom(QStringLiteral("\u00A9ART"))->SetAsText("Second");
    // The literal is split because a hex escape takes as many hex digits as follow, and the "A" of
    // "ART" would be read as part of it.
    tag.SetText("\xA9"
                "ART",
                "Changed");
    QStringList artists;
    tag.GetMultipleValuesMultipleAtoms("\xA9"
                                       "ART",
                                       artists);
    EXPECT_EQ(artists, QStringList({"Changed"}));
    EXPECT_TRUE(tag.DeleteAllAtoms("\xA9"
                                   "ART"));
    EXPECT_EQ(countOf(tag, "\xA9"
                           "ART"),
              0);
    // Nothing of that ID remains, and the false result says so.
    EXPECT_FALSE(tag.DeleteAllAtoms("\xA9"
                                    "ART"));

    tag.SetMultipleValuesMultipleAtoms("\xA9wrt", {"A", "B"});
    // The list still holds "Changed" from above, so the getter has to replace its contents rather
    // than append to them.
    tag.GetMultipleValuesMultipleAtoms("\xA9wrt", artists);
    EXPECT_EQ(artists, QStringList({"A", "B"}));
    // Replaces the two atoms from the step before by a single one whose text is joined with a
    // comma and a space.
    tag.SetMultipleValuesCommaSeparated("\xA9wrt", {"A", "B"});
    EXPECT_EQ(countOf(tag, "\xA9wrt"), 1);
    EXPECT_EQ(tag.GetText("\xA9wrt"), u"A, B");
    tag.SetMultipleValuesMultipleAtoms("\xA9wrt", {});
    EXPECT_EQ(countOf(tag, "\xA9wrt"), 0);

    // Atoms named "----" share one ID and are told apart by their name and mean, both compared
    // without regard to case.
    TMP4Atom *mood = tag.AddAtom("----");
    EXPECT_TRUE(mood->SetAsCommonText("MOOD", "com.apple.iTunes", "Calm"));
    EXPECT_EQ(tag.FindAtomCommon("----", "mood", "COM.APPLE.ITUNES"), mood);
    // The raw mean keeps its four leading bytes of version and flags before the text.
    EXPECT_EQ(mood->mean.Data.Bytes(), QByteArray(4, '\0') + "com.apple.iTunes");
    EXPECT_TRUE(tag.DeleteAtomCommon("----", "Mood", "com.apple.itunes"));
    EXPECT_EQ(tag.FindAtom("----"), nullptr);

    TMP4Atom *covr = tag.AddAtom("covr");
    covr->AddData();
    TMP4AtomData *second = covr->AddData();
    covr->DeleteData(0);
    EXPECT_TRUE(second->Delete()); // its Index is stale after the first went
    EXPECT_EQ(covr->Count(), 0);
    // The atom takes itself out of the tag here, so the next check looks it up by ID and no longer
    // uses the pointer.
    EXPECT_TRUE(covr->Delete());
    EXPECT_EQ(tag.FindAtom("covr"), nullptr);
}

TEST(MP4Items, MergeReplacesOrKeepsMatchingItemsAndFields)
{
    // The second tag repeats each kind of entry once under a matching key, partly in other case,
    // and adds entries of its own, so each merge mode meets both a clash and an addition.
    TMP4Tag mine, other;
    mine.SetText("\xA9nam", "Mine");
    mine.AddAtom("----")->SetAsCommonText("MOOD", "com.apple.iTunes", "Calm");
    mine.SetTextXtra("WM/Mood", "Calm", false);
    other.SetText("\xA9nam", "Other");
    other.SetText("\xA9"
                  "alb",
                  "Other Album");
    other.AddAtom("----")->SetAsCommonText("mood", "com.apple.iTunes", "Wild");
    // Same name but another mean: this counts as a separate item and must not clash with the one
    // above.
    other.AddAtom("----")->SetAsCommonText("MOOD", "org.other", "Elsewhere");
    other.SetTextXtra("wm/mood", "Wild", false);
    other.SetTextXtra("WM/Writer", "W", false);

    // Merging changes its target, so the first mode runs on a copy and leaves the original for the
    // second.
    TMP4Tag kept;
    kept.Assign(mine);
    EXPECT_TRUE(kept.MergeTags(other, TMP4MergeMode::mp4mmKeepOriginal));
    EXPECT_EQ(kept.GetText("\xA9nam"), u"Mine");
    EXPECT_EQ(kept.GetText("\xA9"
                           "alb"),
              u"Other Album");
    EXPECT_EQ(kept.FindAtomCommon("----", "MOOD", "com.apple.iTunes")->GetAsText(), u"Calm");
    EXPECT_EQ(kept.FindAtomCommon("----", "MOOD", "org.other")->GetAsText(), u"Elsewhere");
    EXPECT_EQ(kept.GetTextXtra("WM/Mood", false), u"Calm");
    EXPECT_EQ(kept.GetTextXtra("WM/Writer", false), u"W");

    EXPECT_TRUE(mine.MergeTags(other, TMP4MergeMode::mp4mmReplace));
    EXPECT_EQ(mine.GetText("\xA9nam"), u"Other");
    EXPECT_EQ(mine.FindAtomCommon("----", "MOOD", "com.apple.iTunes")->GetAsText(), u"Wild");
    // Title, album and two "----" items: the clashing title and mood were replaced in place, not
    // added beside the old ones.
    EXPECT_EQ(mine.Count(), 4);
    EXPECT_EQ(mine.GetTextXtra("WM/Mood", false), u"Wild");
    EXPECT_EQ(mine.Xtras.size(), 2u);
    // A merged field must point to the tag that now holds it; a pointer to the source would
    // outlive that tag.
    EXPECT_EQ(mine.Xtras[1]->Parent, &mine);
}

TEST(MP4Xtra, FieldsWriteTheirRecords)
{
    TMP4Tag tag;
    EXPECT_FALSE(tag.SetTextXtra({}, "x", false));
    // The last argument splits the text at semicolons when writing, giving two properties here,
    // and joins them again when reading.
    tag.SetTextXtra("WM/Category", "a;b", true);
    ASSERT_EQ(tag.FindAtomXtra("WM/Category")->Properties.size(), 2u);
    EXPECT_EQ(tag.GetTextXtra("WM/Category", true), u"a;b");

    TMemoryStream atom;
    ASSERT_TRUE(tag.CreateXtraAtomStream(atom));
    // Each text gains its ending zero: property size 6 + 2 + 2.
    const auto property = [](const char *text) { return be32(10) + hex("0008") + utf16(text) + QByteArray(2, '\0'); };
    // The record size counts itself, the name length and the property count (12 bytes), then the
    // 11 bytes of the name and two properties of 10: 43 in all. Sizes and counts are big-endian,
    // while the texts inside are UTF-16.
    const QByteArray record =
        be32(12 + 11 + 2 * 10) + be32(11) + "WM/Category" + be32(2) + property("a") + property("b");
    EXPECT_EQ(atom.Bytes(), be32(8 + record.size()) + "Xtra" + record);

    // Read back: a text that has its zero is written unchanged, an integer read from 4 bytes
    // is written as 8 once set again; fields without a valid value vanish.
    TMP4Tag read;
    // The parser wants the body alone, so the 8 bytes of size and type are cut off first.
    ParseXtraAtom(atom.Bytes().mid(8), &read, read.Xtras);
    // Built by hand, because SetIntegerXtra writes 8 bytes and the 4-byte form could not be made
    // with it.
    TMP4Xtra *rating = read.AddXtra("WM/SharedUserRating");
    rating->AddProperty()->PropType = kXtraTypeInteger;
    rating->Properties[0]->Data.WriteBytes(le32(99));
    int64_t n = 0;
    EXPECT_TRUE(read.GetIntegerXtra("wm/shareduserrating", n));
    EXPECT_EQ(n, 99);
    read.SetIntegerXtra("WM/SharedUserRating", 42);
    EXPECT_EQ(rating->Properties[0]->Data.Bytes(), hex("2a00000000000000"));
    read.AddXtra("WM/Empty")->AddProperty();
    read.AddXtra({})->AddProperty()->SetAsText("nameless");
    // With the flag set, a field whose properties hold no valid value is not counted.
    EXPECT_EQ(read.XtraCount("WM/Empty", false), 1);
    EXPECT_EQ(read.XtraCount("WM/Empty", true), 0);
    EXPECT_EQ(read.XtraCount("wm/category", false), 0); // exact names here
    TMemoryStream again;
    ASSERT_TRUE(read.CreateXtraAtomStream(again));
    EXPECT_TRUE(again.Bytes().contains(record)) << "a text with its zero stays as it is";
    EXPECT_FALSE(again.Bytes().contains("WM/Empty"));

    // When no field has anything to write, the call returns false and the stream stays empty, so
    // no bare "Xtra" header appears.
    TMP4Tag empty;
    empty.AddXtra("WM/Nothing")->AddProperty();
    TMemoryStream none;
    EXPECT_FALSE(empty.CreateXtraAtomStream(none));
    EXPECT_EQ(none.Size(), 0);
    // An index past the end is refused; deleting by name ignores case, unlike XtraCount.
    EXPECT_FALSE(empty.DeleteXtra(5));
    EXPECT_TRUE(empty.DeleteXtra("wm/nothing"));
}

TEST(MP4Xtra, DateTimesAndGUIDs)
{
    TMP4Tag tag;
    // Field times count units of 100 nanoseconds from this date, so one millisecond is stored as
    // 10000, low half first.
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct {
        QDateTime value;
        QByteArray stored;
    } times[] = {
        {epoch, hex("0000000000000000")},
        {epoch.addMSecs(1), le32(10000) + le32(0)},
        {QDateTime(QDate(2020, 6, 1), QTime(12, 0), QTimeZone::utc()).toLocalTime(), QByteArray()},
    };
    // The row given in local time leaves its stored bytes empty, which skips the byte check; it
    // shows that the instant survives whatever time zone the machine has.
    for (const auto &c : times) {
        tag.SetFileTimeXtra("WM/EncodingTime", c.value);
        const QByteArray stored = tag.FindAtomXtra("WM/EncodingTime")->Properties[0]->Data.Bytes();
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(stored, c.stored);
        }
        QDateTime back;
        EXPECT_TRUE(tag.GetFileTimeXtra("WM/EncodingTime", back));
        EXPECT_EQ(back.toMSecsSinceEpoch(), c.value.toMSecsSinceEpoch());
    }
    // An invalid time deletes the field rather than storing a zero, which would read as the year
    // 1601.
    tag.SetFileTimeXtra("WM/EncodingTime", QDateTime());
    EXPECT_EQ(tag.FindAtomXtra("WM/EncodingTime"), nullptr);

    const QUuid guid = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    tag.SetGUIDXtra("WM/WMContentID", guid);
    // The first three groups of the GUID are stored with their bytes reversed, the last eight
    // bytes in written order.
    EXPECT_EQ(tag.FindAtomXtra("WM/WMContentID")->Properties[0]->Data.Bytes(), hex("33221100554477668899AABBCCDDEEFF"));
    EXPECT_EQ(tag.GetGUIDXtra("WM/WMContentID"), guid);
    EXPECT_EQ(tag.GetTextXtra("WM/WMContentID", false), u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_TRUE(tag.GetGUIDXtra("WM/Missing").isNull());
}

TEST(MP4Xtra, CommonNamesMirrorIntoFields)
{
    TMP4Tag tag;
    // The field's 0 to 99 is scaled to 0 to 255 and truncated: 50 * 255 / 99 is 128.8, shown as
    // 128.
    struct {
        int64_t stored;
        const char *shown;
    } ratings[] = {{99, "255"}, {50, "128"}, {0, "0"}};
    for (const auto &r : ratings) {
        tag.SetIntegerXtra("WM/SharedUserRating", r.stored);
        EXPECT_EQ(tag.GetCommon("RATING", "com.apple.iTunes"), QString::fromLatin1(r.shown));
        EXPECT_EQ(tag.GetCommon("SharedUserRating", "com.apple.iTunes"), QString::fromLatin1(r.shown));
    }
    // The "rating=" prefix is ignored when the number for the field is worked out, but the atom
    // keeps the text as it was given.
    EXPECT_TRUE(tag.SetCommon("RATING", "com.apple.iTunes", "rating=128"));
    int64_t stored = 0;
    tag.GetIntegerXtra("WM/SharedUserRating", stored);
    EXPECT_EQ(stored, 49); // 128 * 99 / 255, truncated
    EXPECT_EQ(tag.FindAtomCommon("----", "RATING", "com.apple.iTunes")->GetAsText(), u"rating=128");

    // Common value first unless the field has priority and a text.
    tag.SetCommon("Mood", "com.apple.iTunes", "Calm");
    // Writing the field directly leaves the common atom at "Calm", so the two differ and the reads
    // below show which one wins.
    tag.SetTextXtra("WM/Mood", "Field", false);
    EXPECT_EQ(tag.GetCommon("Mood", "com.apple.iTunes"), u"Field");
    tag.XtraPriority = TMP4XtraPriority::mp4epCommonHasPriority;
    EXPECT_EQ(tag.GetCommon("Mood", "com.apple.iTunes"), u"Calm");
    tag.XtraUsageConversion = TMP4XtraUsageConversion::mp4eucNone;
    // Once the common atom is gone the read gives nothing, although the field still has text:
    // without conversion it is not consulted.
    tag.SetCommon("Mood", "com.apple.iTunes", {});
    EXPECT_EQ(tag.GetCommon("Mood", "com.apple.iTunes"), QString());
    EXPECT_EQ(tag.GetTextXtra("WM/Mood", false), u"Field") << "no conversion: the field stays";

    TMP4Tag just;
    just.XtraUsageConversion = TMP4XtraUsageConversion::mp4eucWriteJustXtra;
    EXPECT_TRUE(just.SetCommon("Conductor", "com.apple.iTunes", "Someone"));
    EXPECT_EQ(just.GetTextXtra("WM/Conductor", false), u"Someone");
    EXPECT_EQ(just.Count(), 0);
    // This name is mapped to a field with a different name, so adding "WM/" in front would not be
    // enough.
    EXPECT_TRUE(just.SetCommon("DIRECTED_BY", "com.apple.iTunes", "D"));
    EXPECT_EQ(just.GetTextXtra("WM/Director", false), u"D");
    EXPECT_TRUE(just.SetCommon("Category", "com.apple.iTunes", "x;y"));
    EXPECT_EQ(just.FindAtomXtra("WM/Category")->Properties.size(), 2u);

    // A GUID field given a text that is no GUID keeps the field and the typed value.
    TMP4Tag guid;
    // A random value, so the check below can pass only if the field was left alone.
    const QUuid old = QUuid::createUuid();
    guid.SetGUIDXtra("WM/WMCollectionID", old);
    EXPECT_TRUE(guid.SetCommon("WMCollectionID", "com.apple.iTunes", "not a guid"));
    EXPECT_EQ(guid.GetGUIDXtra("WM/WMCollectionID"), old);
    EXPECT_EQ(guid.FindAtomCommon("----", "WMCollectionID", "com.apple.iTunes")->GetAsText(), u"not a guid");
    // Empty text deletes on both sides, the field as well as the atom.
    EXPECT_TRUE(guid.SetCommon("WMCollectionID", "com.apple.iTunes", {}));
    EXPECT_EQ(guid.FindAtomXtra("WM/WMCollectionID"), nullptr);
    EXPECT_EQ(guid.FindAtom("----"), nullptr);
}
