/*
 * Puts one block buffer in front of another stream, used for reading or for collecting writes, one
 * at a time. The caller's position is FStreamPos, where the buffer's first byte lies in the
 * wrapped stream, plus FBufPos. Read and Write switch the mode when needed, and requests larger
 * than the buffer go straight to the wrapped stream. The wrapped stream is held by reference and
 * its size cached, so it must outlive this object, and written bytes may reach it only after
 * Flush() or destruction.
 */
#include "tags/formats1/BufferedStream.h"

#include <algorithm>
#include <cstring>

TBufferedStream::TBufferedStream(TStream &stream)
    : FStream(stream), FStreamPos(stream.Position()), FStreamSize(stream.GetSize())
{
}

TBufferedStream::~TBufferedStream()
{
    try {
        Flush();
    } catch (...) {
        // Reported only through Flush(); a destructor must not throw.
    }
}

// In write mode the wrapped stream stands at FStreamPos; the pending bytes go there. After a
// failure they are dropped, so that the destructor does not write them later behind the
// caller's back.
void TBufferedStream::writePending()
{
    if (!FWriting || FBufSize == 0)
        return;
    try {
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
        FStream.WriteBuffer(FBuf.data(), FBufSize);
    } catch (...) {
        emptyBuffer();
        throw;
    }
}

// Advancing by FBufSize matches the caller's position only because Write calls this with FBufPos
// at the buffer's end.
void TBufferedStream::flushBuffer()
{
    writePending();
    FStreamPos += FBufSize;
    emptyBuffer();
}

void TBufferedStream::Flush()
{
    if (!FWriting || FBufSize == 0)
        return;
    // After a seek back the position lies before the end of the pending bytes: with 300 bytes
    // pending at 1000 and a seek to 1100, all 300 are written, then the stream is put back to
    // 1100.
    const int64_t logical = FStreamPos + FBufPos;
    writePending();
    FStreamPos = logical;
    FStream.Seek(logical, TSeekOrigin::soBeginning);
    emptyBuffer();
}

int64_t TBufferedStream::Read(void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (FWriting) {
        writePending();
        FWriting = false;
        FStreamPos += FBufPos;
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
        emptyBuffer();
    }
    auto *dst = static_cast<char *>(buffer);
    if (count > kBufferSize) {
        FStream.Seek(FStreamPos + FBufPos, TSeekOrigin::soBeginning);
        const int64_t n = FStream.Read(dst, count);
        FStreamPos = FStream.Position();
        emptyBuffer();
        return n;
    }
    int64_t done = 0;
    while (done < count) {
        if (FBufPos == FBufSize) {
            FStreamPos += FBufSize;
            emptyBuffer();
            FBufSize = int(FStream.Read(FBuf.data(), kBufferSize));
            // End of stream: the caller gets the shorter count gathered so far.
            if (FBufSize == 0)
                break;
        }
        const int64_t n = std::min<int64_t>(FBufSize - FBufPos, count - done);
        std::memcpy(dst + done, FBuf.data() + FBufPos, n);
        FBufPos += int(n);
        done += n;
    }
    return done;
}

int64_t TBufferedStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto *src = static_cast<const char *>(buffer);
    if (count > kBufferSize) {
        const int64_t logical = FStreamPos + FBufPos;
        writePending();
        FStream.Seek(logical, TSeekOrigin::soBeginning);
        emptyBuffer();
        const int64_t n = FStream.Write(src, count);
        FStreamPos = FStream.Position();
        FStreamSize = FStream.GetSize();
        return n;
    }
    if (!FWriting) {
        // Reading ahead left the wrapped stream past the caller's position: with 500 bytes
        // buffered from 1000 and 120 consumed, it stands at 1500, but the write belongs at 1120.
        FStreamPos += FBufPos;
        FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
        emptyBuffer();
        FWriting = true;
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min<int64_t>(kBufferSize - FBufPos, count - done);
        std::memcpy(FBuf.data() + FBufPos, src + done, n);
        FBufPos += int(n);
        done += n;
        // Overwriting after a seek back must not shorten the pending bytes.
        FBufSize = std::max(FBufSize, FBufPos);
        FStreamSize = std::max(FStreamSize, FStreamPos + FBufSize);
        if (FBufPos == kBufferSize)
            flushBuffer();
    }
    return count;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = SeekBase(origin, FStreamPos + FBufPos, FStreamSize);
    // Seeking past the end stops at the end, so only writes and SetSize grow the stream.
    const int64_t target = std::clamp<int64_t>(base + offset, 0, FStreamSize);
    // The buffer's end counts as inside, so pending writes can go on there without being written
    // out first.
    if (target >= FStreamPos && target <= FStreamPos + FBufSize) {
        FBufPos = int(target - FStreamPos);
        return target;
    }
    writePending();
    FStream.Seek(target, TSeekOrigin::soBeginning);
    FStreamPos = target;
    emptyBuffer();
    return target;
}

void TBufferedStream::SetSize(int64_t newSize)
{
    if (newSize == FStreamSize)
        return;
    // Pending bytes go out before the resize; written afterwards, they could grow a truncated
    // stream again.
    writePending();
    emptyBuffer();
    FStream.SetSize(newSize);
    FStream.Seek(newSize, TSeekOrigin::soBeginning);
    FStreamPos = FStreamSize = newSize;
}
