// The WavPack, Musepack and Monkey's Audio header readers on arbitrary bytes, with and
// without a leading tag size.
#include "tags/formats2/Monkey.h"
#include "tags/formats2/Musepack.h"
#include "tags/formats2/WAVPackFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const int32_t skip = size > 0 ? data[0] % 16 : 0;
    TWAVPackfile wavpack;
    wavpack.LoadFromStream(in, 0);
    wavpack.Ratio();
    TMPEGplus musepack;
    musepack.LoadFromStream(in, skip, 0);
    musepack.BitRate();
    musepack.Corrupted();
    musepack.Ratio();
    musepack.Profile();
    TMonkey monkey;
    monkey.LoadFromStream(in, skip, 0);
    monkey.Ratio();
    return 0;
}
