// The MP4 reader on arbitrary bytes: load the atom tree, items, Xtra fields and stream facts,
// then read every item and field through the typed accessors.
#include "tags/formats2/MP4TagLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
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
    return 0;
}
