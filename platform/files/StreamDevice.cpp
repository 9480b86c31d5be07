/*
 * Serves Qt's device reads from a TStream by moving the stream to the device's position before
 * each read; an EStreamError becomes -1.
 */
#include "platform/files/StreamDevice.h"

TStreamReadDevice::TStreamReadDevice(TStream &stream) : stream_(stream)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TStreamReadDevice::size() const
{
    return stream_.Size();
}

qint64 TStreamReadDevice::readData(char *data, qint64 maxSize)
{
    try {
        stream_.SetPosition(pos());
        return stream_.Read(data, maxSize);
    } catch (const EStreamError &) {
        return -1;
    }
}
