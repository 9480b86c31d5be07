/*
 * Copies reads out of a caller's memory block, from a position that Seek may set past the end.
 */
#include "tags/formats1/ReadMemoryStream.h"

#include <algorithm>
#include <cstring>

TReadMemoryStream::TReadMemoryStream(const void *data, int64_t size)
    : TReadOnlyStream("TReadMemoryStream"), data_(static_cast<const char *>(data)),
      size_(data ? std::max<int64_t>(size, 0) : 0)
{
}

int64_t TReadMemoryStream::Read(void *buffer, int64_t count)
{
    // Size 10, position 8 and count 5 give 2; a position past the end or a negative count gives 0.
    const int64_t n = std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(count, 0));
    if (n > 0) {
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
    }
    return n;
}

int64_t TReadMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = SeekBase(origin, position_, size_);
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}
