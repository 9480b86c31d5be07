#include "platform/files/FileStream.h"
#include "platform/files/RegularFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <cerrno>
#include <functional>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

TEST(FileStream, ReadWriteSeekAndSize)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("a.bin");
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBytes("hello world");
        EXPECT_EQ(f.Size(), 11);
        f.SetPosition(6);
        EXPECT_EQ(f.ReadBytes(100), QByteArray("world"));
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5);
        EXPECT_EQ(f.Size(), 5);
    }
    EXPECT_EQ(qvtest::readAll(path), QByteArray("hello"));

    TFileStream r(path, TFileMode::fmOpenRead);
    char buf[4];
    r.SetPosition(3);
    EXPECT_THROW(r.ReadBuffer(buf, 4), EReadError);
    EXPECT_THROW(r.WriteBytes("x"), EWriteError); // opened read-only
}

TEST(FileStream, OpenErrorsCarryTheSystemText)
{
    qvtest::ScratchDir dir;
    try {
        TFileStream f(dir.file("missing"), TFileMode::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("No such file"), -1) << e.what();
    }
    const QString existing = dir.file("exists");
    {
        TFileStream f(existing, TFileMode::fmCreate);
    }
    EXPECT_THROW(TFileStream(existing, TFileMode::fmCreateNew), EFOpenError);
}

// A pipe or device would block a reader or never end; a folder is no file either. Every
// opening of an existing file refuses them before reading (links to regular files pass).
TEST(FileStream, OnlyRegularFilesOpen)
{
    qvtest::ScratchDir dir;
    const QString pipe = dir.file("x.mp3");
    ASSERT_EQ(::mkfifo(qPrintable(pipe), 0600), 0);
    const QString file = dir.file("a.mp3");
    {
        TFileStream f(file, TFileMode::fmCreate);
        f.WriteBytes("abc");
    }
    const QString link = dir.file("link.mp3");
    ASSERT_EQ(::symlink(qPrintable(file), qPrintable(link)), 0);
    const QString pipeLink = dir.file("pipelink.mp3");
    ASSERT_EQ(::symlink(qPrintable(pipe), qPrintable(pipeLink)), 0);

    const struct {
        QString path;
        int error;
    } refused[] = {{pipe, ENXIO}, {pipeLink, ENXIO}, {"/dev/zero", ENXIO}, {"/dev/null", ENXIO}, {dir.path(), EISDIR}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        for (TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenReadWrite}) {
            try {
                TFileStream f(c.path, mode);
                ADD_FAILURE() << "opened";
            } catch (const EFOpenError &e) {
                EXPECT_EQ(e.SystemError(), c.error);
            }
        }
        EXPECT_FALSE(IsReadableRegularFile(c.path));
        QFile q(c.path);
        QString error;
        EXPECT_FALSE(OpenRegularFile(q, QIODevice::ReadOnly, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    for (const QString &path : {file, link}) {
        TFileStream f(path, TFileMode::fmOpenReadWrite);
        EXPECT_EQ(f.ReadBytes(3), QByteArray("abc"));
        QFile q(path);
        ASSERT_TRUE(OpenRegularFile(q, QIODevice::ReadOnly));
        EXPECT_EQ(q.readAll(), QByteArray("abc"));
        EXPECT_TRUE(IsReadableRegularFile(path));
    }
}

// A file without any write permission bit is read-only by the user's choice: it opens for
// reading, never for writing, not even for root, whom the bits do not stop.
TEST(FileStream, FileMarkedReadOnlyDoesNotOpenForWriting)
{
    qvtest::ScratchDir dir;
    const QString file = dir.file("a.mp3");
    {
        TFileStream f(file, TFileMode::fmCreate);
        f.WriteBytes("abc");
    }
    const QString link = dir.file("link.mp3");
    ASSERT_EQ(::symlink(qPrintable(file), qPrintable(link)), 0);
    EXPECT_TRUE(IsWritableRegularFile(file));
    EXPECT_FALSE(IsWritableRegularFile(dir.path()));
    EXPECT_FALSE(IsWritableRegularFile(dir.file("missing.mp3")));

    ASSERT_EQ(::chmod(qPrintable(file), 0444), 0);
    for (const QString &path : {file, link}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(IsWritableRegularFile(path));
        try {
            TFileStream f(path, TFileMode::fmOpenReadWrite);
            ADD_FAILURE() << "opened for writing";
        } catch (const EFOpenError &e) {
            EXPECT_EQ(e.SystemError(), EACCES);
        }
        QFile q(path);
        EXPECT_FALSE(OpenRegularFile(q, QIODevice::ReadWrite));
        EXPECT_FALSE(OpenRegularFile(q, QIODevice::WriteOnly));
        TFileStream reader(path, TFileMode::fmOpenRead);
        EXPECT_EQ(reader.ReadBytes(3), QByteArray("abc"));
    }
    // One write bit, for anyone, is enough where the system lets the process write.
    ASSERT_EQ(::chmod(qPrintable(file), 0464), 0);
    if (::access(qPrintable(file), W_OK) == 0) {
        EXPECT_TRUE(IsWritableRegularFile(file));
        EXPECT_NO_THROW(TFileStream(file, TFileMode::fmOpenReadWrite));
    }
}

TEST(FileStream, InjectedWriteFailureHitsTheNthWriteOnly)
{
    qvtest::ScratchDir dir;
    TFileStream f(dir.file("b.bin"), TFileMode::fmCreate);
    TFileStream::InjectWriteFailure(2);
    f.WriteBytes("1");
    EXPECT_THROW(f.WriteBytes("2"), EWriteError);
    f.WriteBytes("3");
    TFileStream::InjectWriteFailure(0);
    f.SetPosition(0);
    EXPECT_EQ(f.ReadBytes(10), QByteArray("13"));
}

// The stream answers position and size without asking the system; after every kind of move,
// growth, shrink and failure its answers must be the system's.
TEST(FileStream, KeptPositionAndSizeFollowTheSystem)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("kept.bin");
    TFileStream f(path, TFileMode::fmCreate);
    const auto expectSystemAgrees = [&f](const char *step) {
        struct stat st {};
        ASSERT_EQ(::fstat(f.Handle(), &st), 0);
        EXPECT_EQ(f.Position(), ::lseek(f.Handle(), 0, SEEK_CUR)) << step;
        EXPECT_EQ(f.Size(), st.st_size) << step;
    };
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"write", [&] { f.WriteBytes("0123456789"); }},
        {"seek back", [&] { f.SetPosition(3); }},
        {"overwrite inside", [&] { f.WriteBytes("abc"); }},
        {"read", [&] { f.ReadBytes(2); }},
        {"seek from the end", [&] { f.Seek(-4, TSeekOrigin::soEnd); }},
        {"write past the end", [&] { f.WriteBytes("wxyz-grown"); }},
        {"seek beyond the end", [&] { f.Seek(5, TSeekOrigin::soCurrent); }},
        {"write after a hole", [&] { f.WriteBytes("!"); }},
        {"read at the end", [&] { f.ReadBytes(10); }},
        {"shrink under the position", [&] { f.SetSize(4); }},
        {"grow", [&] { f.SetSize(40); }},
        {"negative seek refused", [&] { EXPECT_THROW(f.SetPosition(-1), EStreamError); }},
        {"seek beyond the largest position refused",
         [&] { EXPECT_THROW(f.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soEnd), EStreamError); }},
        {"injected failure",
         [&] {
             TFileStream::InjectWriteFailure(1);
             EXPECT_THROW(f.WriteBytes("lost"), EWriteError);
         }},
    };
    for (const auto &[step, run] : steps) {
        run();
        expectSystemAgrees(step);
    }

    TFileStream readOnly(path, TFileMode::fmOpenRead);
    readOnly.SetPosition(2);
    EXPECT_THROW(readOnly.WriteBytes("x"), EWriteError);
    EXPECT_EQ(readOnly.Position(), 2);
    EXPECT_EQ(readOnly.Size(), 40);
}

TEST(FileStream, FlushAndCloseReportFailuresAsWriteErrors)
{
    qvtest::ScratchDir dir;
    // A FIFO cannot be synchronised: the flush must say so, not pass as done.
    const QString fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    TFileStream pipe(fifo, TFileMode::fmCreate); // an existing file is refused: only creating reaches it
    EXPECT_THROW(pipe.FlushToDisk(), EWriteError);

    const QString path = dir.file("c.bin");
    TFileStream f(path, TFileMode::fmCreate);
    f.WriteBytes("data");
    f.FlushToDisk();
    f.Close();
    EXPECT_EQ(f.Handle(), -1);
    EXPECT_NO_THROW(f.Close());
    // The released descriptor is never used again, whatever the system gives its number to.
    EXPECT_THROW(f.WriteBytes("x"), EWriteError);
    EXPECT_EQ(qvtest::readAll(path), QByteArray("data"));
}

// A memory stream that takes the rest of another holds the same bytes without a copy of
// its own, and neither side sees what the other writes afterwards.
TEST(MemoryStream, CopyOfTheRestSharesTheBytes)
{
    const QByteArray picture = QByteArray("head:") + QByteArray(300000, 'p');
    TMemoryStream frame(picture), cover;
    frame.SetPosition(5);
    EXPECT_EQ(cover.CopyFrom(frame, frame.Size() - 5), frame.Size() - 5);
    EXPECT_EQ(cover.Bytes().constData(), frame.Bytes().constData() + 5);
    EXPECT_EQ(cover.Bytes(), QByteArray(300000, 'p'));
    EXPECT_EQ(*(cover.Bytes().constData() + cover.Bytes().size()), '\0');
    EXPECT_EQ(cover.Position(), 300000);
    EXPECT_EQ(frame.Position(), frame.Size());

    frame.SetPosition(5);
    frame.WriteBytes("XY");
    cover.WriteBytes("tail");
    EXPECT_EQ(cover.Bytes(), QByteArray(300000, 'p') + "tail");
    EXPECT_EQ(frame.Bytes(), QByteArray("head:XY") + QByteArray(299998, 'p'));

    // A part that stops short of the end, or a stream that holds bytes already, is copied.
    TMemoryStream part;
    frame.SetPosition(0);
    part.CopyFrom(frame, 4);
    EXPECT_EQ(part.Bytes(), QByteArray("head"));
    EXPECT_NE(part.Bytes().constData(), frame.Bytes().constData());
}

TEST(MemoryStream, SharedSliceOutlivesAndIgnoresItsSource)
{
    QByteArray whole = QByteArray(1000, 'a') + QByteArray(1000, 'b');
    const QByteArray middle = SharedSlice(whole, 500, 1000);
    EXPECT_EQ(middle, QByteArray(500, 'a') + QByteArray(500, 'b'));
    whole[600] = 'z';
    whole.clear();
    EXPECT_EQ(middle, QByteArray(500, 'a') + QByteArray(500, 'b'));
    EXPECT_TRUE(SharedSlice(middle, 2000, 1).isEmpty());
    EXPECT_EQ(SharedSlice(middle, 900, 500), QByteArray(100, 'b'));
    // Bytes the array does not own are copied, never shared past their owner.
    const char raw[] = "0123456789";
    EXPECT_EQ(SharedSlice(QByteArray::fromRawData(raw, 10), 4, 3), QByteArray("456"));
}
