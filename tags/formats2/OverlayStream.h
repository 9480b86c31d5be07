#pragma once
// A stream that reads as a copy of another and keeps every change in memory: writers that
// would each rewrite a copy of a file change only what they change, and the result is
// written out once. The base stream is only read, and must stay unchanged meanwhile.

#include "platform/files/Stream.h"

#include <map>

class TOverlayStream : public TStream {
public:
    explicit TOverlayStream(TStream &base);

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }
    void SetSize(int64_t newSize) override;
    // Shares the bytes instead of copying them.
    void ReplaceContent(const QByteArray &bytes) override;

    // Writes the whole content at target's position: the changed bytes from memory, the rest
    // copied from the base in blocks.
    void WriteTo(TStream &target);

private:
    // Calls take(at, end, extent) for each stretch of [at, end): extent points at changed bytes,
    // or is null where the base's bytes (or zeros behind its kept part) stand.
    template <typename Take>
    void forEachStretch(int64_t at, int64_t end, Take &&take) const;
    // Reads the unchanged stretch [at, at + count) into buffer.
    void readBase(char *buffer, int64_t at, int64_t count);

    TStream &base_;
    // Changed bytes by their offset; they never overlap.
    std::map<int64_t, QByteArray> extents_;
    // The base's bytes below this offset are still the content where no extent covers them;
    // above it (after a shrink) the content is zeros.
    int64_t baseKept_;
    int64_t size_;
    int64_t position_ = 0;
};
