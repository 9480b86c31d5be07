#pragma once
// A TStream over a file descriptor. Errors raise EFOpenError / EReadError / EWriteError with
// the system's error text.
//
// The stream keeps its position and, once asked, the file's size itself: tag readers ask for
// both between every small read, and each question would otherwise be a system call. The size
// is the one seen at the first question, followed by this stream's own writes.

#include "platform/files/Stream.h"

#include <sys/types.h>

enum class TFileMode {
    fmOpenRead,      // existing file, reading only
    fmOpenReadWrite, // existing file, reading and writing
    fmCreate,        // created or truncated, reading and writing
    fmCreateNew,     // created; fails when the name exists (O_EXCL), so no user's file is hit
    fmCreateUnnamed, // a file without a name in the folder fileName (O_TMPFILE); gone if never linked
};

class TFileStream : public TStream {
public:
    // permissions apply to files this call creates.
    TFileStream(const QString &fileName, TFileMode mode, mode_t permissions = 0666);
    // Takes over fd, which the caller opened with flags of its own; fileName names it in errors.
    TFileStream(int fd, const QString &fileName);
    ~TFileStream() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    // Forces written data to the device (fsync).
    void FlushToDisk();
    // Closes the file, raising EWriteError when the system reports a failure: a network file
    // system may report a failed write only here. The destructor closes without a report.
    void Close();
    // Writes through the handle bypass the kept position and size: use it only for what the
    // stream does not do (flags, times, linking, copying into a file the stream only names).
    int Handle() const { return fd_; }
    const QString &FileName() const { return fileName_; }

    // Test hook: the n-th write through any TFileStream from now on (1 = the next one) fails
    // as a full disk would; 0 switches the injection off. Lets tests make saves fail midway.
    static void InjectWriteFailure(int nthWrite);
    // Whether an injected failure is still waiting for its write: false once it struck.
    static bool WriteFailurePending();
    // Test hook: before the n-th write through any TFileStream from now on, the process
    // raises signal (SIGKILL: as a kill at that moment; SIGSTOP: held there until continued);
    // 0 switches it off. Lets a child of a test die or wait at a chosen write.
    static void InjectSignalAtWrite(int nthWrite, int signal);

private:
    // After a failed read or write the system's position is the only one known.
    void forgetKeptPositionAndSize();

    QString fileName_;
    int fd_ = -1;
    int64_t position_ = 0;
    int64_t size_ = -1; // -1: not asked yet
};
