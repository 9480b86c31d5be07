#pragma once
// The chunk list of a RIFF WAVE, RF64, AIFF or DSDIFF file walked without the tag code, as
// strict readers walk it: each size keeps its chunk within the container, and the walk is whole
// when it ends where the container does. A save must leave a whole walk whole, and may add an
// ID3v2 chunk only to a whole one: behind a walk that stopped short (at a chunk of size 0
// followed by its old data, say) a new chunk sits among bytes that readers take for a chunk of
// a size nobody wrote.

#include "AudioBytes.h"

#include <QByteArray>
#include <cstdint>

namespace fuzz {

struct TChunkWalk {
    bool container = false; // one of the four containers
    bool whole = false;
    int tagChunks = 0; // chunks of an ID3v2 chunk's name whose data starts with "ID3"
};

inline TChunkWalk walkChunks(const QByteArray &b)
{
    using namespace audio_bytes;
    TChunkWalk walk;
    const bool riff = has(b, 0, "RIFF") && has(b, 8, "WAVE");
    const bool rf64 = has(b, 0, "RF64") && has(b, 8, "WAVE");
    const bool aiff = has(b, 0, "FORM") && (has(b, 8, "AIFF") || has(b, 8, "AIFC"));
    const bool dsdiff = has(b, 0, "FRM8") && has(b, 12, "DSD ");
    if (!riff && !rf64 && !aiff && !dsdiff)
        return walk;
    walk.container = true;
    const int sizeBytes = dsdiff ? 8 : 4;
    const qsizetype header = 4 + sizeBytes;
    const bool little = riff || rf64;
    // An RF64 file states its sizes in "ds64"; a size field of 0xFFFFFFFF takes them.
    const bool ds64 = rf64 && has(b, 12, "ds64") && b.size() >= 44;
    const uint64_t stated = dsdiff   ? bigEndian(b, 4, 8)
                            : ds64   ? littleEndian(b, 20, 8)
                            : little ? littleEndian(b, 4, 4)
                                     : bigEndian(b, 4, 4);
    const qsizetype first = dsdiff ? 16 : 12;
    // The container is a chunk too: its pad byte is its own, and the writers state an odd size
    // rounded up to even (mutagen and FFmpeg read the file alike either way). A size past the end
    // stops at the end, and cannot wrap around. A RIFF, RF64 or AIFF size of 0, or one too small
    // for the container's own header (its form type, RF64's ds64 chunk), says nothing, as streaming
    // writers leave it: FFmpeg and the writers take the container to run to the end too.
    const uint64_t length = uint64_t(b.size());
    const uint64_t containerHeader = ds64 ? 12 + littleEndian(b, 16, 4) + (littleEndian(b, 16, 4) & 1) : 4;
    const bool saysNothing = !dsdiff && (stated == 0 || stated < containerHeader);
    const uint64_t end = stated >= length || saysNothing
                             ? length
                             : std::min<uint64_t>(length, (dsdiff ? 12 : 8) + stated + (stated & 1));
    qsizetype at = first;
    while (uint64_t(at) + header <= end) {
        uint64_t size = little ? littleEndian(b, at + 4, 4) : bigEndian(b, at + 4, sizeBytes);
        if (ds64 && size == 0xFFFFFFFF && has(b, at, "data"))
            size = littleEndian(b, 28, 8);
        const uint64_t left = end - uint64_t(at) - header;
        if (size > left)
            return walk;
        const QByteArrayView id = QByteArrayView(b).sliced(at, 4);
        if ((id == "id3 " || id == "ID3 " || id == "ID32") && size >= 3 && has(b, at + header, "ID3"))
            ++walk.tagChunks;
        // An odd chunk at the very end may lack its pad byte.
        at += header + qsizetype(size) + qsizetype(std::min<uint64_t>(size & 1, left - size));
    }
    // Fewer bytes than a chunk header at the end are no chunk that a reader could take.
    walk.whole = end - uint64_t(at) < uint64_t(header);
    return walk;
}

// Whether a save that succeeded kept the chunk list as strict readers need it.
inline bool keepsChunkWalk(const QByteArray &before, const QByteArray &after)
{
    const TChunkWalk old = walkChunks(before);
    const TChunkWalk now = walkChunks(after);
    if (!old.container)
        return true;
    if (old.whole)
        return now.whole;
    return now.tagChunks <= old.tagChunks;
}

} // namespace fuzz
