/*
 * Plays one decoded stream into a shared stereo mix. Each mixing call uses up converted samples
 * held in a staging buffer; when that runs empty, the next block is decoded, converted to the
 * output rate and staged. Volume slides advance with the frames mixed, so a paused channel also
 * holds its slide. The heard position is counted in source frames, apart from the decoder, which
 * runs ahead by what is staged. A seek must clear the staging buffer and the converter, or sound
 * from the old place would still be heard.
 */
#include "platform/bass/BassPlaybackChannel.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace qvbass {

namespace {

// Source frames decoded per refill: small enough for a short mixing period, large enough that
// the decoder's per-call cost stays low.
constexpr int BlockFrames = 1024;
constexpr int OutputChannels = 2;

} // namespace

std::unique_ptr<PlaybackChannel> PlaybackChannel::create(std::unique_ptr<BassStream> stream, uint32_t flags,
                                                         int outputRate)
{
    // The channel owns the stream from here on, so a failed converter destroys the stream too.
    std::unique_ptr<PlaybackChannel> channel(new PlaybackChannel(std::move(stream), flags, outputRate));
    if (!channel->openConverter()) {
        BassSetErrorCode(BASS_ERROR_MEM);
        return nullptr;
    }
    return channel;
}

// The rate and channel count are read from stream_, not from the parameter, which has already been
// moved from; stream_ must therefore stay declared before them.
PlaybackChannel::PlaybackChannel(std::unique_ptr<BassStream> stream, uint32_t flags, int outputRate)
    : stream_(std::move(stream)), autoFree_(flags & BASS_STREAM_AUTOFREE), outputRate_(outputRate),
      sourceRate_(stream_->info().freq), sourceChannels_(stream_->info().chans)
{
}

PlaybackChannel::~PlaybackChannel()
{
    swr_free(&converter_);
}

bool PlaybackChannel::openConverter()
{
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, sourceChannels_);
    av_channel_layout_default(&out, OutputChannels);
    const bool made = swr_alloc_set_opts2(&converter_, &out, AV_SAMPLE_FMT_FLT, outputRate_, &in, AV_SAMPLE_FMT_FLT,
                                          sourceRate_, 0, nullptr)
                      >= 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (!made)
        return false;
    if (sourceChannels_ == 1) {
        // Mono is heard at its own level on both sides, not 3 dB down as a centre channel.
        const double bothSides[OutputChannels] = {1.0, 1.0};
        // The matrix has to be set between allocating the converter and swr_init, which would
        // otherwise build the default one.
        if (swr_set_matrix(converter_, bothSides, 1) < 0)
            return false;
    }
    return swr_init(converter_) >= 0;
}

void PlaybackChannel::resetStaging()
{
    staged_.clear();
    stagedOffset_ = 0;
    dataEnded_ = false;
    swr_init(converter_); // drops what the converter holds
}

// True does not promise samples: the converter may take input and give nothing yet, and mixInto
// then simply calls again. False comes only when the data has ended and the converter yields
// nothing more.
bool PlaybackChannel::refill()
{
    staged_.clear();
    stagedOffset_ = 0;
    const int64_t frameBytes = int64_t(sourceChannels_) * int64_t(sizeof(float));
    int got = 0;
    if (!dataEnded_) {
        decoded_.resize(size_t(BlockFrames) * sourceChannels_);
        // The flag and the byte count share one word; a full stereo block is 1024 x 2 x 4 = 8192
        // bytes. A short block is not the end, only a negative answer is.
        const int64_t bytes = stream_->getData(decoded_.data(), BASS_DATA_FLOAT | uint32_t(BlockFrames * frameBytes));
        if (bytes < 0)
            dataEnded_ = true;
        else
            got = int(bytes / frameBytes);
    }
    // An upper bound that includes what the converter holds: 1024 frames at 44100 Hz become about
    // 1115 at 48000 Hz.
    const int capacity = swr_get_out_samples(converter_, got);
    if (capacity <= 0)
        return !dataEnded_;
    staged_.resize(size_t(capacity) * OutputChannels);
    uint8_t *out = reinterpret_cast<uint8_t *>(staged_.data());
    const uint8_t *in = reinterpret_cast<const uint8_t *>(decoded_.data());
    // After the end, a call without input drains what the converter still holds.
    const int converted = swr_convert(converter_, &out, capacity, got > 0 ? &in : nullptr, got);
    staged_.resize(size_t(std::max(converted, 0)) * OutputChannels);
    return converted > 0 || !dataEnded_;
}

void PlaybackChannel::mixInto(float *mix, int frames)
{
    if (state_ != BASS_ACTIVE_PLAYING)
        return;
    // Pan only lowers the opposite side: 0.5 gives left 0.5 and right 1.
    const float leftPan = pan_ > 0 ? 1 - pan_ : 1;
    const float rightPan = pan_ < 0 ? 1 + pan_ : 1;
    // For 44100 Hz on a 48000 Hz output this is 0.91875, so 480 mixed frames count as 441 heard.
    const double sourcePerOutput = double(sourceRate_) / double(outputRate_);
    float peakLeft = 0;
    float peakRight = 0;
    int done = 0;
    while (done < frames) {
        const size_t available = (staged_.size() - stagedOffset_) / OutputChannels;
        if (available == 0) {
            if (!refill()) {
                state_ = BASS_ACTIVE_STOPPED;
                // Snaps to the decoder's position, so that rounding and converter delay leave no
                // gap at the end. The rest of mix stays as it was.
                heardFrames_ = double(stream_->position() / (int64_t(sourceChannels_) * int64_t(sizeof(float))));
                break;
            }
            continue;
        }
        const int n = int(std::min<size_t>(available, size_t(frames - done)));
        const float *src = staged_.data() + stagedOffset_;
        float *dst = mix + size_t(done) * OutputChannels;
        int i = 0;
        for (; i < n && slideFramesLeft_ > 0; ++i) {
            // The last step takes the target itself, so errors of the repeated additions do not
            // remain. From 0 to 1 in 4 frames: 0.25, 0.5, 0.75, 1.
            volume_ = --slideFramesLeft_ == 0 ? slideTarget_ : volume_ + slideStep_;
            peakLeft = std::max(peakLeft, std::fabs(src[2 * i]));
            peakRight = std::max(peakRight, std::fabs(src[2 * i + 1]));
            dst[2 * i] += src[2 * i] * volume_ * leftPan;
            dst[2 * i + 1] += src[2 * i + 1] * volume_ * rightPan;
        }
        // Past the slide the gains are constant: a loop the compiler can vectorize.
        const float left = volume_ * leftPan;
        const float right = volume_ * rightPan;
        for (; i < n; ++i) {
            peakLeft = std::max(peakLeft, std::fabs(src[2 * i]));
            peakRight = std::max(peakRight, std::fabs(src[2 * i + 1]));
            dst[2 * i] += src[2 * i] * left;
            dst[2 * i + 1] += src[2 * i + 1] * right;
        }
        stagedOffset_ += size_t(n) * OutputChannels;
        done += n;
        heardFrames_ += n * sourcePerOutput;
    }
    peakLeft_ = peakLeft;
    peakRight_ = peakRight;
}

// Without restart a paused or stopped channel goes on from its staged samples. One that ran to its
// end stops again at the next mix, as dataEnded_ stays set until setPosition.
void PlaybackChannel::play(bool restart)
{
    if (restart)
        setPosition(0);
    state_ = BASS_ACTIVE_PLAYING;
    wasStarted_ = true;
}

bool PlaybackChannel::pause()
{
    if (state_ != BASS_ACTIVE_PLAYING) {
        BassSetErrorCode(BASS_ERROR_NOPLAY);
        return false;
    }
    state_ = BASS_ACTIVE_PAUSED;
    return true;
}

void PlaybackChannel::stop()
{
    state_ = BASS_ACTIVE_STOPPED;
    // Set even if it never played, so that finished() can tell a stopped channel from a new one,
    // whose state is also stopped.
    wasStarted_ = true;
}

int64_t PlaybackChannel::position() const
{
    const int64_t frameBytes = int64_t(sourceChannels_) * int64_t(sizeof(float));
    const int64_t decodedFrames = stream_->position() / frameBytes;
    // Capped because the rounded count must not pass what has been decoded.
    return std::min(int64_t(std::llround(heardFrames_)), decodedFrames) * frameBytes;
}

bool PlaybackChannel::setPosition(int64_t bytes)
{
    const bool placed = stream_->seek(bytes);
    resetStaging();
    // Must follow resetStaging, which clears the flag. After a failed seek a playing channel stops
    // at its next mix.
    dataEnded_ = !placed;
    heardFrames_ = double(stream_->position() / (int64_t(sourceChannels_) * int64_t(sizeof(float))));
    return placed;
}

bool PlaybackChannel::setAttribute(uint32_t attribute, float value)
{
    if (std::isnan(value)) {
        BassSetErrorCode(BASS_ERROR_ILLPARAM);
        return false;
    }
    switch (attribute) {
    case BASS_ATTRIB_VOL:
        volume_ = std::clamp(value, 0.0f, MaxChannelVolume);
        // A running slide would otherwise overwrite the new volume at the next mixed frame.
        slideFramesLeft_ = 0;
        return true;
    case BASS_ATTRIB_PAN: pan_ = std::clamp(value, -1.0f, 1.0f); return true;
    default: BassSetErrorCode(BASS_ERROR_ILLPARAM); return false;
    }
}

bool PlaybackChannel::attribute(uint32_t attribute, float &value) const
{
    switch (attribute) {
    case BASS_ATTRIB_VOL: value = volume_; return true;
    case BASS_ATTRIB_PAN: value = pan_; return true;
    default: BassSetErrorCode(BASS_ERROR_ILLPARAM); return false;
    }
}

bool PlaybackChannel::slideAttribute(uint32_t attribute, float value, uint32_t milliseconds)
{
    // 500 ms at 48000 Hz are 24000 frames. Times too short for one frame set the value at once.
    const int64_t frames = int64_t(milliseconds) * outputRate_ / 1000;
    if (attribute != BASS_ATTRIB_VOL || frames == 0 || std::isnan(value))
        return setAttribute(attribute, value);
    slideTarget_ = std::clamp(value, 0.0f, MaxChannelVolume);
    slideFramesLeft_ = frames;
    // Starts from the present volume, so a new slide can replace a running one without a jump.
    slideStep_ = (slideTarget_ - volume_) / float(frames);
    return true;
}

uint32_t PlaybackChannel::level() const
{
    if (state_ != BASS_ACTIVE_PLAYING)
        return 0;
    auto scaled = [](float peak) {
        // Samples may exceed 1.0; the cap keeps the left value from spilling into the right word.
        // Peaks of 0.5 and 1.0 give 0x80004000.
        return uint32_t(std::min<double>(std::lround(double(peak) * BassLevelFullScale), BassLevelFullScale));
    };
    return scaled(peakLeft_) | scaled(peakRight_) << 16;
}

} // namespace qvbass
