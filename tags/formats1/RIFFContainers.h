#pragma once
// RIFF WAVE, RF64 and AIFF/AIFC as carriers of an ID3v2 chunk: recognising and checking the
// container, the stream facts of its "fmt "/"ds64"/"data" or "COMM"/"SSND" chunks, and where
// the ID3v2 chunk ("id3 "/"ID32", AIFF "ID3 ") lies.

#include "platform/files/Stream.h"

#include <QString>
#include <array>
#include <cstdint>

// The "fmt " chunk as it lies in the file; the extension fields are kept only for
// FormatTag 0xFFFE (extensible) and are zero otherwise.
struct TWaveFmt {
    uint32_t fmtSize = 0;
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t cbSize = 0;
    uint16_t ValidBitsPerSample = 0;
    uint32_t ChannelMask = 0;
    std::array<uint8_t, 16> SubFormat{};
};

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Size field plus the 40 bytes of the extensible layout.
constexpr int kWaveFmtRecordSize = 44;

struct TAIFFInformation {
    uint16_t Channels = 0;
    uint32_t SampleFrames = 0;
    uint16_t SampleSize = 0;
    double SampleRate = 0;
    QString CompressionID; // AIFC only
    QString Compression;   // AIFC only
};

// Play time (seconds), sample count and bit rate (kbit/s) the readers derive.
struct TContainerFacts {
    double PlayTime = 0;
    int64_t SampleCount = 0;
    int32_t BitRate = 0;
};

class EContainerError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EContainerError"); }
};

// Read 4 bytes at the position and compare; a short read gives false.
bool IsRIFFMarker(TStream &stream);
bool IsRF64Marker(TStream &stream);
bool IsFORMMarker(TStream &stream);

// From offset 0, position restored: every chunk of the list ends within the stream (RF64: a
// 0xFFFFFFFF "data" chunk by ds64's dataSize). Damage gives false, never an exception.
bool CheckRIFFStructure(TStream &stream);
bool CheckRF64Structure(TStream &stream);

// The same from the stream's position (a RIFF after a leading ID3v2 tag); position restored.
bool CheckRIFFChunks(TStream &stream);
bool CheckRF64Chunks(TStream &stream);

// The "fmt " chunk from its data at the stream position. The extension fields are kept for
// the extensible format (with extensionNeedsFullSize only when the chunk holds exactly 40
// bytes); bytes beyond the chunk's size are never taken.
TWaveFmt ReadFmtChunk(TStream &stream, uint32_t sizeField, bool extensionNeedsFullSize);

// The ID3v2 chunk's size rounded up to even with the position at its data, or 0 when there
// is none. The stream stands just after the 4-byte container marker. Never raises.
uint64_t FindRIFFID3Chunk(TStream &stream);
uint64_t FindRF64ID3Chunk(TStream &stream);
uint64_t FindAIFFID3Chunk(TStream &stream);

// Stream facts from offset 0 (position restored). A wave with BlockAlign 0 raises
// EContainerError: the sample count cannot be computed.
TWaveFmt ReadWaveFmt(TStream &stream, TContainerFacts &facts);
TAIFFInformation ReadAIFFInformation(TStream &stream, TContainerFacts &facts);

// Truncated toward zero, saturated; NaN gives 0 (a conversion out of range is undefined).
int32_t ClampToInt32(double value);
// Sample count / rate; 0 when the rate is 0.
double PlayTimeOf(uint64_t sampleCount, double rate);
