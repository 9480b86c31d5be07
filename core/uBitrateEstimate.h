#pragma once
// Bitrate estimate from a measured cut-off frequency, and the fake/tolerance verdict that
// turns it into the value stored for a file. Pure functions: the import and the
// recalculation of stored estimates both call them, so both reach the same verdict.

#include <array>
#include <optional>

// A typical encoder cut-off and the bitrate it belongs to.
struct TBitrateRow {
    int Cutoff; // Hz
    int Kbps;
    bool VbrOnly; // occurs only as the average of VBR files; constant-bitrate matching skips it
};

inline constexpr int BitrateTableSize = 11;
extern const std::array<TBitrateRow, BitrateTableSize> BitrateTable;

// Two neighbouring rows of BitrateTable: upper has the higher cut-off and bitrate.
struct TBitrateBracket {
    int upper;
    int lower;
    bool operator==(const TBitrateBracket &) const = default;
};

// Rows whose cut-offs enclose f; none below 4000 Hz. Every f >= 19400 gives rows 0 and 1.
std::optional<TBitrateBracket> FindFrequencyBracket(int frequency);
// Rows whose bitrates enclose b, widened over VBR-only rows; none outside 32..320 kbps.
std::optional<TBitrateBracket> FindBitrateBracket(int kbps);

// The user's fixed cut-off (options AllowCutoff / CutoffLevel): cut-offs above the level
// are accepted as genuine.
struct TUserCutoff {
    bool enabled = false;
    int level = 19600; // Hz
};

// The user's fixed cut-off as the options object holds it now.
TUserCutoff currentUserCutoff();

// The bitrate (kbps) a file with this cut-off really carries. Negative marks a clear
// transcode; the magnitude is the estimate. A cut-off <= 0 (not measured) comes back as
// given, except for an aggressive lossless check; callers never store such results.
int estimateBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive,
                    const TUserCutoff &userCutoff);
// The same with the user's fixed cut-off of the options object.
int estimateBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive);

struct TBitrateVerdict {
    int raw = 0;       // estimateBitrate's result; 0 when the cut-off was not measured
    int estimate = -1; // the value to store as the file's estimated bitrate; -1 = not measured
    bool fake = false; // a measured estimate below the claim
    bool operator==(const TBitrateVerdict &) const = default;
};

// The verdict for one analysed file: the estimate of the cut-off, then the tolerance
// rules that keep near misses at the claim. A cut-off below 1 Hz (failed, skipped or
// too short) gives the estimate -1 and no fake verdict.
TBitrateVerdict judgeBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive,
                             const TUserCutoff &userCutoff);
TBitrateVerdict judgeBitrate(int frequency, int claimedBitrate, bool isVbr, int sampleRate, bool aggressive);
