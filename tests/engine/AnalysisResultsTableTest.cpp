// Every result of the analysis job, and a digest of the frame data it was decided from, for
// every generated fixture in both analyser modes, held against a table recorded from the
// analysis as it stands: any change of the decoding, windowing, spectra or per-frame steps
// that moves a single bit shows here. Doubles are compared as hexadecimal floats.
//
// A mismatch prints the table line the analysis now gives. When a change is meant to move
// results (never for speed alone), the table is replaced by those lines.
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "platform/bass/VectorPaths.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// A running 64-bit hash over the raw bytes handed to add(). The hash depends on the order and the
// width of the values as well as on their contents, so a caller that reorders its add() calls gets
// another digest from the same data.
class Digest {
public:
    // Works on the object's bytes, not its numeric value: 0.0 and -0.0 compare equal but hash
    // differently. T has to be a plain number or another trivially copyable type without padding;
    // padding bytes have no defined content and would make the digest unstable.
    template <typename T>
    void add(const T &value)
    {
        // The size of T is part of what is hashed. A 32-bit 1 feeds four bytes and a 64-bit 1
        // feeds eight, so widening a counter's type moves the digest even when no count changes.
        unsigned char bytes[sizeof(T)];
        // Copying into a byte array reads the representation without breaking the aliasing rules.
        // The bytes come in the machine's own order, so recorded digests hold for machines of the
        // same endianness.
        std::memcpy(bytes, &value, sizeof(T));
        // The XOR comes before the multiplication; swapping the two is a different hash and would
        // invalidate the recorded digests. The product wraps modulo 2^64, which is well defined
        // because the type is unsigned.
        for (unsigned char b : bytes)
            hash_ = (hash_ ^ b) * 0x100000001b3ull; // FNV-1a
    }
    // Reads the state without closing it: further add() calls carry on from the same hash.
    std::uint64_t value() const { return hash_; }

private:
    // The standard FNV-1a 64-bit starting value. It must not be zero: from zero, a leading zero
    // byte gives (0 ^ 0) * prime = 0, so leading zeros would leave no trace in the digest.
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Writes the double's exact binary value, so finite values give the same text only when their bits
// agree; decimal rounding could hide a change in the last bit. For example 60.0 is 1.875 * 2^5 and
// appears in the table as 0x1.ep+5.
QString hexFloat(double v)
{
    // The longest finite double needs 24 characters: sign, 0x, one digit, the point, 13
    // hexadecimal digits, p, the exponent's sign and four exponent digits. With the terminator
    // that is 25, well inside the buffer.
    char text[64];
    // The C standard lets the library choose the leading digit for %a, and the radix character
    // follows the C locale. The table's strings therefore expect the 0x1. form and a locale with a
    // decimal point.
    std::snprintf(text, sizeof text, "%a", v);
    return QString::fromLatin1(text);
}

// Histograms of slot 0 (the analysis' one mixed channel), per-frame cut-offs and band levels.
std::uint64_t frameDigest(const TAnalysisFrames &frames)
{
    // The order of the add() calls below is part of the recorded format. Moving, adding or
    // dropping one changes the digest of the analysed files, though the analysis itself has not
    // moved.
    Digest d;
    // Stops at the smaller of the spectrum size and the histogram size, so nothing is read past
    // the histograms, and whatever a reused store holds beyond the current spectrum stays out of
    // the digest.
    for (int i = 0; i < std::min(frames.NumberFFT, CounterBins); ++i) {
        // Counter holds how often a bin was audible after the noise gate, Counter2 how often
        // before it.
        d.add(frames.Counter(0)[size_t(i)]);
        // Hashing the ungated count as well separates causes that the gated count alone would
        // merge: a bin that was never audible and one that the gate cleared both end with a low
        // gated count, but differ here.
        d.add(frames.Counter2(0)[size_t(i)]);
    }
    // The cut-offs go in as a sequence, so the same frequencies in another frame order give
    // another digest. Taking them as int fixes the width that is hashed, whatever the container's
    // element type.
    for (int hz : frames.Values[0])
        d.add(hz);
    // Only the finished figures and their counters are hashed; the running sums behind them show
    // up only through the averages and variances.
    for (const TBandStats &band : frames.Bands) {
        d.add(band.Average);
        d.add(band.Variance);
        // The counters catch what the averages can hide: two bins at -40 dB and three bins at -40
        // dB both average -40, but count 2 and 3.
        d.add(band.AverageCounter);
        d.add(band.VarianceCounter);
    }
    // Equal digests in both columns of a table row, as for source.wav, mean that the mode changed
    // none of the counts, cut-offs or band figures hashed here.
    return d.value();
}

// One line: cut-off, hole, decoded length, longest silence, silence lines, clipping run,
// clipping share, bits per sample, frame digest; or the error text. The analyzer works on the
// frame store of the one before, as the import's jobs do: what the last file left there must
// not move a bit of the next one's results.
QString analyze(const QString &file, std::unique_ptr<TAnalysisFrames> &store)
{
    // The options are fetched anew for this one analyzer, so the caller has to set the mode before
    // calling. The move leaves store null until the guard below refills it; on the very first call
    // it is null already.
    TFileAnalyzer a(TAnalyzerOptions::Stored(), std::move(store));
    // Declared after the analyzer, so it runs before the analyzer is destroyed, on the error
    // return as well as the normal one. The returned text is built before the guard runs, so
    // a.Frames() is still read while the analyzer owns the store.
    const auto keepStore = qScopeGuard([&] { store = a.TakeFrameStore(); });
    a.setFilename(file);
    int result = 0;
    try {
        // A negative result is not an error here: wav_id3_huge.wav is recorded with -2 and still
        // gets a full line. Only an exception leads to an error line.
        result = a.GetTriggerFrequency(0, 0, 0, true);
    } catch (const std::exception &e) {
        // Keeps just the text after the last colon, so the table does not depend on the wording
        // before it. A message ending in ": 41)" leaves " 41)", trimmed to "41)", and the line
        // becomes "error 41)". Without a colon the whole message is kept.
        return QStringLiteral("error ") + QString::fromUtf8(e.what()).section(QLatin1Char(':'), -1).trimmed();
    }
    // Nine fields joined by single spaces and compared as one string, so order and formatting
    // count. The decoded length is a fraction of a day while the silence is in seconds:
    // silent_60s.flac has 0x1.6c16c16c16c17p-11, which is 60/86400, beside 0x1.ep+5, which is 60.
    // The digest is printed without leading zeros, so it can be shorter than 16 digits.
    return QStringList{QString::number(result),
                       QString::number(a.HasHole() ? 1 : 0),
                       hexFloat(a.ActualLentgh()),
                       hexFloat(a.maxSilenceSec()),
                       QString::number(a.SilenceLog().size()),
                       QString::number(a.clippingCount()),
                       hexFloat(a.clippingPercentage()),
                       QString::number(a.bps()),
                       QString::number(frameDigest(a.Frames()), 16)}
        .join(QLatin1Char(' '));
}

// One row of the table. The members point at string literals, which live as long as the program,
// so rows can be referred to by pointer without copying.
struct Recorded {
    // The bare file name without a folder, used as the lookup key. It has to be unique: a second
    // row with the same name would replace the first in the lookup, and the final count would then
    // fall short of the table's size.
    const char *file;
    const char *aggressive; // an empty settings store: aggressive, FHG pattern ignored
    const char *normal;     // not aggressive, FHG pattern honoured
};

// clang-format off
const Recorded Table[] = {
    {"aac.aac", "19205 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 4e22c4eb7b3c97c3", "19398 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 8c55965072b7993c"},
    {"aac.m4a", "19205 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 8357bc87f77829c2", "19398 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 42d7494a10be15e"},
    {"aac_88k.m4a", "19332 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7f5fc40b73e8568a", "19590 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2fac066edc10f1c"},
    {"aac_faststart.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 86bdfbb7e8ccd26d", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 d130c316051ff4e5"},
    {"aac_fragmented.m4a", "17260 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 832be2bed13c2286", "17389 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 65a79b192e60404a"},
    {"aifc.aifc", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"aiff.aiff", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"aiff_2_5.aiff", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 aea4e60b76c1e219", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 aea4e60b76c1e219"},
    {"aiff_3_5.aiff", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 ce44975b9f5dba48", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 ce44975b9f5dba48"},
    {"alac.m4a", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"alac_192k.m4a", "24611 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 da405608da0f088f", "25174 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 4af652c636094d3b"},
    {"alac_faststart.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9"},
    {"ape_two_values.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c269c95a07df6611", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 da732022dfa07350"},
    {"atomicparsley.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 86bdfbb7e8ccd26d", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 d130c316051ff4e5"},
    {"chained.ogg", "15965 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2d0260751d210404", "16052 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 a6334663e5196f8c"},
    {"clip_first_sample.wav", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 1ad2dfb2e138301b", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 1ad2dfb2e138301b"},
    {"clipped.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 a947678257318578", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 a947678257318578"},
    {"cover.jpg", "error 41)", "error 41)"},
    {"cover_big.png", "error 41)", "error 41)"},
    {"coverart.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 62faf6158e2e2dba", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 a43798e3ab50d13e"},
    {"dsd.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a"},
    {"dsd.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 4ed3d282bbeab241", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 4ed3d282bbeab241"},
    {"dsd_2_5.dff", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 d4dfdf8c982aee05", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 d4dfdf8c982aee05"},
    {"dsd_id3_first.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a"},
    {"dsd_id3_wrapped.dff", "error 41)", "error 41)"},
    {"dsd_tagged.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 6119426f7dd06d8a"},
    {"dsd_tagged.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 4ed3d282bbeab241", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 4ed3d282bbeab241"},
    {"dts.dts", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 71e8bd6bf1df3afd", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 b1480f91ba881778"},
    {"ff_opus.opus", "20524 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7866f6bdb2a84964", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70367312b1994ae1"},
    {"ff_vorbis.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7ddb390e027530c2", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 d9e7e509a3dae8a0"},
    {"flac_16.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"flac_24.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 cb1bdac961468619"},
    {"front_ape.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c269c95a07df6611", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 da732022dfa07350"},
    {"front_id3.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"front_merge.mp3", "16689 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 94956b8b9874d5e9", "16948 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 21cc133e62a32449"},
    {"garbage.mp3", "error 41)", "error 41)"},
    {"long_5min.mp3", "18709 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 d89904929950aa40", "18752 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 5847d9467a24e9bd"},
    {"long_source.wav", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 15863d75b637e50a", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 c1699a3ff98345e3"},
    {"mono.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 1c80b319c8ada956", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4e64ff18d3c87b48"},
    {"mono.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 47bc257186fd2d8c", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 e6d3476007ae53f5"},
    {"mp3_128.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d489482f28b6e478", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 843c3d9761165afe"},
    {"mp3_320.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 7ce245f8051b6b55", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cf77b86b9502fb"},
    {"mp3_v0.mp3", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 c7cb410ec2cd568c", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 17dbe714e58fb4be"},
    {"musepack.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c269c95a07df6611", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 da732022dfa07350"},
    {"oggflac.oga", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9"},
    {"opus.opus", "20434 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 f5abd384554a9cf4", "20598 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 12daca042be11633"},
    {"play_1500.mp3", "2847 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 983dccfcba5161ab", "2891 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 983dccfcba5161ab"},
    {"play_440.mp3", "2114 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 a1982272e84da020", "2157 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 a1982272e84da020"},
    {"play_997.mp3", "6139 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 fef6be8502d67c39", "6312 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 fef6be8502d67c39"},
    {"play_loud.flac", "1250 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 eb5f67518a7cad58", "1465 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 eb5f67518a7cad58"},
    {"play_quiet_end.flac", "1250 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 aeef491f163fa247", "1465 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 aeef491f163fa247"},
    {"rf64.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"short_192k.wav", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 60aff046946832fd", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 60aff046946832fd"},
    {"silence_gap.flac", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 f7a683aad17c676a", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 f7a683aad17c676a"},
    {"silence_gap_16k.wav", "7718 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24", "7726 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24"},
    {"silent_60s.flac", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b"},
    {"six_channels.flac", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 8db3f02235ad14dc", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 8db3f02235ad14dc"},
    {"source.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"speex.spx", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 b7c1e9077ffb9e17", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 d7724fe76959b8b3"},
    {"tagfacts.mka", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"tagfacts_cover.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d489482f28b6e478", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 843c3d9761165afe"},
    {"tagfacts_tags.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 70d1aaffad5513f9", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 70d1aaffad5513f9"},
    {"tagged.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9"},
    {"tagged.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 86bdfbb7e8ccd26d", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 d130c316051ff4e5"},
    {"tagged.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 52c18503225d815a", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 6038c3400e7e9418"},
    {"tagged.opus", "20477 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 5c7714270859233f", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 1a8404e1e14cb751"},
    {"tagged_alac.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 70d1aaffad5513f9"},
    {"theora.ogv", "17467 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 cd2576aa439bfdb3", "17553 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 65b3f5cb2bf03d08"},
    {"theora_only.ogv", "error 41)", "error 41)"},
    {"transcode_128.flac", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 8ddef2f36168fc1e", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 90133bd5b80203a9"},
    {"transcode_128_to_320.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 8133fde71902bd2b", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 f09346d3a2e98720"},
    {"truncated.mp3", "16640 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 541ff1534f03747", "16833 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 7cda823db95bc853"},
    {"tta.tta", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"video_faststart.mp4", "16083 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 80a69ab0581403f9", "16170 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 89f3284dc5d34d5e"},
    {"vorbis.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 62faf6158e2e2dba", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 a43798e3ab50d13e"},
    {"vorbis_sine.ogg", "948 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 e3c303ef94af49a2", "1013 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 e3c303ef94af49a2"},
    {"wav_16.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"wav_id3_huge.wav", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645"},
    {"wav_id3_upper.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"wav_info_bext.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"wav_info_odd.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 729c09c840f71fe4"},
    {"wavpack.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cb1bdac961468619"},
    {"wavpack_24_192k.wv", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 60aff046946832fd", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 60aff046946832fd"},
    {"wavpack_hybrid.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4dd9b019f178d956", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4dd9b019f178d956"},
    {"wavpack_mono.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 47bc257186fd2d8c", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 e6d3476007ae53f5"},
    {"wma.wma", "19959 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 8a2fb2c6284a7f40", "19981 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 cf4edfb9026df805"},
    {"wma_picture.wma", "20148 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 adbb7e7cb10652b0", "20234 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 7628b78dec9bb5a5"},
    {"write_id3.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"write_nopad.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"write_oggflac_big.oga", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"write_padded.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"write_pictures.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
    {"write_streaminfo.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a34ca9383a911c95"},
};
// clang-format on

// Every fixture in the fixture folder, analysed in both modes, against the table.
void expectTheRecordedResults()
{
    // Declared first so that it is destroyed last: the settings object below is created after the
    // database is in place and is gone before the database is.
    qvtest::ScopedDatabase db;
    TSettings settings;
    // The global points at a local object for the length of this function. It has to be set before
    // the first analyze() call, where the analyzer's stored options are fetched.
    Settings = &settings;
    // Holds pointers into the static table, which outlives this map.
    QHash<QString, const Recorded *> recorded;
    for (const Recorded &r : Table)
        recorded.insert(QString::fromLatin1(r.file), &r);

    // The folder is found through one fixture known by name; the other files in it are then picked
    // up without being listed here.
    const QDir fixtures = QFileInfo(qvtest::fixture(QStringLiteral("mp3_128.mp3"))).dir();
    // Sorting by name fixes the order of the analyses, and with it which file's leftovers the next
    // one finds in the shared store. A failure caused by such leftovers therefore repeats from run
    // to run.
    const QStringList files = fixtures.entryList(QDir::Files, QDir::Name);
    // Null for the first analysis, then handed from call to call. It lives outside the loop
    // because a fresh store per file would never show state leaking from one file into the next.
    std::unique_ptr<TAnalysisFrames> store;
    int compared = 0;
    for (const QString &name : files) {
        const QString file = fixtures.filePath(name);
        // The mode has to be set before analyze(), since the analyzer gets its options when it is
        // constructed.
        settings.setAggressiveMode(true);
        const QString aggressive = analyze(file, store);
        settings.setAggressiveMode(false);
        // Runs on the store that the aggressive pass over the same file has just filled, so gated
        // counts left over from that pass would show up as a mismatch in this column.
        const QString normal = analyze(file, store);
        // Gives a null pointer for a file that has no row.
        const Recorded *r = recorded.value(name);
        // The null test comes first and guards the two comparisons. A new fixture without a row is
        // therefore a failure, not something passed over in silence.
        const bool same = r && aggressive == QLatin1String(r->aggressive) && normal == QLatin1String(r->normal);
        // EXPECT rather than ASSERT lets the loop go on, so one run prints the replacement rows
        // for all mismatches. The message has the table's own syntax, and for a new fixture it is
        // the row to add.
        EXPECT_TRUE(same) << "now: {\"" << name.toStdString() << "\", \"" << aggressive.toStdString() << "\", \""
                          << normal.toStdString() << "\"},";
        // Counts files that have a row, whether or not the results matched, so a changed result
        // does not also upset the count checked below.
        compared += r ? 1 : 0;
    }
    // The loop finds files without rows; this finds rows without files. If one recorded fixture is
    // gone, the count is one less than the number of rows.
    EXPECT_EQ(compared, int(std::size(Table))); // no recorded fixture went missing
    // Cleared before the local settings object goes out of scope, so the global does not dangle
    // for later tests. The EXPECT macros do not leave the function, so this line is reached after
    // mismatches too.
    Settings = nullptr;
}

} // namespace

// Leaves the choice of vector paths as it finds it, so it covers whichever copies this processor
// uses by default.
TEST(AnalysisResultsTable, EveryFixtureGivesTheRecordedResultsBitForBit)
{
    expectTheRecordedResults();
}

// The loops compiled for AVX2 against their baseline copies, on this one processor: what an
// older processor computes must be what this one does.
TEST(AnalysisResultsTable, TheBaselineVectorPathsGiveTheSameBits)
{
    // Asked before the switch is touched. GTEST_SKIP returns from the test at once, so on a
    // processor without the wide paths neither the switch nor the guard below comes into play.
    if (!qvbass::WideVectorPathsInUse())
        GTEST_SKIP() << "this processor has no AVX2: the other test ran the baseline copies";
    // The switch outlasts this call, so it must be undone for the tests that run later in the same
    // process.
    qvbass::SetWideVectorPathsAllowed(false);
    // Restoring to true rather than to a saved value is enough, because the check above has
    // established that the wide paths were in use. As a scope guard it also runs if the comparison
    // leaves by an exception.
    const auto allowAgain = qScopeGuard([] { qvbass::SetWideVectorPathsAllowed(true); });
    // Uses the same table as the test above. If both runs equal the recorded strings they equal
    // each other, so the two sets of loops need no direct comparison.
    expectTheRecordedResults();
}
