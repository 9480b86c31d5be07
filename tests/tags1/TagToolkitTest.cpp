// The helpers every tag format shares: byte order, the bounds check and the caps on parts.
#include "platform/files/Stream.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/TagLimits.h"
#include "tests/tags1/ID3v2TestBytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TagToolkit, ByteOrderReadsEveryWidthBothWays)
{
    // Each byte differs, so a reader that swaps, skips or repeats one gives another number.
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(GetU16LE(bytes), 0x0201u);
    EXPECT_EQ(GetU16BE(bytes), 0x0102u);
    EXPECT_EQ(GetU24BE(bytes), 0x010203u);
    EXPECT_EQ(GetU32LE(bytes), 0x04030201u);
    EXPECT_EQ(GetU32BE(bytes), 0x01020304u);
    EXPECT_EQ(GetU64LE(bytes), 0x0807060504030201u);
    EXPECT_EQ(GetU64BE(bytes), 0x0102030405060708u);

    // Bytes above 0x7F through a (signed) char must not spread their sign into the number.
    const char *high = "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8";
    // Were the first byte widened as the signed value -1, ORing it in would set the higher bits
    // too and swallow the 0xFE that belongs there.
    EXPECT_EQ(GetU16LE(high), 0xFEFFu);
    EXPECT_EQ(GetU32BE(high), 0xFFFEFDFCu);
    EXPECT_EQ(GetU32LE(high), 0xFCFDFEFFu);
    EXPECT_EQ(GetU64BE(high), 0xFFFEFDFCFBFAF9F8u);
    // This breaks the build, not the run, if the reader stops being constexpr for char input, for
    // instance through a reinterpret_cast inside it.
    static_assert(GetU32BE("\x12\x34\x56\x78") == 0x12345678u, "usable at compile time");
}

TEST(TagToolkit, ByteOrderWritesWhatItReads)
{
    QByteArray out;
    PutU16LE(out, 0xA1B2);
    PutU16BE(out, 0xA1B2);
    PutU32LE(out, 0xC1C2C3C4);
    PutU32BE(out, 0xC1C2C3C4);
    PutU64LE(out, 0x0102030405060708);
    PutU64BE(out, 0x0102030405060708);
    // The fields start at 0, 2, 4, 8, 12 and 20 and end at 28. A shorter array must stop the test
    // here, since the reads below go through a raw pointer without a bounds check.
    ASSERT_EQ(out.size(), 2 + 2 + 4 + 4 + 8 + 8);
    // Read again after the patches, so nothing may share or resize the array in between: a write
    // would then detach it and leave this pointer on the old bytes.
    const char *p = out.constData();
    EXPECT_EQ(GetU16LE(p), 0xA1B2u);
    EXPECT_EQ(GetU16BE(p + 2), 0xA1B2u);
    EXPECT_EQ(GetU32LE(p + 4), 0xC1C2C3C4u);
    EXPECT_EQ(GetU32BE(p + 8), 0xC1C2C3C4u);
    EXPECT_EQ(GetU64LE(p + 12), 0x0102030405060708u);
    EXPECT_EQ(GetU64BE(p + 20), 0x0102030405060708u);
    // A writer and a reader with the same wrong order would still agree; the raw bytes settle it.
    EXPECT_EQ(out.mid(8, 4), QByteArray("\xc1\xc2\xc3\xc4"));

    PatchU32BE(out, 8, 0x11223344);
    PatchU32LE(out, 4, 0x11223344);
    // A small value over 01 to 08 also shows that the high bytes are overwritten with zeros.
    PatchU64BE(out, 20, 42);
    PatchU64LE(out, 12, 43);
    EXPECT_EQ(GetU32BE(p + 8), 0x11223344u);
    EXPECT_EQ(GetU32LE(p + 4), 0x11223344u);
    EXPECT_EQ(GetU64BE(p + 20), 42u);
    EXPECT_EQ(GetU64LE(p + 12), 43u);
    EXPECT_EQ(out.size(), 28);

    uint8_t buffer[4] = {};
    SetU32BE(buffer, 0xDEADBEEF);
    EXPECT_EQ(buffer[0], 0xDE);
    // Turns DE AD BE EF into 34 12 BE EF: the third byte proves that only two were written.
    SetU16LE(buffer, 0x1234);
    EXPECT_EQ(buffer[0], 0x34);
    EXPECT_EQ(buffer[2], 0xBE);
}

TEST(TagToolkit, FitsWithinNeverWraps)
{
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    constexpr int64_t signedTop = std::numeric_limits<int64_t>::max();
    EXPECT_TRUE(FitsWithin(0, 0, 0));
    EXPECT_TRUE(FitsWithin(10, 5, 15));
    EXPECT_TRUE(FitsWithin(15, 0, 15));
    EXPECT_FALSE(FitsWithin(10, 6, 15));
    EXPECT_FALSE(FitsWithin(16, 0, 15));
    // A sum that wraps around would look small.
    EXPECT_FALSE(FitsWithin(top, 2u, top));
    EXPECT_FALSE(FitsWithin(uint64_t(1), top, top));
    // In 32 bits this sum wraps to 0x10, well below the limit.
    EXPECT_FALSE(FitsWithin(uint32_t(0xFFFFFFF0u), uint32_t(0x20), uint32_t(0xFFFFFFFFu)));
    // The sum is 2^64 - 2, one below the limit, though it would overflow as a signed addition.
    EXPECT_TRUE(FitsWithin(signedTop, signedTop, top));
    // Negative offsets, sizes and limits never fit.
    EXPECT_FALSE(FitsWithin(-1, 1, 10));
    EXPECT_FALSE(FitsWithin(5, -1, 10));
    // Converted to unsigned, a limit of -1 would become the largest one and let everything fit.
    EXPECT_FALSE(FitsWithin(0, 0, -1));
}

// A tag of countless one-byte frames stops at the cap and reads as damaged from there; a tag
// right at the cap loads whole.
TEST(TagToolkit, ID3v2FramesStopAtTheCap)
{
    const QByteArray oneByteFrame = id3test::frame(3, "TIT2", QByteArray(1, '\0'));
    // One frame over catches an off-by-one at the cap; 70 over shows that the count stays there.
    const struct {
        int frames;
        bool damaged;
    } cases[] = {{kMaxTagFrames, false}, {kMaxTagFrames + 1, true}, {kMaxTagFrames + 70, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        QByteArray list;
        list.reserve(c.frames * oneByteFrame.size());
        for (int i = 0; i < c.frames; ++i)
            list += oneByteFrame;
        TMemoryStream stream(id3test::tag(3, list, 10));
        TID3v2Tag tag;
        // Loading succeeds even past the cap, so only Error() tells a caller that frames were left
        // out.
        ASSERT_EQ(tag.LoadFromStream(stream, true), ID3v2Result::Success);
        EXPECT_EQ(tag.FrameCount(), kMaxTagFrames);
        EXPECT_EQ(tag.Error(), c.damaged);
    }
}

} // namespace
