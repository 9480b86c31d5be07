#pragma once
// Freeing large structures (a file index of a million records) on a worker, so that the UI
// thread does not wait while they are freed. One worker frees what it is handed in turn; the
// process waits for it when it ends.

#include <memory>

// Frees object (when this is its last holder) on the worker.
void ReleaseInBackground(std::shared_ptr<void> object);
