#include "tags/formats2/CachedReadStream.h"

#include <algorithm>
#include <cstring>

TCachedReadStream::TCachedReadStream(TStream &source)
    : TReadOnlyStream("TCachedReadStream"), source_(source), size_(source.GetSize())
{
}

const QByteArray &TCachedReadStream::block(int64_t index)
{
    ++uses_;
    for (TBlock &kept : blocks_)
        if (kept.index == index) {
            kept.lastUse = uses_;
            return kept.bytes;
        }
    // The block's length is known from the size taken once: read straight into it, without
    // asking the file for its size and position again for every block.
    source_.SetPosition(index * kBlockSize);
    QByteArray bytes(std::min(kBlockSize, size_ - index * kBlockSize), Qt::Uninitialized);
    bytes.truncate(source_.Read(bytes.data(), bytes.size()));
    if (blocks_.size() < kMaxBlocks) {
        blocks_.push_back({index, std::move(bytes), uses_});
        return blocks_.back().bytes;
    }
    TBlock &oldest = *std::min_element(blocks_.begin(), blocks_.end(),
                                       [](const TBlock &a, const TBlock &b) { return a.lastUse < b.lastUse; });
    oldest = {index, std::move(bytes), uses_};
    return oldest.bytes;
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
