#pragma once
// A read-only stream over a block of memory that the caller owns and keeps unchanged while
// the stream exists; writing raises, since the memory belongs to the caller.

#include "platform/files/Stream.h"

class TReadMemoryStream : public TReadOnlyStream {
public:
    TReadMemoryStream(const void *data, int64_t size);

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }

private:
    const char *data_;
    int64_t size_;
    int64_t position_ = 0;
};
