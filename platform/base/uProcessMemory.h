#pragma once
#include <cstddef>

// How the process's allocator treats freed memory, set once at start by the program and by every
// developer program and benchmark that runs the program's code, so that they run as it does.

// Keeps memory freed by one file's work for the next file's, process-wide; called once at
// start. By default the allocator gives the top of the heap back to the system after every
// file and takes it again for the next one, and each page then faults anew, which on a virtual
// machine costs tens of microseconds a page: a save of an MP4 file took twice a copy of it, and
// reading the tags of a file with large pictures three times what it takes with this.
// Blocks up to 32 MB come from the heap (the largest the allocator would choose on its own)
// and up to 64 MB of freed heap stay; giving freed memory back on purpose (malloc_trim) still
// gives everything back.
// Small freed blocks go straight back to the heap: by default they wait in fast lists that the
// next larger request of any thread sorts out all at once, and a worker that freed a million
// of the window's small blocks made the window's next step wait tens of milliseconds for that.
void KeepFreedMemoryForReuse();

// Gives the freed memory of every thread's heap back to the system. It holds each heap while it
// walks it, so that every thread that allocates meanwhile waits, a tenth of a second after a
// million records: call it where no thread waits on the result, never on the UI thread.
void ReturnFreedMemory();

// Readies about this many bytes of the calling thread's heap for its next allocations, so that
// a large load's records and the UI thread's hand-over do not fault page by page: fresh memory
// faults at its first touch, which on a virtual machine costs tens of microseconds a page, more
// the busier the host, and a million records take a gigabyte. The memory is taken from the
// heap in a few large blocks, made present in one call each (in huge pages where the system
// allows them), and freed back, where the thread's next allocations find it. It stays in the
// heap only under KeepFreedMemoryForReuse's settings; without them it is given back at once.
void PrepareHeap(std::size_t bytes);

// Readies the calling thread's heap ahead of a known number of items that it allocates one after
// the other, a step of several megabytes at a time (see PrepareHeap). Too few items to matter
// ready nothing.
class THeapAhead {
public:
    THeapAhead(std::size_t expectedItems, std::size_t bytesPerItem);
    // Call before the next count items are allocated.
    void beforeItems(std::size_t count);

private:
    std::size_t FExpected;
    std::size_t FBytesPerItem;
    std::size_t FStepItems;
    std::size_t FDone = 0;
    std::size_t FReadied = 0;
};

// Memory mapped fresh from the system for one owner, given back whole (unmapped) when it goes,
// whatever the heap holds: no lock of the allocator is taken either way. Its pages are made
// present at once, which costs the system less than a fault for each page at its first touch.
class TMappedMemory {
public:
    TMappedMemory() = default;
    // At least bytes of zeroed memory; throws std::bad_alloc when the system has none.
    explicit TMappedMemory(std::size_t bytes);
    ~TMappedMemory();
    TMappedMemory(TMappedMemory &&other) noexcept;
    TMappedMemory &operator=(TMappedMemory &&other) noexcept;
    TMappedMemory(const TMappedMemory &) = delete;
    TMappedMemory &operator=(const TMappedMemory &) = delete;

    char *data() const { return FData; }
    std::size_t size() const { return FBytes; }

private:
    char *FData = nullptr;
    std::size_t FBytes = 0;
};
