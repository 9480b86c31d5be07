#pragma once
// Runs work on the thread of an object and waits for its end, as Qt::BlockingQueuedConnection
// does, with the hand-over both ways also made through atomics of our own: Qt is not built with
// ThreadSanitizer, which then cannot see the event queue and the wait that order the two
// threads, and would take what they hand each other for a race.

#include <QObject>

#include <functional>

// The caller must not run on the receiver's thread (that would wait for itself).
void InvokeAndWait(QObject *receiver, const std::function<void()> &work);
