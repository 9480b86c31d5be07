#pragma once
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
