#pragma once
// Copying the whole content of one open file into another: in the kernel where the file systems
// allow it, else through a buffer.

// Copies from the current position of from to its end into to. Returns 0 or the errno of the
// failure.
int CopyFileContent(int from, int to);
