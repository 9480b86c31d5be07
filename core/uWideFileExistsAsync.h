#pragma once
// File-existence test on a thread of its own, so a hanging network mount cannot take the
// caller's locks with it; the caller waits for the thread's end, which wakes it at once (a
// millisecond's sleep per test would cost every analysis of an import two of them).

#include <QString>
#include <atomic>
#include <thread>

class TWideFileExistsThread {
public:
    // Starts the test at once.
    explicit TWideFileExistsThread(const QString &fileName);
    // Waits for the thread's end.
    ~TWideFileExistsThread();
    TWideFileExistsThread(const TWideFileExistsThread &) = delete;
    TWideFileExistsThread &operator=(const TWideFileExistsThread &) = delete;

    bool ready() const { return FReady.load(std::memory_order_acquire); }
    // Blocks until the test is done; result() is valid afterwards.
    void wait();
    // Valid once ready().
    bool result() const { return FResult; }
    QString lastError() const { return FLastError; }

private:
    void execute();

    std::atomic<bool> FReady{false};
    bool FResult = false;
    QString FLastError;
    const QString FFileName;
    std::thread FThread; // last: starts after the fields it uses exist
};

// Whether the file exists (symbolic links followed); false, logged, when the test cannot run.
bool WideFileExistsEx(const QString &fileName);
