// The block cache of the tag front against plain memory: the input gives the size of the data
// and a list of reads (where from, how many bytes); every read through the cache must give the
// bytes and the position that the data itself gives. Sizes reach past the kept blocks, so
// blocks are dropped and fetched again, and past the size of a direct read.
#include "tags/formats2/CachedReadStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

uint32_t take(const uint8_t *&data, size_t &size, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes && size > 0; ++i, ++data, --size)
        value = value << 8 | *data;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr uint32_t kMaxData = 3u << 20;
    const uint32_t dataSize = take(data, size, 3) % kMaxData;
    static const QByteArray pattern = [] {
        QByteArray all(qsizetype(kMaxData), '\0');
        for (qsizetype i = 0; i < all.size(); ++i)
            all[i] = char((i * 2654435761u) >> 13);
        return all;
    }();
    const QByteArray bytes = QByteArray::fromRawData(pattern.constData(), qsizetype(dataSize));
    TMemoryStream plain(bytes);
    TMemoryStream source(bytes);
    TCachedReadStream cached(source);
    while (size > 0) {
        const int64_t position = take(data, size, 3) % (dataSize + 100);
        const int64_t count = take(data, size, 3) % (5 * TCachedReadStream::kBlockSize);
        plain.SetPosition(position);
        cached.SetPosition(position);
        if (plain.ReadBytes(count) != cached.ReadBytes(count) || plain.Position() != cached.Position())
            std::abort();
    }
    return 0;
}
