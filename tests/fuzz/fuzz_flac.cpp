// The FLAC metadata reader (native and Ogg FLAC) on arbitrary bytes: load, read every comment
// and picture, then save into memory and load the result again, which must read back whole.
#include "tags/formats2/FlacTagLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TFlacTag tag;
    const int loaded = tag.LoadFromStream(in, size % 2 == 0);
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

    if (loaded != FLAC_RESULT_OK && loaded != FLAC_RESULT_ONLY_STREAMINFO)
        return 0;
    tag.AddTag(QStringLiteral("FUZZ"))->SetAsText(QStringLiteral("saved"));
    tag.PaddingSizeToWrite = uint32_t(size % 64);
    if (tag.SaveToStream(in) != FLAC_RESULT_OK)
        return 0;
    TFlacTag reloaded;
    if (reloaded.LoadFromStream(in) != FLAC_RESULT_OK || !reloaded.Loaded || reloaded.Tags.empty()
        || reloaded.Tags.back()->Name != QLatin1String("FUZZ")
        || reloaded.Tags.back()->GetAsText() != QLatin1String("saved"))
        __builtin_trap();
    return 0;
}
