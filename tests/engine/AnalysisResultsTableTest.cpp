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
    {"aac.aac", "19205 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 db964fbbc3e0e6a8", "19398 0 0x1.6c5f760780325p-12 0x0p+0 0 0 0x0p+0 16 cdca206321997"},
    {"aac.m4a", "19205 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 7ee6edb905f2d6a0", "19398 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4e63e14f062805e4"},
    {"aac_88k.m4a", "19332 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 b8461d153794e270", "19590 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 c568fb542692d822"},
    {"aac_faststart.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 169a4d3264f320b9", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2baf8331e9979b11"},
    {"aac_fragmented.m4a", "17260 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 412db937381a411e", "17389 0 0x1.e7b4cf263d9fcp-15 0x0p+0 0 0 0x0p+0 16 18c1b0be34c33a8a"},
    {"aifc.aifc", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"aiff.aiff", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"aiff_2_5.aiff", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 cc22e97e4da6018b", "21877 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 cc22e97e4da6018b"},
    {"aiff_3_5.aiff", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 ff22c197101d75ee", "21877 0 0x1.53d0f8cb48704p-15 0x0p+0 0 0 0x0p+0 16 ff22c197101d75ee"},
    {"alac.m4a", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"alac_192k.m4a", "24611 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 195ee59cb72d500b", "25174 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 e1c3ab0343d7d54f"},
    {"alac_faststart.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57"},
    {"ape_two_values.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 94f37ec8d553150c", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 cca97d235d2f5511"},
    {"atomicparsley.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 169a4d3264f320b9", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2baf8331e9979b11"},
    {"chained.ogg", "15965 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 1d929b17a400c0ef", "16052 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 813081cefde2c847"},
    {"clip_first_sample.wav", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 cdb3b5b9136f5437", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 1 0x1.30593d2a7f45fp-18 16 cdb3b5b9136f5437"},
    {"clipped.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 f2da7aa13fdf107c", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 166 0x1.50359f63b6d77p-5 16 f2da7aa13fdf107c"},
    {"cover.jpg", "error 41)", "error 41)"},
    {"cover_big.png", "error 41)", "error 41)"},
    {"coverart.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 bd91f50d167f332", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 70f842d52673d3f6"},
    {"dsd.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0"},
    {"dsd.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 54ad49be1c78b646", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 54ad49be1c78b646"},
    {"dsd_2_5.dff", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 252d7b50980b1bea", "43754 0 0x1.e573ac901e574p-16 0x0p+0 0 0 0x0p+0 16 252d7b50980b1bea"},
    {"dsd_id3_first.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0"},
    {"dsd_id3_wrapped.dff", "error 41)", "error 41)"},
    {"dsd_tagged.dff", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 2afd85991e9ea7f0"},
    {"dsd_tagged.dsf", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 54ad49be1c78b646", "43406 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 16 54ad49be1c78b646"},
    {"dts.dts", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 6457ce7c44889456", "21878 0 0x1.6c1751b4bc494p-12 0x0p+0 0 0 0x0p+0 16 98b5097d4aedda53"},
    {"ff_opus.opus", "20524 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 7e6dba520fa99a50", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 59f6b4e8f8d2aded"},
    {"ff_vorbis.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 332f50d7c7cf227c", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 91455ae435bd1742"},
    {"flac_16.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"flac_24.flac", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 24 15986b7e347b74b1"},
    {"front_ape.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 94f37ec8d553150c", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 cca97d235d2f5511"},
    {"front_id3.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"front_merge.mp3", "16689 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 593f64c580e20e88", "16948 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 d413f12564652728"},
    {"garbage.mp3", "error 41)", "error 41)"},
    {"long_5min.mp3", "18709 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 faad74137c3c5560", "18752 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 99b73163214a7217"},
    {"long_source.wav", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 8b0656e6686a338f", "21878 0 0x1.c71c71c71c71cp-9 0x0p+0 0 0 0x0p+0 16 e20002d2927d5eb2"},
    {"mono.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 6c39d615e3582d", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 dd915909dc901b67"},
    {"mono.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 bc48c0b406d2499e", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 ad120d3427edd09b"},
    {"mp3_128.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 2ab2e31f8d1e6911", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 3b69e39b1dc5cfbf"},
    {"mp3_320.mp3", "20067 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 923422df00bee990", "20110 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 54a445d42aa2180a"},
    {"mp3_v0.mp3", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 65123eff3e808688", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 fef71fe2ab95302"},
    {"musepack.mpc", "18859 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 94f37ec8d553150c", "19399 0 0x1.58edabb8b2605p-12 0x0p+0 0 0 0x0p+0 16 cca97d235d2f5511"},
    {"oggflac.oga", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57"},
    {"opus.opus", "20434 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 18c343f2d57f3bb3", "20598 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 8cab69d304213a14"},
    {"play_1500.mp3", "2847 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 614b682bce7be409", "2891 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 614b682bce7be409"},
    {"play_440.mp3", "2114 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 43c390c46912154c", "2157 0 0x1.23456789abcdfp-14 0x0p+0 0 0 0x0p+0 16 43c390c46912154c"},
    {"play_997.mp3", "6139 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 585e6dbe0f2db653", "6312 0 0x1.845c8a0ce5129p-15 0x0p+0 0 0 0x0p+0 16 585e6dbe0f2db653"},
    {"play_loud.flac", "1250 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 652b9b84a7804b68", "1465 0 0x1.e573ac901e574p-13 0x0p+0 0 0 0x0p+0 16 652b9b84a7804b68"},
    {"play_quiet_end.flac", "1250 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 2036337ce1752cec", "1465 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 2036337ce1752cec"},
    {"rf64.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"short_192k.wav", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 574d10e2bfcff91", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 574d10e2bfcff91"},
    {"silence_gap.flac", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 15700b60bbb89b4a", "21878 0 0x1.845c8a0ce5129p-12 0x1.7debfc0194368p+3 1 0 0x0p+0 16 15700b60bbb89b4a"},
    {"silence_gap_16k.wav", "7718 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24", "7726 0 0x1.845c8a0ce5129p-12 0x1.78d4fdf3b6459p+3 1 0 0x0p+0 16 adebe88415382a24"},
    {"silent_60s.flac", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b", "8018 0 0x1.6c16c16c16c17p-11 0x1.ep+5 1 0 0x0p+0 16 b8ec3390125f289b"},
    {"six_channels.flac", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 7d929778f65d2204", "23859 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 24 7d929778f65d2204"},
    {"source.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"speex.spx", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 57213fec1583084e", "15844 0 0x1.6c38a3dd40f8p-12 0x0p+0 0 0 0x0p+0 16 6b5f57194aaba972"},
    {"tagfacts.mka", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"tagfacts_cover.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 2ab2e31f8d1e6911", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 3b69e39b1dc5cfbf"},
    {"tagfacts_tags.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 8e6e71eaa7faad57", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 24 8e6e71eaa7faad57"},
    {"tagged.flac", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57"},
    {"tagged.m4a", "17260 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 169a4d3264f320b9", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2baf8331e9979b11"},
    {"tagged.ogg", "17346 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2ccd928b846c6a1a", "17389 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 ccf578c57d4e4fc8"},
    {"tagged.opus", "20477 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 a0fd51dd92da2142", "20665 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 2feb4ec5de76f4c0"},
    {"tagged_alac.m4a", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57", "21964 0 0x1.e573ac901e574p-15 0x0p+0 0 0 0x0p+0 16 8e6e71eaa7faad57"},
    {"theora.ogv", "17467 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 e8bdf0f686df063c", "17553 0 0x1.845c8a0ce5129p-16 0x0p+0 0 0 0x0p+0 16 4cd7a849be9b3b0f"},
    {"theora_only.ogv", "error 41)", "error 41)"},
    {"transcode_128.flac", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 40b41405a4cba641", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 5a5f01c6ab2aa426"},
    {"transcode_128_to_320.mp3", "16640 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 4446f4c3434c9e57", "16683 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 63b50e840b07a940"},
    {"truncated.mp3", "16640 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 fe66e85fc65df1ee", "16833 0 0x1.230f28396f7d2p-13 0x0p+0 0 0 0x0p+0 16 a497f44416bbcfa2"},
    {"tta.tta", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"video_faststart.mp4", "16083 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 9b498d97306084e0", "16170 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 a6f46918d4c85263"},
    {"vorbis.ogg", "20239 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 bd91f50d167f332", "20433 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 70f842d52673d3f6"},
    {"vorbis_sine.ogg", "948 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 c8fe090e08858804", "1013 0 0x1.e573ac901e574p-14 0x0p+0 0 0 0x0p+0 16 c8fe090e08858804"},
    {"wav_16.wav", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"wav_id3_huge.wav", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645", "-2 0 0x1.8daea1d7f4cf7p-29 0x0p+0 0 0 0x0p+0 16 9ace6cc70d55e645"},
    {"wav_id3_upper.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"wav_info_bext.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"wav_info_odd.wav", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b", "21877 0 0x1.845c8a0ce5129p-17 0x0p+0 0 0 0x0p+0 16 d0153fce493fbb4b"},
    {"wavpack.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 15986b7e347b74b1"},
    {"wavpack_24_192k.wv", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 574d10e2bfcff91", "94488 0 0x1.845c8a0ce5129p-18 0x0p+0 0 0 0x0p+0 24 574d10e2bfcff91"},
    {"wavpack_hybrid.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 541a61d8e4cc5df4", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 541a61d8e4cc5df4"},
    {"wavpack_mono.wv", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 bc48c0b406d2499e", "21878 0 0x1.6c16c16c16c17p-12 0x0p+0 0 0 0x0p+0 16 ad120d3427edd09b"},
    {"wma.wma", "19959 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 4ee133e3454be52", "19981 0 0x1.6b87090f34771p-12 0x0p+0 0 0 0x0p+0 16 27648a96a9ff6bf3"},
    {"wma_picture.wma", "20148 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 8da8bd69cd036788", "20234 0 0x1.20914b0fa449fp-15 0x0p+0 0 0 0x0p+0 16 14eecf1a2c3f610d"},
    {"write_id3.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"write_nopad.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"write_oggflac_big.oga", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"write_padded.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"write_pictures.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
    {"write_streaminfo.flac", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d", "21877 0 0x1.23456789abcdfp-15 0x0p+0 0 0 0x0p+0 16 6af029439d7c284d"},
};
// clang-format on

// Every fixture in the fixture folder, analysed in both modes, against the table.
void expectTheRecordedResults()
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

} // namespace

TEST(AnalysisResultsTable, EveryFixtureGivesTheRecordedResultsBitForBit)
{
    expectTheRecordedResults();
}

// The loops compiled for AVX2 against their baseline copies, on this one processor: what an
// older processor computes must be what this one does.
TEST(AnalysisResultsTable, TheBaselineVectorPathsGiveTheSameBits)
{
    if (!qvbass::WideVectorPathsInUse())
        GTEST_SKIP() << "this processor has no AVX2: the other test ran the baseline copies";
    qvbass::SetWideVectorPathsAllowed(false);
    const auto allowAgain = qScopeGuard([] { qvbass::SetWideVectorPathsAllowed(true); });
    expectTheRecordedResults();
}
