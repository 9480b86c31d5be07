// Every stored column of the row that a whole import gives each generated fixture, held against
// a table recorded from the import as it stands: moving where the import takes a file's tags or
// stream facts from (which job reads them, which open of the file) must leave every value the
// catalogue keeps exactly as it was. Doubles are compared as hexadecimal floats, texts
// percent-encoded. Only what differs between runs or machines is left out: the row and track ids
// (numbered as the jobs happen to end), the folder of the file, its dates and the time of the
// import.
//
// A mismatch prints the table line the import now gives. When a change is meant to move stored
// values, the table is replaced by those lines.
#include "core/uSettings.h"
#include "core/uSqlite.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uImporter.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// Chooses how valueText reads a column and writes it out: Integer as a decimal number, Real as a
// hexadecimal float, Text percent-encoded. It is this test's choice for each column and is not
// looked up in the database, so bpm, which is read as Text, gives 120 for tagged.m4a exactly as
// the text was stored.
enum class TKind { Integer, Real, Text };

// Ties a column of the title table to the way its value is written out. Entries are used by
// position, so an entry has no index of its own.
struct TColumn {
    // Goes into the SELECT as it stands, unquoted, so it has to be a column name that SQLite finds
    // in the title table.
    const char *name;
    TKind kind;
};

const TColumn Columns[] = {
    {"filesize64", TKind::Integer},
    {"TrackNumber", TKind::Integer},
    {"piccount", TKind::Integer},
    {"duration", TKind::Real},
    {"trackGain", TKind::Real},
    {"albumGain", TKind::Real},
    {"bitrate", TKind::Integer},
    {"userflag", TKind::Integer},
    {"isVbr", TKind::Integer},
    {"SampleRate", TKind::Integer},
    {"Channelmode", TKind::Integer},
    {"rating", TKind::Integer},
    {"id3year", TKind::Integer},
    {"TrackName", TKind::Text},
    {"Genre", TKind::Text},
    {"bpm", TKind::Text},
    {"Fingerprint", TKind::Text},
    {"Artist", TKind::Text},
    {"Album", TKind::Text},
    {"AlbumArtist", TKind::Text},
    {"comment", TKind::Text},
    {"vendor", TKind::Text},
    {"conductor", TKind::Text},
    {"composer", TKind::Text},
    {"frequency", TKind::Integer},
    {"EstimatedBitrate", TKind::Integer},
    {"hasHole", TKind::Integer},
    {"bps", TKind::Integer},
    {"actualDuration", TKind::Real},
    {"md5sum", TKind::Text},
    {"clippingcount", TKind::Integer},
    {"clippingpercentage", TKind::Real},
    {"maxSilence", TKind::Real},
    {"specfilename", TKind::Text},
};

// One expected row. The table wraps long lines by placing string literals side by side, which the
// compiler joins without adding anything, so the blanks at the seams belong to the value and must
// survive any reformatting.
struct Recorded {
    // The bare file name without a folder, the same key that storedRows gives its rows. It must be
    // unique in the table, because a second entry of the same name would replace the first when
    // the lookup is built.
    const char *file;
    // The values in the order of Columns, one blank between neighbours. An empty text leaves
    // nothing but its separators, so runs of blanks count: in wav_info_odd.wav "Title1" is
    // followed by four blanks, which are the separators around the three empty columns Genre, bpm
    // and Fingerprint, and then comes the Artist.
    const char *columns;
};

// Recorded from the import of the generated fixtures (tools/make-fixtures.sh).
const Recorded Table[] = {
    {"aac.aac", "729849 0 0 0x1.70c21946745c9p-12 -0x1.9p+6 -0x1.9p+6 192 0 0 44100 0 0 0            19205 256 0 16 "
                "0x1.6c5f760780325p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aac.m4a", "726777 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 192 0 1 44100 0 0 0            19205 250 0 16 "
                "0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aac_88k.m4a", "123305 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 192 0 1 88200 0 0 0            19332 260 0 "
                    "16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aac_faststart.m4a", "81807 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 127 0 1 44100 0 0 0            17260 "
                          "163 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aac_fragmented.m4a", "82600 0 0 0x1.e7b4cf263d9fcp-15 -0x1.9p+6 -0x1.9p+6 127 0 1 44100 0 0 0            17260 "
                           "163 0 16 0x1.e7b4cf263d9fcp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aiff.aiff", "5292054 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 1411 0 "
                  "16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aiff_2_5.aiff", "441088 0 0 0x1.845c8a0ce5129p-16 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21877 1411 "
                      "0 16 0x1.e573ac901e574p-16 ~ 0 0x0p+0 0x0p+0 ~"},
    {"aiff_3_5.aiff", "617488 0 0 0x1.845c8a0ce5129p-15 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21877 1411 "
                      "0 16 0x1.53d0f8cb48704p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"alac.m4a", "3890967 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1037 0 1 44100 0 0 0            21878 1037 0 "
                 "16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"alac_192k.m4a", "1499731 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 2396 0 1 192000 0 0 0            24611 "
                      "2396 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"alac_faststart.m4a", "649169 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 1037 0 1 44100 0 0 0            21964 "
                           "1037 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"ape_two_values.mpc",
     "676265 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 190 0 0 44100 0 0 0 Ape%20Title    "
     "First%20Artist%0D%0ASecond%20Artist       18859 192 0 16 0x1.58edabb8b2605p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"atomicparsley.m4a", "85948 4 1 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 127 0 1 44100 0 0 0 AP%20Title    "
                          "AP%20Artist       17260 163 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"chained.ogg", "106901 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 165 0 1 44100 0 0 0 First        "
                    "Xiph.Org%20libVorbis%20I%2020200704%20%28Reducing%20Environment%29   15965 120 0 16 "
                    "0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"clip_first_sample.wav", "441044 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 705 0 0 44100 3 0 0            "
                              "21964 705 0 16 0x1.e573ac901e574p-15 ~ 1 0x1.30593d2a7f45fp-18 0x0p+0 ~"},
    {"clipped.wav", "5292078 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 1411 "
                    "0 16 0x1.6c16c16c16c17p-12 ~ 166 0x1.50359f63b6d77p-5 0x0p+0 ~"},
    {"coverart.ogg", "599868 0 1 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 157 0 1 44100 0 0 0         "
                     "Xiph.Org%20libVorbis%20I%2020200704%20%28Reducing%20Environment%29   20239 157 0 16 "
                     "0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"dts.dts", "5292032 0 0 0x1.6c1751b4bc494p-12 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 1411 0 16 "
                "0x1.6c1751b4bc494p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"ff_opus.opus", "55024 0 0 0x1.e6153b81de12bp-15 -0x1.9p+6 -0x1.9p+6 87 0 1 48000 0 0 0 FF%20Title        "
                     "Lavf59.27.100   16039 122 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"ff_vorbis.ogg", "71372 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 107 0 1 44100 0 0 0 FF%20Title        "
                      "Lavf59.27.100   17346 164 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"flac_16.flac",
     "3860955 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1027 0 1 44100 0 0 0         "
     "reference%20libFLAC%201.4.2%2020221022   21878 1027 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"flac_24.flac",
     "3884995 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1033 0 1 44100 0 0 0         "
     "reference%20libFLAC%201.4.2%2020221022   21878 1033 0 24 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"front_ape.mpc", "678257 4 1 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 190 0 0 44100 0 0 0     Ape%20Artist       "
                      "18859 192 0 16 0x1.58edabb8b2605p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"front_id3.wav", "178244 0 0 0x1.845c8a0ce5129p-17 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0 Info%20Title    "
                      "Info%20Artist       21877 1411 0 16 0x1.845c8a0ce5129p-17 ~ 0 0x0p+0 0x0p+0 ~"},
    {"front_merge.mp3",
     "148546 3 2 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 128 0 0 44100 1 0 1999 Title%20B Rock   A Album%20B  "
     "Comment%20text LAME3.100   16689 128 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"garbage.mp3",
     "65536 0 0 0x0p+0 -0x1.9p+6 -0x1.9p+6 0 0 0 -1 0 0 0            -1 -1 0 16 0x0p+0 ~ 0 0x0p+0 0x0p+0 ~"},
    {"long_5min.mp3", "7201644 0 0 0x1.c71c71c71c71cp-9 -0x1.9p+6 -0x1.9p+6 192 0 0 44100 1 0 0         LAME3.100   "
                      "18709 192 0 16 0x1.c71c71c71c71cp-9 ~ 0 0x0p+0 0x0p+0 ~"},
    {"long_source.wav", "52920078 0 0 0x1.c71c71c71c71cp-9 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 "
                        "1411 0 16 0x1.c71c71c71c71cp-9 ~ 0 0x0p+0 0x0p+0 ~"},
    {"mono.mp3", "481070 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 128 0 0 44100 3 0 0         LAME3.100   20067 "
                 "320 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"mono.wav", "2646078 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 705 0 0 44100 3 0 0            21878 705 0 16 "
                 "0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"mp3_128.mp3", "481070 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 128 0 0 44100 1 0 0         LAME3.100   "
                    "16640 128 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"mp3_320.mp3", "1202676 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 320 0 0 44100 1 0 0         LAME3.100   "
                    "20067 320 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"mp3_v0.mp3", "910852 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 242 0 1 44100 1 0 0         LAME3.100   21878 "
                   "242 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"musepack.mpc", "676137 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 190 0 0 44100 0 0 0            18859 192 0 "
                     "16 0x1.58edabb8b2605p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"opus.opus", "161046 0 0 0x1.6c2af34a4eb8dp-12 -0x1.9p+6 -0x1.9p+6 42 0 1 48000 0 0 0         "
                  "libopus%201.3.1%2C%20libopusenc%200.2.1   20434 42 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"play_1500.mp3", "145448 0 0 0x1.23456789abcdfp-14 -0x1.9p+6 -0x1.9p+6 192 0 0 44100 1 0 0         LAME3.100   "
                      "2847 32 0 16 0x1.23456789abcdfp-14 ~ 0 0x0p+0 0x0p+0 ~"},
    {"play_440.mp3", "145448 0 0 0x1.23456789abcdfp-14 -0x1.9p+6 -0x1.9p+6 192 0 0 44100 1 0 0         LAME3.100   "
                     "2114 32 0 16 0x1.23456789abcdfp-14 ~ 0 0x0p+0 0x0p+0 ~"},
    {"play_997.mp3", "97801 0 0 0x1.845c8a0ce5129p-15 -0x1.9p+6 -0x1.9p+6 192 0 0 44100 1 0 0         LAME3.100   6139 "
                     "32 0 16 0x1.845c8a0ce5129p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"play_loud.flac", "287124 0 0 0x1.e573ac901e574p-13 -0x1.9p+6 -0x1.9p+6 111 0 1 44100 0 0 0         Lavf59.27.100 "
                       "  1250 32 0 16 0x1.e573ac901e574p-13 ~ 0 0x0p+0 0x0p+0 ~"},
    {"play_quiet_end.flac", "417467 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 109 0 1 44100 0 0 0         "
                            "Lavf59.27.100   1250 32 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"rf64.wav", "176514 0 0 0x1.845c8a0ce5129p-17 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21877 1411 0 16 "
                 "0x1.845c8a0ce5129p-17 ~ 0 0x0p+0 0x0p+0 ~"},
    {"short_192k.wav", "576102 0 0 0x1.845c8a0ce5129p-18 -0x1.9p+6 -0x1.9p+6 9216 0 0 192000 0 0 0            94488 "
                       "9216 0 24 0x1.845c8a0ce5129p-18 ~ 0 0x0p+0 0x0p+0 ~"},
    {"silence_gap.flac",
     "2580475 0 0 0x1.845c8a0ce5129p-12 -0x1.9p+6 -0x1.9p+6 643 0 1 44100 0 0 0         "
     "reference%20libFLAC%201.4.2%2020221022   21878 643 0 16 0x1.845c8a0ce5129p-12 ~ 0 0x0p+0 0x1.7debfc0194368p+3 ~"},
    {"silence_gap_16k.wav", "2048044 0 0 0x1.845c8a0ce5129p-12 -0x1.9p+6 -0x1.9p+6 512 0 0 16000 0 0 0            7718 "
                            "64 0 16 0x1.845c8a0ce5129p-12 ~ 0 0x0p+0 0x1.78d4fdf3b6459p+3 ~"},
    {"silent_60s.flac",
     "17958 0 0 0x1.6c16c16c16c17p-11 -0x1.9p+6 -0x1.9p+6 1 0 1 44100 0 0 0         "
     "reference%20libFLAC%201.4.2%2020221022   8018 59 0 16 0x1.6c16c16c16c17p-11 ~ 0 0x0p+0 0x1.ep+5 ~"},
    {"six_channels.flac", "7113589 0 0 0x1.e573ac901e574p-14 -0x1.9p+6 -0x1.9p+6 5684 0 1 48000 0 0 0         "
                          "Lavf59.27.100   23859 5684 0 24 0x1.e573ac901e574p-14 ~ 0 0x0p+0 0x0p+0 ~"},
    {"source.wav", "5292078 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 1411 0 "
                   "16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"speex.spx", "137650 0 0 0x1.6c38a3dd40f8p-12 -0x1.9p+6 -0x1.9p+6 36 0 1 32000 3 0 0         "
                  "Encoded%20with%20Speex%201.2.1   15844 119 0 16 0x1.6c38a3dd40f8p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagfacts_cover.mp3",
     "1832806 3 1 0x1.6c16c16c16c17p-12 -0x1.c1eb86p+2 0x1.99999ap+1 128 0 0 44100 1 0 2003 Cover%20Title    "
     "Cover%20Artist Cover%20Album   LAME3.100   16640 128 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagfacts_tags.flac",
     "654508 7 0 0x1.e573ac901e574p-15 -0x1.c1eb86p+2 -0x1.9p+6 1033 0 1 44100 0 0 1999 Range%20Title        "
     "reference%20libFLAC%201.4.2%2020221022   21964 1033 0 24 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagged.flac",
     "742555 3 2 0x1.e573ac901e574p-15 -0x1.ap+2 -0x1.9p+6 1027 0 1 44100 0 0 2021 Encoder%20Title Rock   "
     "Encoder%20Artist Album%20%C3%A9%C3%A8%20%E6%97%A5%E6%9C%AC Album%20Artist Line%20one%0D%0ALine%20two "
     "reference%20libFLAC%201.4.2%2020221022  Composer%20A 21964 1027 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagged.m4a", "181630 5 2 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 127 0 1 44100 0 0 2019 Encoder%20Title "
                   "Custom%20Genre 120  Encoder%20Artist MP4%20Album MP4%20Album%20Artist Comment%20%C3%A9   "
                   "Writer%20%E6%97%A5 17260 163 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagged.ogg", "202839 3 1 0x1.e573ac901e574p-15 -0x1.ap+2 -0x1.9p+6 108 0 1 44100 0 0 2021 Encoder%20Title Rock   "
                   "Encoder%20Artist Album%20%C3%A9%C3%A8%20%E6%97%A5%E6%9C%AC Album%20Artist "
                   "Line%20one%0D%0ALine%20two Xiph.Org%20libVorbis%20I%2020200704%20%28Reducing%20Environment%29  "
                   "Composer%20A 17346 164 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagged.opus",
     "186243 3 1 0x1.e6153b81de12bp-15 -0x1.ap+2 -0x1.9p+6 87 0 1 48000 0 0 2021 Encoder%20Title Rock   "
     "Encoder%20Artist Album%20%C3%A9%C3%A8%20%E6%97%A5%E6%9C%AC Album%20Artist Line%20one%0D%0ALine%20two "
     "libopus%201.3.1%2C%20libopusenc%200.2.1  Composer%20A 16039 122 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"tagged_alac.m4a", "650260 0 0 0x1.e573ac901e574p-15 -0x1.9p+6 -0x1.9p+6 1037 0 1 44100 0 0 0 ALAC%20Title        "
                        "   21964 1037 0 16 0x1.e573ac901e574p-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"transcode_128.flac",
     "3556646 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 946 0 1 44100 0 0 0         "
     "reference%20libFLAC%201.4.2%2020221022   16640 128 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"transcode_128_to_320.mp3", "1202676 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 320 0 0 44100 1 0 0         "
                                 "LAME3.100   16640 128 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"truncated.mp3", "192428 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 128 0 0 44100 1 0 0         LAME3.100   "
                      "16640 128 0 16 0x1.230f28396f7d2p-13 ~ 0 0x0p+0 0x0p+0 ~"},
    {"video_faststart.mp4", "61653 0 0 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 95 0 1 44100 0 0 0            16083 "
                            "122 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"vorbis.ogg", "595525 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 157 0 1 44100 0 0 0         "
                   "Xiph.Org%20libVorbis%20I%2020200704%20%28Reducing%20Environment%29   20239 157 0 16 "
                   "0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"vorbis_sine.ogg", "42015 0 0 0x1.e573ac901e574p-14 -0x1.9p+6 -0x1.9p+6 30 0 1 44100 0 0 0         "
                        "Xiph.Org%20libVorbis%20I%2020200704%20%28Reducing%20Environment%29   948 32 0 16 "
                        "0x1.e573ac901e574p-14 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wav_16.wav", "5292078 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0            21878 1411 0 "
                   "16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wav_id3_huge.wav", "78 0 0 0x1.8daea1d7f4cf7p-29 -0x1.9p+6 -0x1.9p+6 128 0 0 8000 3 0 0            -2 -1 0 16 "
                         "0x1.8daea1d7f4cf7p-29 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wav_id3_upper.wav", "177528 0 0 0x1.845c8a0ce5129p-17 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0 Kid%20Title    "
                          "Kid%20Artist       21877 1411 0 16 0x1.845c8a0ce5129p-17 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wav_info_bext.wav", "177156 0 0 0x1.845c8a0ce5129p-17 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0 Info%20Title    "
                          "Info%20Artist       21877 1411 0 16 0x1.845c8a0ce5129p-17 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wav_info_odd.wav", "176524 7 0 0x1.845c8a0ce5129p-17 -0x1.9p+6 -0x1.9p+6 1411 0 0 44100 0 0 0 Title1    "
                         "Odd%20Artist       21877 1411 0 16 0x1.845c8a0ce5129p-17 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wavpack.wv", "3858704 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 1028 0 0 44100 0 0 0            21878 1028 0 "
                   "16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wavpack_24_192k.wv", "264378 0 0 0x1.845c8a0ce5129p-18 -0x1.9p+6 -0x1.9p+6 4230 0 0 192000 0 0 0            "
                           "94488 4230 0 24 0x1.845c8a0ce5129p-18 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wavpack_hybrid.wv", "993672 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 264 0 0 44100 0 0 0            21878 "
                          "320 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wavpack_mono.wv", "1846320 0 0 0x1.6c16c16c16c17p-12 -0x1.9p+6 -0x1.9p+6 492 0 0 44100 3 0 0            21878 "
                        "492 0 16 0x1.6c16c16c16c17p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wma.wma", "518944 0 0 0x1.6c13a60ed3118p-12 -0x1.9p+6 -0x1.9p+6 128 0 1 44100 0 0 0         "
                "Windows%20Media%20Audio%20V8   19959 318 0 16 0x1.6b87090f34771p-12 ~ 0 0x0p+0 0x0p+0 ~"},
    {"wma_picture.wma",
     "33093 4 1 0x1.2504cbffbec15p-15 -0x1.9p+6 -0x1.9p+6 64 0 1 44100 0 0 0 WMA%20Title    WMA%20Artist WMA%20Album   "
     "Windows%20Media%20Audio%20V8   20148 64 0 16 0x1.20914b0fa449fp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"write_id3.flac",
     "393777 0 0 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 1027 0 1 44100 0 0 0 ID3%20In%20Front    Behind%20ID3    "
     "reference%20libFLAC%201.4.2%2020221022   21877 1027 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"write_nopad.flac",
     "385447 0 0 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 1027 0 1 44100 0 0 0     No%20Padding    "
     "reference%20libFLAC%201.4.2%2020221022   21877 1027 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"write_padded.flac",
     "389543 0 0 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 1027 0 1 44100 0 0 0     Padded    "
     "reference%20libFLAC%201.4.2%2020221022   21877 1027 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"write_pictures.flac",
     "397697 0 2 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 1027 0 1 44100 0 0 0     Pictures    "
     "reference%20libFLAC%201.4.2%2020221022   21877 1027 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
    {"write_streaminfo.flac", "385360 0 0 0x1.23456789abcdfp-15 -0x1.9p+6 -0x1.9p+6 1027 0 0 44100 0 0 0            "
                              "21877 1027 0 16 0x1.23456789abcdfp-15 ~ 0 0x0p+0 0x0p+0 ~"},
};

// Gives one value of the query's current row as text without blanks, so that storedRows can join
// values with blanks. The index counts from 0 in the result row, where 0 is the file name, and the
// query must stand on a row, after a next() that returned true.
QString valueText(const TSqliteQuery &q, int index, TKind kind)
{
    // Asked before the kind, so a NULL shows as itself in a column of any kind and does not pass
    // for 0 or for an empty text. In the line of aac.aac, md5sum and specfilename are NULL and
    // give "~", while its empty TrackName gives nothing at all.
    if (q.isNull(index))
        return QStringLiteral("~");
    // There is no default label, which lets a compiler that checks enum switches point out a kind
    // added without a case. Such a kind would otherwise leave the switch and be written as text.
    switch (kind) {
    case TKind::Integer: return QString::number(q.asInteger(index));
    case TKind::Real: {
        // Ample for any double: the longest finite form, such as -0x1.fffffffffffffp+1023, has 24
        // characters and the closing zero.
        char text[64];
        // %a without a precision writes the double exactly, so two values match only if they are
        // the same number to the last bit, and no tolerance has to be chosen. The trackGain
        // -0x1.ap+2 of tagged.flac is -(1 + 10/16) * 4 = -6.5, and -0x1.9p+6 is -(1 + 9/16) * 64 =
        // -100.
        std::snprintf(text, sizeof text, "%a", q.asFloat(index));
        return QString::fromLatin1(text);
    }
    // Leaves the switch for the return below it, so the function ends in a return on every path.
    case TKind::Text: break;
    }
    // Encoding the UTF-8 bytes turns a blank inside a text into %20, which keeps the plain blank
    // free as the separator, and a line break into %0D%0A, which keeps a row on one line. An é
    // becomes %C3%A9. The result is pure ASCII, so reading it back as Latin-1 loses nothing.
    // Quotes and backslashes are encoded too, so a value can stand in a C++ string literal as it
    // is.
    return QString::fromLatin1(q.asString(index).toUtf8().toPercentEncoding());
}

// Every row of the catalogue as "name -> its columns joined by blanks".
QHash<QString, QString> storedRows(TdmSqlite &db)
{
    // The SELECT list is built from Columns, the same array that the reading loop below walks, so
    // the two cannot drift apart.
    QStringList names;
    for (const TColumn &c : Columns)
        names << QString::fromLatin1(c.name);
    // The file name comes first, as result column 0, which moves entry i of Columns to result
    // column i + 1. No ORDER BY is needed, since the rows go into a hash and the test sorts the
    // names itself.
    TSqliteQuery q(db.Connection(), QStringLiteral("SELECT filename, ") + names.join(QStringLiteral(", "))
                                        + QStringLiteral(" FROM title"));
    QHash<QString, QString> rows;
    // The query stands before its first row until next() is called, so a catalogue without rows
    // gives an empty hash.
    while (q.next()) {
        QStringList values;
        // The i + 1 below steps over the file name: filesize64, entry 0, is read from result
        // column 1.
        for (int i = 0; i < int(std::size(Columns)); ++i)
            values << valueText(q, i + 1, Columns[i].kind);
        // Dropping the folder makes the key the same on every machine and equal to the name used
        // in the table. Two rows with the same name in different folders would fall together here;
        // the test imports one folder without its subfolders, where a name occurs once.
        rows.insert(QFileInfo(q.asString(0)).fileName(), values.join(QLatin1Char(' ')));
    }
    return rows;
}

// Runs one real import over the folder of fixtures, waits until it is idle, and compares the
// catalogue with the table from both sides: each stored row must equal its recorded line, and the
// number of rows must equal the number of lines. Only the two together show a changed value, a
// fixture without a line and a line without a row.
TEST(ImportedColumnsTable, EveryFixtureGivesTheRecordedRow)
{
    // Declared before the settings and the importer, so it is destroyed after both of them and the
    // importer's jobs have a database for as long as the importer exists.
    qvtest::ScopedDatabase db;
    TSettings settings;
    // The global points at a local object from here on, so it has to be set before the import
    // starts and must not be used once this test has returned.
    Settings = &settings;
    TFileAnalyzer::loadDefaultColors();
    // The fixture is used just to find the folder it lies in; any other would do. path() returns
    // the folder without a closing slash, so one is added, as the other import tests also hand
    // over a folder that ends in a slash.
    const QString fixtures = QFileInfo(qvtest::fixture(QStringLiteral("mp3_128.mp3"))).path() + QLatin1Char('/');
    {
        // The inner block destroys the importer before the catalogue is read, so no importer is at
        // work on the rows while they are compared. Neither callback is needed, because the test
        // asks the importer itself whether it has finished.
        TImporter importer(nullptr, nullptr);
        // The first false turns off recursion, so fixtures in subfolders get no row and need no
        // line in the table. The two empty strings are the include and exclude masks. The call
        // returns while the jobs are still to run.
        importer.import(fixtures, false, false, QString(), QString());
        // Waits up to 300 seconds for the importer to run idle. This is an ASSERT because a
        // time-out has to end the test here: comparing a half-filled catalogue would report
        // mismatches that say nothing about the stored values.
        ASSERT_TRUE(qvtest::spinUntil([&] { return importer.Idle(); }, 300s));
    }
    const QHash<QString, QString> rows = storedRows(db.db());
    // Built as a hash keyed by file name, so that each stored row finds its line whatever the
    // order of the table.
    QHash<QString, QString> recorded;
    for (const Recorded &r : Table)
        recorded.insert(QString::fromLatin1(r.file), QString::fromLatin1(r.columns));

    // A QHash hands out its keys in an order that can change from run to run. Sorted, the
    // mismatches are printed in the order the table itself is kept in, so the printed lines can be
    // carried over from top to bottom.
    QStringList names = rows.keys();
    names.sort();
    for (const QString &name : names) {
        const std::string now = rows.value(name).toStdString();
        // For a name the table lacks, value() gives an empty string, so a new fixture fails here
        // and prints the line to add for it. EXPECT lets the loop go on, and one run shows every
        // line that differs. The message has the form of a table entry, with braces, quotes and
        // closing comma.
        EXPECT_EQ(now, recorded.value(name).toStdString())
            << "now: {\"" << name.toStdString() << "\", \"" << now << "\"},";
    }
    // The loop above walks the stored rows and so cannot notice a line whose file got no row. If
    // aac.aac were not imported, every other comparison could still pass, and only the counts
    // would differ by one. A surplus row cannot hide a missing one, because it has already failed
    // above for want of a line.
    EXPECT_EQ(rows.size(), recorded.size()); // no recorded fixture went missing
    // Cleared while the local settings still exist, so that a later test in the same program does
    // not find a pointer to a destroyed object.
    Settings = nullptr;
}

} // namespace
