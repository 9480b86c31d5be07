// The ASF metadata editor on arbitrary files: open, read every attribute and the codecs, build
// the complete new file, and require that the new file opens again with the same attributes.
#include "platform/asf/AsfMetadataEditor.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

using namespace qv::asf;

namespace {

// Stored attributes by name, values in order.
std::map<QString, std::vector<std::pair<int, QByteArray>>> storedAttributes(const TAsfMetadataEditor &e)
{
    std::map<QString, std::vector<std::pair<int, QByteArray>>> out;
    int count = 0;
    e.GetAttributeCount(count);
    for (int i = 0; i < count; ++i) {
        TAsfAttribute a;
        if (!e.GetAttributeByIndex(i, a))
            std::abort();
        if (!a.readOnly)
            out[a.name].emplace_back(int(a.type), a.value);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TAsfMetadataEditor e;
    if (!e.Open(in))
        return 0;
    TAsfCodecInfo codec;
    for (int i = 0; e.GetCodecInfo(i, codec); ++i) {
    }
    TMemoryStream out;
    try {
        e.WriteRewrittenFile(in, out);
    } catch (const EAsfError &) {
        return 0; // an attribute too large to store
    }
    QByteArray rewritten = out.Bytes();
    QBuffer again(&rewritten);
    again.open(QIODevice::ReadOnly);
    TAsfMetadataEditor back;
    if (!back.Open(again) || storedAttributes(back) != storedAttributes(e))
        std::abort();
    return 0;
}
