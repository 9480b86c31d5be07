// The overlay must read, at every step, exactly as a copy of its base changed by the same calls
// would: random writes (inside, across and between earlier ones, past the end), shrinks,
// growths and whole replacements, checked against a memory stream given the same calls.

#include "tags/formats2/OverlayStream.h"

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
    }
    EXPECT_EQ(base.Bytes(), original) << "the base was changed";
}
