// The MP4 reader on arbitrary bytes: load the atom tree, items, Xtra fields and stream facts,
// then read every item and field through the typed accessors; then save the tag into the
// bytes in memory and load the result again, which must give back every item written. A save
// that succeeds keeps the media data, and every chunk offset leads to the bytes it led to.
#include "AudioBytes.h"
#include "MP4ChunkOffsets.h"
#include "tags/formats2/MP4TagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream in(bytes);
    TMP4Tag tag;
    tag.ParseCoverArts = size % 3 != 0;
    tag.LoadFromStream(in, size % 2 == 0);
    for (const auto &atom : tag.Atoms) {
        atom->GetAsText();
        QStringList list;
        atom->GetAsList(list);
        uint64_t value = 0;
        atom->GetAsInteger(value);
        atom->GetAsInteger64();
        atom->GetAsInteger32();
        atom->name.GetAsText();
        atom->mean.GetAsText();
    }
    for (const auto &xtra : tag.Xtras)
        xtra->GetAsText(true);
    tag.GetTrack();
    tag.GetDisc();
    tag.GetGenre();
    tag.GetMediaType();
    tag.GetPurchaseCountry();

    tag.PaddingToWrite = uint32_t(size % 7 == 0 ? 0 : size % 64);
    TMemoryStream out(bytes);
    int result = -1;
    try {
        result = tag.SaveToStream(out, size % 2 != 0, size % 5 != 0);
    } catch (const std::exception &) {
        // Refused or damaged: the bytes must be as they were.
        if (out.Bytes() != bytes)
            abort();
        return 0;
    }
    if (result != MP4_RESULT_OK) {
        if (out.Bytes() != bytes)
            abort();
        return 0;
    }
    if (!fuzz::keepsAudio(bytes, out.Bytes()) || !fuzz::keepsChunkOffsets(bytes, out.Bytes()))
        abort();
    TMP4Tag reloaded;
    reloaded.ParseCoverArts = tag.ParseCoverArts;
    out.SetPosition(0);
    const int again = reloaded.LoadFromStream(out, false);
    if (again != (tag.Count() > 0 ? MP4_RESULT_OK : MP4_RESULT_NO_ITEMS) || reloaded.Count() != tag.Count())
        abort();
    return 0;
}
