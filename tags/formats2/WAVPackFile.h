#pragma once
// Stream facts of WavPack files from the first block header (version 4 and later) or from the
// RIFF wrapper of version 3 files. No audio is decoded.

#include "platform/files/Stream.h"

#include <QString>
#include <cstdint>

class TWAVPackfile {
public:
    int64_t FileSize = 0;
    bool Valid = false;
    int32_t FormatTag = 0;
    int32_t Version = 0;
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    int32_t Bits = 0;
    double Bitrate = 0;
    double Duration = 0;
    QString Encoder;
    int32_t TagSize = 0;
    int64_t Samples = 0;
    int64_t BSamples = 0;

    QString ChannelMode() const;
    double Ratio() const;

    // tagSize: bytes of trailing tags, not counted as audio. A file that cannot be opened raises.
    bool LoadFromFile(const QString &fileName, int32_t tagSize);
    bool LoadFromStream(TStream &stream, int32_t tagSize);
    bool _ReadV4(TStream &stream);
    bool _ReadV3(TStream &stream);

private:
    void reset();
};
