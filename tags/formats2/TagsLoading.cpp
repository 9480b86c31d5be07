#include "tags/formats2/TagsLoading.h"

#include "tags/formats1/ReadMemoryStream.h"
#include "tags/formats2/AudioFileType.h"

#include <QFileInfo>
#include <algorithm>
#include <initializer_list>

namespace {

// One format reader: whatever it raises is swallowed, and the next reader runs.
template <typename Reader>
void guarded(Reader &&reader)
{
    try {
        reader();
    } catch (...) {
    }
}

// A format reader in its own guard: true when the tag is there but could not be read, that is
// when the reader raised or gave one of its codes for a damaged tag.
template <typename Reader>
bool readUnreadable(Reader &&reader, std::initializer_list<int> damageCodes)
{
    try {
        const int code = reader();
        return std::find(damageCodes.begin(), damageCodes.end(), code) != damageCodes.end();
    } catch (...) {
        return true;
    }
}

// The same on a stream, which is first set to its start; a failing seek skips the reader.
template <typename Reader>
void guardedFromStart(TStream &stream, Reader &&reader)
{
    guarded([&] {
        stream.SetPosition(0);
        reader();
    });
}

// Attaches the reader only when it accepted the file; its exceptions reach the caller.
template <typename Reader, typename Load>
void attach(std::unique_ptr<Reader> &slot, Load &&load)
{
    auto reader = std::make_unique<Reader>();
    load(*reader);
    if (reader->Valid)
        slot = std::move(reader);
}

} // namespace

int TTags::LoadFromFile(const QString &fileName)
{
    Clear();
    Loaded = false;
    if (!QFileInfo::exists(fileName))
        return TAGS_LOAD_NOT_FOUND;

    TTagTypes unreadable = 0;
    const auto read = [&](TTagType type, std::initializer_list<int> damageCodes, auto &&reader) {
        if (readUnreadable(reader, damageCodes))
            unreadable |= TagTypeBit(type);
    };
    read(TTagType::ttAPEv2, {kAPEv2ResultCorrupt, kAPEv2ResultBadVersion, kAPEv2ResultShortFooter},
         [&] { return APEv2Tag.LoadFromFile(fileName); });
    read(TTagType::ttFlac, {FLAC_RESULT_EXCEPTION}, [&] { return FlacTag.LoadFromFile(fileName, true); });
    read(TTagType::ttID3v1, {}, [&] { return ID3v1Tag.LoadFromFile(fileName); });
    ID3v2Tag.ParseAudioAttributes = ParseAudioAttributes;
    ID3v2Tag.ParseCoverArts = ParseCoverArts;
    read(TTagType::ttID3v2, {ID3v2Result::WrongVersion}, [&] {
        const int code = ID3v2Tag.LoadFromFile(fileName, true);
        ID3v2Tag.RemoveUnsynchronisationOnAllFrames();
        ID3v2Tag.DeCompressAllFrames();
        return code;
    });
    MP4Tag.ParseCoverArts = ParseCoverArts;
    read(TTagType::ttMP4, {MP4_RESULT_CORRUPTED}, [&] { return MP4Tag.LoadFromFile(fileName); });
    read(TTagType::ttOpusVorbis, {OGG_RESULT_BROKEN_COMMENTS},
         [&] { return OggVorbisAndOpusTag.LoadFromFile(fileName); });
    read(TTagType::ttWAV, {kWAVResultBadStructure}, [&] { return WAVTag.LoadFromFile(fileName); });
    // The ASF reader only for content that nothing else recognises.
    if (!ID3v2Tag.Loaded && !WAVTag.Loaded && DetectAudioFileType(fileName) == AudioFileType::Unknown)
        read(TTagType::ttWMA, {}, [&] { return WMATag.LoadFromFile(fileName); });

    const QString extension = UpperCaseExtension(fileName);
    const auto id3v2Size = int32_t(ID3v2Tag.Size);
    const auto restTags = int32_t(APEv2Tag.Size + (ID3v1Tag.Loaded ? kID3v1TagSize : 0));
    if (ParseWavPackAudioAttributes && extension == u".WV")
        attach(SourceAudioAttributes.WAVPackAttributes,
               [&](TWAVPackfile &r) { r.LoadFromFile(fileName, int32_t(APEv2Tag.Size)); });
    if (ParseMusePackAudioAttributes && extension == u".MPC")
        attach(SourceAudioAttributes.MusePackAttributes,
               [&](TMPEGplus &r) { r.LoadFromFile(fileName, id3v2Size, restTags); });
    if (ParseMonkeyAudioAttributes && extension == u".APE")
        attach(SourceAudioAttributes.MonkeyAttributes,
               [&](TMonkey &r) { r.LoadFromFile(fileName, id3v2Size, restTags); });

    FileName = fileName;
    UnreadableTagTypes = unreadable;
    Loaded = APEv2Tag.Loaded || FlacTag.Loaded || ID3v1Tag.Loaded || ID3v2Tag.Loaded || MP4Tag.Loaded()
             || OggVorbisAndOpusTag.Loaded || WMATag.Loaded || WAVTag.Loaded;
    LoadTags();
    return TAGS_LOAD_OK;
}

int TTags::LoadFromStream(TStream &stream, bool buffered)
{
    Clear();
    Loaded = false;
    if (stream.Size() == 0)
        return TAGS_LOAD_NOT_FOUND;

    guardedFromStart(stream, [&] { APEv2Tag.LoadFromStream(stream); });
    guardedFromStart(stream, [&] { FlacTag.LoadFromStream(stream, buffered); });
    guardedFromStart(stream, [&] { ID3v1Tag.LoadFromStream(stream); });
    guardedFromStart(stream, [&] {
        ID3v2Tag.LoadFromStream(stream, buffered);
        ID3v2Tag.RemoveUnsynchronisationOnAllFrames();
        ID3v2Tag.DeCompressAllFrames();
    });
    guardedFromStart(stream, [&] { MP4Tag.LoadFromStream(stream, buffered); });
    guardedFromStart(stream, [&] { OggVorbisAndOpusTag.LoadFromStream(stream); });
    guardedFromStart(stream, [&] { WAVTag.LoadFromStream(stream); });

    // A stream has no name: every reader whose switch is set looks at it.
    const auto id3v2Size = int32_t(ID3v2Tag.Size);
    const auto restTags = int32_t(APEv2Tag.Size + (ID3v1Tag.Loaded ? kID3v1TagSize : 0));
    if (ParseWavPackAudioAttributes)
        attach(SourceAudioAttributes.WAVPackAttributes, [&](TWAVPackfile &r) {
            stream.SetPosition(0);
            r.LoadFromStream(stream, int32_t(APEv2Tag.Size));
        });
    if (ParseMusePackAudioAttributes)
        attach(SourceAudioAttributes.MusePackAttributes, [&](TMPEGplus &r) {
            stream.SetPosition(0);
            r.LoadFromStream(stream, id3v2Size, restTags);
        });
    if (ParseMonkeyAudioAttributes)
        attach(SourceAudioAttributes.MonkeyAttributes, [&](TMonkey &r) {
            stream.SetPosition(0);
            r.LoadFromStream(stream, id3v2Size, restTags);
        });

    FileName.clear();
    Loaded = APEv2Tag.Loaded || FlacTag.Loaded || ID3v1Tag.Loaded || ID3v2Tag.Loaded || MP4Tag.Loaded()
             || OggVorbisAndOpusTag.Loaded || WAVTag.Loaded;
    LoadTags();
    return TAGS_LOAD_OK;
}

int TTags::LoadFromMemory(const void *address, int64_t size)
{
    if (!address || size < 1)
        return TAGS_LOAD_NO_MEMORY;
    TReadMemoryStream stream(address, size);
    return LoadFromStream(stream, true);
}

void TTags::LoadTags()
{
    // The last entry first: the format at index 0 is merged last and its fields win.
    for (int n = kTagPriorityCount - 1; n >= 0; --n) {
        switch (TagLoadPriority[size_t(n)]) {
        case TTagType::ttID3v1:
            if (ID3v1Tag.Loaded && !OnlyParseCoverArts)
                LoadID3v1Tags();
            break;
        case TTagType::ttWAV:
            if (WAVTag.Loaded && !OnlyParseCoverArts)
                LoadWAVTags();
            break;
        case TTagType::ttAPEv2:
            if (APEv2Tag.Loaded)
                LoadAPEv2Tags();
            break;
        case TTagType::ttOpusVorbis:
            if (OggVorbisAndOpusTag.Loaded)
                LoadOggVorbisAndOpusTags();
            break;
        case TTagType::ttWMA:
            if (WMATag.Loaded)
                LoadWMATags();
            break;
        case TTagType::ttMP4:
            if (MP4Tag.Loaded())
                LoadMP4Tags();
            break;
        case TTagType::ttID3v2:
            if (ID3v2Tag.Loaded)
                LoadID3v2Tags();
            break;
        case TTagType::ttFlac:
            if (FlacTag.Loaded)
                LoadFlacTags();
            break;
        default: break;
        }
    }
}
