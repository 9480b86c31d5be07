#pragma once
// A read-only stream over another (not owned) that keeps the blocks it has read. The format
// readers of one load all look at the same head and tail of a file, each through many small
// reads and seeks; through this stream each block comes from the file once. The size is
// taken once, when the stream is made: the file is read as it stood then.

#include "platform/files/Stream.h"

#include <vector>

class TCachedReadStream : public TReadOnlyStream {
public:
    static constexpr int64_t kBlockSize = 16 * 1024;
    // At most this many blocks are kept; the one used longest ago makes room.
    static constexpr size_t kMaxBlocks = 64;
    // Reads of at least this many bytes (pictures, big tags) go to the source directly.
    static constexpr int64_t kDirectReadSize = 4 * kBlockSize;
    // Blocks read at once when the reads walk forward.
    static constexpr int64_t kReadAheadBlocks = 4;

    explicit TCachedReadStream(TStream &source);

    int64_t Read(void *buffer, int64_t count) override;
    // Positions beyond the end are allowed, as on a file; one before the start raises.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }

private:
    struct TBlock {
        int64_t index;
        QByteArray bytes;
        uint64_t lastUse;
    };
    const QByteArray &block(int64_t index);
    TBlock *kept(int64_t index);
    // Adds a block, making room by dropping the one used longest ago.
    const QByteArray &keep(int64_t index, QByteArray bytes);

    TStream &source_;
    int64_t size_;
    int64_t position_ = 0;
    std::vector<TBlock> blocks_;
    uint64_t uses_ = 0;
};
