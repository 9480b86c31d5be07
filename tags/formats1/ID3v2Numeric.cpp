/*
 * Translates frame payload bytes to numbers and back. Readers fetch a frame through payloadFrame
 * and fall back to a default when it is null, while writers build a complete payload and hand it
 * to setFramePayload. Overloads that take a frame ID resolve it to an index first, with
 * frameIndexOf for reading and frameForWriting for writing. Byte order depends on the value: the
 * play count is big-endian, the colour pair and the sample-cache header are little-endian. Reading
 * or writing a sample cache also changes the frame's compression state.
 */
#include "tags/formats1/ID3v2Numeric.h"

#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

#include <QLocale>

namespace {

// Bytes in front of the SEBR text: skipped when reading, written as zeros.
constexpr int kSEBRPrefixSize = 10;
constexpr uint8_t kSampleCacheVersion = 2;
// Counts only the channel field, not the marker, version or length fields before it.
constexpr uint32_t kSampleCacheHeaderLength = 4;

} // namespace

uint32_t TID3v2Frames::GetPlayCount(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return 0;
    uint32_t value = 0;
    // Accepts a counter of varying width, most significant byte first: 00 00 01 02 gives 258.
    // Unsigned arithmetic wraps, so a payload longer than four bytes yields its last four.
    for (const char c : frame->Payload())
        value = value * 256 + uint8_t(c);
    return value;
}

uint32_t TID3v2Frames::GetPlayCount(const QString &frameID) const
{
    return GetPlayCount(frameIndexOf(frameID));
}

bool TID3v2Frames::SetPlayCount(int frameIndex, uint32_t playCount)
{
    return setFramePayload(frameIndex, U32BEBytes(playCount));
}

bool TID3v2Frames::SetPlayCount(const QString &frameID, uint32_t playCount)
{
    return SetPlayCount(frameForWriting(frameID), playCount);
}

bool TID3v2Frames::SetTLEN(int frameIndex, int32_t tlen)
{
    // The leading zero byte is the Latin-1 text encoding mark; the number follows as decimal
    // digits without a terminator.
    return setFramePayload(frameIndex, QByteArray(1, '\0') + QByteArray::number(tlen));
}

bool TID3v2Frames::SetTLEN(const QString &frameID, int32_t tlen)
{
    return SetTLEN(frameForWriting(frameID), tlen);
}

bool TID3v2Frames::GetAlbumColors(int frameIndex, uint32_t &titleColor, uint32_t &textColor) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return false;
    // Cutting to eight bytes keeps the padding length from going negative, and the padding makes
    // both four-byte reads stay in range. A payload of 01 02 03 04 05 gives titleColor 0x04030201
    // and textColor 5. Both outputs stay untouched when there is no frame.
    QByteArray p = frame->Payload().left(8);
    p.append(QByteArray(8 - p.size(), '\0'));
    titleColor = GetU32LE(p.constData());
    textColor = GetU32LE(p.constData() + 4);
    return true;
}

bool TID3v2Frames::GetAlbumColors(const QString &frameID, uint32_t &titleColor, uint32_t &textColor) const
{
    return GetAlbumColors(frameIndexOf(frameID), titleColor, textColor);
}

bool TID3v2Frames::SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor)
{
    return setFramePayload(frameIndex, U32LEBytes(titleColor) + U32LEBytes(textColor));
}

bool TID3v2Frames::SetAlbumColors(const QString &frameID, uint32_t titleColor, uint32_t textColor)
{
    return SetAlbumColors(frameForWriting(frameID), titleColor, textColor);
}

QString TID3v2Frames::GetSEBRString(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString text;
    for (const char c : frame->Payload().mid(kSEBRPrefixSize))
        if (c != '\0')
            text += QChar(uint8_t(c));
    return text;
}

double TID3v2Frames::GetSEBR(int frameIndex) const
{
    const QString text = GetSEBRString(frameIndex);
    // Only text marked with a leading tilde counts as a number: "~192" gives 192, while "192"
    // gives 0. SetSEBR writes its string as given, so the caller must supply the tilde.
    if (!text.startsWith(u'~'))
        return 0;
    bool ok = false;
    const double value = QLocale().toDouble(text.mid(1), &ok);
    return ok ? value : 0;
}

double TID3v2Frames::GetSEBR(const QString &frameID) const
{
    return GetSEBR(frameIndexOf(frameID));
}

bool TID3v2Frames::SetSEBR(int frameIndex, const QString &bitRateStr)
{
    return setFramePayload(frameIndex, QByteArray(kSEBRPrefixSize, '\0') + LowByteChars(bitRateStr));
}

bool TID3v2Frames::SetSEBR(const QString &frameID, const QString &bitRateStr)
{
    return SetSEBR(frameForWriting(frameID), bitRateStr);
}

// Returns -1 for a null frame or an encoding byte other than 0 and 1, but 0 when the text is
// present and does not parse as an integer.
int64_t TID3v2Frames::GetSEFC(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return -1;
    const QByteArray &p = frame->Payload();
    QString text;
    if (p[0] == 0) {
        for (qsizetype i = 1; i < p.size(); ++i)
            text += QChar(uint8_t(p[i]));
    } else if (p[0] == 1) {
        // Joins byte pairs low byte first, so 35 00 becomes the digit 5; an odd last byte is
        // ignored.
        for (qsizetype i = 1; i + 1 < p.size(); i += 2)
            text += QChar(char16_t(uint8_t(p[i]) | uint8_t(p[i + 1]) << 8));
    } else {
        return -1;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

bool TID3v2Frames::SetSEFC(int frameIndex, int64_t sefc)
{
    return setFramePayload(frameIndex, QByteArray(1, '\0') + QByteArray::number(qint64(sefc)));
}

QByteArray TID3v2Frames::GetSampleCache(int frameIndex, bool forceDecompression, uint8_t &version, int32_t &channels)
{
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    version = 1;
    channels = 2;
    // The frame itself is changed here, which is why this getter is not const. Unsynchronisation
    // has to come off first, because it altered the compressed bytes that DeCompress reads.
    if (frame->Unsynchronised)
        frame->RemoveUnsynchronisation();
    if (forceDecompression || frame->Compressed)
        frame->DeCompress();
    const QByteArray &p = frame->Payload();
    // Data without the marker is returned whole, with the defaults of version 1 and two channels
    // set above.
    if (p.size() < 4 || GetU32LE(p.constData()) != kSampleCacheMarker)
        return p;
    // Takes version (1 byte), header length (4) and channels (4) in one piece, zero-filled so that
    // a truncated header can still be read at fixed offsets.
    QByteArray head = p.mid(4, 9);
    head.append(QByteArray(9 - head.size(), '\0'));
    version = uint8_t(head[0]);
    const uint32_t headerLength = GetU32LE(head.constData() + 1);
    qsizetype start = 9;
    if (version == kSampleCacheVersion && headerLength >= kSampleCacheHeaderLength) {
        channels = int32_t(GetU32LE(head.constData() + 5));
        // Data starts after the nine fixed bytes plus the declared header length, 13 for a length
        // of 4. Capping the length at the payload size keeps a huge value from distorting the
        // offset; the check below then returns an empty array.
        start = 9 + qsizetype(std::min<uint32_t>(headerLength, uint32_t(p.size())));
    }
    return start < p.size() ? p.mid(start) : QByteArray();
}

bool TID3v2Frames::SetSampleCache(int frameIndex, const QByteArray &sesc, int32_t channels)
{
    QByteArray payload = U32LEBytes(kSampleCacheMarker);
    payload.append(char(kSampleCacheVersion));
    payload += U32LEBytes(kSampleCacheHeaderLength) + U32LEBytes(uint32_t(channels)) + sesc;
    if (!setFramePayload(frameIndex, payload))
        return false;
    // Compression works on the stored payload, so it must follow setFramePayload, whose success
    // also means the index is usable here.
    Frame(frameIndex)->Compress();
    return true;
}

double TID3v2Tag::GetFramePlayTime() const
{
    if (FSourceFileType != TSourceFileType::sftMPEG || MPEGInfo.SampleRate == 0)
        return 0;
    const double seconds = double(SamplesPerMPEGFrame(MPEGInfo.Version, MPEGInfo.Layer)) / MPEGInfo.SampleRate;
    // Falls back to 0.026 seconds when the samples per frame come out as zero. For comparison,
    // 1152 samples at 44100 Hz give about 0.0261.
    return seconds == 0 ? 0.026 : seconds;
}
