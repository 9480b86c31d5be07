// The FLAC metadata reader (native and Ogg FLAC) on arbitrary bytes: load, then read every
// comment and picture.
#include "tags/formats2/FlacTagLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TFlacTag tag;
    tag.LoadFromStream(in, size % 2 == 0);
    for (const auto &comment : tag.Tags) {
        comment->GetAsText();
        QStringList list;
        comment->GetAsList(list);
    }
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
        TMemoryStream picture;
        TFlacTagCoverArtInfo info;
        tag.GetCoverArt(i, picture, info);
    }
    tag.Playtime();
    tag.Ratio();
    return 0;
}
