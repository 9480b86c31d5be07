#include "tags/formats2/CachedReadStream.h"

#include <algorithm>
#include <cstring>

TCachedReadStream::TCachedReadStream(TStream &source)
    : TReadOnlyStream("TCachedReadStream"), source_(source), size_(source.GetSize())
{
}

TCachedReadStream::TBlock *TCachedReadStream::kept(int64_t index)
{
    for (TBlock &block : blocks_)
        if (block.index == index)
            return &block;
    return nullptr;
}

const QByteArray &TCachedReadStream::keep(int64_t index, QByteArray bytes)
{
    if (blocks_.size() < kMaxBlocks) {
        blocks_.push_back({index, std::move(bytes), uses_});
        return blocks_.back().bytes;
    }
    TBlock &oldest = *std::min_element(blocks_.begin(), blocks_.end(),
                                       [](const TBlock &a, const TBlock &b) { return a.lastUse < b.lastUse; });
    oldest = {index, std::move(bytes), uses_};
    return oldest.bytes;
}

const QByteArray &TCachedReadStream::block(int64_t index)
{
    ++uses_;
    if (TBlock *block = kept(index)) {
        block->lastUse = uses_;
        return block->bytes;
    }
    // A walk forward (the block before is kept) takes the blocks after this one along, up to
    // one that is kept: one read of the file instead of one per block.
    int64_t count = 1;
    if (kept(index - 1))
        while (count < kReadAheadBlocks && (index + count) * kBlockSize < size_ && !kept(index + count))
            ++count;
    // The length is known from the size taken once: read straight into it, without asking the
    // file for its size and position again for every block.
    const int64_t start = index * kBlockSize;
    source_.SetPosition(start);
    QByteArray bytes(std::min(count * kBlockSize, size_ - start), Qt::Uninitialized);
    bytes.truncate(source_.Read(bytes.data(), bytes.size()));
    // Each block holds its part of the one read; the asked one goes in last, so that making
    // room for the others never drops it.
    for (int64_t i = count - 1; i > 0; --i)
        keep(index + i, SharedSlice(bytes, i * kBlockSize, kBlockSize));
    return keep(index, SharedSlice(bytes, 0, kBlockSize));
}

int64_t TCachedReadStream::Read(void *buffer, int64_t count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    count = std::min(count, size_ - position_);
    auto *target = static_cast<char *>(buffer);
    if (count >= kDirectReadSize) {
        source_.SetPosition(position_);
        const int64_t n = source_.Read(target, count);
        position_ += n;
        return n;
    }
    int64_t done = 0;
    while (done < count) {
        const QByteArray &bytes = block(position_ / kBlockSize);
        const int64_t offset = position_ % kBlockSize;
        // A block cut short: the file shrank since the size was taken.
        const int64_t n = std::min(count - done, int64_t(bytes.size()) - offset);
        if (n <= 0)
            break;
        std::memcpy(target + done, bytes.constData() + offset, size_t(n));
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TCachedReadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = SeekBase(origin, position_, size_);
    if (base + offset < 0)
        throw EStreamError(QStringLiteral("Seek before the start of the stream"));
    position_ = base + offset;
    return position_;
}
