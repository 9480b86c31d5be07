#include "tags/formats2/CachedReadStream.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray pattern(int64_t size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    return bytes;
}

// What a read gives through the cache and straight from the source, from the same place.
void expectSameRead(TCachedReadStream &cached, TMemoryStream &plain, int64_t position, int64_t count)
{
    cached.SetPosition(position);
    plain.SetPosition(position);
    const QByteArray a = cached.ReadBytes(count);
    const QByteArray b = plain.ReadBytes(count);
    ASSERT_EQ(a, b) << "at " << position << ", " << count << " bytes";
    EXPECT_EQ(cached.Position(), position + a.size());
}

} // namespace

// More blocks than are kept, so that blocks are dropped and fetched again: every read gives
// the source's bytes, whether it stays in a block, crosses blocks or goes to the source.
TEST(CachedReadStream, ReadsGiveTheSourceBytesEverywhere)
{
    constexpr int64_t block = TCachedReadStream::kBlockSize;
    const int64_t size = block * int64_t(TCachedReadStream::kMaxBlocks + 10) + 123;
    TMemoryStream source(pattern(size));
    TMemoryStream plain(pattern(size));
    TCachedReadStream cached(source);
    EXPECT_EQ(cached.Size(), size);

    const std::pair<int64_t, int64_t> edges[] = {
        {0, 1},
        {block - 2, 4},
        {block - 1, block + 2},
        {size - 128, 128},
        {size - 10, 100},
        {size, 10},
        {block * 3, TCachedReadStream::kDirectReadSize},
        {5, size},
        {size + 50, 10},
        {block * 2 - 1, 3 * block},
    };
    for (const auto &[position, count] : edges)
        expectSameRead(cached, plain, position, count);

    // A walk forward in small steps, as a page walk reads: blocks come several at a time.
    for (int64_t position = 0; position < size; position += 4379)
        expectSameRead(cached, plain, position, 282);

    std::mt19937_64 random(42);
    for (int i = 0; i < 3000; ++i) {
        const int64_t position = int64_t(random() % uint64_t(size + 10));
        const int64_t count = i % 10 == 0 ? int64_t(random() % uint64_t(5 * block)) : int64_t(random() % 300);
        expectSameRead(cached, plain, position, count);
    }
}

TEST(CachedReadStream, SeeksLikeAFileAndRefusesWriting)
{
    TMemoryStream source(pattern(100));
    TCachedReadStream cached(source);
    EXPECT_EQ(cached.Seek(-10, TSeekOrigin::soEnd), 90);
    EXPECT_EQ(cached.Seek(5, TSeekOrigin::soCurrent), 95);
    EXPECT_EQ(cached.Seek(200, TSeekOrigin::soBeginning), 200);
    char byte = 0;
    EXPECT_EQ(cached.Read(&byte, 1), 0);
    EXPECT_THROW(cached.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(cached.Position(), 200);
    EXPECT_THROW(cached.Write("x", 1), EWriteError);
    EXPECT_THROW(cached.SetSize(10), EWriteError);
}
