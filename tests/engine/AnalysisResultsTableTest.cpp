// Every result of the analysis job, and a digest of the frame data it was decided from, for
// every generated fixture in both analyser modes, held against a table recorded from the
// analysis as it stands: any change of the decoding, windowing, spectra or per-frame steps
// that moves a single bit shows here. Doubles are compared as hexadecimal floats.
//
// A mismatch prints the table line the analysis now gives. When a change is meant to move
// results (never for speed alone), the table is replaced by those lines.
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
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

class Digest {
public:
    template <typename T>
    void add(const T &value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            hash_ = (hash_ ^ b) * 0x100000001b3ull; // FNV-1a
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

QString hexFloat(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return QString::fromLatin1(text);
}

// Histograms of slot 0 (the analysis' one mixed channel), per-frame cut-offs and band levels.
std::uint64_t frameDigest(const TAnalysisFrames &frames)
{
    Digest d;
    for (int i = 0; i < std::min(frames.NumberFFT, CounterBins); ++i) {
        d.add(frames.Counter(0)[size_t(i)]);
        d.add(frames.Counter2(0)[size_t(i)]);
    }
    for (int hz : frames.Values[0])
        d.add(hz);
    for (const TBandStats &band : frames.Bands) {
        d.add(band.Average);
        d.add(band.Variance);
        d.add(band.AverageCounter);
        d.add(band.VarianceCounter);
    }
    return d.value();
}

// One line: cut-off, hole, decoded length, longest silence, silence lines, clipping run,
// clipping share, bits per sample, frame digest; or the error text. The analyzer works on the
// frame store of the one before, as the import's jobs do: what the last file left there must
// not move a bit of the next one's results.
QString analyze(const QString &file, std::unique_ptr<TAnalysisFrames> &store)
{
    TFileAnalyzer a(TAnalyzerOptions::Stored(), std::move(store));
    const auto keepStore = qScopeGuard([&] { store = a.TakeFrameStore(); });
    a.setFilename(file);
    int result = 0;
    try {
        result = a.GetTriggerFrequency(0, 0, 0, true);
    } catch (const std::exception &e) {
        return QStringLiteral("error ") + QString::fromUtf8(e.what()).section(QLatin1Char(':'), -1).trimmed();
    }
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

struct Recorded {
    const char *file;
    const char *aggressive; // an empty settings store: aggressive, FHG pattern ignored
    const char *normal;     // not aggressive, FHG pattern honoured
};

// clang-format off
const Recorded Table[] = {
    {"aac.aac", "19205 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 565a85c0eafc9def", "19398 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 1930a51e77f44640"},
    {"aac.m4a", "19205 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 51e6150ad313412e", "19398 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4dfb4f81e08322c2"},
    {"aac_88k.m4a", "19332 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 80a2b7de845da97a", "19590 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 d0a998540842b1e6"},
    {"aac_faststart.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 f9c4b49da03ac89e", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7fe0277cee39f216"},
    {"aac_fragmented.m4a", "17260 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 7f6c76a6474ca5f7", "17389 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 352434b012951ed3"},
    {"aifc.aifc", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"aiff.aiff", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"aiff_2_5.aiff", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 69817abf4decc708", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 69817abf4decc708"},
    {"aiff_3_5.aiff", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 806efa72bc1684d7", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 806efa72bc1684d7"},
    {"alac.m4a", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"alac_192k.m4a", "24611 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 b436048bdecfc8f0", "25174 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 433758c53acf4e54"},
    {"alac_faststart.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb"},
    {"ape_two_values.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c7762c01c29742b", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 8d7c32cebd860a5a"},
    {"atomicparsley.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 f9c4b49da03ac89e", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7fe0277cee39f216"},
    {"chained.ogg", "15965 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 9eabd0f68e176bb4", "16052 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 765b1f16a28969ec"},
    {"clip_first_sample.wav", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 637cf1778f2a5bbe", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 637cf1778f2a5bbe"},
    {"clipped.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 ecec33b4eccdbf32", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 ecec33b4eccdbf32"},
    {"cover.jpg", "error 41)", "error 41)"},
    {"cover_big.png", "error 41)", "error 41)"},
    {"coverart.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d89d03f21760fc08", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 1c773a96e74b00ec"},
    {"dsd.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f"},
    {"dsd.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 e8af943a34282bb9", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 e8af943a34282bb9"},
    {"dsd_2_5.dff", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 d02096aaff5cad11", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 d02096aaff5cad11"},
    {"dsd_id3_first.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f"},
    {"dsd_id3_wrapped.dff", "error 41)", "error 41)"},
    {"dsd_tagged.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 b7ccb1bacef6c74f"},
    {"dsd_tagged.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 e8af943a34282bb9", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 e8af943a34282bb9"},
    {"dts.dts", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 d002c9895ce461bb", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 742492f40cc12602"},
    {"ff_opus.opus", "20524 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 adfe8222406bfb5d", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 3636f8abd24dd6e0"},
    {"ff_vorbis.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 99a0cc843a2bf500", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7bf333f213414ed6"},
    {"flac_16.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"flac_24.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 6590ff9df7b8babd"},
    {"front_ape.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c7762c01c29742b", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 8d7c32cebd860a5a"},
    {"front_id3.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"front_merge.mp3", "16689 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 9841f4cb479c7e46", "16948 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 22103999ca0a6d26"},
    {"garbage.mp3", "error 41)", "error 41)"},
    {"long_5min.mp3", "18709 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 2c8bf1b833395682", "18752 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 16cdcf26a361f52d"},
    {"long_source.wav", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 f61929ecba7a4c1e", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 30b86726c5e6bcbf"},
    {"mono.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 f5d7e1b967abb95b", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 b502e246ee8613dd"},
    {"mono.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 e4ab055f870d2ebc", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d9461e1ab4201ad"},
    {"mp3_128.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cf4e9848dc543744", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 44f72d5ebeb37a0a"},
    {"mp3_320.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d689875e2bfca27e", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 8b268d5093004a3c"},
    {"mp3_v0.mp3", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 71355e78653b4b48", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 84b67dd4ab7f0352"},
    {"musepack.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 c7762c01c29742b", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 8d7c32cebd860a5a"},
    {"oggflac.oga", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb"},
    {"opus.opus", "20387 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 fb48a8b638e0ca4a", "20481 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 b1114fade9b95121"},
    {"play_1500.mp3", "2847 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 dde645bb34b258f4", "2891 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 dde645bb34b258f4"},
    {"play_440.mp3", "2114 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 1ceedf750d860178", "2157 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 1ceedf750d860178"},
    {"play_997.mp3", "6139 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 4b5dd48cd434110c", "6312 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 4b5dd48cd434110c"},
    {"play_loud.flac", "1250 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 64d87abe8069a97c", "1465 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 64d87abe8069a97c"},
    {"play_quiet_end.flac", "1250 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 3dfa04367620ee0e", "1465 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 3dfa04367620ee0e"},
    {"rf64.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"short_192k.wav", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 c202a7002bc664a9", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 c202a7002bc664a9"},
    {"silence_gap.flac", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 9cdbf9761d486cec", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 9cdbf9761d486cec"},
    {"silence_gap_16k.wav", "7718 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24", "7726 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24"},
    {"silent_60s.flac", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b"},
    {"six_channels.flac", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 f33ada5fd998635e", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 f33ada5fd998635e"},
    {"source.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"speex.spx", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 60ac285130424591", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 db93968b11a4e245"},
    {"tagfacts.mka", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"tagfacts_cover.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 cf4e9848dc543744", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 44f72d5ebeb37a0a"},
    {"tagfacts_tags.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 db630d557ed9f5bb", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 db630d557ed9f5bb"},
    {"tagged.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb"},
    {"tagged.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 f9c4b49da03ac89e", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7fe0277cee39f216"},
    {"tagged.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 42c2c2922f1edad", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 41874507e5d591c3"},
    {"tagged.opus", "20477 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 28d6c9555edb3836", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2de5c76f5bc67850"},
    {"tagged_alac.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 db630d557ed9f5bb"},
    {"theora.ogv", "17467 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 ef0fc6ee70f2b4e8", "17553 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 d36a3e22ce6751e7"},
    {"theora_only.ogv", "error 41)", "error 41)"},
    {"transcode_128.flac", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 5265dffc603eb6a3", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 e3f8699cd3e953ac"},
    {"transcode_128_to_320.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 c1b382b900803193", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 ac491e80df6362dc"},
    {"truncated.mp3", "16640 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 3515a57e0e22c6b8", "16833 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 14de073c5323b774"},
    {"tta.tta", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"video_faststart.mp4", "16083 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 8f5c38adccfece27", "16170 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 66221779552e23e0"},
    {"vorbis.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d89d03f21760fc08", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 1c773a96e74b00ec"},
    {"vorbis_sine.ogg", "948 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 a2b3c4e6e7e5be25", "1013 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 a2b3c4e6e7e5be25"},
    {"wav_16.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"wav_id3_huge.wav", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645"},
    {"wav_id3_upper.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"wav_info_bext.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"wav_info_odd.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d1c1a8a09604118f"},
    {"wavpack.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6590ff9df7b8babd"},
    {"wavpack_24_192k.wv", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 c202a7002bc664a9", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 c202a7002bc664a9"},
    {"wavpack_hybrid.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 f3cd30ac1c240afb", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 f3cd30ac1c240afb"},
    {"wavpack_mono.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 e4ab055f870d2ebc", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 d9461e1ab4201ad"},
    {"wma.wma", "19959 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 c33220be64ab5700", "19981 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 9683a9c2656f2851"},
    {"wma_picture.wma", "20148 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 4e85d65b02a2dcd2", "20234 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 658931354de5ec77"},
    {"write_id3.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"write_nopad.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"write_oggflac_big.oga", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"write_padded.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"write_pictures.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
    {"write_streaminfo.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 1e192b44ef7778bd"},
};
// clang-format on

} // namespace

TEST(AnalysisResultsTable, EveryFixtureGivesTheRecordedResultsBitForBit)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    Settings = &settings;
    QHash<QString, const Recorded *> recorded;
    for (const Recorded &r : Table)
        recorded.insert(QString::fromLatin1(r.file), &r);

    const QDir fixtures = QFileInfo(qvtest::fixture(QStringLiteral("mp3_128.mp3"))).dir();
    const QStringList files = fixtures.entryList(QDir::Files, QDir::Name);
    std::unique_ptr<TAnalysisFrames> store;
    int compared = 0;
    for (const QString &name : files) {
        const QString file = fixtures.filePath(name);
        settings.setAggressiveMode(true);
        const QString aggressive = analyze(file, store);
        settings.setAggressiveMode(false);
        const QString normal = analyze(file, store);
        const Recorded *r = recorded.value(name);
        const bool same = r && aggressive == QLatin1String(r->aggressive) && normal == QLatin1String(r->normal);
        EXPECT_TRUE(same) << "now: {\"" << name.toStdString() << "\", \"" << aggressive.toStdString() << "\", \""
                          << normal.toStdString() << "\"},";
        compared += r ? 1 : 0;
    }
    EXPECT_EQ(compared, int(std::size(Table))); // no recorded fixture went missing
    Settings = nullptr;
}
