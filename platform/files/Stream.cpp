/*
 * Builds block copying, splicing and checked overwriting on a stream's basic reads, writes, seeks
 * and size changes, and keeps a stream in memory. The helpers work through the stream's one
 * current position and move it, so a caller sets it again before going on. A short read or write
 * becomes an exception in the buffer calls, which the copy loop relies on. Splicing goes through
 * the copy routine, which hands memory over without copying where it can. The checked overwrites
 * read the old bytes first, so that a failed write can be undone.
 */
#include "platform/files/Stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace {
constexpr int64_t kCopyBlockSize = 1048576;
}

int64_t TStream::Remaining()
{
    // The position may lie past the end, which would make the difference negative.
    return std::max<int64_t>(0, GetSize() - Position());
}

void TStream::ReadBuffer(void *buffer, int64_t count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *buffer, int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

void TStream::ReplaceContent(const QByteArray &bytes)
{
    // Cutting first keeps an old tail from staying behind shorter new content.
    SetSize(0);
    SetPosition(0);
    WriteBytes(bytes);
}

void TStream::Splice(const TSplices &splices)
{
    // The result is built apart because the stream is the source here; if splicing raises, its
    // content is still unchanged.
    TMemoryStream spliced;
    WriteSpliced(*this, splices, spliced);
    ReplaceContent(spliced.Bytes());
    SetPosition(0);
}

// Positions and lengths count in the source, and the splices must come in ascending order without
// overlap. With source "abcdef" and a splice at 2 of length 3 with bytes "X", "ab" is copied, "X"
// written, and the copy goes on at 5 with "f", giving "abXf".
void WriteSpliced(TStream &source, const TSplices &splices, TStream &target)
{
    auto copy = [&](int64_t from, int64_t count) {
        // A count of 0 must not reach CopyFrom, which would take it as the whole source.
        if (count <= 0)
            return;
        source.SetPosition(from);
        if (target.CopyFrom(source, count) != count)
            throw EReadError(QStringLiteral("The source ended before all its bytes were copied"));
    };
    int64_t at = 0;
    for (const TSplice &splice : splices) {
        copy(at, splice.position - at);
        target.WriteBytes(splice.bytes);
        at = splice.position + splice.length;
    }
    const int64_t size = source.Size();
    if (at > size)
        throw EReadError(QStringLiteral("A splice runs past the end of the stream"));
    copy(at, size - at);
}

QByteArray TStream::ReadBytes(int64_t count)
{
    // Clipping to what is left keeps an oversized count from allocating more than the stream can
    // give.
    count = std::min(count, Remaining());
    if (count <= 0)
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    bytes.truncate(Read(bytes.data(), count));
    return bytes;
}

QByteArray SharedSlice(const QByteArray &whole, qsizetype from, qsizetype count)
{
    if (from < 0 || count <= 0 || from >= whole.size())
        return {};
    count = std::min(count, whole.size() - from);
    if (from == 0 && count == whole.size())
        return whole;
    // A second handle on the same block gives access to its data pointer without detaching it.
    QByteArray owner = whole;
    QByteArray::DataPointer &block = owner.data_ptr();
    // Bytes without a counted block of their own, such as raw data, have no reference to hold, so
    // they are copied.
    if (!block.isMutable())
        return whole.mid(from, count);
    // One more reference to the block, taken over by the slice that points into it.
    block.ref();
    return QByteArray(QByteArray::DataPointer(block.d_ptr(), block.data() + from, count));
}

int64_t TStream::CopyFrom(TStream &source, int64_t count)
{
    // Zero means the whole source from its start, wherever its position was.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    if (count <= 0)
        return count;
    // Bytes already in memory are written straight from there: one copy, no block between.
    // Only a plain memory stream: a derived one may read differently.
    if (typeid(source) == typeid(TMemoryStream) && &source != this) {
        // Source and target differ here; a stream copied to itself takes the block loop, since
        // growing it could move the memory being read.
        const auto *memory = static_cast<const TMemoryStream *>(&source);
        const int64_t position = source.Position();
        if (memory->Bytes().size() - position < count)
            throw EReadError(QStringLiteral("Stream read error"));
        // An empty target can share the source's block when the copy runs to the source's end: of
        // 10 bytes at position 4, a count of 6 is shared, a count of 5 is written.
        if (typeid(*this) == typeid(TMemoryStream) && GetSize() == 0 && Position() == 0
            && position + count == memory->Bytes().size()) {
            static_cast<TMemoryStream *>(this)->SetBytes(
                SharedSlice(memory->Bytes(), qsizetype(position), qsizetype(count)));
            // SetBytes rewinds to 0, while a copy ends behind the bytes it wrote.
            SetPosition(count);
            source.SetPosition(position + count);
            return count;
        }
        WriteBuffer(memory->Bytes().constData() + position, count);
        source.SetPosition(position + count);
        return count;
    }
    // Not zero-filled: every byte is read into before it is written out.
    const int64_t blockSize = std::max<int64_t>(0, std::min(count, kCopyBlockSize));
    const std::unique_ptr<char[]> block(new char[size_t(blockSize)]);
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, blockSize);
        source.ReadBuffer(block.get(), n);
        WriteBuffer(block.get(), n);
        left -= n;
    }
    return count;
}

int64_t SeekBase(TSeekOrigin origin, int64_t position, int64_t size)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return 0;
    case TSeekOrigin::soCurrent: return position;
    case TSeekOrigin::soEnd: return size;
    }
    return 0;
}

int64_t TReadOnlyStream::Write(const void *, int64_t)
{
    throw EWriteError(QStringLiteral("%1 does not support Write().").arg(QLatin1String(className_)));
}

void TReadOnlyStream::SetSize(int64_t)
{
    throw EWriteError(QStringLiteral("%1 does not support SetSize().").arg(QLatin1String(className_)));
}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    // With 10 bytes, a read of 5 at position 8 gives 2, and at position 12 gives 0.
    const int64_t n = std::clamp<int64_t>(data_.size() - position_, 0, std::max<int64_t>(count, 0));
    if (n > 0) {
        std::memcpy(buffer, data_.constData() + position_, n);
        position_ += n;
    }
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;
    if (end > data_.size()) {
        // Only a gap before the position needs zeros; the rest is overwritten at once.
        const int64_t oldSize = data_.size();
        // With size 4, position 6 and count 3, the size becomes 9 and bytes 4 and 5 are zeroed.
        data_.resize(end);
        if (position_ > oldSize)
            std::memset(data_.data() + oldSize, 0, size_t(position_ - oldSize));
    }
    std::memcpy(data_.data() + position_, buffer, count);
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Only the lower bound is enforced: past the end, a read gives nothing and a write fills the
    // gap.
    position_ = std::max<int64_t>(0, SeekBase(origin, position_, data_.size()) + offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    data_.resize(std::max<int64_t>(0, newSize), '\0');
    position_ = std::min<int64_t>(position_, data_.size());
}

void TMemoryStream::SetBytes(const QByteArray &bytes)
{
    // The block is shared until a write through this stream detaches it.
    data_ = bytes;
    position_ = 0;
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

namespace {

// Writes bytes at position in one write, ends the stream behind them when endsStream, and reads
// them back; on failure old goes back where it stood (with the old end) and the error is raised.
void writeVerified(TStream &stream, int64_t position, const QByteArray &bytes, const QByteArray &old, bool endsStream)
{
    try {
        stream.SetPosition(position);
        stream.WriteBytes(bytes);
        if (endsStream && stream.Size() != position + bytes.size())
            stream.SetSize(position + bytes.size());
        stream.SetPosition(position);
        if (stream.ReadBytes(bytes.size()) != bytes)
            throw EWriteError(QStringLiteral("The written bytes do not read back"));
    } catch (const EStreamError &) {
        try {
            stream.SetPosition(position);
            stream.WriteBytes(old);
            // If 30 bytes replaced the last 10 of 100, this cuts the stream from 120 back to 100.
            if (endsStream)
                stream.SetSize(position + old.size());
        } catch (const EStreamError &) {
            // The failure is reported below either way.
        }
        // Raises the first error again, even when putting the old bytes back failed too.
        throw;
    }
}

} // namespace

void OverwriteVerified(TStream &stream, int64_t position, const QByteArray &bytes)
{
    stream.SetPosition(position);
    const QByteArray old = stream.ReadBytes(bytes.size());
    // Checked before anything is written; the region then lies within the stream, so undoing needs
    // no change of size.
    if (old.size() != bytes.size())
        throw EWriteError(QStringLiteral("The region to overwrite runs past the end of the file"));
    writeVerified(stream, position, bytes, old, false);
}

void ReplaceEndVerified(TStream &stream, int64_t position, const QByteArray &bytes)
{
    stream.SetPosition(position);
    const QByteArray old = stream.ReadBytes(stream.Size() - position);
    writeVerified(stream, position, bytes, old, true);
}
