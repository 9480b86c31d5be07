#pragma once
// The numbered table of output devices. Device 0 is the no-sound device, always there; devices
// 1..n are the system's playback devices (SDL's, or the list a test stands in). A device keeps
// its number for the life of the process: the table is matched back by name when the system's
// order changes, and a device that disappears stays in the table, disabled.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qvbass {

// Device flags of BassDeviceInfo.
constexpr uint32_t BASS_DEVICE_ENABLED = 1;
constexpr uint32_t BASS_DEVICE_DEFAULT = 2;
constexpr uint32_t BASS_DEVICE_INIT = 4;

struct BassDeviceInfo {
    QByteArray name;   // UTF-8
    QByteArray driver; // UTF-8
    uint32_t flags = 0;
};

// One playback device as the system lists it.
struct OutputDeviceEntry {
    QString name;
    QString driver;
    bool isDefault = false;
    // The name to open it by; empty opens the system's default device.
    QByteArray openName;
    // Opened on a clock of its own instead of SDL, like the no-sound device: stand-ins for
    // tests, since SDL's dummy and disk drivers open only one device at a time.
    bool silent = false;
};

using OutputDeviceLister = std::function<std::vector<OutputDeviceEntry>()>;

// Replaces the system's device list by the lister's (tests stand in several devices, then take
// one away by changing what the lister returns); an empty function restores SDL's list. The
// numbering starts over with the new list.
void SetOutputDeviceLister(OutputDeviceLister lister);

// What the table knows of one numbered device.
struct OutputDevice {
    int number = 0;
    OutputDeviceEntry entry;
    bool present = false;
};

// Lists the system's devices again and merges them into the table.
void RefreshOutputDevices();
// The device of a number (0 is the no-sound device); none for a number never seen.
std::optional<OutputDevice> OutputDeviceByNumber(int number);
// The number of the system's default device: the one flagged default, else the first present
// one; -1 when there is none.
int DefaultOutputDevice();
// The highest device number in the table.
int OutputDeviceCount();

// Name of the no-sound device.
inline constexpr const char *NoSoundDeviceName = "No sound";

} // namespace qvbass
