#pragma once
// Stream facts of MP4 files read from the atom tree: where the media data lies, the play time
// of the movie header, the largest video frame and the codec, channels, sample size and sample
// rate of the audio track. Nothing here raises: a missing or damaged structure gives zeros.

#include "platform/files/Stream.h"

#include <cstdint>

enum class TMP4AudioFormat : int32_t { mp4afUnknown, mp4afAAC, mp4afALAC, mpfafAC3 };

struct TMP4MediaAttributes {
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    uint16_t AudioChannelCount = 0;
    int32_t AudioResolution = 0;
    uint32_t AudioSampleRate = 0;
    TMP4AudioFormat AudioFormat = TMP4AudioFormat::mp4afUnknown;
};

// Position and size of the first top-level "mdat"; -1 and 0 without one. Position kept.
void FindMdatAtom(TStream &stream, int64_t &position, int64_t &size);
// Seconds from "mvhd"; 0 when unknown. Position kept.
double ReadMP4Playtime(TStream &stream);
// From the position right after "ftyp". The caller restores the position.
TMP4MediaAttributes ReadMP4MediaAttributes(TStream &stream);
