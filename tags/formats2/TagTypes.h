#pragma once
// The kinds the tag front speaks of: its tag formats, picture formats and load priority.

#include <array>
#include <cstdint>

enum class TTagType : int32_t {
    ttNone,
    ttAutomatic,
    ttAPEv2,
    ttFlac,
    ttID3v1,
    ttID3v2,
    ttMP4,
    ttOpusVorbis,
    ttWAV,
    ttWMA,
    ttMP4Xtra,
    ttLyrics2
};
// A set of tag types, bit n standing for the type of ordinal n.
using TTagTypes = uint16_t;
constexpr TTagTypes TagTypeBit(TTagType type)
{
    return TTagTypes(1u << unsigned(type));
}

enum class TTagPictureFormat : int32_t { tpfUnknown, tpfJPEG, tpfPNG, tpfBMP, tpfGIF, tpfTIFF };

enum class TExtTagType : int32_t { ettUnknown, ettTXXX, ettWXXX };

// Index 0 is merged last, so its fields win.
constexpr int kTagPriorityCount = 9;
using TTagPriority = std::array<TTagType, kTagPriorityCount>;
