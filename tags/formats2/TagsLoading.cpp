#include "tags/formats2/TagsLoading.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats1/ReadMemoryStream.h"
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/CachedReadStream.h"

#include <QFileInfo>
#include <algorithm>
#include <initializer_list>
#include <optional>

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

// The audio library's tag types (its BASS_TAG_ numbering) and, for the lists of "name=value"
// strings, the name their nameless lines take.
constexpr uint32_t kChannelID3v1 = 0;
constexpr uint32_t kChannelID3v2 = 1;
constexpr uint32_t kChannelRIFFInfo = 0x100;
constexpr uint32_t kChannelRIFFBext = 0x101;
constexpr uint32_t kChannelRIFFCart = 0x102;
constexpr uint32_t kChannelDSDIFFArtist = 0x13000;
constexpr uint32_t kChannelDSDIFFTitle = 0x13001;
constexpr uint32_t kChannelDSDIFFComment = 0x13100;
constexpr std::pair<uint32_t, const char *> kChannelLists[] = {
    {2, "OGG TAG"}, {3, "HTTP TAG"},     {4, "ICY TAG"}, {5, "META TAG"},          {6, "APE TAG"},
    {7, "MP4 TAG"}, {10, "LYRICS3 TAG"}, {13, "MF TAG"}, {0x103, "RIFF DISP TAG"}, {0x10000, "MOD MUSIC NAME"},
    {8, "WMA TAG"},
};
// The DSDIFF comment record: 16-bit year, then month, day, hour and minutes, two 16-bit
// fields, the text's 32-bit byte count, the text.
constexpr int kDSDIFFCommentCount = 10;
constexpr int kDSDIFFCommentText = 14;

// The bytes from `from` up to the first zero byte (or the end).
QByteArray zeroTerminated(const QByteArray &block, qsizetype from = 0)
{
    if (from >= block.size())
        return {};
    const qsizetype zero = block.indexOf('\0', from);
    return block.mid(from, zero < 0 ? -1 : zero - from);
}

// Zero-terminated strings up to the first empty one.
QStringList zeroTerminatedStrings(const QByteArray &block, QString (*decode)(const QByteArray &))
{
    QStringList lines;
    for (qsizetype at = 0; at < block.size();) {
        const QByteArray line = zeroTerminated(block, at);
        if (line.isEmpty())
            break;
        lines << decode(line);
        at += line.size() + 1;
    }
    return lines;
}

QString fromUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

uint32_t le(const QByteArray &block, int at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uint8_t(block[at + i]);
    return value;
}

// A fixed block and the zero-terminated text behind it, as the broadcast-extension and cart
// parts hold them.
void takeFixedAndText(const QByteArray &block, QByteArray &fixed, QByteArray &text)
{
    fixed = block.left(fixed.size()).leftJustified(fixed.size(), '\0');
    text = zeroTerminated(block, fixed.size());
}

// The file opened for reading behind one block cache; no stream when it cannot be opened.
class TCachedFile {
public:
    explicit TCachedFile(const QString &fileName) : file_(OpenForReading(fileName))
    {
        if (file_)
            cached_.emplace(*file_);
    }
    TCachedReadStream *Stream() { return cached_ ? &*cached_ : nullptr; }

private:
    std::unique_ptr<TFileStream> file_;
    std::optional<TCachedReadStream> cached_;
};

constexpr TTagTypes kEveryFormat = TTagTypes(~0u);

} // namespace

TTagTypes TTags::readFormats(TCachedReadStream *cached, const QString &fileName, TTagTypes formats)
{
    TTagTypes unreadable = 0;
    const auto readByName = [&](TTagType type, std::initializer_list<int> damageCodes, auto &&reader) {
        if ((formats & TagTypeBit(type)) && readUnreadable(reader, damageCodes))
            unreadable |= TagTypeBit(type);
    };
    const auto read = [&](TTagType type, std::initializer_list<int> damageCodes, auto &&reader) {
        if (cached)
            readByName(type, damageCodes, [&] {
                cached->SetPosition(0);
                return reader(*cached);
            });
    };
    read(TTagType::ttAPEv2, {kAPEv2ResultCorrupt, kAPEv2ResultBadVersion, kAPEv2ResultShortFooter},
         [&](TStream &s) { return APEv2Tag.LoadFromOpenFile(s, fileName); });
    FlacTag.ParseCoverArts = ParseCoverArts;
    read(TTagType::ttFlac, {FLAC_RESULT_EXCEPTION}, [&](TStream &s) { return FlacTag.LoadFromOpenFile(s, true); });
    read(TTagType::ttID3v1, {}, [&](TStream &s) { return ID3v1Tag.LoadFromOpenFile(s, fileName); });
    ID3v2Tag.ParseAudioAttributes = ParseAudioAttributes;
    ID3v2Tag.ParseCoverArts = ParseCoverArts;
    read(TTagType::ttID3v2, {ID3v2Result::WrongVersion}, [&](TStream &s) {
        const int code = ID3v2Tag.LoadFromOpenFile(s, fileName, true);
        ID3v2Tag.RemoveUnsynchronisationOnAllFrames();
        ID3v2Tag.DeCompressAllFrames();
        return code;
    });
    MP4Tag.ParseCoverArts = ParseCoverArts;
    read(TTagType::ttMP4, {MP4_RESULT_CORRUPTED}, [&](TStream &s) { return MP4Tag.LoadFromStream(s, true); });
    read(TTagType::ttOpusVorbis, {OGG_RESULT_BROKEN_COMMENTS},
         [&](TStream &s) { return OggVorbisAndOpusTag.LoadFromOpenFile(s, fileName); });
    read(TTagType::ttWAV, {kWAVResultBadStructure}, [&](TStream &s) { return WAVTag.LoadFromOpenFile(s, fileName); });
    // The ASF reader only for content that nothing else recognises (a file that cannot be
    // opened counts as such, and is tried by name so that its error is the reader's own). The
    // Ogg reader above has read the file from its start, so the detection takes its format.
    if (!ID3v2Tag.Loaded && !WAVTag.Loaded) {
        if (!cached)
            readByName(TTagType::ttWMA, {}, [&] { return WMATag.LoadFromFile(fileName); });
        else if (DetectAudioFileTypeFromStream(*cached, OggVorbisAndOpusTag) == AudioFileType::Unknown)
            read(TTagType::ttWMA, {}, [&](TStream &s) { return WMATag.LoadFromOpenFile(s); });
    }
    return unreadable;
}

TTagTypes TTags::readFormatsOfFile(const QString &fileName, TTagTypes formats)
{
    TCachedFile opened(fileName);
    return readFormats(opened.Stream(), fileName, formats);
}

int TTags::LoadFromFile(const QString &fileName)
{
    Clear();
    Loaded = false;
    if (!QFileInfo::exists(fileName))
        return TAGS_LOAD_NOT_FOUND;

    // The file is opened once and every reader looks at it through one block cache. A file
    // that cannot be opened (no regular file, no permission) is one that no reader can open:
    // each would report its own "cannot open", none of which counts as a damaged tag.
    TCachedFile opened(fileName);
    TCachedReadStream *const cached = opened.Stream();
    const TTagTypes unreadable = readFormats(cached, fileName, kEveryFormat);

    const QString extension = UpperCaseExtension(fileName);
    const auto id3v2Size = int32_t(ID3v2Tag.Size);
    const auto restTags = int32_t(APEv2Tag.Size + (ID3v1Tag.Loaded ? kID3v1TagSize : 0));
    // The header readers look at the open file; when it could not be opened they try by name,
    // so that their errors reach the caller.
    const auto loadHeader = [&](auto &reader, auto... sizes) {
        if (!cached)
            return reader.LoadFromFile(fileName, sizes...);
        cached->SetPosition(0);
        return reader.LoadFromStream(*cached, sizes...);
    };
    if (ParseWavPackAudioAttributes && extension == u".WV")
        attach(SourceAudioAttributes.WAVPackAttributes,
               [&](TWAVPackfile &r) { loadHeader(r, int32_t(APEv2Tag.Size)); });
    if (ParseMusePackAudioAttributes && extension == u".MPC")
        attach(SourceAudioAttributes.MusePackAttributes, [&](TMPEGplus &r) { loadHeader(r, id3v2Size, restTags); });
    if (ParseMonkeyAudioAttributes && extension == u".APE")
        attach(SourceAudioAttributes.MonkeyAttributes, [&](TMonkey &r) { loadHeader(r, id3v2Size, restTags); });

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

int TTags::LoadFromBASS(const TChannelTags &channelTags)
{
    Clear();
    Loaded = false;
    WAVTag.BEXT.Loaded = WAVTag.CART.Loaded = false;
    if (!channelTags)
        return TAGS_LOAD_NO_AUDIO_LIBRARY;
    if (const auto block = channelTags(kChannelID3v1); block && block->size() >= kID3v1TagSize)
        ID3v1Tag.LoadFromMemory(block->constData());
    if (const auto block = channelTags(kChannelID3v2))
        ID3v2Tag.LoadFromMemory(block->constData(), block->size());
    for (const auto &[type, name] : kChannelLists)
        if (const auto block = channelTags(type))
            LoadNullTerminatedStrings(QString::fromLatin1(name), zeroTerminatedStrings(*block, fromUtf8));
    if (const auto block = channelTags(kChannelRIFFInfo))
        LoadNullTerminatedWAVRIFFINFOStrings(zeroTerminatedStrings(*block, Windows1252ToString));
    if (const auto block = channelTags(kChannelRIFFBext)) {
        takeFixedAndText(*block, WAVTag.BEXT.BEXTChunk, WAVTag.BEXT.CodingHistoryBytes);
        WAVTag.BEXT.Loaded = true;
    }
    if (const auto block = channelTags(kChannelRIFFCart)) {
        takeFixedAndText(*block, WAVTag.CART.CARTChunk, WAVTag.CART.TagTextBytes);
        WAVTag.CART.Loaded = true;
    }
    if (const auto block = channelTags(kChannelDSDIFFComment); block && block->size() >= kDSDIFFCommentText) {
        const QString date = QStringLiteral("%1-%2-%3 %4:%5")
                                 .arg(le(*block, 0, 2))
                                 .arg(le(*block, 2, 1))
                                 .arg(le(*block, 3, 1))
                                 .arg(le(*block, 4, 1))
                                 .arg(le(*block, 5, 1));
        const QByteArray text = block->mid(kDSDIFFCommentText, qsizetype(le(*block, kDSDIFFCommentCount, 4)));
        LoadNullTerminatedStrings(
            QStringLiteral("DSD IFF TAG"),
            {QStringLiteral("RECORDINGDATE=") + date, QStringLiteral("COMMENT=") + Windows1252ToString(text)});
    }
    for (const auto &[type, name] :
         {std::pair(kChannelDSDIFFArtist, "ARTIST="), std::pair(kChannelDSDIFFTitle, "TITLE=")})
        if (const auto block = channelTags(type))
            LoadNullTerminatedStrings(QStringLiteral("DSD IFF TAG"),
                                      {QString::fromLatin1(name) + Windows1252ToString(zeroTerminated(*block))});
    LoadTags();
    return TAGS_LOAD_OK;
}

int TTags::PictureCountOfFormats() const
{
    const auto countOf = [this](TTagType type) {
        switch (type) {
        case TTagType::ttAPEv2: return APEv2Tag.Loaded ? APEv2Tag.CoverArtCount() : 0;
        case TTagType::ttOpusVorbis: return OggVorbisAndOpusTag.Loaded ? OggVorbisAndOpusTag.CoverArtCount() : 0;
        case TTagType::ttWMA: return WMATag.Loaded ? WMATag.CoverArtCount() : 0;
        case TTagType::ttMP4: return MP4Tag.Loaded() ? MP4Tag.CoverArtCount() : 0;
        case TTagType::ttID3v2: return ID3v2Tag.Loaded ? ID3v2Tag.FrameTypeCount(QStringLiteral("APIC")) : 0;
        case TTagType::ttFlac: return FlacTag.Loaded ? FlacTag.PictureCount() : 0;
        default: return 0;
        }
    };
    // As the merge runs: a format that holds pictures replaces those gathered before it.
    int count = 0;
    for (int n = kTagPriorityCount - 1; n >= 0; --n)
        if (const int own = countOf(TagLoadPriority[size_t(n)]); own > 0)
            count = own;
    return count;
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
