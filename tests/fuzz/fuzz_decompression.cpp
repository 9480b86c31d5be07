// Decompression of a frame: the first 4 bytes are the stated data length, the rest the
// compressed payload. The output must respect the caps whatever the input.
#include "tags/formats1/ID3v2Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    TID3v2Frame frame(nullptr);
    frame.DataLengthIndicatorValue =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    frame.Compressed = true;
    const QByteArray payload(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    frame.SetPayload(payload);
    if (frame.DeCompress()) {
        const int64_t cap =
            frame.DataLengthIndicatorValue ? int64_t(frame.DataLengthIndicatorValue) : kMaxInflatedSizeWithoutLength;
        if (frame.Payload().size() > cap || frame.Compressed)
            std::abort();
        frame.Compress();
    } else if (frame.Payload() != payload || !frame.Compressed) {
        std::abort();
    }
    return 0;
}
