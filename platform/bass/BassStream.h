#pragma once
// A decoding stream over one audio file: FFmpeg decodes it to 32-bit float samples at the
// file's own rate (DSD becomes PCM at 88200 Hz); our own FFT (RealFft) turns it into magnitude spectra.
//
// Positions and lengths are bytes of the decoded float stream (64-bit):
// bytes = sample frames x channels x 4. The length comes from the file's header, so a file
// that ends early decodes to less than its length. Operations that can fail return nullptr /
// -1 / false and leave their code in the calling thread's last error (platform/bass/BassErrors.h);
// the plain getters leave it alone, so it can be read after them.

#include "platform/bass/BassErrors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

namespace qvbass {

// Stream creation flags (the decode and float flags are implied: every stream decodes to float).
constexpr uint32_t BASS_SAMPLE_8BITS = 0x1;
constexpr uint32_t BASS_SAMPLE_MONO = 0x2;
constexpr uint32_t BASS_SAMPLE_FLOAT = 0x100;
constexpr uint32_t BASS_STREAM_DECODE = 0x200000;
constexpr uint32_t BASS_UNICODE = 0x80000000;

// Data requests of getData: FFT sizes, per-channel FFT, float samples (low bits: byte count).
constexpr uint32_t BASS_DATA_FFT256 = 0x80000000;
constexpr uint32_t BASS_DATA_FFT512 = 0x80000001;
constexpr uint32_t BASS_DATA_FFT1024 = 0x80000002;
constexpr uint32_t BASS_DATA_FFT2048 = 0x80000003;
constexpr uint32_t BASS_DATA_FFT4096 = 0x80000004;
constexpr uint32_t BASS_DATA_FFT8192 = 0x80000005;
constexpr uint32_t BASS_DATA_FFT16384 = 0x80000006;
constexpr uint32_t BASS_DATA_FFT32768 = 0x80000007;
constexpr uint32_t BASS_DATA_FFT_INDIVIDUAL = 0x10;
constexpr uint32_t BASS_DATA_FLOAT = 0x40000000;
constexpr uint32_t BASS_DATA_AVAILABLE_MASK = 0x0FFFFFFF;

// Channel types the engine tells apart: the MPEG audio layers.
constexpr uint32_t BASS_CTYPE_STREAM_MP1 = 0x10003;
constexpr uint32_t BASS_CTYPE_STREAM_MP2 = 0x10004;
constexpr uint32_t BASS_CTYPE_STREAM_MP3 = 0x10005;

// DSD streams are delivered as PCM at this rate.
constexpr int DsdPcmRate = 88200;

struct BassChannelInfo {
    int freq = 0;       // sample rate of the decoded stream
    int chans = 0;      // channels of the decoded stream (1 with BASS_SAMPLE_MONO)
    uint32_t flags = 0; // BASS_SAMPLE_FLOAT, BASS_SAMPLE_MONO as created
    int origres = 0;    // bits per sample of a PCM or lossless source; 0 for lossy codecs
    uint32_t ctype = 0; // BASS_CTYPE_STREAM_MP1..MP3; 0 for every other codec
};

class BassStream {
public:
    // Opens a decoding stream; nullptr on failure: 2 file missing or unreadable, 41 unknown
    // container / no audio stream / no channels / nothing decodable, 44 no decoder, 1 memory.
    static std::unique_ptr<BassStream> createFile(const QString &fileName, uint32_t flags = 0);

    ~BassStream();
    BassStream(const BassStream &) = delete;
    BassStream &operator=(const BassStream &) = delete;

    BassChannelInfo info() const;
    // The audio's own bitrate in kbit/s: the stream header's rate when it states one, else the
    // audio payload (first audio packet to the end, trailing APEv2/ID3v1 tags left out) over
    // the length, so tags and pictures never count. Vorbis headers state only the encoder's
    // nominal target, so Vorbis is measured too (its average).
    double bitrate() const;
    // bitrate() rounded.
    int bitrateKbps() const;
    // A metadata value of the file (UTF-8): the container's dictionary first, then the audio
    // stream's (Ogg keeps its comments there). Keys compare ignoring case; empty when absent.
    QByteArray metadata(const char *key) const;
    // Every metadata entry (container first, then the audio stream), keys as FFmpeg names them.
    QList<QPair<QByteArray, QByteArray>> metadataEntries() const;
    // FFmpeg's name of the container format ("ogg", "asf", "mov,mp4,m4a,3gp,3g2,mj2" ...).
    QByteArray containerName() const;
    QString fileName() const;

    // Length in bytes, from the header.
    int64_t length() const;
    // Bytes delivered so far (or set by setPosition).
    int64_t position() const;
    // Decodes and discards up to the exact sample frame (going back starts again from the top).
    // False (code 7) when the data ends before the position; the stream is then at its end.
    bool setPosition(int64_t bytes);

    // The same position for playback: the container's seek to a little before it, then decoding
    // to the frame its timestamps place there, so that a long file is never decoded from its
    // top. FLAC, PCM, MP3, Vorbis, Opus, WavPack, ALAC and TTA land on the exact frame; other
    // codecs' timestamps may be some milliseconds off. Falls back to setPosition when the
    // container cannot seek or has no timestamps.
    bool seek(int64_t bytes);

    double bytesToSeconds(int64_t bytes) const;
    int64_t secondsToBytes(double seconds) const;

    // BASS_DATA_FFTn [| BASS_DATA_FFT_INDIVIDUAL]: consumes the next n sample frames and writes
    // n/2 magnitudes (x channels, interleaved, when individual). BASS_DATA_FLOAT | bytes:
    // writes up to that many bytes of whole float sample frames, decoding across packets.
    // Returns the bytes of the stream consumed, or -1 (45 at the end of the stream).
    int64_t getData(float *buffer, uint32_t request);

    // Sees every sample that getData consumes, in stream order and as decoded (before any
    // mixing, window or transform), so that a second use of the samples needs no second
    // decoding. setPosition and seek pass it nothing. Empty: none.
    // A block comes either interleaved or, where the mixed spectrum reads the decoder's planes
    // without interleaving them first, as one plane per channel; the samples are the same.
    // The FFT requests also give the block's peak, measured in the pass that mixes the samples.
    struct SampleBlock {
        static constexpr float UnknownPeak = std::numeric_limits<float>::infinity();
        std::span<const float> interleaved;   // the stream's channels interleaved, or empty
        std::span<const float *const> planes; // one plane of `frames` samples per channel, or empty
        int64_t frames = 0;
        // The largest magnitude among the samples (NaN when one of them is), or UnknownPeak.
        float peak = UnknownPeak;
    };
    using SampleTap = std::function<void(const SampleBlock &block)>;
    void setSampleTap(SampleTap tap);

    struct Impl;

private:
    explicit BassStream(std::unique_ptr<Impl> impl);
    // Replaces the decoder by a fresh one at the top of the file.
    bool restartFromTop();
    std::unique_ptr<Impl> d;
};

} // namespace qvbass
