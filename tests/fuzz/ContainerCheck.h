#pragma once
// What a fuzz target can say about a chunked container from outside its writers: which kind
// it is, whether its chunk list walks to the container's end (ChunkWalk.h; DSF: its sizes fit),
// and the ID3v2 tag bytes that the readers find in it. A writer that reports success must leave
// a container that still walks when it walked before, with its audio as it was.

#include "ChunkWalk.h"
#include "tags/formats1/DSDContainers.h"
#include "tags/formats1/RIFFContainers.h"

#include <QByteArray>

namespace fuzz {

struct TContainerState {
    enum Kind { None, RIFF, RF64, AIFF, DSF, DSDIFF } kind = None;
    bool walks = false;
    QByteArray id3;
};

inline TContainerState containerState(const QByteArray &bytes)
{
    TMemoryStream s(bytes);
    TContainerState state;
    uint64_t size = 0;
    const auto at4 = [&](auto find) {
        s.SetPosition(4);
        return find(s);
    };
    state.walks = walkChunks(bytes).whole;
    s.SetPosition(0);
    if (IsRIFFMarker(s)) {
        state.kind = TContainerState::RIFF;
        size = at4(FindRIFFID3Chunk);
    } else if (s.SetPosition(0), IsRF64Marker(s)) {
        state.kind = TContainerState::RF64;
        size = at4(FindRF64ID3Chunk);
    } else if (s.SetPosition(0), IsFORMMarker(s)) {
        state.kind = TContainerState::AIFF;
        size = at4(FindAIFFID3Chunk);
    } else if (s.SetPosition(0), IsDSFMarker(s)) {
        state.kind = TContainerState::DSF;
        state.walks = CheckDSFStructure(s);
        size = at4(FindDSFID3Tag);
    } else if (s.SetPosition(0), IsDSDIFFMarker(s)) {
        state.kind = TContainerState::DSDIFF;
        size = at4(FindDSDIFFID3Chunk);
    }
    if (size > 0)
        state.id3 = s.ReadBytes(int64_t(size));
    return state;
}

// Whether a writer that reported success left the container as its readers need it: of the
// same kind, walking when it walked before, given no tag chunk behind a walk that stopped short
// (ChunkWalk.h), with its audio unchanged (a container starts at its first byte, and its audio
// chunk ends where its size says, whatever tags follow).
inline bool keepsContainer(const QByteArray &before, const TContainerState &old, const QByteArray &after,
                           const TContainerState &now)
{
    return now.kind == old.kind && (!old.walks || now.walks) && keepsChunkWalk(before, after)
           && audioBetweenTags(before) == audioBetweenTags(after);
}

} // namespace fuzz
