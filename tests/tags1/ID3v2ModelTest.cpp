/*
 * Exercises the in-memory tag and frame objects without a file: frame list edits,
 * unsynchronisation, compression, flag words, clearing, copying and frame classification. Payloads
 * are set directly, a transformation is run, and both the bytes and the state flags are checked,
 * since the two must change together. Frames built with a null parent show that these operations
 * work without a tag. The tag-wide calls run the same steps over the frame list, where the version
 * or a failing frame can change the outcome.
 */
#include "tags/formats1/ID3v2Library.h"

#include "tests/tags1/QStringPrinter.h"
#include "tests/tags1/TagTestBytes.h"

#include <gtest/gtest.h>

using namespace tagtest;

TEST(ID3v2Model, FrameListOperations)
{
    TID3v2Tag tag;
    EXPECT_EQ(tag.FrameExists("TIT2"), -1);
    tag.AddFrame("TXXX");
    // Marks the first TXXX frame, so that its empty twin can be told apart after the deletion.
    tag.Frames[0]->SetPayload("first");
    tag.AddFrame("APIC");
    tag.AddFrame("TXXX");
    tag.AddFrame("APIC");
    EXPECT_EQ(tag.FrameTypeCount("APIC"), tag.CoverArtCount());
    // Indexes just outside both ends of the list are refused and leave the count at 4.
    EXPECT_FALSE(tag.DeleteFrame(-1));
    EXPECT_FALSE(tag.DeleteFrame(tag.FrameCount()));
    EXPECT_EQ(tag.FrameCount(), 4);
    EXPECT_TRUE(tag.DeleteFrame("TXXX")); // only the first one
    EXPECT_EQ(tag.FrameTypeCount("TXXX"), 1);
    EXPECT_TRUE(tag.Frames[tag.FrameExists("TXXX")]->Payload().isEmpty());
    tag.DeleteAllCoverArts();
    EXPECT_EQ(tag.FrameCount(), 1);
    // The survivor stood behind other frames; its index has to follow its new place in the list.
    EXPECT_EQ(tag.Frames[0]->Index(), 0);
    EXPECT_EQ(tag.Frames[0]->Parent, &tag);
    EXPECT_EQ(tag.Root, &tag);
}

TEST(ID3v2Model, UnsynchronisationBothWays)
{
    // One zero is dropped after each ff and no more: ff 00 00 keeps its second zero. A final ff
    // with nothing behind it stays as it is.
    const struct {
        const char *in, *out;
    } removal[] = {{"ff0000", "ff00"}, {"ff00ff00", "ffff"}, {"00ff", "00ff"}, {"ff00e0", "ffe0"}};
    for (const auto &c : removal) {
        TID3v2Frame f(nullptr);
        f.SetPayload(hex(c.in));
        f.Unsynchronised = true;
        EXPECT_TRUE(f.RemoveUnsynchronisation());
        EXPECT_EQ(f.Payload().toHex(), QByteArray(c.out)) << c.in;
        EXPECT_FALSE(f.Unsynchronised);
        // The current state is cleared, but the frame still remembers how it arrived.
        EXPECT_TRUE(f.WasUnsynchronised());
    }
    // A zero goes in when the byte after ff is 00 or, as the cases show, 20 or e0, but not for 1f.
    // The 00 case is needed for the way back: without the extra zero, removal would eat a byte of
    // the real data. A final ff gets nothing.
    const struct {
        const char *in, *out;
    } application[] = {{"ff20", "ff0020"}, {"ff1f", "ff1f"}, {"ff00", "ff0000"}, {"ffe0", "ff00e0"}, {"41ff", "41ff"}};
    for (const auto &c : application) {
        TID3v2Frame f(nullptr);
        f.SetPayload(hex(c.in));
        EXPECT_TRUE(f.ApplyUnsynchronisation());
        EXPECT_EQ(f.Payload().toHex(), QByteArray(c.out)) << c.in;
        EXPECT_TRUE(f.Unsynchronised);
        EXPECT_EQ(RemoveUnsynchronisationBytes(f.Payload()), hex(c.in));
    }
}

TEST(ID3v2Model, TagWideUnsynchronisationRemovalByVersion)
{
    TID3v2Tag tag;
    tag.MajorVersion = 4;
    tag.AddFrame("TIT2");
    tag.AddFrame("TALB");
    tag.Frames[0]->SetPayload(hex("ff00e0"));
    tag.Frames[1]->SetPayload(hex("ff00e0"));
    // Only the second frame carries its own flag, though both hold the same stuffed bytes.
    tag.Frames[1]->Unsynchronised = true;
    tag.Unsynchronised = true;
    EXPECT_TRUE(tag.RemoveUnsynchronisationOnAllFrames());
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("ff00e0")); // 2.4: only flagged frames
    EXPECT_EQ(tag.Frames[1]->Payload(), hex("ffe0"));
    EXPECT_FALSE(tag.Unsynchronised);

    tag.MajorVersion = 3;
    // The first pass cleared the tag flag, so it is set again; the first frame still holds its
    // stuffed bytes from that pass.
    tag.Unsynchronised = true;
    EXPECT_TRUE(tag.RemoveUnsynchronisationOnAllFrames());
    EXPECT_EQ(tag.Frames[0]->Payload(), hex("ffe0")); // 2.3: every frame
}

TEST(ID3v2Model, CompressionRoundTripAndFailures)
{
    TID3v2Frame f(nullptr);
    EXPECT_FALSE(f.Compress()); // empty payload
    f.SetPayload(hex("0102"));
    EXPECT_FALSE(f.DeCompress()); // shorter than 5 bytes: unchanged
    EXPECT_EQ(f.Payload(), hex("0102"));

    // Starts a successful case on the same frame; both flags must drop once the payload is plain
    // again.
    f.SetPayload(zlibOf("abc"));
    f.Compressed = f.DataLengthIndicator = true;
    EXPECT_TRUE(f.DeCompress());
    EXPECT_EQ(f.Payload(), QByteArray("abc"));
    EXPECT_FALSE(f.Compressed);
    EXPECT_FALSE(f.DataLengthIndicator);

    const QByteArray text(5000, 'q');
    f.SetPayload(text);
    ASSERT_TRUE(f.Compress());
    // Compressing records the plain size, here 5000, which the frame needs to state how much the
    // data will inflate to.
    EXPECT_EQ(f.DataLengthIndicatorValue, 5000u);
    EXPECT_LT(f.Payload().size(), 100);
    ASSERT_TRUE(f.DeCompress());
    EXPECT_EQ(f.Payload(), text);

    // The first two bytes form a valid zlib header, so the failure comes from the data behind it.
    // The payload must come through untouched.
    const QByteArray garbage = hex("78dadeadbeefdeadbeef");
    f.SetPayload(garbage);
    EXPECT_FALSE(f.DeCompress());
    EXPECT_EQ(f.Payload(), garbage);
}

TEST(ID3v2Model, InflationIsCappedSoASmallFrameCannotAllocateGigabytes)
{
    // 64 MiB of zeros compress to about 64 KB.
    const QByteArray bomb = zlibOf(QByteArray(64 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 100000);

    TID3v2Tag tag;
    tag.AddFrame("TIT2");
    tag.AddFrame("TALB");
    TID3v2Frame &bad = *tag.Frames[0];
    bad.SetPayload(bomb);
    bad.Compressed = true;
    bad.DataLengthIndicatorValue = 100; // states a small size: refused beyond it
    TID3v2Frame &good = *tag.Frames[1];
    good.SetPayload(zlibOf("\x03ok"));
    good.Compressed = true;
    // Three bytes: the encoding byte 03 and the two letters.
    good.DataLengthIndicatorValue = 3;

    // The overall result stays true although one frame fails, so callers have to look at each
    // frame's Compressed flag.
    EXPECT_TRUE(tag.DeCompressAllFrames());
    EXPECT_TRUE(bad.Compressed);
    EXPECT_EQ(bad.Payload(), bomb); // the frame fails, unchanged
    EXPECT_FALSE(good.Compressed);  // the tag still loads
    EXPECT_EQ(tag.GetUnicodeText(1), QStringLiteral("ok"));

    bad.DataLengthIndicatorValue = 0; // no stated size: the fixed cap holds
    EXPECT_FALSE(bad.DeCompress());
    QByteArray out;
    // The same data inflates when the limit equals its exact size, which shows that the limit is
    // inclusive and that the refusals above were about size, not bad data.
    EXPECT_TRUE(InflateBounded(bomb, 64 * 1024 * 1024, out));
    EXPECT_EQ(out.size(), 64 * 1024 * 1024);
}

TEST(ID3v2Model, FrameFlags)
{
    TID3v2Frame f(nullptr);
    // In the 2.4 layout 0x6000 sets the two preservation bits; the read-only bit, 0x1000, stays
    // clear.
    f.Flags = 0x6000;
    f.DecodeFlags4();
    EXPECT_TRUE(f.TagAlterPreservation && f.FileAlterPreservation);
    EXPECT_FALSE(f.ReadOnly || f.Compressed || f.GroupingIdentity || f.DataLengthIndicator);

    TID3v2Frame g(nullptr);
    g.Flags = 0x004F;
    g.DecodeFlags4();
    EXPECT_TRUE(g.GroupingIdentity && g.Compressed && g.Encrypted && g.Unsynchronised && g.DataLengthIndicator);
    EXPECT_FALSE(g.TagAlterPreservation || g.ReadOnly);
    g.EncodeFlags4();
    EXPECT_EQ(g.Flags, 0x004F);

    TID3v2Frame h(nullptr);
    // The 2.3 layout uses the top three bits of each byte, e0 and e0, so all six flags are set.
    h.Flags = 0xE0E0;
    h.DecodeFlags3();
    EXPECT_TRUE(h.TagAlterPreservation && h.FileAlterPreservation && h.ReadOnly && h.Compressed && h.Encrypted
                && h.GroupingIdentity);
    // Zeroed first, so the word can only be rebuilt from the decoded booleans.
    h.Flags = 0;
    h.EncodeFlags3();
    EXPECT_EQ(h.Flags, 0xE0E0);
}

TEST(ID3v2Model, ClearKeepsSettingsAndAssignCopiesFrames)
{
    TID3v2Tag tag;
    tag.ParseCoverArts = false;
    tag.PaddingToWrite = 10;
    tag.MajorVersion = 4;
    tag.SetUTF8Text("TIT2", "Title");
    tag.Clear();
    EXPECT_FALSE(tag.ParseCoverArts);
    // Padding does not outlive Clear: 10 goes back to the default of 4096, and the version returns
    // to 3.
    EXPECT_EQ(tag.PaddingToWrite, 4096u);
    EXPECT_EQ(tag.MajorVersion, 3);
    EXPECT_EQ(tag.FrameCount(), 0);

    tag.MajorVersion = 4;
    tag.SetUTF8Text("TIT2", "Title");
    tag.Frames[0]->Flags = 0x0040;
    TID3v2Tag copy;
    copy.Assign(tag);
    ASSERT_EQ(copy.FrameCount(), 1);
    EXPECT_EQ(copy.MajorVersion, 4);
    EXPECT_EQ(copy.Frames[0]->Flags, 0x0040);
    EXPECT_EQ(copy.GetUnicodeText("TIT2"), QStringLiteral("Title"));
    // Copied frames must point to their new tag; a pointer to the source would dangle once that
    // tag is gone.
    EXPECT_EQ(copy.Frames[0]->Parent, &copy);
}

TEST(ID3v2Model, FrameKinds)
{
    // Exact identifiers win over the first letter: WXXX and TXXX differ from the other W and T
    // frames, and TIPL is set apart from plain text. Several identifiers can share one kind, such
    // as COMM and USLT.
    const struct {
        const char *id;
        int kind;
    } cases[] = {{"WXXX", 6}, {"WOAR", 5}, {"TXXX", 2}, {"TALB", 1},  {"APIC", 8}, {"PRIV", 11}, {"MCDI", 8},
                 {"TIPL", 4}, {"COMM", 3}, {"USLT", 3}, {"CHAP", 10}, {"CTOC", 9}, {"PCNT", 7},  {"GEOB", 8}};
    for (const auto &c : cases)
        EXPECT_EQ(ID3v2FrameKind(StringToFrameID(c.id)), c.kind) << c.id;
}
