#pragma once
// The byte stream interface every tag format reads and writes through, and its in-memory
// implementation. Positions and sizes are 64-bit.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

class EStreamError : public std::runtime_error {
public:
    // systemError: the errno behind the failure, 0 when none.
    explicit EStreamError(const QString &message, int systemError = 0)
        : std::runtime_error(message.toStdString()), systemError_(systemError)
    {
    }
    virtual QString className() const { return QStringLiteral("EStreamError"); }
    int SystemError() const { return systemError_; }

private:
    int systemError_;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EReadError"); }
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EWriteError"); }
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
    QString className() const override { return QStringLiteral("EFOpenError"); }
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A stretch of a stream's content replaced by other bytes: `length` bytes at `position` give
// way to `bytes` (fewer, as many or more), and what follows moves.
struct TSplice {
    int64_t position = 0;
    int64_t length = 0;
    QByteArray bytes;
};
// Splices in ascending order of position, not overlapping, positions as the content stood
// before any of them.
using TSplices = std::vector<TSplice>;

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream &) = delete;
    TStream &operator=(const TStream &) = delete;

    // Reads up to count bytes; fewer only at the end of the data.
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    // Writes count bytes and returns how many were written; a failing device raises EWriteError.
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t newSize) = 0;
    // Makes bytes the whole content and stands behind them. A stream that holds its changes in
    // memory may share the bytes instead of copying them.
    virtual void ReplaceContent(const QByteArray &bytes);
    // Applies the splices to the content in one step: when this raises, the content is as it
    // was. The position is then 0. This one builds the new content in memory and replaces the
    // old by it; a stream that keeps its changes in memory moves the stretches instead.
    virtual void Splice(const TSplices &splices);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Size() { return GetSize(); }
    int64_t Remaining();

    // All-or-error forms: a short read or write raises.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);
    void WriteBytes(const QByteArray &bytes) { WriteBuffer(bytes.constData(), bytes.size()); }
    // Up to count bytes from the position (fewer at the end).
    QByteArray ReadBytes(int64_t count);

    // Copies count bytes from source's position (count 0: the whole source from its start)
    // in blocks, so that large copies never need the whole data in memory. An empty memory
    // stream given the rest of another memory stream shares its bytes instead (a picture is
    // then held once).
    int64_t CopyFrom(TStream &source, int64_t count);
};

// Writes source's content with the splices applied at target's position, the unchanged
// stretches copied in blocks. Raises EReadError when source ends before a stretch or a splice.
void WriteSpliced(TStream &source, const TSplices &splices, TStream &target);

// count bytes of whole from `from` on, sharing whole's memory rather than copying it: the
// result holds a reference to whole's block, so it stays valid and unchanged whatever happens
// to whole later (a write to either detaches it as for any shared QByteArray). Only a slice
// that runs to whole's end is 0-terminated; read the others by their size. Bytes that whole
// does not own (QByteArray::fromRawData) are copied.
QByteArray SharedSlice(const QByteArray &whole, qsizetype from, qsizetype count);

// Where offset counts from in a stream that stands at position and holds size bytes.
int64_t SeekBase(TSeekOrigin origin, int64_t position, int64_t size);

// A stream that can only be read: writing and resizing raise EWriteError, naming the stream.
class TReadOnlyStream : public TStream {
public:
    int64_t Write(const void *buffer, int64_t count) final;
    void SetSize(int64_t newSize) final;

protected:
    // className: the stream's class, for the error's text.
    explicit TReadOnlyStream(const char *className) : className_(className) {}

private:
    const char *className_;
};

// A growable stream over bytes it owns. Seeking past the end is allowed; a write there
// fills the gap with zeros.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(const QByteArray &bytes) : data_(bytes) {}

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return data_.size(); }
    void SetSize(int64_t newSize) override;

    const QByteArray &Bytes() const { return data_; }
    // Takes bytes as the whole content, position 0; the bytes are shared, not copied, until
    // either side changes them.
    void SetBytes(const QByteArray &bytes);
    void Clear();

private:
    QByteArray data_;
    int64_t position_ = 0;
};

// Writes bytes over the stream at position in one write and reads them back. When the write or
// the check fails, the bytes that stood there are written back and EWriteError is raised, so a
// region rewritten in place is either all new or as it was.
void OverwriteVerified(TStream &stream, int64_t position, const QByteArray &bytes);

// The same for everything from position to the end of the stream: bytes replace it in one write
// and the stream ends behind them, or the old end is back and EWriteError is raised.
void ReplaceEndVerified(TStream &stream, int64_t position, const QByteArray &bytes);
