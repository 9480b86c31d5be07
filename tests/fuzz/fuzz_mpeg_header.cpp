// The MPEG frame search, header decoding, VBR headers and trailing-tag probes on arbitrary
// bytes.
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/MPEGInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TID3v2Tag tag;
    const int64_t frame = FindMPEGAudio(stream, 4096);
    tag.ReadMPEGAttributes(stream, frame >= 0 ? frame : 0);
    tag.PlayTime();
    tag.SampleCount();
    stream.SetPosition(0);
    SearchID3v2Marker(stream, int64_t(size));
    return 0;
}
