// The chunk walkers of RIFF WAVE, RF64, AIFF, DSF and DSDIFF on arbitrary bytes: every probe,
// check, lookup and stream-fact reader, the WAVE tag's load, header repair and save; a saved
// stream must keep the audio (the repair may only pad a cut data chunk), leave a chunk list that
// walked to its end walking so, and load again with the same INFO items (those the save kept).
#include "AudioBytes.h"
#include "ChunkWalk.h"
#include "tags/formats1/DSDContainers.h"
#include "tags/formats1/RIFFContainers.h"
#include "tags/formats1/WAVTagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void readContainers(TMemoryStream &s)
{
    TContainerFacts facts;
    CheckRIFFStructure(s);
    CheckRF64Structure(s);
    for (auto find : {FindRIFFID3Chunk, FindRF64ID3Chunk, FindAIFFID3Chunk}) {
        s.SetPosition(4);
        find(s);
    }
    try {
        ReadWaveFmt(s, facts);
    } catch (const EContainerError &) {
    }
    ReadAIFFInformation(s, facts);
    CheckDSFStructure(s);
    CheckDSDIFFStructure(s);
    s.SetPosition(4);
    FindDSFID3Tag(s);
    FindDSDIFFID3Chunk(s);
    TDSFInfo dsf;
    ReadDSFFormat(s, dsf, facts);
    TDFFInfo dff;
    try {
        dff.LoadFromStream(s);
    } catch (const EContainerError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream s(bytes);
    readContainers(s);

    TMemoryStream repaired(bytes);
    FixWAVEHeader(repaired);

    TWAVTag tag;
    if (tag.LoadFromStream(s) != kWAVResultOK)
        return 0;
    TMemoryStream saved(bytes);
    if (tag.SaveToStream(saved) != kWAVResultOK)
        return 0;
    if (!fuzz::keepsAudio(bytes, saved.Bytes()) || !fuzz::keepsChunkWalk(bytes, saved.Bytes()))
        std::abort();
    // The save drops empty items; with none left, an INFO chunk that lay outside the stated
    // container is kept as trailing bytes and may be found again.
    if (tag.Count() == 0)
        return 0;
    TWAVTag back;
    if (back.LoadFromStream(saved) != kWAVResultOK || back.Count() != tag.Count())
        std::abort();
    for (int i = 0; i < tag.Count(); ++i)
        if (back.Frames[size_t(i)]->Name != tag.Frames[size_t(i)]->Name
            || back.Frames[size_t(i)]->Stream.Bytes() != tag.Frames[size_t(i)]->Stream.Bytes())
            std::abort();
    return 0;
}
