#pragma once
// MPEG audio frame headers and the Xing/Info, LAME and VBRI headers of the first frame.
// Every function reads through ReadZeroFilled (bytes past the end read as zero), never
// raises, and restores the stream position.

#include "platform/files/Stream.h"

#include <QString>
#include <cstdint>

enum class TMPEGVersion { tmpegvUnknown, tmpegv1, tmpegv2, tmpegv25 };
enum class TMPEGLayer { tmpeglUnknown, tmpegl1, tmpegl2, tmpegl3 };
enum class TMPEGChannelMode { tmpegcmUnknown, tmpegcmMono, tmpegcmDualChannel, tmpegcmJointStereo, tmpegcmStereo };
enum class TMPEGModeExtension { tmpegmeUnknown, tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS };
enum class TMPEGEmphasis { tmpegeUnknown, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

constexpr uint32_t kMPEGFreeFormatBitRate = 65535;

struct TMPEGHeader {
    int64_t Position = 0;
    uint32_t Header = 0;
    int32_t FrameSize = 0;
    TMPEGVersion Version = TMPEGVersion::tmpegvUnknown;
    TMPEGLayer Layer = TMPEGLayer::tmpeglUnknown;
    bool CRC = false;
    uint32_t BitRate = 0;
    uint32_t SampleRate = 0;
    bool Padding = false;
    bool _Private = false;
    TMPEGChannelMode ChannelMode = TMPEGChannelMode::tmpegcmUnknown;
    TMPEGModeExtension ModeExtension = TMPEGModeExtension::tmpegmeUnknown;
    bool Copyrighted = false;
    bool Original = false;
    TMPEGEmphasis Emphasis = TMPEGEmphasis::tmpegeUnknown;
    bool VBR = false;
    int64_t FrameCount = 0;
    uint32_t Quality = 0;
    int64_t Bytes = 0;
    bool HasInfo = false;
    bool HasXing = false;
    bool HasVBRI = false;
    QString EncoderShortVersionString;
    uint8_t InfoTagRevision = 0;
    uint8_t VBRMethod = 0;
    int32_t LowpassFilterValue = 0;
    float PeakSignalSmplitude = 0;
    uint16_t RadioReplayGain = 0;
    uint16_t AudiophileReplayGain = 0;
    uint8_t EncodingFlags = 0;
    uint8_t ATHType = 0;
    uint8_t ABROrMinimalBitrate = 0;
    int32_t EncoderDelay = 0;
    int32_t EncoderPadding = 0;
    uint8_t Misc = 0;
    uint8_t MP3Gain = 0;
    uint16_t PresetAndSurroundInfo = 0;
    uint32_t MusicLength = 0;
    uint16_t MusicCRC = 0;
    uint16_t CRC16OfInfoTag = 0;
};

// Length of the frame whose header is at the position, or 0 when it is no acceptable
// MPEG-1 Layer II/III or MPEG-2/2.5 Layer III header.
int32_t GetMPEGFrameSize(TStream &stream);
// The header at the position, decoded without validation.
TMPEGHeader DecodeMPEGHeader(TStream &stream);
// Fills the VBR fields of info from the frame at the position; true when a Xing, Info or
// VBRI header was found.
bool ReadMPEGVBRHeader(TMPEGHeader &info, TStream &stream);
// Size field of an APEv2 footer at the end of the stream (before an ID3v1 tag), or 0.
uint32_t GetAPEv2TagSize(TStream &stream);
// Places the stream on "ID3" when it occurs within the next length bytes.
bool SearchID3v2Marker(TStream &stream, int64_t length);
// Scans up to searchLength + 1 positions from the position for a frame whose size leads to a
// second acceptable frame header; gives its offset or -1. The position is restored.
int64_t FindMPEGAudio(TStream &stream, int32_t searchLength);
// Samples per frame of the version and layer, 0 when unknown.
int SamplesPerMPEGFrame(TMPEGVersion version, TMPEGLayer layer);
