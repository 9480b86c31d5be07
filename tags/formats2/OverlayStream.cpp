#include "tags/formats2/OverlayStream.h"

#include "tags/formats1/ChunkIO.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
// Zeros behind the base's kept part are written out in blocks of this size.
constexpr int64_t kZeroBlockSize = 65536;
} // namespace

TOverlayStream::TOverlayStream(TStream &base) : base_(base), baseKept_(base.Size()), size_(baseKept_)
{
}

template <typename Take>
void TOverlayStream::forEachStretch(int64_t at, int64_t end, Take &&take) const
{
    auto it = extents_.upper_bound(at);
    if (it != extents_.begin() && std::prev(it)->first + std::prev(it)->second.size() > at)
        --it;
    while (at < end) {
        if (it != extents_.end() && it->first <= at) {
            const int64_t stop = std::min<int64_t>(end, it->first + it->second.size());
            take(at, stop, it->second.constData() + (at - it->first));
            at = stop;
            ++it;
        } else {
            const int64_t stop = it != extents_.end() ? std::min(end, it->first) : end;
            take(at, stop, nullptr);
            at = stop;
        }
    }
}

void TOverlayStream::readBase(char *buffer, int64_t at, int64_t count)
{
    const int64_t kept = std::clamp<int64_t>(baseKept_ - at, 0, count);
    if (kept > 0) {
        base_.SetPosition(at);
        base_.ReadBuffer(buffer, kept);
    }
    std::memset(buffer + kept, 0, size_t(count - kept));
}

int64_t TOverlayStream::Read(void *buffer, int64_t count)
{
    const int64_t start = position_;
    const int64_t n = std::clamp<int64_t>(size_ - start, 0, std::max<int64_t>(count, 0));
    char *out = static_cast<char *>(buffer);
    forEachStretch(start, start + n, [&](int64_t from, int64_t to, const char *changed) {
        if (changed)
            std::memcpy(out + (from - start), changed, size_t(to - from));
        else
            readBase(out + (from - start), from, to - from);
    });
    position_ = start + n;
    return n;
}

int64_t TOverlayStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const char *bytes = static_cast<const char *>(buffer);
    const int64_t start = position_;
    const int64_t end = start + count;
    position_ = end;
    size_ = std::max(size_, end);

    // The write joins the extent it starts in or right behind, and every extent it reaches.
    auto it = extents_.upper_bound(start);
    int64_t mergedStart = start;
    QByteArray merged;
    if (it != extents_.begin()) {
        const auto previous = std::prev(it);
        const int64_t previousEnd = previous->first + previous->second.size();
        if (previousEnd >= end) {
            std::memcpy(previous->second.data() + (start - previous->first), bytes, size_t(count));
            return count;
        }
        if (previousEnd >= start) {
            mergedStart = previous->first;
            merged = std::move(previous->second);
            merged.truncate(start - mergedStart);
            extents_.erase(previous);
        }
    }
    merged.append(bytes, count);
    while (it != extents_.end() && it->first <= end) {
        const int64_t itEnd = it->first + it->second.size();
        if (itEnd > end)
            merged.append(it->second.constData() + (end - it->first), itEnd - end);
        it = extents_.erase(it);
    }
    extents_.emplace(mergedStart, std::move(merged));
    return count;
}

int64_t TOverlayStream::Seek(int64_t offset, TSeekOrigin origin)
{
    position_ = std::max<int64_t>(0, SeekBase(origin, position_, size_) + offset);
    return position_;
}

void TOverlayStream::SetSize(int64_t newSize)
{
    newSize = std::max<int64_t>(0, newSize);
    if (newSize < size_) {
        extents_.erase(extents_.lower_bound(newSize), extents_.end());
        if (!extents_.empty()) {
            auto &[at, last] = *extents_.rbegin();
            last.truncate(std::min<int64_t>(last.size(), newSize - at));
        }
        baseKept_ = std::min(baseKept_, newSize);
    }
    size_ = newSize;
}

void TOverlayStream::ReplaceContent(const QByteArray &bytes)
{
    extents_.clear();
    if (!bytes.isEmpty())
        extents_.emplace(0, bytes);
    baseKept_ = 0;
    size_ = position_ = bytes.size();
}

void TOverlayStream::WriteTo(TStream &target)
{
    forEachStretch(0, size_, [&](int64_t from, int64_t to, const char *changed) {
        if (changed) {
            target.WriteBuffer(changed, to - from);
            return;
        }
        const int64_t kept = std::clamp<int64_t>(baseKept_ - from, 0, to - from);
        base_.SetPosition(from);
        CopyExactly(base_, target, uint64_t(kept));
        const QByteArray zeros(std::min(kZeroBlockSize, to - from - kept), '\0');
        for (int64_t left = to - from - kept; left > 0; left -= zeros.size())
            target.WriteBuffer(zeros.constData(), std::min<int64_t>(left, zeros.size()));
    });
}
