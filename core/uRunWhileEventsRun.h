#pragma once
// Blocking work that only waits (for the disk: a durable commit, a flushed journal) run on a
// worker thread while the UI thread keeps turning its event loop, so that the window repaints
// and takes Cancel however long the disk takes.

#include <functional>

// Runs work on a worker and returns once it has ended, running the calling thread's event loop
// meanwhile, and afterEachTurn after each of its turns (to pass on a cancel); an exception of
// work is raised here. Off the application's thread, or without an application object, work
// runs in place.
void RunWhileEventsRun(const std::function<void()> &work, const std::function<void()> &afterEachTurn = {});
