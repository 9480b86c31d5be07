#pragma once
// The stream facts of the file a tag front loaded last, asked of whichever of its format
// objects knows them; the front's process-wide defaults; picture-format sniffing and the
// ID3v2 picture-type names.

#include "platform/files/Stream.h"
#include "tags/formats2/Monkey.h"
#include "tags/formats2/Musepack.h"
#include "tags/formats2/TagTypes.h"
#include "tags/formats2/WAVPackFile.h"

#include <QString>
#include <cstdint>
#include <memory>

class TFlacTag;
class TID3v2Tag;
class TMP4Tag;
class TOpusTag;
class TWAVTag;
class TWMATag;

// Copied into every new TTags; nothing changes them while the program runs.
struct TTagsDefaults {
    TTagPriority TagLoadPriority{TTagType::ttFlac,  TTagType::ttOpusVorbis, TTagType::ttMP4,
                                 TTagType::ttWAV,   TTagType::ttID3v2,      TTagType::ttAPEv2,
                                 TTagType::ttID3v1, TTagType::ttWMA,        TTagType::ttNone};
    bool UpperCaseFieldNamesToWrite = true;
    uint32_t PaddingSizeToWrite = 4096;
    bool ParseOggPlayTime = true;
    bool MP4KeepPadding = true;
    bool ParseWavPackAudioAttributes = true;
    bool ParseMusePackAudioAttributes = true;
    bool ParseMonkeyAudioAttributes = true;
    bool ParseAudioAttributes = true;
    bool ParseCoverArts = true;
    bool ID3v2WriteUTF8Text = false;
    bool PreserveFileDateTime = false;
};
inline constexpr TTagsDefaults kTagsDefaults{};

// The format objects of a tag front that know stream facts, and the front's order of asking them.
struct TAudioFactSources {
    const TTagPriority &order;
    TFlacTag &flac;
    TID3v2Tag &id3v2;
    TOpusTag &ogg;
    TWAVTag &wav;
    TMP4Tag &mp4;
    TWMATag &wma;
};

class TSourceAudioAttributes {
public:
    explicit TSourceAudioAttributes(const TAudioFactSources &sources) : Sources(sources) {}
    TSourceAudioAttributes(const TSourceAudioAttributes &) = delete;
    TSourceAudioAttributes &operator=(const TSourceAudioAttributes &) = delete;

    // Attached by the loader only when the reader accepted the file.
    std::unique_ptr<TWAVPackfile> WAVPackAttributes;
    std::unique_ptr<TMPEGplus> MusePackAttributes;
    std::unique_ptr<TMonkey> MonkeyAttributes;
    TAudioFactSources Sources;

    void FreeReaders();

    // Computed on every read from what the sources hold; -1 / 0 when nothing knows the value.
    double PlayTime() const;
    int32_t BitRate() const;
    uint16_t BitsPerSample() const;
    uint16_t Channels() const;
    int64_t SampleCount() const;
    uint32_t SamplesPerSec() const;
};

// From the first bytes; the stream is set back to its start. Never raises.
TTagPictureFormat PictureStreamType(TStream *stream);
TTagPictureFormat PicturePointerType(const void *data, int64_t size);
// The type (0 to 20) whose standard description equals the text ignoring ASCII case; else 0.
int StringToID3v2PictureType(const QString &text);
