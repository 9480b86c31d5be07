#pragma once
// The audio bytes of a file as a save must keep them, found without the tag code: behind the
// leading ID3v2 tags and before the trailing APEv2, Lyrics3 and ID3v1 tags, the data chunk of
// a RIFF, RF64, AIFF, DSF or DSDIFF container, the media data of an MP4, the data object of
// an ASF file, the bodies of the Ogg pages that carry audio, the frames behind a FLAC file's
// metadata, or else all bytes. A tag size that runs past the end is no tag: what it claims
// stays audio, so a save that takes it for a tag and drops the rest is seen. Where the layout
// cannot be walked there are no audio bytes to compare.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <algorithm>
#include <cstdint>

namespace fuzz {

namespace audio_bytes {

inline uint64_t littleEndian(const QByteArray &b, qsizetype at, int count)
{
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

inline uint64_t bigEndian(const QByteArray &b, qsizetype at, int count)
{
    uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

inline bool has(const QByteArray &b, qsizetype at, QByteArrayView marker)
{
    return at >= 0 && at + marker.size() <= b.size() && QByteArrayView(b).sliced(at, marker.size()) == marker;
}

// The bytes from `from`, `count` long, cut at the end of the file.
inline QByteArray within(const QByteArray &b, uint64_t from, uint64_t count)
{
    if (from >= uint64_t(b.size()))
        return {};
    return b.mid(qsizetype(from), qsizetype(std::min<uint64_t>(count, uint64_t(b.size()) - from)));
}

// Where the audio starts behind the ID3v2 tags that fit in the file.
inline qsizetype afterLeadingID3v2(const QByteArray &b)
{
    qsizetype at = 0;
    while (has(b, at, "ID3") && at + 10 <= b.size()) {
        // Sizes with a top bit set count as the readers count them, without it; a footer counts
        // where the flag says there is one in a version 4 tag (version 3 defines no footer: its
        // flag there is no part of the tag's size, and 10 bytes more could run past the end).
        uint64_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = size << 7 | (uint8_t(b[at + i]) & 0x7F);
        size += 10 + (uint8_t(b[at + 3]) == 4 && (uint8_t(b[at + 5]) & 0x10) ? 10 : 0);
        if (at + qsizetype(size) > b.size())
            return at;
        at += qsizetype(size);
    }
    return at;
}

// Where the audio ends before the APEv2, Lyrics3 v2 and ID3v1 tags at the end, in any order.
inline qsizetype beforeTrailingTags(const QByteArray &b, qsizetype start)
{
    qsizetype end = b.size();
    for (;;) {
        if (has(b, end - 32, "APETAGEX")) {
            const uint64_t size = littleEndian(b, end - 32 + 12, 4);
            // A header counts where the flag says there is one and it is there: writers leave
            // the flag set over a tag that has none, and the tag then starts at its first item.
            const bool headed = (littleEndian(b, end - 32 + 20, 4) & 0x80000000u) && size + 32 <= uint64_t(end - start)
                                && has(b, end - qsizetype(size) - 32, "APETAGEX");
            const uint64_t whole = size + (headed ? 32 : 0);
            end -= (whole >= 32 && whole <= uint64_t(end - start)) ? qsizetype(whole) : 32;
        } else if (has(b, end - 128, "TAG")) {
            end -= 128;
        } else if (has(b, end - 9, "LYRICS200") && end - 15 >= start) {
            const QByteArray digits = b.mid(end - 15, 6);
            bool number = false;
            const qsizetype size = digits.toLongLong(&number);
            end -= (number && size + 15 <= end - start && has(b, end - 15 - size, "LYRICSBEGIN")) ? size + 15 : 15;
        } else {
            return std::max(end, start);
        }
    }
}

// The payload of the first chunk named `audio` in a chunk list from `at`: ids of 4 bytes,
// sizes of `sizeBytes` bytes in the given byte order; sizes are padded to even when `even`
// and count the chunk header when `sizeHasHeader`. With `emptyRunsToTheEnd` an audio chunk
// that states no bytes holds all bytes behind its header, as FFmpeg plays a WAVE "data" chunk
// of size 0. Each step passes at least a header, and the walk ends with the data.
inline QByteArray chunkPayload(const QByteArray &b, qsizetype at, QByteArrayView audio, int sizeBytes, bool little,
                               bool even, bool sizeHasHeader, bool emptyRunsToTheEnd = false)
{
    const qsizetype header = 4 + sizeBytes;
    while (at + header <= b.size()) {
        const uint64_t size = little ? littleEndian(b, at + 4, sizeBytes) : bigEndian(b, at + 4, sizeBytes);
        if (sizeHasHeader && size < uint64_t(header))
            return {};
        const uint64_t payload = sizeHasHeader ? size - header : size;
        const uint64_t left = uint64_t(b.size() - at - header);
        if (has(b, at, audio))
            return within(b, uint64_t(at + header), payload == 0 && emptyRunsToTheEnd ? left : payload);
        if (payload >= left)
            return {};
        at += header + qsizetype(payload) + (even ? qsizetype(payload & 1) : 0);
    }
    return {};
}

inline QByteArray mp4MediaData(const QByteArray &b)
{
    QByteArray all;
    qsizetype at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = bigEndian(b, at, 4);
        qsizetype header = 8;
        if (size == 1 && at + 16 <= b.size()) {
            size = bigEndian(b, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(b.size() - at);
        }
        if (size < uint64_t(header))
            break;
        if (has(b, at + 4, "mdat"))
            all += within(b, uint64_t(at + header), size - header);
        if (size > uint64_t(b.size() - at))
            break;
        at += qsizetype(size);
    }
    return all;
}

inline QByteArray asfDataObject(const QByteArray &b)
{
    static const QByteArrayView dataObject("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    if (b.size() < 24)
        return {};
    const uint64_t headerSize = littleEndian(b, 16, 8);
    if (headerSize > uint64_t(b.size()) - 24 || !has(b, qsizetype(headerSize), dataObject))
        return {};
    const uint64_t dataSize = littleEndian(b, qsizetype(headerSize) + 16, 8);
    return within(b, headerSize + 24, dataSize >= 24 ? dataSize - 24 : 0);
}

// Whether an Ogg packet is one of the headers that a comment writer may rewrite.
inline bool isHeaderPacket(QByteArrayView packet)
{
    static const QByteArrayView headers[] = {"\x01vorbis", "\x03vorbis", "\x05vorbis", "OpusHead",   "OpusTags",
                                             "\177FLAC",   "Speex   ",   "\x80theora", "\x81theora", "\x82theora"};
    for (QByteArrayView header : headers)
        if (packet.startsWith(header))
            return true;
    return false;
}

// The whole pages that end an audio packet: not a header, not continuing one, with a granule
// position neither 0, as on the header pages, nor "none", as on pages that end no packet. The
// walk stops at a page that runs past the end.
inline QList<QByteArray> oggAudioPageList(const QByteArray &b)
{
    QList<QByteArray> pages;
    const qsizetype end = b.size();
    qsizetype at = 0;
    bool inHeader = false, oggFlac = false, speexHeader = false;
    while (has(b, at, "OggS") && at + 27 <= end) {
        const int segments = uint8_t(b[at + 26]);
        const qsizetype bodyAt = at + 27 + segments;
        if (bodyAt > end)
            break;
        qsizetype body = 0;
        for (int i = 0; i < segments; ++i)
            body += uint8_t(b[at + 27 + i]);
        if (bodyAt + body > end)
            break;
        const QByteArrayView page = QByteArrayView(b).sliced(bodyAt, body);
        const bool continued = uint8_t(b[at + 5]) & 0x01;
        // Ogg FLAC's metadata packets carry no name: its audio packets are the frames. Nor does
        // Speex's comment packet, the one after the Speex header.
        oggFlac = oggFlac || page.startsWith("\177FLAC");
        const bool speexComments = speexHeader && !continued;
        speexHeader = page.startsWith("Speex   ");
        inHeader = isHeaderPacket(page) || speexComments || (oggFlac && !continued && !page.startsWith('\xFF'))
                   || (continued && inHeader);
        const uint64_t granule = littleEndian(b, at + 6, 8);
        if (!inHeader && granule != 0 && granule != ~uint64_t(0))
            pages << b.mid(at, bodyAt + body - at);
        at = bodyAt + body;
    }
    return pages;
}

// The bodies of those pages, one after another.
inline QByteArray oggAudioPages(const QByteArray &b)
{
    QByteArray all;
    for (const QByteArray &page : oggAudioPageList(b))
        all += QByteArrayView(page).sliced(27 + uint8_t(page[26]));
    return all;
}

inline QByteArray flacFrames(const QByteArray &b)
{
    qsizetype at = 4;
    for (;;) {
        if (at + 4 > b.size())
            return {};
        const bool last = uint8_t(b[at]) & 0x80;
        at += 4 + qsizetype(bigEndian(b, at + 1, 3));
        if (last)
            break;
    }
    return b.mid(at);
}

} // namespace audio_bytes

// The audio of a file whose leading and trailing tags are gone.
inline QByteArray audioBetweenTags(const QByteArray &b)
{
    using namespace audio_bytes;
    if (has(b, 0, "RIFF") || has(b, 0, "RF64")) {
        if (!has(b, 8, "WAVE"))
            return {};
        const QByteArray data = chunkPayload(b, 12, "data", 4, true, true, false, has(b, 0, "RIFF"));
        // An RF64 file states the size of its data in the "ds64" chunk.
        if (has(b, 0, "RF64") && has(b, 12, "ds64") && b.size() >= 36)
            return data.left(qsizetype(std::min<uint64_t>(littleEndian(b, 28, 8), uint64_t(data.size()))));
        return data;
    }
    if (has(b, 0, "FORM"))
        return chunkPayload(b, 12, "SSND", 4, false, true, false);
    if (has(b, 0, "DSD "))
        return chunkPayload(b, 28, "data", 8, true, false, true);
    if (has(b, 0, "FRM8"))
        return chunkPayload(b, 16, "DSD ", 8, false, true, false);
    if (has(b, 4, "ftyp"))
        return mp4MediaData(b);
    if (has(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return asfDataObject(b);
    if (has(b, 0, "OggS"))
        return oggAudioPages(b);
    if (has(b, 0, "fLaC"))
        return flacFrames(b);
    // Padding behind a tag may be taken for the tag's own.
    qsizetype from = 0;
    while (from < b.size() && b[from] == '\0')
        ++from;
    return b.mid(from);
}

inline QByteArray audioBytes(const QByteArray &b)
{
    using namespace audio_bytes;
    const qsizetype start = afterLeadingID3v2(b);
    return audioBetweenTags(b.mid(start, beforeTrailingTags(b, start) - start));
}

// How many bytes follow the last Ogg page of a stream that carries audio, or an ASF file's data
// object; -1 for other files. Players take such bytes for more of the stream (mutagen and
// ffprobe look for the last page from the end, FFmpeg reads them as ASF packets): a save must
// never make more of them.
inline qsizetype bytesBehindTheStream(const QByteArray &whole)
{
    using namespace audio_bytes;
    const QByteArray b = whole.mid(afterLeadingID3v2(whole));
    if (has(b, 0, "OggS") && !oggAudioPages(b).isEmpty()) {
        qsizetype at = 0;
        while (has(b, at, "OggS") && at + 27 <= b.size()) {
            const int segments = uint8_t(b[at + 26]);
            qsizetype next = at + 27 + segments;
            for (int i = 0; i < segments && at + 27 + i < b.size(); ++i)
                next += uint8_t(b[at + 27 + i]);
            if (next > b.size())
                break;
            at = next;
        }
        return b.size() - at;
    }
    // Players take a file for ASF by its whole header GUID only.
    static const QByteArrayView asfHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const QByteArray data = has(b, 0, asfHeader) ? asfDataObject(b) : QByteArray();
    if (data.isEmpty())
        return -1;
    const uint64_t end = littleEndian(b, 16, 8) + littleEndian(b, qsizetype(littleEndian(b, 16, 8)) + 16, 8);
    return end <= uint64_t(b.size()) ? b.size() - qsizetype(end) : 0;
}

// Whether a save kept the bytes behind an Ogg stream or an ASF file's data from growing.
inline bool keepsWhatFollowsTheStream(const QByteArray &before, const QByteArray &after)
{
    const qsizetype old = bytesBehindTheStream(before);
    return old < 0 || bytesBehindTheStream(after) <= old;
}

// Whether the audio of `before` is all still in `after`: in one piece, or for the audio that
// lies in pieces (Ogg pages, MP4 media data) in the pieces of `after`.
inline bool keepsAudio(const QByteArray &before, const QByteArray &after)
{
    const QByteArray audio = audioBytes(before);
    return audio.isEmpty() || after.contains(audio) || audioBytes(after).contains(audio);
}

} // namespace fuzz
