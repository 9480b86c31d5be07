#pragma once
// A stream over another stream (not owned) that batches the many small reads and writes of
// the tag parsers through a 1024-byte buffer. Requests above 1024 bytes bypass the buffer.
//
// Every saver calls Flush() before it closes or reuses the wrapped stream: Flush reports a
// failed write by raising, while the destructor can only try and must stay silent, so a full
// disk never ends as a "successful" save with a cut tag.

#include "platform/files/Stream.h"

#include <array>

class TBufferedStream : public TStream {
public:
    static constexpr int kBufferSize = 1024;

    explicit TBufferedStream(TStream &stream);
    ~TBufferedStream() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    // Clamps the target to 0 .. size.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FStreamSize; }
    void SetSize(int64_t newSize) override;

    // Writes pending bytes to the wrapped stream, keeping the position; raises on failure.
    void Flush();

private:
    void writePending();
    void flushBuffer();
    void emptyBuffer() { FBufPos = FBufSize = 0; }

    std::array<char, kBufferSize> FBuf{};
    int FBufPos = 0;
    int FBufSize = 0;
    TStream &FStream;
    int64_t FStreamPos;
    int64_t FStreamSize;
    bool FWriting = false;
};
