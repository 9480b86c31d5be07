/*
 * Lists the playback devices through SDL or a replacement lister and merges each listing into one
 * process-wide table guarded by its own lock. Entries are appended or updated but never removed by
 * a refresh, so a number stays an index plus one until the lister is replaced. Lookups see the
 * last refresh and do not list anything themselves.
 */
#include "platform/bass/BassOutputDevices.h"

#include <SDL.h>

#include <mutex>

namespace qvbass {

namespace {

struct DeviceTable {
    std::mutex lock;
    OutputDeviceLister lister;
    std::vector<OutputDevice> devices; // devices[i] has number i + 1
};

DeviceTable &table()
{
    static DeviceTable instance;
    return instance;
}

std::vector<OutputDeviceEntry> sdlDevices()
{
    std::vector<OutputDeviceEntry> result;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return result;
    const QString driver = QString::fromUtf8(SDL_GetCurrentAudioDriver());
    char *defaultName = nullptr;
    SDL_AudioSpec spec{};
    const bool haveDefault = SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        // The name belongs to SDL, so both forms of it are copied into the entry before the
        // subsystem is shut down.
        const char *name = SDL_GetAudioDeviceName(i, 0);
        if (!name)
            continue;
        OutputDeviceEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.driver = driver;
        entry.openName = QByteArray(name);
        // When SDL cannot name the default device, the first one listed is flagged instead.
        entry.isDefault = haveDefault ? qstrcmp(name, defaultName) == 0 : result.empty();
        result.push_back(std::move(entry));
    }
    SDL_free(defaultName);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return result;
}

} // namespace

void SetOutputDeviceLister(OutputDeviceLister lister)
{
    std::lock_guard guard(table().lock);
    table().lister = std::move(lister);
    table().devices.clear();
}

void RefreshOutputDevices()
{
    DeviceTable &t = table();
    OutputDeviceLister lister;
    {
        // The lister is copied out and run unlocked, so that a slow listing does not hold up
        // lookups.
        std::lock_guard guard(t.lock);
        lister = t.lister;
    }
    std::vector<OutputDeviceEntry> listed = lister ? lister() : sdlDevices();
    std::lock_guard guard(t.lock);
    std::vector<bool> matched(t.devices.size(), false);
    // With Speakers as 1 and HDMI as 2, a listing of HDMI and USB keeps HDMI at 2, adds USB as 3
    // and leaves Speakers absent.
    for (OutputDeviceEntry &entry : listed) {
        // A device seen before keeps its number; two of one name are matched in order.
        size_t at = 0;
        while (at < t.devices.size() && (matched[at] || t.devices[at].entry.name != entry.name))
            ++at;
        if (at == t.devices.size()) {
            t.devices.push_back(OutputDevice{int(at) + 1, {}, false});
            matched.push_back(false);
        }
        matched[at] = true;
        t.devices[at].entry = std::move(entry);
    }
    for (size_t i = 0; i < t.devices.size(); ++i) {
        t.devices[i].present = matched[i];
        if (!matched[i])
            t.devices[i].entry.isDefault = false;
    }
}

std::optional<OutputDevice> OutputDeviceByNumber(int number)
{
    if (number == 0)
        return OutputDevice{0, OutputDeviceEntry{QString::fromLatin1(NoSoundDeviceName), {}, false, {}}, true};
    std::lock_guard guard(table().lock);
    if (number < 0 || number > int(table().devices.size()))
        return std::nullopt;
    // Returns a copy, which stays valid when a later refresh changes the table.
    return table().devices[size_t(number) - 1];
}

int DefaultOutputDevice()
{
    std::lock_guard guard(table().lock);
    int firstPresent = -1;
    for (const OutputDevice &device : table().devices) {
        if (!device.present)
            continue;
        if (device.entry.isDefault)
            return device.number;
        if (firstPresent < 0)
            firstPresent = device.number;
    }
    return firstPresent;
}

int OutputDeviceCount()
{
    std::lock_guard guard(table().lock);
    return int(table().devices.size());
}

} // namespace qvbass
