#pragma once
// Stands in a list of output devices for the playback layer while the object lives; the list
// may be changed meanwhile (a device unplugged, another added). The stand-ins play on a clock
// of their own, in real time, as the no-sound device does.

#include "platform/bass/BassOutputDevices.h"

#include <memory>
#include <vector>

namespace qvtest {

class ScopedDevices {
public:
    explicit ScopedDevices(std::vector<qvbass::OutputDeviceEntry> devices)
        : devices_(std::make_shared<std::vector<qvbass::OutputDeviceEntry>>(std::move(devices)))
    {
        qvbass::SetOutputDeviceLister([list = devices_] { return *list; });
    }
    ~ScopedDevices() { qvbass::SetOutputDeviceLister({}); }
    ScopedDevices(const ScopedDevices &) = delete;
    ScopedDevices &operator=(const ScopedDevices &) = delete;
    std::vector<qvbass::OutputDeviceEntry> &devices() { return *devices_; }

    static qvbass::OutputDeviceEntry device(const char *name, bool isDefault = false)
    {
        return qvbass::OutputDeviceEntry{QString::fromUtf8(name), QStringLiteral("test"), isDefault, {}, true};
    }

private:
    std::shared_ptr<std::vector<qvbass::OutputDeviceEntry>> devices_;
};

} // namespace qvtest
