/*
 * Tests the stream classes that tag reading and writing build on: a buffering wrapper around
 * another stream, a read-only view of a memory block, and a growing memory stream. The buffered
 * tests keep hold of the wrapped stream and look into it directly, to see which bytes are still
 * pending and which have arrived. Pending bytes reach it on a flush, on a size change or when the
 * wrapper is destroyed, so several tests close the wrapper in an inner block before the final
 * comparison.
 */
#include "platform/files/FileStream.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ReadMemoryStream.h"
#include "tests/support/TestSupport.h"

#include "tests/tags1/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
// Neighbouring bytes differ by 7 and the pattern repeats only after 256, so data shifted by a few
// bytes does not match. A shorter array is always the beginning of a longer one, which some
// comparisons use.
QByteArray counting(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 1);
    return b;
}
} // namespace

TEST(BufferedStream, SeeksClampToTheKnownSize)
{
    TMemoryStream inner(counting(100));
    TBufferedStream s(inner);
    EXPECT_EQ(s.Seek(500, TSeekOrigin::soBeginning), 100);
    EXPECT_EQ(s.Seek(-500, TSeekOrigin::soCurrent), 0);
    // Ten bytes remain from 90, so a read of 20 returns 10 and the next returns 0 instead of
    // failing.
    EXPECT_EQ(s.Seek(-10, TSeekOrigin::soEnd), 90);
    char b[20];
    EXPECT_EQ(s.Read(b, 20), 10);
    EXPECT_EQ(s.Read(b, 20), 0);
}

TEST(BufferedStream, ReadsMatchTheWrappedBytesAcrossTheBufferLimit)
{
    const QByteArray data = counting(5000);
    // Two lengths lie at and just over the buffer limit and one is far below it. The short read
    // that follows shows whether the position is still right after either path.
    for (int first : {1024, 1025, 3}) {
        TMemoryStream inner(data);
        inner.SetPosition(10); // the wrapper starts where the wrapped stream stands
        TBufferedStream s(inner);
        QByteArray out(first, '\0');
        ASSERT_EQ(s.Read(out.data(), first), first);
        EXPECT_EQ(out, data.mid(10, first));
        char tail[5];
        ASSERT_EQ(s.Read(tail, 5), 5);
        EXPECT_EQ(QByteArray(tail, 5), data.mid(10 + first, 5));
    }
}

TEST(BufferedStream, PendingWritesOverwriteAndReachTheWrappedStream)
{
    TMemoryStream inner;
    {
        TBufferedStream s(inner);
        s.WriteBytes("0123456789");
        EXPECT_EQ(inner.GetSize(), 0); // still pending
        EXPECT_EQ(s.GetSize(), 10);    // but the size is known at once
        // Going back 4 from 10 gives 6; two bytes are overwritten and the position is 8, still
        // inside the pending data.
        s.Seek(-4, TSeekOrigin::soCurrent);
        s.WriteBytes("ab");
        EXPECT_EQ(s.Position(), 8);
        s.Flush();
        EXPECT_EQ(inner.Bytes(), QByteArray("012345ab89"));
        EXPECT_EQ(s.Position(), 8);
        // Written at 8, this replaces "89" and adds one byte, for 11 in all. No flush follows; the
        // end of the block has to deliver it.
        s.WriteBytes("XYZ"); // grows past the end
    }
    EXPECT_EQ(inner.Bytes(), QByteArray("012345abXYZ"));
}

TEST(BufferedStream, LargeWriteAfterReadLandsAtTheLogicalPosition)
{
    TMemoryStream inner(counting(20));
    TBufferedStream s(inner);
    char b[8];
    s.ReadBuffer(b, 8);
    const QByteArray big = counting(2000);
    // The wrapper may have read ahead of the 8 bytes asked for, so the wrapped stream can stand
    // further on. The write must still start at 8, giving 8 + 2000 = 2008. The bytes are expected
    // in the wrapped stream without a flush.
    EXPECT_EQ(s.Write(big.constData(), big.size()), 2000);
    EXPECT_EQ(s.GetSize(), 2008);
    EXPECT_EQ(inner.Bytes().mid(8), big);
    EXPECT_EQ(inner.Bytes().left(8), counting(8));
}

TEST(BufferedStream, SmallWritesThenReadBackInterleaved)
{
    TMemoryStream inner(counting(3000));
    QByteArray expect = counting(3000);
    {
        TBufferedStream s(inner);
        s.Seek(1020, TSeekOrigin::soBeginning);
        s.WriteBytes(QByteArray(10, 'w')); // crosses a buffer boundary
        expect.replace(1020, 10, QByteArray(10, 'w'));
        // Reads 1015 to 1034, a range with the fresh bytes in its middle, so old and new data must
        // be joined correctly.
        s.Seek(1015, TSeekOrigin::soBeginning);
        EXPECT_EQ(s.ReadBytes(20), expect.mid(1015, 20));
        s.Seek(2990, TSeekOrigin::soBeginning);
        // 14 bytes from 2990 end at 3004, four past the old end.
        s.WriteBytes("tail-of-stream");
        expect = expect.left(2990) + "tail-of-stream";
    }
    EXPECT_EQ(inner.Bytes(), expect);
}

TEST(BufferedStream, SetSizeFlushesAndMovesToTheNewEnd)
{
    TMemoryStream inner(counting(50));
    TBufferedStream s(inner);
    s.Seek(5, TSeekOrigin::soBeginning);
    s.WriteBytes("zz");
    s.SetSize(50); // same size: nothing happens, bytes stay pending
    EXPECT_EQ(inner.Bytes().mid(5, 2), counting(7).mid(5, 2));
    // The pending bytes at 5 must be written before the stream is cut, or they would be lost.
    s.SetSize(20);
    EXPECT_EQ(s.Position(), 20);
    EXPECT_EQ(inner.Bytes().size(), 20);
    EXPECT_EQ(inner.Bytes().mid(5, 2), QByteArray("zz"));
}

TEST(BufferedStream, FlushReportsAFailedWriteOfTheWrappedFile)
{
    qvtest::ScratchDir dir;
    TFileStream file(dir.file("t.bin"), TFileMode::fmCreate);
    TBufferedStream s(file);
    s.WriteBytes("tag bytes");
    // Arms a failure for the next write, which is the one made by the flush. It is switched off
    // again before the second flush, so that one could succeed if it wrote anything.
    TFileStream::InjectWriteFailure(1);
    EXPECT_THROW(s.Flush(), EWriteError);
    TFileStream::InjectWriteFailure(0);
    EXPECT_NO_THROW(s.Flush()); // the failed bytes are not retried behind the caller's back
    EXPECT_EQ(file.GetSize(), 0);
}

TEST(ReadMemoryStream, ReadsTheBlockAndRefusesWrites)
{
    const QByteArray block = counting(128);
    TReadMemoryStream s(block.constData(), block.size());
    // Asking for more than there is gives the 128 bytes available; at the end the result is empty
    // and no exception is raised.
    EXPECT_EQ(s.ReadBytes(1000), block);
    EXPECT_EQ(s.ReadBytes(1), QByteArray());
    try {
        s.WriteBytes("x");
        FAIL() << "write accepted";
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), "TReadMemoryStream does not support Write().");
    }
    EXPECT_THROW(s.SetSize(3), EStreamError);
    EXPECT_EQ(block, counting(128));
}

// Growing writes: a write past the end leaves zeros in the gap before it, one that overlaps
// the end keeps the bytes before it; SetBytes shares the bytes it is given.
TEST(MemoryStream, WritesPastAndAcrossTheEndAndSharedBytes)
{
    TMemoryStream s(QByteArray("abc"));
    // The position may lie past the end. The gap from 3 to 5 is filled only when the write at 6
    // happens.
    s.SetPosition(6);
    s.WriteBytes("xy");
    EXPECT_EQ(s.Bytes(), QByteArray("abc\0\0\0xy", 8));
    s.SetPosition(7);
    s.WriteBytes("zzz");
    EXPECT_EQ(s.Bytes(), QByteArray("abc\0\0\0xzzz", 10));

    const QByteArray picture = counting(100000);
    s.SetBytes(picture);
    EXPECT_EQ(s.Position(), 0);
    // Equal pointers prove that the large block was not copied. The write that follows must
    // therefore separate the two first, so that picture keeps its bytes.
    EXPECT_EQ(s.Bytes().constData(), picture.constData());
    s.WriteBytes("!");
    EXPECT_EQ(picture, counting(100000));
    EXPECT_EQ(s.Bytes().left(2), QByteArray("!") + counting(2).right(1));
}

// Copies from memory: the bytes from the source's position, the position moved past them; a
// source too short raises before anything is written.
TEST(MemoryStream, CopyFromMemoryTakesTheBytesFromThePosition)
{
    TMemoryStream source(counting(1000));
    source.SetPosition(100);
    TMemoryStream target(QByteArray("head"));
    target.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(target.CopyFrom(source, 800), 800);
    EXPECT_EQ(source.Position(), 900);
    EXPECT_EQ(target.Bytes(), QByteArray("head") + counting(1000).mid(100, 800));
    // From 900 only 100 bytes are left, one too few. The target stays at 4 + 800 = 804 bytes and
    // the source does not move.
    EXPECT_THROW(target.CopyFrom(source, 101), EReadError);
    EXPECT_EQ(target.Size(), 804);
    EXPECT_EQ(source.Position(), 900);
}
