#include "core/uBitrateEstimate.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int SR = 44100;
const TUserCutoff NoUserCutoff{};

struct EstimateCase {
    int f, c;
    bool vbr, aggr;
    int expected;
};

TEST(BitrateEstimate, EdgeCaseTable)
{
    const EstimateCase cases[] = {
        {16000, 128, false, false, 128},
        {16000, 320, false, false, 128},
        {16400, 128, false, false, 128}, // the claim is nearer than any row
        {16400, 128, false, true, 128},
        {14000, 320, false, false, 96},
        {22000, 320, false, false, 320},
        {19000, 1411, false, false, 192}, // row 2 is VBR-only
        {19000, 1411, false, true, -256},
        {21000, 1411, false, false, 320},
        {16500, 1411, false, false, 128},
        {17000, 192, true, false, 154},
        {17000, 192, true, true, 153},
        {20500, 256, true, false, 256},
        {15000, 0, false, false, 96},
        {10500, 1411, false, true, -80},
        {3000, 1411, false, true, 160},   // no bracket below 4000 Hz
        {20000, 330, false, false, -320}, // lossless claim, 20000 / 22050 < 0.95
        // Not measured: returned as given, except the aggressive lossless check.
        {0, 320, false, false, 0},
        {-1, 128, false, true, -1},
        {-2, 1411, false, false, -2},
        {0, 1411, false, true, 160},
        {-1, 1411, true, true, 160},
    };
    for (const auto &k : cases)
        EXPECT_EQ(estimateBitrate(k.f, k.c, k.vbr, SR, k.aggr, NoUserCutoff), k.expected)
            << "F=" << k.f << " c=" << k.c << " vbr=" << k.vbr << " aggr=" << k.aggr;
}

TEST(BitrateEstimate, HighSampleRatesJudgeAgainstTheirOwnBand)
{
    // Outside aggressive mode a 96 kHz file is judged against 24 kHz, so a 20.1 kHz cut-off
    // counts as full band; aggressive mode uses the whole 48 kHz band and flags it.
    EXPECT_EQ(estimateBitrate(20100, 1411, false, 96000, false, NoUserCutoff), -320);
    EXPECT_EQ(estimateBitrate(23000, 1411, false, 96000, false, NoUserCutoff), 320);
    // Aggressive with a lossless claim: any cut-off 800 Hz below Nyquist is bracketed.
    EXPECT_EQ(estimateBitrate(23000, 1411, false, 96000, true, NoUserCutoff), -320);
    // A top-row estimate with a cut-off below 0.8 of the band: -Round(c * q).
    EXPECT_EQ(estimateBitrate(30000, 320, false, 96000, true, NoUserCutoff), -200);
    EXPECT_EQ(estimateBitrate(25575, 320, false, 96000, true, NoUserCutoff), -170); // 170.5, half to even
}

TEST(BitrateEstimate, UserCutoffReturnsTheClaim)
{
    const TUserCutoff user{true, 15000};
    for (bool aggr : {false, true}) {
        EXPECT_EQ(estimateBitrate(15001, 320, false, SR, aggr, user), 320);
        EXPECT_EQ(estimateBitrate(15001, 1411, false, SR, aggr, user), 1411);
        // At or below the level the table decides.
        EXPECT_EQ(estimateBitrate(15000, 320, false, SR, aggr, user), 96);
    }
}

TEST(BitrateEstimate, UserCutoffComesFromTheOptions)
{
    EXPECT_EQ(estimateBitrate(20000, 320, false, SR, false), 320); // no options object: off
    qvtest::ScopedDatabase db;
    TSettings s;
    Settings = &s;
    s.AllowCutoff = true;
    s.CutoffLevel = 15000;
    EXPECT_EQ(estimateBitrate(16000, 320, false, SR, false), 320);
    EXPECT_EQ(judgeBitrate(16000, 320, false, SR, false).estimate, 320);
    s.AllowCutoff = false;
    EXPECT_EQ(estimateBitrate(16000, 320, false, SR, false), 128);
    Settings = nullptr;
}

TEST(BitrateEstimate, Brackets)
{
    const struct {
        int kbps, upper, lower;
    } bitrates[] = {{320, 0, 1}, {300, 0, 1}, {256, 1, 2}, {240, 1, 3}, {224, 2, 3}, {200, 1, 3},
                    {192, 3, 4}, {160, 4, 5}, {128, 5, 6}, {112, 5, 6}, {96, 6, 7},  {80, 7, 8},
                    {64, 8, 9},  {60, 8, 10}, {56, 9, 10}, {48, 8, 10}, {40, 8, 10}, {32, 8, 10}};
    for (const auto &b : bitrates)
        EXPECT_EQ(FindBitrateBracket(b.kbps), (TBitrateBracket{b.upper, b.lower})) << b.kbps;
    for (int kbps : {0, 31, 321, 1411})
        EXPECT_FALSE(FindBitrateBracket(kbps)) << kbps;

    EXPECT_EQ(FindFrequencyBracket(19400), (TBitrateBracket{0, 1}));
    EXPECT_EQ(FindFrequencyBracket(30000), (TBitrateBracket{0, 1}));
    EXPECT_EQ(FindFrequencyBracket(19399), (TBitrateBracket{1, 2}));
    EXPECT_EQ(FindFrequencyBracket(4000), (TBitrateBracket{9, 10}));
    EXPECT_FALSE(FindFrequencyBracket(3999));
}

struct VerdictCase {
    int f, c;
    bool vbr, aggr;
    int estimate;
    bool fake;
};

TEST(BitrateVerdict, ToleranceRules)
{
    const VerdictCase cases[] = {
        // A full-band 320: estimate 320, no fake.
        {22000, 320, false, false, 320, false},
        // 256 of a 320 claim stays 256 (64 below the claim).
        {19400, 320, false, false, 256, true},
        // Rule 1: 300 of a 320 claim would be kept at the claim; a 290 VBR claim at 256 too.
        {19400, 280, false, false, 280, false},
        // Rule 2: a lossless claim with a genuine full-band estimate keeps the claim.
        {21500, 1411, false, false, 1411, false},
        // A lossless claim with a lossy cut-off: the negative estimate is never lifted.
        {19000, 1411, false, true, 256, true},
        {16000, 1411, false, false, 128, true},
        // Rule 3 (VBR): 192 claimed, 175 estimated (difference 17 < 18): the claim.
        {17791, 192, true, false, 192, false},
        // VBR 160 claimed, estimate within 10: the claim.
        {17000, 160, true, false, 160, false},
        // VBR 128: only within 5 kbps.
        {15500, 128, true, false, 113, true},
        // Claim 0 never triggers a tolerance rule.
        {15000, 0, false, false, 96, false},
        // Not measured: stored as -1, never fake.
        {0, 320, false, false, -1, false},
        {-1, 320, false, true, -1, false},
        {-2, 1411, false, true, -1, false},
    };
    for (const auto &k : cases) {
        const TBitrateVerdict v = judgeBitrate(k.f, k.c, k.vbr, SR, k.aggr, NoUserCutoff);
        EXPECT_EQ(v.estimate, k.estimate) << "F=" << k.f << " c=" << k.c << " raw=" << v.raw;
        EXPECT_EQ(v.fake, k.fake) << "F=" << k.f << " c=" << k.c << " raw=" << v.raw;
    }
}

TEST(BitrateVerdict, RawKeepsTheSignOfATranscode)
{
    const TBitrateVerdict v = judgeBitrate(10500, 1411, false, SR, true, NoUserCutoff);
    EXPECT_EQ(v, (TBitrateVerdict{-80, 80, true}));
    // An estimate of exactly 0 (claim 0 with a cut-off the user accepts) is stored as -1.
    EXPECT_EQ(judgeBitrate(21000, 0, false, SR, false, TUserCutoff{true, 19600}), (TBitrateVerdict{0, -1, false}));
}

} // namespace
