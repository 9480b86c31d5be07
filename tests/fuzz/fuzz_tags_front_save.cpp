// The tag front's save on arbitrary bytes: a load, an edit of a common tag and the pictures,
// an automatic save into the same bytes in memory and a reload of what it wrote. Whatever
// the save answers, the audio bytes of the input are all still in the stream after it.
#include "AudioBytes.h"
#include "tags/formats2/TagsLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream target(input);
    const int result = tags.SaveToStream(target, false, TTagType::ttAutomatic);
    if (!fuzz::keepsAudio(input, target.Bytes()))
        std::abort();
    if (result == 0) {
        TTags reloaded;
        try {
            target.SetPosition(0);
            reloaded.LoadFromStream(target, false);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
