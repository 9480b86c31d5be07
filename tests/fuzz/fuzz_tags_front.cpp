// The tag front on arbitrary bytes: content detection, a stream load through every format reader
// and header reader with the merge, every stream fact, and deleting each merged tag again.
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/TagsLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    DetectAudioFileTypeFromStream(in);
    TTags tags;
    try {
        tags.LoadFromMemory(data, int64_t(size));
    } catch (const std::exception &) {
        // The stream-header readers may raise to the caller; everything else is guarded.
        return 0;
    }
    const TSourceAudioAttributes &a = tags.SourceAudioAttributes;
    a.PlayTime();
    a.BitRate();
    a.BitsPerSample();
    a.Channels();
    a.SampleCount();
    a.SamplesPerSec();
    tags.Size();
    while (tags.Count() > 0)
        tags.Delete(tags.Count() - 1);
    return 0;
}
