#pragma once
// A read-only stream over a block of memory that the caller owns and keeps unchanged while
// the stream exists.

#include "platform/files/Stream.h"

class TReadMemoryStream : public TStream {
public:
    TReadMemoryStream(const void *data, int64_t size);

    int64_t Read(void *buffer, int64_t count) override;
    // Always raises: the memory belongs to the caller.
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }
    // Always raises, as Write does.
    void SetSize(int64_t newSize) override;

private:
    const char *data_;
    int64_t size_;
    int64_t position_ = 0;
};
