#pragma once
// The two DSD containers as carriers of an ID3v2 tag: DSF (the tag at the offset of the
// header's metadata pointer) and DSDIFF (the tag as an "ID3 " chunk of the "FRM8" form),
// with the stream facts of their format chunks.

#include "platform/files/Stream.h"
#include "tags/formats1/ChunkWalker.h"

#include <QString>
#include <cstdint>

enum class TDSFChannelType {
    dsfctUnknown,
    dsfctMono,
    dsfctStereo,
    dsfct3Channels,
    dsfctQuad,
    dsfct4Channels,
    dsfct5Channels,
    dsfct51Channels
};

// DSF header offsets.
constexpr int64_t kDSFHeaderSizeOffset = 4;
constexpr int64_t kDSFTotalSizeOffset = 12;
constexpr int64_t kDSFMetadataPointerOffset = 20;
// DSDIFF: "FRM8", 64-bit size, "DSD ", then the chunks.
constexpr int64_t kDSDIFFSizeOffset = 4;
constexpr int64_t kDSDIFFFirstChunk = kDSDIFFContainerHeaderSize;

class TDSFInfo {
public:
    uint32_t FormatVersion = 0;
    uint32_t FormatID = 0;
    TDSFChannelType ChannelType = TDSFChannelType::dsfctUnknown;
    uint32_t ChannelNumber = 0;
    uint32_t SamplingFrequency = 0;
    uint32_t BitsPerSample = 0;
    uint64_t SampleCount = 0;
    uint32_t BlockSizePerChannel = 0;
    double PlayTime = 0;

    // kbit/s, rounded half to even; 0 when the play time is 0.
    int32_t BitRate() const;
    void Assign(const TDSFInfo &other) { *this = other; }
    void Clear() { *this = TDSFInfo(); }
};

class TDFFInfo {
public:
    TDFFInfo() { ResetData(); }
    QString FormatVersion;
    uint32_t SampleRate = 0;
    uint16_t ChannelNumber = 0;
    QString CompressionName;
    uint64_t SampleCount = 0;
    double PlayTime = 0;
    uint32_t BitRate = 0;
    uint64_t SoundDataLength = 0;
    uint32_t DSTFramesCount = 0;
    uint16_t DSTFramesRate = 0;
    double Ratio = 0;

    void ResetData();
    // True when the stream (after a leading ID3v2 tag, if any) is a DSDIFF "DSD " form.
    bool LoadFromStream(TStream &stream);
    bool LoadFromFile(const QString &fileName);
};

bool IsDSFMarker(TStream &stream);
bool IsDSDIFFMarker(TStream &stream);
// From offset 0, position restored: the sizes in the header do not exceed the stream.
bool CheckDSFStructure(TStream &stream);
bool CheckDSDIFFStructure(TStream &stream);

// Stream at offset 4: the whole size of the ID3v2 tag at the metadata pointer (0 when there
// is no pointer or no tag there), with the position at the pointer. Never raises.
uint64_t FindDSFID3Tag(TStream &stream);
// The "ID3 " chunk's size rounded up to even with the position at its data; 0 when there is
// none, the position then where the walk ended (the end of the form data). Never raises.
uint64_t FindDSDIFFID3Chunk(TStream &stream);

// Fills info and the facts from the "fmt " chunk; false when there is none. Position restored.
struct TContainerFacts;
bool ReadDSFFormat(TStream &stream, TDSFInfo &info, TContainerFacts &facts);
