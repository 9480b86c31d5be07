#pragma once
// The tag add-on of the audio layer: the common text fields of an open stream by the add-on's
// format codes, read from FFmpeg's metadata of the file.

#include "platform/bass/BassStream.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace qvbass {

// "%ARTI", "%ALBM", "%TITL", "%TRCK", "%YEAR", "%COMP", "%AART", "%CMNT" or "%GNRE": the field's
// text as UTF-8; empty when the file has none or the code is none of these.
QByteArray TAGS_Read(const BassStream &stream, const char *format);

// The channel tag types answered from FFmpeg's metadata (the numbering of BASS_ChannelGetTags).
constexpr uint32_t BASS_TAG_ID3 = 0;
constexpr uint32_t BASS_TAG_ID3V2 = 1;
constexpr uint32_t BASS_TAG_OGG = 2;
constexpr uint32_t BASS_TAG_APE = 6;
constexpr uint32_t BASS_TAG_MP4 = 7;
constexpr uint32_t BASS_TAG_WMA = 8;
constexpr uint32_t BASS_TAG_RIFF_INFO = 0x100;

// The stream's tags of one type as the audio library hands them over, or nothing when the file
// has none of that type: the ID3v1 block (128 bytes) and the ID3v2 block as they lie in the
// file; for Ogg/FLAC comments, APEv2, MP4 and WMA (by the container FFmpeg found) and RIFF
// INFO, zero-terminated "name=value" strings ended by an empty one, UTF-8 (RIFF INFO: the
// INFO ids as names, in the Windows-1252 code page).
std::optional<QByteArray> BASS_ChannelGetTags(const BassStream &stream, uint32_t tagType);

} // namespace qvbass
