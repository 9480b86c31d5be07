/*
 * Plays decoded streams on the initialised devices behind handle-based functions that leave their
 * result code with the calling thread. Each Output mixes its channels in float, and either SDL's
 * callback converts the mix for the device or a clock thread discards it. One process-wide
 * Playback owns the outputs and handles, while each thread has its own current device, which
 * BassInit or BassSetDevice must set before that thread creates streams. Control calls take the
 * playback lock first and then an output's mix lock; the audio threads' mixing takes only the mix
 * lock. Stopped auto-free streams are removed by later control calls.
 */
#include "platform/bass/BassPlayback.h"

#include "platform/base/uThreadName.h"

#include <SDL.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qvbass {

namespace {

constexpr int OutputChannels = 2;
constexpr int DefaultRate = 44100;
// Frames mixed at a time; also SDL's buffer size asked for (about 23 ms at 44.1 kHz).
constexpr int MixBlockFrames = 1024;
// The no-sound device's clock ticks this often.
constexpr std::chrono::milliseconds NoSoundTick{10};
constexpr HSTREAM FirstHandle = 0x10000;
constexpr uint32_t LevelFailed = 0xFFFFFFFF;

int sampleBytes(BassSampleFormat format)
{
    return format == BassSampleFormat::S16 ? 2 : 4;
}

// One initialised output device and its mixer.
class Output {
public:
    Output(int device, int rate) : device_(device), rate_(rate)
    {
        // Sized once for the largest block, so the buffer never grows on an audio thread. In
        // return render must not be asked for more than MixBlockFrames frames, which is why its
        // callers split their work.
        mix_.resize(size_t(MixBlockFrames) * OutputChannels);
    }
    ~Output()
    {
        {
            // The flag is set under the lock although it is atomic: otherwise the clock thread
            // could test it, miss the notification and then sleep, and the join below would never
            // return.
            std::lock_guard guard(mixLock_);
            stopClock_ = true;
        }
        clockWake_.notify_all();
        if (clock_.joinable())
            clock_.join();
        if (sdl_ != 0)
            SDL_CloseAudioDevice(sdl_); // returns once the callback has finished
        // Also reached after a failed openSdl, when the subsystem was started but no device
        // opened, so that SDL's count of users stays balanced.
        if (sdlAudio_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    int device() const { return device_; }
    BassInfo info() const { return BassInfo{rate_, OutputChannels, format_}; }
    std::mutex &mixLock() { return mixLock_; }
    void addChannel(std::shared_ptr<PlaybackChannel> channel)
    {
        {
            std::lock_guard guard(mixLock_);
            channels_.push_back(std::move(channel));
        }
        clockWake_.notify_all();
    }
    void removeChannel(const std::shared_ptr<PlaybackChannel> &channel)
    {
        std::lock_guard guard(mixLock_);
        std::erase(channels_, channel);
    }

    // The no-sound device: streams advance in real time, nothing is heard. Without a stream the
    // clock sleeps until one comes, so that an idle program does not wake every tick.
    void startClock()
    {
        clock_ = std::thread([this] {
            NameThisThread("qv-nosound");
            while (waitForChannels()) {
                // Time and frame count start afresh whenever streams appear, so an idle spell is
                // not made up for in a burst of rendering.
                const auto start = std::chrono::steady_clock::now();
                int64_t rendered = 0;
                while (!stopClock_ && hasChannels()) {
                    std::this_thread::sleep_for(NoSoundTick);
                    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                    // The due frames come from the whole elapsed time rather than from the tick,
                    // so late wake-ups do not add up to drift. Waking 50 ms after the start at
                    // 44100 Hz makes 2205 frames due, rendered as 1024, 1024 and 157.
                    const int64_t due = int64_t(elapsed.count() * rate_);
                    while (rendered < due) {
                        const int n = int(std::min<int64_t>(due - rendered, MixBlockFrames));
                        render(n);
                        rendered += n;
                    }
                }
            }
        });
    }

    bool openSdl(const QByteArray &name, int rate)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        sdlAudio_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = OutputChannels;
        want.samples = MixBlockFrames;
        want.callback = &Output::callback;
        want.userdata = this;
        const char *openName = name.isEmpty() ? nullptr : name.constData();
        SDL_AudioSpec have{};
        sdl_ = SDL_OpenAudioDevice(openName, 0, &want, &have,
                                   SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (sdl_ != 0 && have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS && have.format != AUDIO_S32SYS) {
            // A format the mixer does not write: let SDL convert from float.
            SDL_CloseAudioDevice(sdl_);
            sdl_ = SDL_OpenAudioDevice(openName, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (sdl_ == 0)
            return false;
        // The device may run at another rate than asked for, and new channels are created with the
        // rate that info() gives. Rate and format must be settled before the unpausing below: SDL
        // opens a device paused, and the callback reads format_ to lay out its samples.
        rate_ = have.freq;
        format_ = have.format == AUDIO_S16SYS   ? BassSampleFormat::S16
                  : have.format == AUDIO_S32SYS ? BassSampleFormat::S32
                                                : BassSampleFormat::F32;
        SDL_PauseAudioDevice(sdl_, 0);
        return true;
    }

private:
    // Waits until a stream is there to render; false once the output ends.
    bool waitForChannels()
    {
        std::unique_lock lock(mixLock_);
        clockWake_.wait(lock, [this] { return stopClock_ || !channels_.empty(); });
        return !stopClock_;
    }
    bool hasChannels()
    {
        std::lock_guard guard(mixLock_);
        return !channels_.empty();
    }

    static void SDLCALL callback(void *userdata, Uint8 *stream, int len)
    {
        static_cast<Output *>(userdata)->fill(stream, len);
    }

    void fill(uint8_t *out, int bytes)
    {
        const int frameBytes = OutputChannels * sampleBytes(format_);
        // SDL may ask for more than one block. With S16 a frame is 2 * 2 = 4 bytes, so a request
        // of 8192 bytes is 2048 frames, done in two passes of 1024.
        for (int frames = bytes / frameBytes; frames > 0;) {
            const int n = std::min(frames, MixBlockFrames);
            render(n);
            write(out, n);
            out += size_t(n) * frameBytes;
            frames -= n;
        }
    }

    void render(int frames)
    {
        std::fill_n(mix_.begin(), size_t(frames) * OutputChannels, 0.0f);
        // The buffer is cleared before locking because only the output's one rendering thread
        // touches it. The lock is for the channel list and the channels' state, which control
        // calls change from other threads.
        std::lock_guard guard(mixLock_);
        for (const std::shared_ptr<PlaybackChannel> &channel : channels_)
            channel->mixInto(mix_.data(), frames);
    }

    void write(uint8_t *out, int frames) const
    {
        const size_t samples = size_t(frames) * OutputChannels;
        // Channels are summed without a limit, so the sum is clamped before scaling; without that,
        // loud passages would overflow the integer formats. For S16, sums of 1.3 and -1.3 become
        // 32767 and -32767, and 0.5 is cut to 16383.
        auto convert = [&](auto *dst, float scale) {
            using Sample = std::remove_pointer_t<decltype(dst)>;
            for (size_t i = 0; i < samples; ++i)
                dst[i] = Sample(std::clamp(mix_[i], -1.0f, 1.0f) * scale);
        };
        switch (format_) {
        case BassSampleFormat::F32: convert(reinterpret_cast<float *>(out), 1.0f); break;
        case BassSampleFormat::S16: convert(reinterpret_cast<int16_t *>(out), 32767.0f); break;
        // Just below 2^31, so that full scale does not wrap.
        case BassSampleFormat::S32: convert(reinterpret_cast<int32_t *>(out), 2147483520.0f); break;
        }
    }

    const int device_;
    int rate_;
    BassSampleFormat format_ = BassSampleFormat::F32;
    SDL_AudioDeviceID sdl_ = 0;
    bool sdlAudio_ = false;
    std::thread clock_;
    // Atomic because the clock's inner loop reads it without holding the mix lock.
    std::atomic<bool> stopClock_{false};
    std::mutex mixLock_;
    std::condition_variable clockWake_; // a stream came, or the output ends
    std::vector<std::shared_ptr<PlaybackChannel>> channels_;
    std::vector<float> mix_;
};

// The output is not owned here. The pointer stays valid because BassFree drops an output's handles
// under the playback lock before it destroys the output.
struct Handle {
    std::shared_ptr<PlaybackChannel> channel;
    Output *output = nullptr;
};

struct Playback {
    std::mutex lock; // outputs and handles; taken before an output's mix lock
    std::map<int, std::unique_ptr<Output>> outputs;
    std::unordered_map<HSTREAM, Handle> handles;
    // Starting above zero leaves 0 free to mean that no stream was made. Numbers count up instead
    // of being reused at once, so a stale handle is reported as unknown rather than reaching a
    // newer stream.
    HSTREAM nextHandle = FirstHandle;
};

Playback &playback()
{
    static Playback instance;
    return instance;
}

// Stays at its number after BassFree, so lookups then find no output and answer BASS_ERROR_INIT
// until that device is initialised again or another is chosen. The starting value of -1 never
// matches an output.
thread_local int currentDevice = -1;

// Returns false so that bool functions can return the call itself; functions that return a handle
// write "fail(code), 0" to record the code and still give 0.
bool fail(int code)
{
    BassSetErrorCode(code);
    return false;
}

bool succeed()
{
    BassSetErrorCode(BASS_OK);
    return true;
}

void detach(Output &output, const std::shared_ptr<PlaybackChannel> &channel)
{
    output.removeChannel(channel);
}

// Frees the auto-free streams that have stopped. Called with the playback lock held, on the
// caller's thread, so that no decoder is ever freed on an audio thread.
void sweepFinished(Playback &p)
{
    for (auto it = p.handles.begin(); it != p.handles.end();) {
        bool finished;
        {
            // The mix lock is released before detach, which takes the same non-recursive mutex
            // again and would otherwise deadlock.
            std::lock_guard guard(it->second.output->mixLock());
            finished = it->second.channel->finished();
        }
        if (finished) {
            detach(*it->second.output, it->second.channel);
            it = p.handles.erase(it);
        } else {
            ++it;
        }
    }
}

Output *currentOutput(Playback &p)
{
    const auto it = p.outputs.find(currentDevice);
    return it == p.outputs.end() ? nullptr : it->second.get();
}

// Runs f on the channel of a live handle under its output's mix lock; fallback otherwise.
template <class Result, class F>
Result withChannel(HSTREAM handle, Result fallback, F &&f)
{
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    // Sweeping before the lookup means that a handle whose auto-free stream has stopped is
    // answered with BASS_ERROR_HANDLE.
    sweepFinished(p);
    const auto it = p.handles.find(handle);
    if (it == p.handles.end()) {
        BassSetErrorCode(BASS_ERROR_HANDLE);
        return fallback;
    }
    std::lock_guard mixGuard(it->second.output->mixLock());
    // Set before f runs, so that an error code f leaves behind survives. f runs with both locks
    // held: it must not call anything that takes either of them, and slow work in it holds up this
    // output's sound.
    BassSetErrorCode(BASS_OK);
    return f(*it->second.channel);
}

} // namespace

const char *BassSampleFormatName(BassSampleFormat format)
{
    switch (format) {
    case BassSampleFormat::S16: return "S16";
    case BassSampleFormat::S32: return "S32";
    case BassSampleFormat::F32: break;
    }
    return "F32";
}

bool BassGetDeviceInfo(int device, BassDeviceInfo &info)
{
    // A caller that counts up from 1 lists the system once, at the first number, and reads the
    // rest from that same listing. A higher number asked for directly lists the system only while
    // the table is empty.
    if (device == 1 || (device > 1 && OutputDeviceCount() == 0))
        RefreshOutputDevices();
    const std::optional<OutputDevice> known = OutputDeviceByNumber(device);
    if (!known)
        return fail(BASS_ERROR_DEVICE);
    info.name = known->entry.name.toUtf8();
    info.driver = known->entry.driver.toUtf8();
    info.flags = 0;
    if (known->present)
        info.flags |= BASS_DEVICE_ENABLED;
    if (known->present && known->entry.isDefault)
        info.flags |= BASS_DEVICE_DEFAULT;
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    if (p.outputs.count(device))
        info.flags |= BASS_DEVICE_INIT;
    return succeed();
}

bool BassInit(int device, int freq)
{
    if (device != 0)
        RefreshOutputDevices();
    // With no device present the default is again -1, which the lookup below does not know, so the
    // call ends in BASS_ERROR_DEVICE.
    if (device == -1)
        device = DefaultOutputDevice();
    const std::optional<OutputDevice> known = OutputDeviceByNumber(device);
    if (!known || !known->present)
        return fail(BASS_ERROR_DEVICE);
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    if (p.outputs.count(device))
        return fail(BASS_ERROR_ALREADY);
    auto output = std::make_unique<Output>(device, freq > 0 ? freq : DefaultRate);
    // A silent device never touches SDL. If opening fails, the output is destroyed on return, and
    // its destructor undoes whatever part of the opening had succeeded.
    if (device == 0 || known->entry.silent)
        output->startClock();
    else if (!output->openSdl(known->entry.openName, freq > 0 ? freq : DefaultRate))
        return fail(BASS_ERROR_DRIVER);
    p.outputs[device] = std::move(output);
    // Only the calling thread switches to the new device; other threads have to choose it with
    // BassSetDevice.
    currentDevice = device;
    return succeed();
}

bool BassFree()
{
    Playback &p = playback();
    std::unique_ptr<Output> output;
    {
        std::lock_guard guard(p.lock);
        const auto it = p.outputs.find(currentDevice);
        if (it == p.outputs.end())
            return fail(BASS_ERROR_INIT);
        output = std::move(it->second);
        p.outputs.erase(it);
        // Output and handles leave the tables in one locked step, so no other call can find a
        // handle whose output is gone.
        std::erase_if(p.handles, [&](const auto &entry) { return entry.second.output == output.get(); });
    }
    // Closing waits for the clock thread or the callback to finish, and under the lock that wait
    // would stall control calls for the other devices too.
    output.reset(); // closes the device outside the lock; its streams go with it
    return succeed();
}

int BassGetDevice()
{
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    if (!currentOutput(p)) {
        BassSetErrorCode(BASS_ERROR_INIT);
        return -1;
    }
    BassSetErrorCode(BASS_OK);
    return currentDevice;
}

bool BassSetDevice(int device)
{
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    // Tells a known device that is not initialised from a number the table has never held.
    if (!p.outputs.count(device))
        return fail(OutputDeviceByNumber(device) ? BASS_ERROR_INIT : BASS_ERROR_DEVICE);
    currentDevice = device;
    return succeed();
}

bool BassGetInfo(BassInfo &info)
{
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    const Output *output = currentOutput(p);
    if (!output)
        return fail(BASS_ERROR_INIT);
    info = output->info();
    return succeed();
}

HSTREAM BassStreamCreateFile(const QString &fileName, uint32_t flags)
{
    Playback &p = playback();
    int device;
    int rate;
    {
        std::lock_guard guard(p.lock);
        const Output *output = currentOutput(p);
        if (!output)
            return fail(BASS_ERROR_INIT), 0;
        // Only the number and rate are kept across the unlocked opening, not the pointer, since
        // another thread may free the output meanwhile. The number is looked up again before the
        // channel is added.
        device = output->device();
        rate = output->info().freq;
    }
    // Opening decodes the first block: done outside the lock, so that other channels go on.
    std::unique_ptr<BassStream> stream = BassStream::createFile(fileName, flags & BASS_SAMPLE_MONO);
    if (!stream)
        return 0;
    std::shared_ptr<PlaybackChannel> channel = PlaybackChannel::create(std::move(stream), flags, rate);
    if (!channel)
        return 0;
    std::lock_guard guard(p.lock);
    sweepFinished(p);
    const auto it = p.outputs.find(device);
    if (it == p.outputs.end())
        return fail(BASS_ERROR_INIT), 0;
    it->second->addChannel(channel);
    const HSTREAM handle = p.nextHandle++;
    p.handles[handle] = Handle{channel, it->second.get()};
    succeed();
    return handle;
}

bool BassStreamFree(HSTREAM handle)
{
    Playback &p = playback();
    std::lock_guard guard(p.lock);
    // There is no sweep here, so freeing an auto-free stream that has stopped but is still listed
    // succeeds instead of failing with BASS_ERROR_HANDLE.
    const auto it = p.handles.find(handle);
    if (it == p.handles.end())
        return fail(BASS_ERROR_HANDLE);
    detach(*it->second.output, it->second.channel);
    p.handles.erase(it);
    return succeed();
}

bool BassChannelPlay(HSTREAM handle, bool restart)
{
    return withChannel(handle, false, [&](PlaybackChannel &c) {
        c.play(restart);
        return true;
    });
}

bool BassChannelPause(HSTREAM handle)
{
    return withChannel(handle, false, [](PlaybackChannel &c) { return c.pause(); });
}

bool BassChannelStop(HSTREAM handle)
{
    return withChannel(handle, false, [](PlaybackChannel &c) {
        c.stop();
        return true;
    });
}

int BassChannelIsActive(HSTREAM handle)
{
    // An unknown handle also reads as stopped; only the error code tells the two apart. The cast
    // makes the result type int, which withChannel deduces from the fallback.
    return withChannel(handle, int(BASS_ACTIVE_STOPPED), [](PlaybackChannel &c) { return c.active(); });
}

bool BassChannelGetInfo(HSTREAM handle, BassChannelInfo &info)
{
    return withChannel(handle, false, [&](PlaybackChannel &c) {
        info = c.stream().info();
        return true;
    });
}

int64_t BassChannelGetLength(HSTREAM handle)
{
    return withChannel(handle, int64_t(-1), [](PlaybackChannel &c) { return c.length(); });
}

int64_t BassChannelGetPosition(HSTREAM handle)
{
    return withChannel(handle, int64_t(-1), [](PlaybackChannel &c) { return c.position(); });
}

bool BassChannelSetPosition(HSTREAM handle, int64_t bytes)
{
    return withChannel(handle, false, [&](PlaybackChannel &c) { return c.setPosition(bytes); });
}

double BassChannelBytes2Seconds(HSTREAM handle, int64_t bytes)
{
    return withChannel(handle, -1.0, [&](PlaybackChannel &c) {
        if (bytes < 0) {
            // Replaces the BASS_OK that withChannel has already stored.
            BassSetErrorCode(BASS_ERROR_ILLPARAM);
            return -1.0;
        }
        return c.stream().bytesToSeconds(bytes);
    });
}

int64_t BassChannelSeconds2Bytes(HSTREAM handle, double seconds)
{
    return withChannel(handle, int64_t(-1), [&](PlaybackChannel &c) { return c.stream().secondsToBytes(seconds); });
}

uint32_t BassChannelGetLevel(HSTREAM handle)
{
    return withChannel(handle, LevelFailed, [](PlaybackChannel &c) {
        // Checked under the same mix lock as the level is read, so the channel cannot be paused or
        // stopped in between.
        if (c.active() != BASS_ACTIVE_PLAYING) {
            BassSetErrorCode(BASS_ERROR_NOPLAY);
            return LevelFailed;
        }
        return c.level();
    });
}

bool BassChannelSetAttribute(HSTREAM handle, uint32_t attribute, float value)
{
    return withChannel(handle, false, [&](PlaybackChannel &c) { return c.setAttribute(attribute, value); });
}

bool BassChannelGetAttribute(HSTREAM handle, uint32_t attribute, float &value)
{
    return withChannel(handle, false, [&](PlaybackChannel &c) { return c.attribute(attribute, value); });
}

bool BassChannelSlideAttribute(HSTREAM handle, uint32_t attribute, float value, uint32_t milliseconds)
{
    return withChannel(handle, false,
                       [&](PlaybackChannel &c) { return c.slideAttribute(attribute, value, milliseconds); });
}

uint32_t BassGetVersion()
{
    SDL_version version{};
    SDL_GetVersion(&version);
    // One byte each for major, minor and patch, with the lowest byte left zero: 2, 3 and 4 give
    // 0x02030400.
    return uint32_t(version.major) << 24 | uint32_t(version.minor) << 16 | uint32_t(version.patch) << 8;
}

QStringList BassAudioDecoderNames()
{
    QStringList names;
    void *iterator = nullptr;
    // The walk starts from a null iterator and returns encoders as well, hence the decoder test.
    while (const AVCodec *codec = av_codec_iterate(&iterator)) {
        if (codec->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(codec))
            names.append(QString::fromLatin1(codec->name));
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

} // namespace qvbass
