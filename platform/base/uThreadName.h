#pragma once
// A name for the calling thread, as profilers, debuggers and /proc/PID/task/TID/comm show it, so
// that the processor time of the program's own threads can be told apart from outside.

// At most 15 characters are kept.
void NameThisThread(const char *name);
