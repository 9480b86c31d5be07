#pragma once
// What a fuzz target can say about a chunked container from outside its writers: which kind
// it is, whether its chunk list walks within the file, and the ID3v2 tag bytes that the
// readers find in it. A writer that reports success must leave a container that still walks
// when it walked before.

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
    s.SetPosition(0);
    if (IsRIFFMarker(s)) {
        state.kind = TContainerState::RIFF;
        state.walks = CheckRIFFStructure(s);
        size = at4(FindRIFFID3Chunk);
    } else if (s.SetPosition(0), IsRF64Marker(s)) {
        state.kind = TContainerState::RF64;
        state.walks = CheckRF64Structure(s);
        size = at4(FindRF64ID3Chunk);
    } else if (s.SetPosition(0), IsFORMMarker(s)) {
        state.kind = TContainerState::AIFF;
        state.walks = true;
        size = at4(FindAIFFID3Chunk);
    } else if (s.SetPosition(0), IsDSFMarker(s)) {
        state.kind = TContainerState::DSF;
        state.walks = CheckDSFStructure(s);
        size = at4(FindDSFID3Tag);
    } else if (s.SetPosition(0), IsDSDIFFMarker(s)) {
        state.kind = TContainerState::DSDIFF;
        state.walks = CheckDSDIFFStructure(s);
        size = at4(FindDSDIFFID3Chunk);
    }
    if (size > 0)
        state.id3 = s.ReadBytes(int64_t(size));
    return state;
}

} // namespace fuzz
