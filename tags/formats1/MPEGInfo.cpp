/*
 * Decodes the 32-bit MPEG audio frame header by bit position and reads what encoders add to the
 * first frame. Small helpers each take one property out of the header word; GetMPEGFrameSize,
 * which accepts or rejects a header, and DecodeMPEGHeader, which takes the bits as they come, are
 * both built on them. FindMPEGAudio calls the former on a candidate and again where that frame
 * ends. ReadMPEGVBRHeader needs the version and channel mode that DecodeMPEGHeader put into info,
 * with the stream at the same frame. Two more functions look for APEv2 and ID3v2 tags.
 */
#include "tags/formats1/MPEGInfo.h"

#include "tags/formats1/APEv2Footer.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Helpers.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit rates in kbit/s by bit-rate index (ISO/IEC 11172-3, 13818-3); index 0 is the free format.
constexpr uint16_t kBitRatesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // layer III
};
// Serves MPEG-2 and MPEG-2.5 alike. Index 15 holds 0 in both tables, which GetMPEGFrameSize takes
// as a sign of an invalid header.
constexpr uint16_t kBitRatesV2[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// The column is header bits 11-10. The reserved value 3 gives 0, which frameSizeOf must catch
// before it divides.
constexpr uint32_t kSampleRates[3][4] = {
    {44100, 48000, 32000, 0}, // MPEG-1
    {22050, 24000, 16000, 0}, // MPEG-2
    {11025, 12000, 8000, 0},  // MPEG-2.5
};
// Bounds the frame search whatever length a caller sets.
constexpr int kMaxMPEGSearchLength = 1 << 20;

// Restores the stream position on scope exit, whatever happens.
class PositionKeeper {
public:
    explicit PositionKeeper(TStream &s) : s_(s), pos_(s.Position()) {}
    // An exception leaving a destructor would end the program, so a failing SetPosition is
    // swallowed here.
    ~PositionKeeper()
    {
        try {
            s_.SetPosition(pos_);
        } catch (...) {
        }
    }
    int64_t start() const { return pos_; }

private:
    TStream &s_;
    int64_t pos_;
};

// Header bits 20-19 select the version, and value 1 is reserved. In the header 0xFFFB9064 they are
// 3, so MPEG-1.
TMPEGVersion versionOf(uint32_t h)
{
    static constexpr TMPEGVersion v[4] = {TMPEGVersion::tmpegv25, TMPEGVersion::tmpegvUnknown, TMPEGVersion::tmpegv2,
                                          TMPEGVersion::tmpegv1};
    return v[(h >> 19) & 3];
}

// Header bits 18-17 count downwards: 3 is layer I, 1 is layer III and 0 is reserved. 0xFFFB9064
// has 1 here.
TMPEGLayer layerOf(uint32_t h)
{
    static constexpr TMPEGLayer l[4] = {TMPEGLayer::tmpeglUnknown, TMPEGLayer::tmpegl3, TMPEGLayer::tmpegl2,
                                        TMPEGLayer::tmpegl1};
    return l[(h >> 17) & 3];
}

// The bit rate in kbit/s from header bits 15-12, or 0 for an invalid header. Version and layer are
// tested first, so that a reserved value does not pass as free format when the index is 0. In
// 0xFFFB9064 the index is 9, which is 128 kbit/s for MPEG-1 layer III.
uint32_t bitRateOf(uint32_t h, TMPEGVersion v, TMPEGLayer l)
{
    if (v == TMPEGVersion::tmpegvUnknown || l == TMPEGLayer::tmpeglUnknown)
        return 0;
    const int index = (h >> 12) & 15;
    if (index == 0)
        return kMPEGFreeFormatBitRate;
    const int li = l == TMPEGLayer::tmpegl1 ? 0 : l == TMPEGLayer::tmpegl2 ? 1 : 2;
    return v == TMPEGVersion::tmpegv1 ? kBitRatesV1[li][index] : kBitRatesV2[li][index];
}

uint32_t sampleRateOf(uint32_t h, TMPEGVersion v)
{
    if (v == TMPEGVersion::tmpegvUnknown)
        return 0;
    const int vi = v == TMPEGVersion::tmpegv1 ? 0 : v == TMPEGVersion::tmpegv2 ? 1 : 2;
    return kSampleRates[vi][(h >> 10) & 3];
}

int32_t frameSizeOf(TMPEGVersion v, uint32_t bitRate, uint32_t sampleRate, bool padding)
{
    if (sampleRate == 0)
        return 0;
    // A frame of 1152 samples takes 1152 / 8 * 1000 = 144000 times the kbit/s over the sample rate
    // in bytes; 576 samples give 72000. At 128 kbit/s and 44100 Hz that is 417 bytes, or 418 with
    // padding. The product needs 64 bits: the free-format value 65535 times 144000 exceeds 32.
    const uint64_t factor = v == TMPEGVersion::tmpegv1 ? 144000 : 72000;
    return int32_t(uint64_t(bitRate) * factor / sampleRate + (padding ? 1 : 0));
}

// Multi-byte fields that are kept as the bytes lie in the file.
template <typename T>
T readAsLaid(TStream &stream)
{
    // No byte swapping takes place: on a little-endian machine the file bytes 12 34 become 0x3412.
    // T must be trivially copyable for the memcpy.
    T v{};
    uint8_t b[sizeof(T)];
    ReadZeroFilled(stream, b, sizeof(T));
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// On a match the stream stands just behind the marker, where the callers go on reading. A marker
// cut off by the end of the stream is filled with zeros and so does not match.
bool markerAt(TStream &stream, int64_t pos, const char *marker)
{
    char b[4];
    stream.SetPosition(pos);
    ReadZeroFilled(stream, b, 4);
    return std::memcmp(b, marker, 4) == 0;
}

// Bytes of layer III side information between the 4-byte frame header and the Xing or Info marker.
int sideInfoLength(const TMPEGHeader &info)
{
    if (info.Version == TMPEGVersion::tmpegvUnknown || info.ChannelMode == TMPEGChannelMode::tmpegcmUnknown)
        return 0;
    const bool mono = info.ChannelMode == TMPEGChannelMode::tmpegcmMono;
    if (info.Version == TMPEGVersion::tmpegv1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Each of the four flag bits tells whether its field is present, and an absent field takes no
// room, so the tests must stay in this order. With flags 3, the frame count and byte count are
// read and the encoder string follows at once.
void readXingBody(TMPEGHeader &info, TStream &stream)
{
    const uint32_t flags = ReadBigEndianZeroFilled(stream, 4);
    if (flags & 1)
        info.FrameCount = ReadBigEndianZeroFilled(stream, 4);
    if (flags & 2)
        info.Bytes = ReadBigEndianZeroFilled(stream, 4);
    // The 100-byte seek table is stepped over, not kept.
    if (flags & 4)
        stream.Seek(100, TSeekOrigin::soCurrent);
    if (flags & 8)
        info.Quality = ReadBigEndianZeroFilled(stream, 4);
    // From here the layout is fixed and is read whatever the flags say. Past the end of the stream
    // the numbers become 0, and the string still has 9 characters, NULs included.
    char version[9];
    ReadZeroFilled(stream, version, 9);
    info.EncoderShortVersionString = QString::fromLatin1(version, 9);
    const uint8_t revision = ReadByteZeroFilled(stream);
    info.InfoTagRevision = revision >> 4;
    info.VBRMethod = revision & 15;
    info.LowpassFilterValue = ReadByteZeroFilled(stream) * 100;
    info.PeakSignalSmplitude = readAsLaid<float>(stream);
    info.RadioReplayGain = readAsLaid<uint16_t>(stream);
    info.AudiophileReplayGain = readAsLaid<uint16_t>(stream);
    const uint8_t encoding = ReadByteZeroFilled(stream);
    info.EncodingFlags = encoding >> 4;
    info.ATHType = encoding & 15;
    info.ABROrMinimalBitrate = ReadByteZeroFilled(stream);
    uint8_t delay[3];
    ReadZeroFilled(stream, delay, 3);
    // Two 12-bit numbers share three bytes. The bytes 24 05 1C (hex) give a delay of 36 * 16 + 0 =
    // 576 and a padding of 5 * 256 + 28 = 1308.
    info.EncoderDelay = delay[0] * 16 + (delay[1] >> 4);
    info.EncoderPadding = (delay[1] & 15) * 256 + delay[2];
    info.Misc = ReadByteZeroFilled(stream);
    info.MP3Gain = ReadByteZeroFilled(stream);
    info.PresetAndSurroundInfo = readAsLaid<uint16_t>(stream);
    info.MusicLength = readAsLaid<uint32_t>(stream);
    info.MusicCRC = readAsLaid<uint16_t>(stream);
    info.CRC16OfInfoTag = readAsLaid<uint16_t>(stream);
}

} // namespace

int SamplesPerMPEGFrame(TMPEGVersion version, TMPEGLayer layer)
{
    if (version == TMPEGVersion::tmpegvUnknown)
        return 0;
    switch (layer) {
    case TMPEGLayer::tmpegl1: return 384;
    case TMPEGLayer::tmpegl2: return 1152;
    case TMPEGLayer::tmpegl3: return version == TMPEGVersion::tmpegv1 ? 1152 : 576;
    default: return 0;
    }
}

// A read error counts as no frame. The keeper lives inside the try block, so the position is put
// back before the handler runs.
int32_t GetMPEGFrameSize(TStream &stream)
{
    try {
        PositionKeeper keep(stream);
        const uint32_t h = ReadBigEndianZeroFilled(stream, 4);
        if ((h >> 24) != 0xFF)
            return 0;
        // The second byte holds the rest of the sync bits, version, layer and CRC bit. Layer I
        // (0xFE, 0xFF) is not in the list, so such a frame gives 0 here although DecodeMPEGHeader
        // can describe it.
        switch ((h >> 16) & 0xFF) {
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xF2:
        case 0xF3:
        case 0xE3:
        case 0xF9: break;
        default: return 0;
        }
        const TMPEGVersion v = versionOf(h);
        const TMPEGLayer l = layerOf(h);
        const uint32_t bitRate = bitRateOf(h, v, l);
        const uint32_t sampleRate = sampleRateOf(h, v);
        if (v == TMPEGVersion::tmpegvUnknown || l == TMPEGLayer::tmpeglUnknown || bitRate == 0 || sampleRate == 0)
            return 0;
        return frameSizeOf(v, bitRate, sampleRate, (h >> 9) & 1);
    } catch (const std::exception &) {
        return 0;
    }
}

// If the stream raises, the fields not yet reached keep their defaults. A caller that must know
// whether this is a frame at all has to ask GetMPEGFrameSize.
TMPEGHeader DecodeMPEGHeader(TStream &stream)
{
    TMPEGHeader info;
    try {
        PositionKeeper keep(stream);
        info.Position = keep.start();
        const uint32_t h = ReadBigEndianZeroFilled(stream, 4);
        info.Header = h;
        info.Version = versionOf(h);
        info.Layer = layerOf(h);
        // The bit is inverted: 0 means that a checksum follows the header.
        info.CRC = ((h >> 16) & 1) == 0;
        info.BitRate = bitRateOf(h, info.Version, info.Layer);
        info.SampleRate = sampleRateOf(h, info.Version);
        info.Padding = (h >> 9) & 1;
        info._Private = (h >> 8) & 1;
        static constexpr TMPEGChannelMode modes[4] = {
            TMPEGChannelMode::tmpegcmStereo, TMPEGChannelMode::tmpegcmJointStereo, TMPEGChannelMode::tmpegcmDualChannel,
            TMPEGChannelMode::tmpegcmMono};
        info.ChannelMode = modes[(h >> 6) & 3];
        static constexpr TMPEGModeExtension extensions[4] = {
            TMPEGModeExtension::tmpegmeNone, TMPEGModeExtension::tmpegmeIntensity, TMPEGModeExtension::tmpegmeMS,
            TMPEGModeExtension::tmpegmeIntensityMS};
        // These two bits have a meaning in joint stereo alone, so other modes report none whatever
        // the bits hold.
        info.ModeExtension = info.ChannelMode == TMPEGChannelMode::tmpegcmJointStereo ? extensions[(h >> 4) & 3]
                                                                                      : TMPEGModeExtension::tmpegmeNone;
        info.Copyrighted = (h >> 3) & 1;
        info.Original = (h >> 2) & 1;
        static constexpr TMPEGEmphasis emphasis[4] = {TMPEGEmphasis::tmpegeNo, TMPEGEmphasis::tmpege5015,
                                                      TMPEGEmphasis::tmpegeUnknown, TMPEGEmphasis::tmpegeCCITJ17};
        info.Emphasis = emphasis[h & 3];
        info.FrameSize = frameSizeOf(info.Version, info.BitRate, info.SampleRate, info.Padding);
    } catch (const std::exception &) {
    }
    return info;
}

bool ReadMPEGVBRHeader(TMPEGHeader &info, TStream &stream)
{
    // Cleared first, because a Xing header may leave out any of its counts and the old values
    // would otherwise remain.
    info.VBR = false;
    info.FrameCount = 0;
    info.Quality = 0;
    info.Bytes = 0;
    try {
        PositionKeeper keep(stream);
        const int64_t frame = keep.start();
        // For MPEG-1 stereo this is 4 + 32 = 36 bytes into the frame, for MPEG-1 mono 4 + 17 = 21.
        const int64_t xingAt = frame + 4 + sideInfoLength(info);
        if (markerAt(stream, xingAt, "Xing")) {
            info.HasXing = true;
            info.VBR = true;
            readXingBody(info, stream);
            return true;
        }
        // Same layout as Xing, but it marks a constant bit rate, so VBR stays false.
        if (markerAt(stream, xingAt, "Info")) {
            info.HasInfo = true;
            readXingBody(info, stream);
            return true;
        }
        // VBRI lies at a fixed offset of 36, independent of version and channel mode.
        if (markerAt(stream, frame + 36, "VBRI")) {
            info.HasVBRI = true;
            info.VBR = true;
            // Skips the version and delay fields. The byte count comes before the frame count
            // here, the reverse of Xing.
            stream.Seek(4, TSeekOrigin::soCurrent);
            info.Quality = ReadBigEndianZeroFilled(stream, 2);
            info.Bytes = ReadBigEndianZeroFilled(stream, 4);
            info.FrameCount = ReadBigEndianZeroFilled(stream, 4);
            return true;
        }
    } catch (const std::exception &) {
    }
    return false;
}

uint32_t GetAPEv2TagSize(TStream &stream)
{
    try {
        PositionKeeper keep(stream);
        const int64_t size = stream.GetSize();
        // An ID3v1 tag sits at the very end, so the APEv2 footer is expected right before it.
        const int64_t footer = size - (EndsWithID3v1Tag(stream) ? kID3v1TagSize : 0) - kAPEv2FooterSize;
        if (footer < 0)
            return 0;
        stream.SetPosition(footer);
        uint8_t b[kAPEv2FooterSize];
        if (stream.Read(b, kAPEv2FooterSize) != kAPEv2FooterSize
            || std::memcmp(b, kAPEv2Magic.data(), size_t(kAPEv2Magic.size())) != 0)
            return 0;
        // The size follows the 8-byte magic and a 4-byte version, and is little-endian.
        return GetU32LE(b + 12);
    } catch (const std::exception &) {
        return 0;
    }
}

// No PositionKeeper here, since the position is the result: a hit at index 10 of a block read from
// offset 100 leaves the stream at 110, a miss puts it back to 100.
bool SearchID3v2Marker(TStream &stream, int64_t length)
{
    try {
        const int64_t start = stream.Position();
        const QByteArray block = stream.ReadBytes(std::min(length, stream.Remaining()));
        const qsizetype at = block.indexOf(kID3v2Marker);
        stream.SetPosition(at >= 0 ? start + at : start);
        return at >= 0;
    } catch (const std::exception &) {
        return false;
    }
}

int64_t FindMPEGAudio(TStream &stream, int32_t searchLength)
{
    try {
        PositionKeeper keep(stream);
        const int64_t start = keep.start();
        // Adding 1 in 64 bits keeps the largest searchLength from overflowing; a negative one
        // counts as 0 and still tests one position.
        const int64_t want = std::min<int64_t>(int64_t(std::max(searchLength, 0)) + 1, kMaxMPEGSearchLength);
        // The frame candidates are found in one read of the window; bytes past the end of
        // the stream are none.
        const QByteArray window = stream.ReadBytes(want);
        for (qsizetype i = window.indexOf(char(0xFF)); i >= 0; i = window.indexOf(char(0xFF), i + 1)) {
            stream.SetPosition(start + i);
            const int32_t size = GetMPEGFrameSize(stream);
            if (size <= 0)
                continue;
            // A chance 0xFF in other data may look like a header, so a second one must stand
            // exactly where the frame ends: a 417-byte frame at 1000 needs one at 1417. A lone
            // last frame is therefore not found. The result is an offset in the stream, not
            // relative to the start of the search.
            stream.SetPosition(start + i + size);
            if (GetMPEGFrameSize(stream) > 0)
                return start + i;
        }
    } catch (const std::exception &) {
    }
    return -1;
}
