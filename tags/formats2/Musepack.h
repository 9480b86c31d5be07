#pragma once
// Stream facts of Musepack files from the stream header: version 8 ("MPCK") and the older
// versions 4 to 7.1. No audio is decoded.

#include "platform/files/Stream.h"

#include <QString>
#include <cstdint>

class TMPEGplus {
public:
    bool Valid = false;
    uint8_t ChannelModeID = 0;
    int64_t FileSize = 0;
    int32_t FrameCount = 0;
    int32_t SampleRate = 0;
    uint16_t HeaderBitRate = 0;
    uint8_t StreamVersion = 0;
    uint8_t ProfileID = 0;
    int32_t TagsSize = 0;
    QString Encoder;
    int64_t SampleCount = 0;
    uint8_t ChannelCount = 0;
    bool SV8 = false;

    double Duration() const;
    uint16_t BitRate() const;
    QString ChannelMode() const;
    QString Profile() const;
    QString StreamStreamVersionString() const;
    bool Corrupted() const;
    double Ratio() const;

    // True when a header could be read; Valid tells whether it was accepted. A file that cannot
    // be opened raises.
    bool LoadFromFile(const QString &fileName, int32_t id3v2Size, int32_t restTagsSize);
    bool LoadFromStream(TStream &stream, int32_t id3v2Size, int32_t restTagsSize);

private:
    void reset();
    bool readSV8(TStream &stream);
    bool readOld(TStream &stream);
};
