#pragma once
// One stream playing on an output: decodes its file, converts it to the output's rate in
// stereo, and adds it into the output's mix with its volume (linear slides) and pan.
// Not thread-safe: the output's mixer serialises every call under its lock.

#include "platform/bass/BassStream.h"

extern "C" {
struct SwrContext;
}

#include <cstdint>
#include <memory>
#include <vector>

namespace qvbass {

// Answers of BassChannelIsActive.
enum BassActiveState : int {
    BASS_ACTIVE_STOPPED = 0,
    BASS_ACTIVE_PLAYING = 1,
    BASS_ACTIVE_STALLED = 2,
    BASS_ACTIVE_PAUSED = 3,
};

// Channel attributes.
constexpr uint32_t BASS_ATTRIB_VOL = 2;
constexpr uint32_t BASS_ATTRIB_PAN = 3;
constexpr float MaxChannelVolume = 2.0f;

// Playback stream flags.
constexpr uint32_t BASS_STREAM_AUTOFREE = 0x40000;
constexpr uint32_t BASS_ASYNCFILE = 0x40000000;

// Full scale of a level reading.
constexpr uint32_t BassLevelFullScale = 32768;

class PlaybackChannel {
public:
    // Takes the decoding stream; nullptr (code 1) when the converter cannot be made.
    static std::unique_ptr<PlaybackChannel> create(std::unique_ptr<BassStream> stream, uint32_t flags, int outputRate);
    ~PlaybackChannel();
    PlaybackChannel(const PlaybackChannel &) = delete;
    PlaybackChannel &operator=(const PlaybackChannel &) = delete;

    // Adds the next frames (stereo, interleaved) into mix. A playing channel whose data ends
    // stops by itself.
    void mixInto(float *mix, int frames);

    int active() const { return state_; }
    // Whether an auto-free channel has stopped, so that its handle can go.
    bool finished() const { return autoFree_ && state_ == BASS_ACTIVE_STOPPED && wasStarted_; }
    void play(bool restart);
    bool pause();
    void stop();

    int64_t length() const { return stream_->length(); }
    // Bytes of the stream heard so far.
    int64_t position() const;
    bool setPosition(int64_t bytes);

    bool setAttribute(uint32_t attribute, float value);
    bool attribute(uint32_t attribute, float &value) const;
    // Moves the volume linearly to value over the time; the pan is set at once.
    bool slideAttribute(uint32_t attribute, float value, uint32_t milliseconds);
    // Peak levels of the last block mixed, before volume and pan: low word left, high word
    // right, each 0..32768. 0 while not playing.
    uint32_t level() const;

    const BassStream &stream() const { return *stream_; }
    BassStream &stream() { return *stream_; }

private:
    PlaybackChannel(std::unique_ptr<BassStream> stream, uint32_t flags, int outputRate);
    bool openConverter();
    // Converts the next block of the stream into staged_; false at the end of the data.
    bool refill();
    void resetStaging();

    std::unique_ptr<BassStream> stream_;
    SwrContext *converter_ = nullptr;
    const bool autoFree_;
    const int outputRate_;
    const int sourceRate_;
    const int sourceChannels_;
    int state_ = BASS_ACTIVE_STOPPED;
    bool wasStarted_ = false;
    bool dataEnded_ = false;

    std::vector<float> decoded_; // one block of the stream
    std::vector<float> staged_;  // stereo at the output's rate, not mixed yet
    size_t stagedOffset_ = 0;    // floats of staged_ mixed
    double heardFrames_ = 0;     // source frames heard

    float volume_ = 1.0f;
    float slideStep_ = 0; // per output frame
    int64_t slideFramesLeft_ = 0;
    float slideTarget_ = 0;
    float pan_ = 0;
    float peakLeft_ = 0;
    float peakRight_ = 0;
};

} // namespace qvbass
