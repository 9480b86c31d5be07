#pragma once
// Hands work to the thread of an object, with the hand-over made through an event, an atomic
// and a lock of our own: Qt is not built with ThreadSanitizer, which then cannot see the event
// queue and the waits that order the two threads, and would take what they hand each other for
// a race (a lambda given to QMetaObject::invokeMethod is written on one thread and read on the
// other with nothing it can see in between).

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

// A call posted to an object as an event. It is released once made whole, and acquired before
// anything of it is read on the receiving side; what Qt does with it in between is unseen by
// the sanitizer, and nothing of ours depends on it.
class TPostedCall : public QEvent {
public:
    explicit TPostedCall(std::function<void()> work);
    static QEvent::Type Type();
    // Runs the call when the event is one (a receiver calls this from its event()); false for
    // any other event.
    static bool RunIfOne(QEvent *e);
    // The call when the event is one, acquired, so that what was made before it may be read;
    // nullptr for any other event.
    static TPostedCall *Received(QEvent *e);
    void Run() { FWork(); }

private:
    std::function<void()> FWork;
    std::atomic<bool> FReady{false};
};

// Runs work later on the thread of an object, as a queued call does; dropped when the object is
// gone before its turn.
void PostToThreadOf(QObject *receiver, std::function<void()> work);

// Runs work on the thread of an object and waits for its end, as Qt::BlockingQueuedConnection
// does. The caller must not run on the receiver's thread (that would wait for itself).
void InvokeAndWait(QObject *receiver, const std::function<void()> &work);
