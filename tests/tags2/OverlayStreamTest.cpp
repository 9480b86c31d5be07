// The overlay must read, at every step, exactly as a copy of its base changed by the same calls
// would: random writes (inside, across and between earlier ones, past the end), shrinks,
// growths, splices and whole replacements, checked against a memory stream given the same calls.

#include "tags/formats2/OverlayStream.h"
#include "tests/tags2/Tags2Support.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

constexpr int kBaseSize = 4000;
// Short runs from the base, so that its bytes still show through between the changes.
constexpr int kRuns = 60;
constexpr int kStepsPerRun = 80;

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QByteArray contentOf(TStream &stream)
{
    stream.SetPosition(0);
    return stream.ReadBytes(stream.Size());
}

// One to three ordered stretches of the content replaced by random bytes; now and then one
// that runs past the end, which both streams must refuse unchanged.
TSplices randomSplices(QRandomGenerator &random, int64_t size)
{
    TSplices splices;
    int64_t at = 0;
    for (int n = 1 + random.bounded(3); n > 0 && at <= size; --n) {
        TSplice splice;
        splice.position = at + random.bounded(int(size - at) + 1);
        splice.length = random.bounded(int(size - splice.position) + 1);
        splice.bytes = randomBytes(random, random.bounded(300));
        at = splice.position + splice.length;
        splices.push_back(splice);
    }
    if (random.bounded(10) == 0)
        splices.back().length += 1 + random.bounded(50);
    return splices;
}

// One random call, made on both streams; reads must agree.
void stepBoth(QRandomGenerator &random, TOverlayStream &overlay, TMemoryStream &copy)
{
    const int64_t at = random.bounded(kBaseSize + 200);
    const int kind = random.bounded(100);
    if (kind < 8) {
        const int64_t size = random.bounded(kBaseSize + 200);
        overlay.SetSize(size);
        copy.SetSize(size);
    } else if (kind < 10) {
        const QByteArray bytes = randomBytes(random, random.bounded(kBaseSize));
        overlay.ReplaceContent(bytes);
        copy.ReplaceContent(bytes);
    } else if (kind < 20) {
        const TSplices splices = randomSplices(random, copy.Size());
        if (splices.back().position + splices.back().length > copy.Size()) {
            EXPECT_THROW(overlay.Splice(splices), EStreamError);
            EXPECT_THROW(copy.Splice(splices), EStreamError);
            return;
        }
        overlay.Splice(splices);
        copy.Splice(splices);
        ASSERT_EQ(overlay.Position(), copy.Position());
    } else if (kind < 40) {
        // From anywhere, partly past the end too.
        const int64_t count = random.bounded(600);
        overlay.SetPosition(at);
        copy.SetPosition(at);
        ASSERT_EQ(overlay.ReadBytes(count), copy.ReadBytes(count));
        ASSERT_EQ(overlay.Position(), copy.Position());
    } else {
        const QByteArray bytes = randomBytes(random, 1 + random.bounded(120));
        overlay.SetPosition(at);
        copy.SetPosition(at);
        overlay.WriteBytes(bytes);
        copy.WriteBytes(bytes);
    }
}

} // namespace

TEST(OverlayStream, ReadsAsACopyChangedByTheSameCallsAndWritesThatOut)
{
    QRandomGenerator random(7);
    TMemoryStream base(randomBytes(random, kBaseSize));
    const QByteArray original = base.Bytes();
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        TOverlayStream overlay(base);
        TMemoryStream copy(original);
        for (int step = 0; step < kStepsPerRun; ++step) {
            SCOPED_TRACE(step);
            stepBoth(random, overlay, copy);
            ASSERT_EQ(overlay.Size(), copy.Size());
            ASSERT_EQ(contentOf(overlay), copy.Bytes());
        }
        TMemoryStream written;
        overlay.WriteTo(written);
        ASSERT_EQ(written.Bytes(), copy.Bytes());
        TMemoryStream spliced(original);
        spliced.Splice(overlay.SplicesOfBase());
        ASSERT_EQ(spliced.Bytes(), copy.Bytes()) << "the changes as splices of the base";
    }
    EXPECT_EQ(base.Bytes(), original) << "the base was changed";
}

TEST(OverlayStream, ASpliceMovesTheRestOfALargeBaseWithoutReadingIt)
{
    QRandomGenerator random(11);
    const QByteArray original = randomBytes(random, 1 << 20);
    tagtest::TCountingStream base(original);
    TOverlayStream overlay(base);
    // A tag grows at the front, a chunk goes from the middle, the header's size changes.
    overlay.Splice({{4, 4, "SIZE"}, {100, 20, QByteArray(5000, 'T')}, {500000, 1000, {}}});
    overlay.SetPosition(8);
    overlay.WriteBytes("patched");
    EXPECT_EQ(base.bytesRead, 0);

    QByteArray expected = original;
    expected.remove(500000, 1000);
    expected.replace(100, 20, QByteArray(5000, 'T'));
    expected.replace(4, 4, "SIZE");
    expected.replace(8, 7, "patched");
    TMemoryStream written;
    overlay.WriteTo(written);
    EXPECT_EQ(written.Bytes(), expected);
    base.bytesRead = 0;
    TMemoryStream spliced(original);
    spliced.Splice(overlay.SplicesOfBase());
    EXPECT_EQ(spliced.Bytes(), expected);
    EXPECT_EQ(base.bytesRead, 0) << "the kept stretches of the base were read";
}
