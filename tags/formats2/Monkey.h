#pragma once
// Stream facts of Monkey's Audio files from the descriptor and header (version 3.98 and later)
// or the older single header. No audio is decoded; nothing raises.

#include "platform/files/Stream.h"

#include <QString>
#include <cstdint>

class TMonkey {
public:
    bool Valid = false;
    int32_t Version = 0;
    QString VersionStr;
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    int32_t Bits = 0;
    int64_t TotalSamples = 0;
    double Bitrate = 0;
    double Duration = 0;
    int32_t CompressionMode = 0;
    QString CompressionModeStr;
    int32_t FormatFlags = 0;
    int64_t FileSize = 0;

    double Ratio() const;

    bool LoadFromFile(const QString &fileName, int32_t id3v2Size, int32_t restTagsSize);
    bool LoadFromStream(TStream &stream, int32_t id3v2Size, int32_t restTagsSize);

private:
    bool read(TStream &stream, int32_t id3v2Size, int32_t restTagsSize);
};
