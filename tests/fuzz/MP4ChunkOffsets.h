#pragma once
// The chunk offsets of an MP4 file found without the tag code ("moov", its tracks down to the
// sample tables, every "stco" and "co64" entry in file order), and what players read there. A
// save may move the media data and rewrite the offsets, but every entry must still lead to the
// bytes it led to before: to none where it pointed past the end, never into the new "moov".

#include "AudioBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace fuzz {

namespace mp4_offsets {

// The children of the atom bytes [at, end) in order: (type position, payload start, end).
struct TAtom {
    qsizetype type, payload, end;
};

inline std::vector<TAtom> children(const QByteArray &b, qsizetype at, qsizetype end)
{
    using namespace audio_bytes;
    std::vector<TAtom> atoms;
    while (at + 8 <= end) {
        uint64_t size = bigEndian(b, at, 4);
        qsizetype header = 8;
        if (size == 1) {
            if (at + 16 > end)
                break;
            size = bigEndian(b, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(end - at);
        }
        if (size < uint64_t(header) || size > uint64_t(end - at))
            break;
        atoms.push_back({at + 4, at + header, at + qsizetype(size)});
        at += qsizetype(size);
    }
    return atoms;
}

inline void collect(const QByteArray &b, const TAtom &atom, int depth, std::vector<uint64_t> &offsets)
{
    using namespace audio_bytes;
    static const char *const kPath[] = {"trak", "mdia", "minf", "stbl"};
    for (const TAtom &child : children(b, atom.payload, atom.end)) {
        if (depth < 4 && has(b, child.type, kPath[depth])) {
            collect(b, child, depth + 1, offsets);
        } else if (depth == 4 && (has(b, child.type, "stco") || has(b, child.type, "co64"))) {
            const int width = has(b, child.type, "stco") ? 4 : 8;
            if (child.payload + 8 > child.end)
                continue;
            // A table whose count does not fit its size is damaged: players, and the writer, leave it.
            const uint64_t count = bigEndian(b, child.payload + 4, 4);
            if (count > uint64_t(child.end - child.payload - 8) / uint64_t(width))
                continue;
            for (uint64_t i = 0; i < count; ++i)
                offsets.push_back(bigEndian(b, child.payload + 8 + qsizetype(i) * width, width));
        }
    }
}

} // namespace mp4_offsets

namespace mp4_offsets {

// The first top-level "moov", behind a leading ID3v2 tag; its end is 0 when there is none.
inline TAtom firstMoov(const QByteArray &b)
{
    for (const TAtom &atom : children(b, audio_bytes::afterLeadingID3v2(b), b.size()))
        if (audio_bytes::has(b, atom.type, "moov"))
            return atom;
    return {0, 0, 0};
}

} // namespace mp4_offsets

// Every chunk offset of the first top-level "moov", in file order. The atoms start behind a
// leading ID3v2 tag; the offsets count from the start of the file all the same.
inline std::vector<uint64_t> mp4ChunkOffsets(const QByteArray &b)
{
    using namespace mp4_offsets;
    std::vector<uint64_t> offsets;
    if (const TAtom moov = firstMoov(b); moov.end > 0)
        collect(b, moov, 0, offsets);
    return offsets;
}

// Whether every chunk offset of an MP4 file still leads to the bytes it led to before the save.
inline bool keepsChunkOffsets(const QByteArray &before, const QByteArray &after)
{
    constexpr uint64_t kCompared = 16;
    if (!audio_bytes::has(before, audio_bytes::afterLeadingID3v2(before) + 4, "ftyp"))
        return true;
    const std::vector<uint64_t> old = mp4ChunkOffsets(before);
    const std::vector<uint64_t> now = mp4ChunkOffsets(after);
    if (old.size() != now.size())
        return false;
    // An offset into a leading ID3v2 tag leads to no media data (a tag put in front without
    // moving the offsets): the tag's writer may change those bytes. Nor do the bytes of the
    // "moov" that the save rewrites, from its size on: an offset in front of it is compared only
    // up to there.
    const uint64_t mediaStart = uint64_t(audio_bytes::afterLeadingID3v2(before));
    const auto moovStart = uint64_t(mp4_offsets::firstMoov(before).type - 4);
    for (size_t i = 0; i < old.size(); ++i) {
        const uint64_t compared = old[i] < moovStart ? std::min(kCompared, moovStart - old[i]) : kCompared;
        if (old[i] >= mediaStart
            && audio_bytes::within(before, old[i], compared) != audio_bytes::within(after, now[i], compared))
            return false;
    }
    return true;
}

} // namespace fuzz
