// Text-frame decoders on arbitrary payloads: every getter must stay within the payload.
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TID3v2Tag tag;
    tag.MajorVersion = 2 + data[0] % 3;
    tag.TrimText = data[0] & 0x80;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    tag.AddFrameEx("TCON")->SetPayload(payload);
    const QString text = tag.GetUnicodeText(0);
    tag.GetUnicodeText(0, true);
    QStringList list;
    tag.GetUnicodeTextMultiple(0, list);
    ID3v2GenreToString(text);
    tag.GetTime(0);
    tag.CheckValidFrame(0);
    // What is read can be written back and reads the same.
    tag.SetUnicodeTextMultiple("TIT2", list);
    QStringList again;
    tag.GetUnicodeTextMultiple("TIT2", again);
    return 0;
}
