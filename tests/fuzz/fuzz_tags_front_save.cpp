// The tag front's save on arbitrary bytes: a load, an edit of a common tag and the pictures,
// an automatic save into the same bytes in memory and a reload of what it wrote.
#include "tags/formats2/TagsLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TTags tags;
    try {
        tags.LoadFromMemory(data, int64_t(size));
    } catch (const std::exception &) {
        // The stream-header readers may raise to the caller; everything else is guarded.
        return 0;
    }
    tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("fuzz"));
    tags.SetTag(QStringLiteral("TRACKNUMBER"), QStringLiteral("5/10"));
    TMemoryStream picture(QByteArray("\x89PNG\r\n\x1A\n", 8));
    tags.AddCoverArt(QStringLiteral("p"), picture, QStringLiteral("image/png"))->CoverType = 4;
    TMemoryStream target(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (tags.SaveToStream(target, false, TTagType::ttAutomatic) == 0) {
        TTags reloaded;
        try {
            target.SetPosition(0);
            reloaded.LoadFromStream(target, false);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
