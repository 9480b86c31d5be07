#pragma once
// A read-only QIODevice over a TStream (not owned), so that code written for Qt's devices can
// read a file that is already open, or one seen through a block cache, without opening it
// again. Unbuffered: every read goes to the stream at the device's position.

#include "platform/files/Stream.h"

#include <QIODevice>

class TStreamReadDevice : public QIODevice {
public:
    // Opened read-only on construction.
    explicit TStreamReadDevice(TStream &stream);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    // Refused: the device is read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    TStream &stream_;
};
