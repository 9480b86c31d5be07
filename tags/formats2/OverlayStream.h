#pragma once
// A stream that reads as a copy of another and keeps every change in memory: writers that
// would each rewrite a copy of a file change only what they change, and the result is
// written out once. The content is a list of pieces: stretches of the base, changed bytes and
// zeros, so that a splice that moves the rest of a large file moves no byte of it. The base
// stream is only read, and must stay unchanged meanwhile.

#include "platform/files/Stream.h"

#include <vector>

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
    // Moves the pieces: no byte of the base is read.
    void Splice(const TSplices &splices) override;

    // Writes the whole content at target's position: the changed bytes from memory, the rest
    // copied from the base in blocks.
    void WriteTo(TStream &target);
    // The changes as splices of the base, which Splice on the base (or on a stream of the same
    // content) turns into this content; stretches of the base kept in order are not read.
    TSplices SplicesOfBase();

private:
    enum class TPieceKind { Base, Bytes, Zeros };
    struct TPiece {
        TPieceKind kind;
        int64_t start; // where it begins in the content
        int64_t length;
        int64_t from = 0; // Base: where its bytes begin in the base
        QByteArray bytes; // Bytes: the bytes themselves
        int64_t End() const { return start + length; }
    };
    static TPiece bytesPiece(const QByteArray &bytes) { return {TPieceKind::Bytes, 0, bytes.size(), 0, bytes}; }

    // The index of the piece that holds offset (0 <= offset < size_).
    size_t pieceAt(int64_t offset) const;
    // Splits the piece that holds offset, so that a piece starts there.
    void cutAt(int64_t offset);
    // Puts pieces in place of [at, at + length), moving what follows.
    void replace(int64_t at, int64_t length, std::vector<TPiece> pieces);
    // Joins neighbours that continue each other from first to last (indices), and drops
    // empty pieces; then sets the starts and the size again.
    void tidy(size_t first, size_t last);

    TStream &base_;
    std::vector<TPiece> pieces_;
    int64_t size_;
    int64_t position_ = 0;
};
