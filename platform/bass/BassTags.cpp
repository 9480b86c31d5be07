/*
 * Answers tag queries on an open stream in two ways. TAGS_Read looks a format code up in fieldKeys
 * and returns the first metadata value that is not empty, while BASS_ChannelGetTags hands over a
 * whole block of tags. For the two ID3 types that block is read from the file itself, opened again
 * by name; for the other types it is rebuilt from the stream's metadata entries, provided the
 * container matches the type asked for.
 */
#include "platform/bass/BassTags.h"

#include "platform/files/CodePages.h"
#include "platform/files/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qvbass {

namespace {

struct FieldKeys {
    const char *format;
    // FFmpeg's names for the field, tried in order: the demuxers map most tag formats onto the
    // first one, while APEv2 and a few others keep the tag's own item name.
    std::initializer_list<const char *> keys;
};

const FieldKeys fieldKeys[] = {
    {"%ARTI", {"artist"}},
    {"%ALBM", {"album"}},
    {"%TITL", {"title"}},
    {"%TRCK", {"track", "tracknumber"}},
    {"%YEAR", {"date", "year"}},
    {"%COMP", {"composer"}},
    {"%AART", {"album_artist", "albumartist", "album artist"}},
    {"%CMNT", {"comment", "description"}},
    {"%GNRE", {"genre"}},
};

// FFmpeg's names for the RIFF INFO items its WAVE reader converts; other INFO ids stay as they are.
const std::pair<const char *, const char *> infoIds[] = {
    {"artist", "IART"}, {"comment", "ICMT"},  {"copyright", "ICOP"}, {"date", "ICRD"},
    {"genre", "IGNR"},  {"language", "ILNG"}, {"title", "INAM"},     {"album", "IPRD"},
    {"track", "ITRK"},  {"encoder", "ISFT"},  {"timecode", "ISMP"},  {"encoded_by", "ITCH"},
};

// Turns FFmpeg's name back into the INFO id, ignoring case: "title" gives INAM. A key of four
// capitals or digits passes through as an id already; anything else gives an empty result, which
// makes the caller drop the entry.
QByteArray infoIdOf(const QByteArray &key)
{
    for (const auto &[name, id] : infoIds)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    const bool looksLikeId = key.size() == 4 && std::all_of(key.begin(), key.end(), [](char c) {
                                 return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                             });
    return looksLikeId ? key : QByteArray();
}

// Which list type FFmpeg's container carries its tags as.
std::optional<uint32_t> listTypeOf(const QByteArray &container)
{
    if (container == "ogg" || container == "flac")
        return BASS_TAG_OGG;
    if (container == "ape" || container == "mpc" || container == "mpc8" || container == "wv")
        return BASS_TAG_APE;
    // FFmpeg names this demuxer by a comma-separated list, so only its start is compared.
    if (container.startsWith("mov,mp4"))
        return BASS_TAG_MP4;
    if (container == "asf")
        return BASS_TAG_WMA;
    if (container == "wav")
        return BASS_TAG_RIFF_INFO;
    return std::nullopt;
}

std::optional<QByteArray> id3Block(const QString &fileName, uint32_t tagType)
{
    QFile file(fileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        return std::nullopt;
    constexpr int ID3v1Size = 128;
    constexpr int ID3v2HeaderSize = 10;
    if (tagType == BASS_TAG_ID3) {
        // The size check comes first because a shorter file would give a negative offset: 100
        // bytes would seek to -28.
        if (file.size() < ID3v1Size || !file.seek(file.size() - ID3v1Size))
            return std::nullopt;
        const QByteArray block = file.read(ID3v1Size);
        return block.size() == ID3v1Size && block.startsWith("TAG") ? std::optional(block) : std::nullopt;
    }
    const QByteArray header = file.read(ID3v2HeaderSize);
    if (header.size() < ID3v2HeaderSize || !header.startsWith("ID3"))
        return std::nullopt;
    // Four bytes of seven bits each, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257. The ten
    // header bytes are not counted in it, so that block is 267 bytes long.
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (uint8_t(header[i]) & 0x80)
            return std::nullopt; // no synchsafe size: no tag
        size = size << 7 | uint8_t(header[i]);
    }
    const QByteArray body = file.read(size);
    // A tag cut off by the end of the file is refused whole.
    if (body.size() != size)
        return std::nullopt;
    return header + body;
}

} // namespace

std::optional<QByteArray> BASS_ChannelGetTags(const BassStream &stream, uint32_t tagType)
{
    if (tagType == BASS_TAG_ID3 || tagType == BASS_TAG_ID3V2)
        return id3Block(stream.fileName(), tagType);
    // An empty optional equals no value, so an unlisted container ends here whatever type was
    // asked for.
    if (listTypeOf(stream.containerName()) != tagType)
        return std::nullopt;
    QByteArray list;
    for (const auto &[key, value] : stream.metadataEntries()) {
        if (tagType == BASS_TAG_RIFF_INFO) {
            const QByteArray id = infoIdOf(key);
            if (!id.isEmpty())
                list += id + '=' + StringToWindows1252(QString::fromUtf8(value)) + '\0';
        } else {
            list += key + '=' + value + '\0';
        }
    }
    // Checked before the terminator is added, so that the caller gets nothing rather than a lone
    // zero byte.
    if (list.isEmpty())
        return std::nullopt;
    return list + '\0';
}

QByteArray TAGS_Read(const BassStream &stream, const char *format)
{
    for (const FieldKeys &field : fieldKeys) {
        if (std::strcmp(field.format, format) != 0)
            continue;
        // An empty value counts as missing: "%TRCK" goes on to "tracknumber" when "track" is
        // empty.
        for (const char *key : field.keys) {
            QByteArray value = stream.metadata(key);
            if (!value.isEmpty())
                return value;
        }
        return {};
    }
    return {};
}

} // namespace qvbass
