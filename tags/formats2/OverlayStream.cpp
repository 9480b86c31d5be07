/*
 * Presents an editable view over a base stream without writing to that stream. The content is a
 * sorted list of pieces that cover it without gaps: stretches of the base, bytes held in memory
 * and runs of zeros. Writes, resizes and splices go through one routine that cuts pieces at the
 * edges, swaps those between and then renumbers and merges the list. Reads walk the pieces from
 * the current position and move the base's own position when they fetch from it. The result can be
 * written out whole or expressed as splices against the base.
 */
#include "tags/formats2/OverlayStream.h"

#include "tags/formats1/ChunkIO.h"

#include <algorithm>
#include <cstring>

namespace {
// Zeros are written out in blocks of this size.
constexpr int64_t kZeroBlockSize = 65536;
} // namespace

// The base is read on demand, so it has to stay available and unchanged while pieces refer to it.
// An empty base gives an empty list, not a piece of length zero.
TOverlayStream::TOverlayStream(TStream &base) : base_(base), size_(base.Size())
{
    if (size_ > 0)
        pieces_.push_back({TPieceKind::Base, 0, size_, 0, {}});
}

// Finds the last piece that starts at or before offset. Needs a non-empty list and an offset of at
// least 0, or the subtraction wraps; an offset at or past the end gives the last piece.
size_t TOverlayStream::pieceAt(int64_t offset) const
{
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                        [](int64_t value, const TPiece &piece) { return value < piece.start; });
    return size_t(after - pieces_.begin()) - 1;
}

// Makes offset a piece boundary; the start and the end already are. A base piece of 100 bytes cut
// at 30 becomes 30 bytes from 0 and 70 bytes from 30.
void TOverlayStream::cutAt(int64_t offset)
{
    if (offset <= 0 || offset >= size_)
        return;
    const size_t index = pieceAt(offset);
    TPiece &piece = pieces_[index];
    if (piece.start == offset)
        return;
    const int64_t head = offset - piece.start;
    TPiece tail{piece.kind, offset, piece.length - head, piece.from + head, {}};
    if (piece.kind == TPieceKind::Bytes) {
        tail.bytes = SharedSlice(piece.bytes, qsizetype(head), qsizetype(tail.length));
        piece.bytes = SharedSlice(piece.bytes, 0, qsizetype(head));
    }
    // The head is shortened before the insert, which may reallocate the vector and leave the
    // reference dangling.
    piece.length = head;
    pieces_.insert(pieces_.begin() + std::ptrdiff_t(index) + 1, std::move(tail));
}

// The starts of the new pieces don't matter here, because tidy sets them from their lengths.
void TOverlayStream::replace(int64_t at, int64_t length, std::vector<TPiece> pieces)
{
    cutAt(at);
    cutAt(at + length);
    auto startsFrom = [this](int64_t offset) {
        return std::lower_bound(pieces_.begin(), pieces_.end(), offset,
                                [](const TPiece &piece, int64_t value) { return piece.start < value; });
    };
    const auto first = startsFrom(at);
    const size_t index = size_t(first - pieces_.begin());
    pieces_.erase(first, startsFrom(at + length));
    pieces_.insert(pieces_.begin() + std::ptrdiff_t(index), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    // The range takes in the neighbour on either side, so that new pieces can join them.
    tidy(index > 0 ? index - 1 : 0, index + pieces.size());
}

// Compacts the list in place from first on, dropping empty pieces and merging only up to last.
// Later pieces still need the pass, since their starts shift when the length changes.
void TOverlayStream::tidy(size_t first, size_t last)
{
    auto continues = [](const TPiece &left, const TPiece &right) {
        if (left.kind != right.kind)
            return false;
        // Base pieces join only when the second goes on in the base where the first stops; bytes
        // and zeros always join.
        return left.kind != TPieceKind::Base || left.from + left.length == right.from;
    };
    int64_t start = first > 0 ? pieces_[first - 1].End() : 0;
    size_t out = first;
    for (size_t in = first; in < pieces_.size(); ++in) {
        TPiece &piece = pieces_[in];
        if (piece.length == 0)
            continue;
        if (in <= last && out > first && continues(pieces_[out - 1], piece)) {
            TPiece &left = pieces_[out - 1];
            if (piece.kind == TPieceKind::Bytes)
                left.bytes.append(piece.bytes);
            left.length += piece.length;
            start += piece.length;
            continue;
        }
        piece.start = start;
        start += piece.length;
        if (out != in)
            pieces_[out] = std::move(piece);
        ++out;
    }
    pieces_.resize(out);
    size_ = start;
}

int64_t TOverlayStream::Read(void *buffer, int64_t count)
{
    const int64_t start = position_;
    // A position past the end makes the difference negative, which the clamp turns into a read of
    // 0 bytes.
    const int64_t end = start + std::clamp<int64_t>(size_ - start, 0, std::max<int64_t>(count, 0));
    char *out = static_cast<char *>(buffer);
    for (size_t index = start < end ? pieceAt(start) : pieces_.size(); position_ < end; ++index) {
        const TPiece &piece = pieces_[index];
        const int64_t offset = position_ - piece.start;
        const int64_t n = std::min(end, piece.End()) - position_;
        char *into = out + (position_ - start);
        switch (piece.kind) {
        case TPieceKind::Base:
            base_.SetPosition(piece.from + offset);
            base_.ReadBuffer(into, n);
            break;
        case TPieceKind::Bytes: std::memcpy(into, piece.bytes.constData() + offset, size_t(n)); break;
        case TPieceKind::Zeros: std::memset(into, 0, size_t(n)); break;
        }
        position_ += n;
    }
    return end - start;
}

int64_t TOverlayStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t start = position_;
    const int64_t end = start + count;
    // A write within changed bytes goes straight into them.
    if (start < size_) {
        TPiece &piece = pieces_[pieceAt(start)];
        if (piece.kind == TPieceKind::Bytes && end <= piece.End()) {
            std::memcpy(piece.bytes.data() + (start - piece.start), buffer, size_t(count));
            position_ = end;
            return count;
        }
    }
    if (start > size_)
        SetSize(start);
    // Only the part that overlaps existing content is replaced: 20 bytes written at 90 of 100
    // replace 10 and the size becomes 110. After a gap was filled the overlap is 0, a plain
    // append.
    replace(start, std::min(count, size_ - start),
            {bytesPiece(QByteArray(static_cast<const char *>(buffer), qsizetype(count)))});
    position_ = end;
    return count;
}

int64_t TOverlayStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Positions past the end are allowed; a later write there fills the gap with zeros.
    position_ = std::max<int64_t>(0, SeekBase(origin, position_, size_) + offset);
    return position_;
}

void TOverlayStream::SetSize(int64_t newSize)
{
    newSize = std::max<int64_t>(0, newSize);
    if (newSize < size_)
        replace(newSize, size_ - newSize, {});
    else if (newSize > size_)
        replace(size_, 0, {{TPieceKind::Zeros, 0, newSize - size_, 0, {}}});
}

void TOverlayStream::ReplaceContent(const QByteArray &bytes)
{
    pieces_.clear();
    if (!bytes.isEmpty())
        pieces_.push_back(bytesPiece(bytes));
    size_ = position_ = bytes.size();
}

// Positions refer to the content before the call, in ascending order without overlap. The whole
// list is checked before anything changes, and a failure midway restores the old pieces.
void TOverlayStream::Splice(const TSplices &splices)
{
    int64_t end = 0;
    for (const TSplice &splice : splices) {
        if (splice.position < end || splice.length < 0)
            throw EStreamError(QStringLiteral("Splices out of order"));
        end = splice.position + splice.length;
    }
    if (end > size_)
        throw EReadError(QStringLiteral("A splice runs past the end of the stream"));
    // From the last to the first, so that each one's position still holds.
    std::vector<TPiece> kept = pieces_;
    const int64_t keptSize = size_;
    try {
        for (auto splice = splices.rbegin(); splice != splices.rend(); ++splice)
            replace(splice->position, splice->length, {bytesPiece(splice->bytes)});
    } catch (...) {
        pieces_ = std::move(kept);
        size_ = keptSize;
        throw;
    }
    position_ = 0;
}

// Writes at the target's current position and leaves this stream's position alone.
void TOverlayStream::WriteTo(TStream &target)
{
    for (const TPiece &piece : pieces_) {
        switch (piece.kind) {
        case TPieceKind::Bytes: target.WriteBuffer(piece.bytes.constData(), piece.length); break;
        case TPieceKind::Base:
            base_.SetPosition(piece.from);
            CopyExactly(base_, target, uint64_t(piece.length));
            break;
        case TPieceKind::Zeros: {
            const QByteArray zeros(std::min(kZeroBlockSize, piece.length), '\0');
            for (int64_t left = piece.length; left > 0; left -= zeros.size())
                target.WriteBuffer(zeros.constData(), std::min<int64_t>(left, zeros.size()));
            break;
        }
        }
    }
}

// With 10 bytes at 10 of a 100-byte base replaced by 4, the pieces are base 0 to 10, 4 bytes, base
// 20 to 100; the result is one splice at 10 of length 10 with those 4 bytes.
TSplices TOverlayStream::SplicesOfBase()
{
    TSplices splices;
    TSplice pending; // what replaces the base from its position on
    auto keepBaseFrom = [&](int64_t from, int64_t next) {
        pending.length = from - pending.position;
        if (pending.length > 0 || !pending.bytes.isEmpty())
            splices.push_back(std::move(pending));
        pending = TSplice{next, 0, {}};
    };
    for (const TPiece &piece : pieces_) {
        switch (piece.kind) {
        case TPieceKind::Bytes: pending.bytes += piece.bytes; break;
        case TPieceKind::Zeros: pending.bytes += QByteArray(qsizetype(piece.length), '\0'); break;
        case TPieceKind::Base:
            if (piece.from >= pending.position) {
                keepBaseFrom(piece.from, piece.from + piece.length);
            } else {
                // A stretch of the base moved before one kept in place: its bytes are written.
                base_.SetPosition(piece.from);
                pending.bytes += base_.ReadBytes(piece.length);
            }
            break;
        }
    }
    // Closes the last splice at the base's end, so that a cut-off tail becomes a deletion and
    // appended bytes an insertion.
    keepBaseFrom(base_.Size(), base_.Size());
    return splices;
}
