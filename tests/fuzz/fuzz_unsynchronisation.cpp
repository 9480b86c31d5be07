// Unsynchronisation: applying and removing must give the input back, and removal of any
// input must never grow it.
#include "tags/formats1/ID3v2Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray removed = RemoveUnsynchronisationBytes(input);
    if (removed.size() > input.size())
        std::abort();
    if (RemoveUnsynchronisationBytes(ApplyUnsynchronisationBytes(input)) != input)
        std::abort();
    TID3v2Frame frame(nullptr);
    frame.SetPayload(input);
    frame.RemoveUnsynchronisation();
    return 0;
}
